/*
 * Checks the functions that turn the services' XML replies into goods records, seller profiles,
 * result cells and click addresses, with neither network nor window. Replies are built as strings
 * by small helpers, passed to the readers and compared with expected values, in many cases row by
 * row from a data table. Very large, deeply nested and broken replies probe the limits on rows,
 * value length and attributes. The pieces also meet in one chain: goods records give the seller
 * nicks, a users reply gives the profile table, and both are joined into the items of the result
 * page.
 */
#include "search/replies.h"
#include "search/replyxml.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Has no slash at its end; the badge paths expected below begin with one.
const QString badgeBase = u"http://pics.example"_s;

// The rows a page asks for.
constexpr int Rows = 20;

// The goods search answers in GBK; by the time it is read it is already text, and its
// declaration must not make the reader decode it a second time.
const QString goodsReply = uR"(<?xml version="1.0" encoding="GBK"?>
<QUERYRESULT>
  <PTOTAL>37</PTOTAL>
  <PRESULTS>
    <PRESULT><TITLE>韩版连衣裙</TITLE><RESOURCEPATH>http://img.example/a.jpg</RESOURCEPATH>
      <PRICE>12850</PRICE><ORIOBJID>3306</ORIOBJID><TOTALACTION>42</TOTALACTION>
      <CONTACT>小店</CONTACT><MEMBERID>9001</MEMBERID><EXTRA>x</EXTRA></PRESULT>
    <PRESULT><TITLE></TITLE><CONTACT>空标题店</CONTACT><MEMBERID>9002</MEMBERID></PRESULT>
    <PRESULT><TITLE><![CDATA[A&B <新>]]></TITLE><CONTACT>小店</CONTACT></PRESULT>
  </PRESULTS>
</QUERYRESULT>)"_s;

// users.get answers on one line, values in CDATA, a comment after the root element.
QString UsersReply(const QString &users)
{
    // `users` is inserted as it stands, so a caller can also pass broken or oversized markup. The
    // comment after the root checks that the reader accepts a document that goes on past its root
    // element.
    return uR"(<?xml version="1.0" encoding="utf-8" ?><rsp>)"_s + users
        + u"</rsp><!--top032.cm4-->"_s;
}

// The score is the level followed by "00", so level 7 gives 700 and a test can tell the two fields
// apart. The nick, state and city need no escaping because they stand in CDATA, but they must not
// contain its end mark.
QString User(const QString &nick, const QString &state, const QString &city, const QString &level,
    const QString &total, const QString &good)
{
    return u"<user><nick><![CDATA["_s + nick + u"]]></nick><location><state><![CDATA["_s + state
        + u"]]></state><city><![CDATA["_s + city + u"]]></city></location><seller_credit><level>"_s
        + level + u"</level><score>"_s + level + u"00</score><total_num>"_s + total
        + u"</total_num><good_num>"_s + good + u"</good_num></seller_credit></user>"_s;
}

// `text` inside `depth` nested elements.
QString Nested(int depth, const QString &text = u"x"_s)
{
    // Nested(2) gives <a><a>x</a></a>. The tags balance, so a refusal of such a reply is due to
    // the nested elements and not to a missing end tag.
    return u"<a>"_s.repeated(depth) + text + u"</a>"_s.repeated(depth);
}

// `count` attributes, each with its own name, for a tag.
QString Attributes(int count)
{
    // Attributes(2) gives " a0='' a1=''", with a leading space so that it can follow a tag name
    // directly. The names differ because XML forbids repeating an attribute, and a reply refused
    // for that would say nothing about the limit on their number.
    QString attributes;
    for (int i = 0; i < count; ++i)
        attributes += u" a%1=''"_s.arg(i);
    return attributes;
}

} // namespace

// Qt Test runs a slot ending in _data first and then the slot of the same name once for each row.
// The two names have to stay in step, and QFETCH has to use the column names and types declared in
// the data slot.
class TestReplies : public QObject
{
    Q_OBJECT

private slots:
    void goodsReplyValues();
    void goodsReplyShape_data();
    void goodsReplyShape();
    void goodsRowCap_data();
    void goodsRowCap();
    void valueCut_data();
    void valueCut();
    void preScan_data();
    void preScan();
    void usersReply();
    void usersReplyShape_data();
    void usersReplyShape();
    void sellerProfileTable();
    void sellerLocation_data();
    void sellerLocation();
    void goodRate_data();
    void goodRate();
    void sellerNicks_data();
    void sellerNicks();
    void mainItems();
    void clickCode_data();
    void clickCode();
    void clickAddressReceived_data();
    void clickAddressReceived();
};

void TestReplies::goodsReplyValues()
{
    const GoodsReply reply = ReadGoodsReply(goodsReply, Rows);

    QCOMPARE(reply.total, std::optional<QString>(u"37"_s));
    // The record with the empty title counts here; it is only left out later, when the items for
    // the page are made.
    QCOMPARE(reply.items.size(), 3);
    const GoodsRecord &first = reply.items[0];
    QCOMPARE(first.title, u"韩版连衣裙"_s);
    QCOMPARE(first.resourcePath, u"http://img.example/a.jpg"_s);
    // The price stays the raw text of the reply. Turning 12850 into 128.5 is left to
    // MainResultItems.
    QCOMPARE(first.price, u"12850"_s);
    QCOMPARE(first.oriObjId, u"3306"_s);
    QCOMPARE(first.totalAction, u"42"_s);
    QCOMPARE(first.contact, u"小店"_s);
    QCOMPARE(first.memberId, u"9001"_s);
    // Missing elements read empty; nothing is carried over from the record before.
    const GoodsRecord &third = reply.items[2];
    QCOMPARE(third.title, u"A&B <新>"_s);
    QCOMPARE(third.resourcePath, QString());
    QCOMPARE(third.memberId, QString());
}

void TestReplies::goodsReplyShape_data()
{
    QTest::addColumn<QString>("text");
    // Tells a missing total from an empty one, which the text in the next column cannot do.
    QTest::addColumn<bool>("hasTotal");
    QTest::addColumn<QString>("total");
    QTest::addColumn<int>("items");

    const QString item = u"<PRESULT><TITLE>t</TITLE></PRESULT>"_s;
    QTest::newRow("total 0") << u"<QUERYRESULT><PTOTAL>0</PTOTAL><PRESULTS/></QUERYRESULT>"_s
                             << true << u"0"_s << 0;
    // An empty total is still a total: it ends the retries, where a missing one does not.
    QTest::newRow("empty total") << u"<QUERYRESULT><PTOTAL></PTOTAL></QUERYRESULT>"_s << true
                                 << QString() << 0;
    // The total is kept as text, so a number beyond any 64-bit integer comes through digit for
    // digit.
    QTest::newRow("30 digits")
        << u"<QUERYRESULT><PTOTAL>123456789012345678901234567890</PTOTAL></QUERYRESULT>"_s << true
        << u"123456789012345678901234567890"_s << 0;
    // Items are read even when the reply gives no total.
    QTest::newRow("no total") << u"<QUERYRESULT><PRESULTS>"_s + item
            + u"</PRESULTS></QUERYRESULT>"_s
                              << false << QString() << 1;
    // A PRESULT directly under the root is not an item; it must stand inside PRESULTS.
    QTest::newRow("no PRESULTS") << u"<QUERYRESULT><PTOTAL>5</PTOTAL>"_s + item
            + u"</QUERYRESULT>"_s << true
                                 << u"5"_s << 0;
    QTest::newRow("other root") << u"<RESULT><PTOTAL>5</PTOTAL></RESULT>"_s << false << QString()
                                << 0;
    QTest::newRow("empty text") << QString() << false << QString() << 0;
    QTest::newRow("html error page")
        << u"<html><body>502 Bad Gateway</body></html>"_s << false << QString() << 0;
    // Taking off 20 characters cuts into the closing PRESULTS tag. All three items are complete by
    // then, yet none is returned: a reply that does not parse to its end gives nothing at all.
    QTest::newRow("cut off") << goodsReply.left(goodsReply.size() - 20) << false << QString() << 0;
    // The first root alone would be a valid reply with total 5. The error comes after it, so the
    // reader must go on to the end of the text before it trusts what it has read.
    QTest::newRow("two roots") << u"<QUERYRESULT><PTOTAL>5</PTOTAL></QUERYRESULT><QUERYRESULT/>"_s
                               << false << QString() << 0;
    QTest::newRow("undeclared entity")
        << u"<QUERYRESULT><PTOTAL>5&x;</PTOTAL></QUERYRESULT>"_s << false << QString() << 0;
    // Each entity from b to e repeats the one before it ten times, so one &e; stands for 10,000
    // copies of a and this title for 40,000. The expected result is an empty reply without any
    // total.
    QTest::newRow("entity expansion")
        << uR"(<!DOCTYPE QUERYRESULT [<!ENTITY a "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa">
<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
<!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;"><!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">]>
<QUERYRESULT><PTOTAL>1</PTOTAL><PRESULTS><PRESULT><TITLE>&e;&e;&e;&e;</TITLE></PRESULT></PRESULTS></QUERYRESULT>)"_s
        << false << QString() << 0;
    // A document type declaration is enough for a refusal, even when it declares no entity.
    QTest::newRow("harmless DTD")
        << u"<!DOCTYPE QUERYRESULT><QUERYRESULT><PTOTAL>5</PTOTAL></QUERYRESULT>"_s << false
        << QString() << 0;
    QTest::newRow("first total counts")
        << u"<QUERYRESULT><PTOTAL>5</PTOTAL><PTOTAL>6</PTOTAL></QUERYRESULT>"_s << true << u"5"_s
        << 0;
    QTest::newRow("nested total is not read")
        << u"<QUERYRESULT><X><PTOTAL>5</PTOTAL></X></QUERYRESULT>"_s << false << QString() << 0;

    // A value that holds an element is no value: the reply reads as a malformed one, however
    // deep the nesting (reading it must not recurse once per level).
    QTest::newRow("total holds an element")
        << u"<QUERYRESULT><PTOTAL>5<b>6</b></PTOTAL></QUERYRESULT>"_s << false << QString() << 0;
    // Properly closed, so this is well-formed XML and is refused only because the value holds
    // elements.
    QTest::newRow("total 100,000 levels deep")
        << u"<QUERYRESULT><PTOTAL>"_s + Nested(100000) + u"</PTOTAL></QUERYRESULT>"_s << false
        << QString() << 0;
    // The same depth without any end tag, so the text runs out while all the levels are still
    // open.
    QTest::newRow("total 100,000 levels deep, never closed")
        << u"<QUERYRESULT><PTOTAL>"_s + u"<a>"_s.repeated(100000) << false << QString() << 0;
    // The total of 5 was read before the title went wrong and is discarded with it; a bad value in
    // one item costs the whole reply.
    QTest::newRow("title 100,000 levels deep")
        << u"<QUERYRESULT><PTOTAL>5</PTOTAL><PRESULTS><PRESULT><TITLE>"_s + Nested(100000)
            + u"</TITLE></PRESULT></PRESULTS></QUERYRESULT>"_s
        << false << QString() << 0;
    // Where no value is read, depth is skipped over and the rest of the reply counts.
    QTest::newRow("100,000 levels in an element not read") << u"<QUERYRESULT><X>"_s + Nested(100000)
            + u"</X><PTOTAL>5</PTOTAL><PRESULTS>"_s + item + u"</PRESULTS></QUERYRESULT>"_s
                                                           << true << u"5"_s << 1;
    // Attributes: the services send none or a few; a tag with more is refused unread.
    QTest::newRow("a few attributes") << u"<QUERYRESULT list=\"true\"><PTOTAL"_s
            + Attributes(MaxReplyTagAttributes) + u">5</PTOTAL></QUERYRESULT>"_s
                                      << true << u"5"_s << 0;
    // The limit is inclusive: exactly MaxReplyTagAttributes pass in the row above, and one more is
    // refused.
    QTest::newRow("one attribute too many") << u"<QUERYRESULT><PTOTAL"_s
            + Attributes(MaxReplyTagAttributes + 1) + u">5</PTOTAL></QUERYRESULT>"_s
                                            << false << QString() << 0;
    QTest::newRow("80,000 attributes")
        << u"<QUERYRESULT><PTOTAL"_s + Attributes(80000) + u">5</PTOTAL></QUERYRESULT>"_s << false
        << QString() << 0;
    // The text ends inside the tag, so the refusal must not depend on finding its closing bracket.
    QTest::newRow("80,000 attributes, tag never closed")
        << u"<QUERYRESULT><PTOTAL"_s + Attributes(80000) << false << QString() << 0;
    // Namespaces are not resolved: names are read without their prefix, declared or not.
    QTest::newRow("prefixed total")
        << u"<QUERYRESULT><p:PTOTAL>5</p:PTOTAL><PTOTAL>6</PTOTAL></QUERYRESULT>"_s << true
        << u"5"_s << 0;
}

void TestReplies::goodsReplyShape()
{
    QFETCH(QString, text);
    QFETCH(bool, hasTotal);
    QFETCH(QString, total);
    QFETCH(int, items);

    const GoodsReply reply = ReadGoodsReply(text, Rows);
    QCOMPARE(reply.total.has_value(), hasTotal);
    // A missing total is compared as empty text here; the check above has already told the two
    // apart.
    QCOMPARE(reply.total.value_or(QString()), total);
    QCOMPARE(reply.items.size(), items);
}

void TestReplies::goodsRowCap_data()
{
    QTest::addColumn<int>("inReply");
    QTest::addColumn<int>("maxItems");
    QTest::addColumn<bool>("cutOff"); // the reply breaks off after its items
    // Number of items expected back, which are also the first ones in the reply.
    QTest::addColumn<int>("kept");

    QTest::newRow("none") << 0 << Rows << false << 0;
    QTest::newRow("one short of a page") << Rows - 1 << Rows << false << Rows - 1;
    QTest::newRow("a page") << Rows << Rows << false << Rows;
    QTest::newRow("one more than a page") << Rows + 1 << Rows << false << Rows;
    QTest::newRow("a flood") << 300000 << Rows << false << Rows;
    // Items past the cap are not kept but still read: a reply broken there is unreadable.
    QTest::newRow("a flood that breaks off") << 300000 << Rows << true << 0;
    // The cap is the argument of the call, not a fixed page size.
    QTest::newRow("another page size") << 300 << 100 << false << 100;
}

void TestReplies::goodsRowCap()
{
    QFETCH(int, inReply);
    QFETCH(int, maxItems);
    QFETCH(bool, cutOff);
    QFETCH(int, kept);

    QString text = u"<QUERYRESULT><PTOTAL>9</PTOTAL><PRESULTS>"_s;
    // Both %1 marks take the same number, so item 7 has title t7 and seller s7. The sellers are
    // all different, which lets the number of nicks stand for the number of items below.
    for (int i = 0; i < inReply; ++i)
        text += u"<PRESULT><TITLE>t%1</TITLE><CONTACT>s%1</CONTACT></PRESULT>"_s.arg(i);
    // Leaving out the end tags makes the text malformed only after its last complete item.
    if (!cutOff)
        text += u"</PRESULTS></QUERYRESULT>"_s;

    const GoodsReply reply = ReadGoodsReply(text, maxItems);
    QCOMPARE(reply.items.size(), kept);
    // first() and last() must not be called on an empty list, so the rows that keep nothing stop
    // here.
    if (kept > 0) {
        QCOMPARE(reply.items.first().title, u"t0"_s);
        QCOMPARE(reply.items.last().title, u"t%1"_s.arg(kept - 1));
        // Twenty nicks are joined by 19 commas, hence the plus one. Items past the cap must not
        // leave their sellers behind in the lookup list either.
        QCOMPARE(JoinSellerNicks(GoodsSellerNicks(reply.items)).count(u',') + 1, kept);
    }
}

void TestReplies::valueCut_data()
{
    QTest::addColumn<QString>("value"); // as the reply holds it
    QTest::addColumn<QString>("read");

    // Uses a character that takes several bytes in UTF-8 or GBK, so the row fails if the limit is
    // counted in encoded bytes and not in QString characters.
    const QString full = u"字"_s.repeated(MaxReplyValueChars);
    QTest::newRow("at the limit") << full << full;
    QTest::newRow("one over") << full + u"x"_s << full;
    QTest::newRow("a megabyte") << u"y"_s.repeated(1 << 20) << u"y"_s.repeated(MaxReplyValueChars);
    // The value arrives as CDATA followed by plain text, and the limit applies to the sum. The row
    // works only while MaxReplyValueChars lies between 4000 and 4200: below that the expected text
    // is too long, above it there is nothing to cut.
    QTest::newRow("in pieces, cut in the last")
        << u"<![CDATA["_s + u"a"_s.repeated(4000) + u"]]>"_s + u"b"_s.repeated(200)
        << u"a"_s.repeated(4000) + u"b"_s.repeated(MaxReplyValueChars - 4000);
    // A character outside the BMP across the limit is dropped whole.
    const QString pair = u"\U0001F600"_s;
    QTest::newRow("no half character") << u"z"_s.repeated(MaxReplyValueChars - 1) + pair
                                       << u"z"_s.repeated(MaxReplyValueChars - 1);
}

void TestReplies::valueCut()
{
    QFETCH(QString, value);
    QFETCH(QString, read);

    // The same value is placed in the total, the title and the contact, and below in the click
    // code and the nick, so all five are held to one limit. Too long a value is shortened, and the
    // reply around it stays readable.
    const GoodsReply goods = ReadGoodsReply(u"<QUERYRESULT><PTOTAL>"_s + value
            + u"</PTOTAL><PRESULTS><PRESULT><TITLE>"_s + value + u"</TITLE><CONTACT>"_s + value
            + u"</CONTACT></PRESULT></PRESULTS></QUERYRESULT>"_s,
        Rows);
    QCOMPARE(goods.total.value_or(QString()), read);
    QCOMPARE(goods.items.size(), 1);
    QCOMPARE(goods.items[0].title, read);
    QCOMPARE(goods.items[0].contact, read);
    QCOMPARE(ReadClickCodeResult(u"<x><RESULT>"_s + value + u"</RESULT></x>"_s).value_or(QString()),
        read);
    const QList<UserRecord> users
        = ReadUsersReply(UsersReply(u"<user><nick>"_s + value + u"</nick></user>"_s), 1);
    QCOMPARE(users.size(), 1);
    QCOMPARE(users[0].nick, read);
}

// The scan that refuses a reply before the XML reader parses it.
void TestReplies::preScan_data()
{
    QTest::addColumn<QString>("text");
    // Passing means only that the XML reader may start on the text, not that the text is well
    // formed.
    QTest::addColumn<bool>("passes");

    // One attribute more than a single tag may have.
    const QString many = Attributes(MaxReplyTagAttributes + 1);
    QTest::newRow("no attributes") << goodsReply << true;
    QTest::newRow("declaration and a few attributes")
        << u"<?xml version=\"1.0\" encoding=\"utf-8\" standalone='yes'?><rsp list=\"true\"/>"_s
        << true;
    // The count starts again with each tag: two tags at the limit hold twice as many attributes
    // together and still pass.
    QTest::newRow("the bound on each tag") << u"<r"_s + Attributes(MaxReplyTagAttributes) + u"><s"_s
            + Attributes(MaxReplyTagAttributes)
            + u"/></r>"_s << true;
    QTest::newRow("over the bound") << u"<r><s"_s + many + u"/></r>"_s << false;
    // XML allows no attributes on an end tag, but the scan does not check the grammar and counts
    // them there as well.
    QTest::newRow("over the bound on an end tag") << u"<r></r"_s + many + u">"_s << false;
    QTest::newRow("80,000") << u"<r"_s + Attributes(80000) + u"/>"_s << false;
    // Quotes in text and markup where there are no attributes count for nothing.
    QTest::newRow("quotes in text") << u"<r>"_s + u"'a' \"b\" "_s.repeated(100) + u"</r>"_s << true;
    // The tag inside the comment is not a tag, so its attributes must not be counted. The rows for
    // CDATA and processing instructions check the same.
    QTest::newRow("in a comment") << u"<r><!-- <s"_s + many + u"/> --></r>"_s << true;
    QTest::newRow("in CDATA") << u"<r><![CDATA[<s"_s + many + u"/>]]></r>"_s << true;
    QTest::newRow("in a processing instruction") << u"<?pi <s"_s + many + u"/> ?><r/>"_s << true;
    // Skipping must end exactly where the comment ends; a scan that lost its place here would miss
    // the overloaded tag that follows.
    QTest::newRow("after a comment") << u"<r><!-- x --><s"_s + many + u"/></r>"_s << false;
    QTest::newRow("after CDATA") << u"<r><![CDATA[x]]><s"_s + many + u"/></r>"_s << false;
    // A '>' in a quoted value does not end the tag, so the values after it still count.
    QTest::newRow("'>' in a value") << u"<r><s x='>'"_s + many + u"/></r>"_s << false;
    // Inside double quotes a single quote is plain text. Taking it for the end of the value would
    // make the '>' after it look like the end of the tag.
    QTest::newRow("the other quote in a value")
        << u"<r><s x=\"'>'\""_s + many + u"/></r>"_s << false;
    // The opposite case: the tag really ends after two attributes, and the quotes behind it are
    // text. A scan that missed the end would count them as further values.
    QTest::newRow("'>' in values within the bound")
        << u"<r><s x='>' y=\">\"/>"_s + u"'\"'\"'"_s.repeated(50) + u"</r>"_s << true;
    // The scan itself refuses this, so the XML reader never gets to see a document type
    // declaration.
    QTest::newRow("a DTD") << u"<!DOCTYPE r><r/>"_s << false;
    // The value never ends, so everything up to the end of the text belongs to it and no further
    // attribute is counted. Such broken text passes here and is left for the XML reader to reject;
    // the unclosed comment below is the same case.
    QTest::newRow("unclosed value") << u"<r x='"_s + u"> <s/>"_s.repeated(100) << true;
    QTest::newRow("unclosed comment") << u"<r><!-- "_s + many << true;
    QTest::newRow("empty") << QString() << true;
}

void TestReplies::preScan()
{
    QFETCH(QString, text);
    QFETCH(bool, passes);

    QCOMPARE(PassesReplyPreScan(text), passes);
}

void TestReplies::usersReply()
{
    // The second user has only a nick, given without CDATA, so both ways of writing a value occur
    // in one reply.
    const QString text = UsersReply(User(u"小店"_s, u"浙江"_s, u"杭州"_s, u"7"_s, u"8"_s, u"7"_s)
        + u"<user><nick>无资料</nick></user>"_s);

    const QList<UserRecord> users = ReadUsersReply(text, SellerProfileRows);
    QCOMPARE(users.size(), 2);
    QCOMPARE(users[0].nick, u"小店"_s);
    QCOMPARE(users[0].state, u"浙江"_s);
    QCOMPARE(users[0].city, u"杭州"_s);
    QCOMPARE(users[0].level, u"7"_s);
    QCOMPARE(users[0].score, u"700"_s);
    QCOMPARE(users[0].totalNum, u"8"_s);
    QCOMPARE(users[0].goodNum, u"7"_s);
    // The second user has no location or credit and must not inherit the first one's.
    QCOMPARE(users[1].nick, u"无资料"_s);
    QCOMPARE(users[1].city, QString());
    QCOMPARE(users[1].level, QString());

    // Half of the text ends inside the first user, after its nick. What was read up to there is
    // not returned.
    QVERIFY(ReadUsersReply(text.left(text.size() / 2), SellerProfileRows).isEmpty());
    // A well-formed error answer has another root element and reads as no users, the same as an
    // empty text.
    QVERIFY(
        ReadUsersReply(u"<error_rsp><code>7</code></error_rsp>"_s, SellerProfileRows).isEmpty());
    QVERIFY(ReadUsersReply(QString(), SellerProfileRows).isEmpty());
}

void TestReplies::usersReplyShape_data()
{
    QTest::addColumn<QString>("users"); // inside rsp
    QTest::addColumn<int>("maxUsers");
    QTest::addColumn<QStringList>("nicks");

    // Empty arguments leave the other elements in place without a value; a user needs only its
    // nick to be listed.
    const QString three = User(u"a"_s, {}, {}, {}, {}, {}) + User(u"b"_s, {}, {}, {}, {}, {})
        + User(u"c"_s, {}, {}, {}, {}, {});
    QTest::newRow("as many as asked") << three << 3 << QStringList { u"a"_s, u"b"_s, u"c"_s };
    // The users beyond the number asked for are dropped from the end, so the order of the reply
    // decides who stays.
    QTest::newRow("more than asked") << three << 2 << QStringList { u"a"_s, u"b"_s };
    QString flood;
    for (int i = 0; i < 100000; ++i)
        flood += u"<user><nick>n%1</nick></user>"_s.arg(i);
    QTest::newRow("a flood") << flood << 2 << QStringList { u"n0"_s, u"n1"_s };
    QTest::newRow("nick 100,000 levels deep")
        << u"<user><nick>"_s + Nested(100000) + u"</nick></user>"_s << 1 << QStringList();
    // The nick is read correctly before the city fails, and is still not returned: a bad value
    // anywhere in a user empties the whole list.
    QTest::newRow("city 100,000 levels deep") << u"<user><nick>a</nick><location><city>"_s
            + Nested(100000) + u"</city></location></user>"_s
                                              << 1 << QStringList();
    QTest::newRow("80,000 attributes")
        << u"<user"_s + Attributes(80000) + u"><nick>a</nick></user>"_s << 1 << QStringList();
}

void TestReplies::usersReplyShape()
{
    QFETCH(QString, users);
    QFETCH(int, maxUsers);
    QFETCH(QStringList, nicks);

    QStringList read;
    for (const UserRecord &user : ReadUsersReply(UsersReply(users), maxUsers))
        read << user.nick;
    QCOMPARE(read, nicks);
}

void TestReplies::sellerProfileTable()
{
    QString users;
    // 45 users are more than the table has rows. The level is i % 22, so seller 7 has level 7,
    // sellers 0 and 22 have level 0, and seller 21 has level 21.
    for (int i = 0; i < 45; ++i)
        users += User(
            u"店%1"_s.arg(i), u"上海"_s, u"上海"_s, QString::number(i % 22), u"8"_s, u"7"_s);
    const SellerProfileTable table
        = ReadSellerProfiles(UsersReply(users), badgeBase, SellerProfileRows);

    QCOMPARE(table.rows.size(), SellerProfileRows);
    QCOMPARE(table.rows[0].nick, u"店0"_s);
    QCOMPARE(table.rows[39].nick, u"店39"_s);
    // Sellers 0 to 39 fill the table, so seller 40 is the first one left out.
    QVERIFY(!FindSellerProfile(table, u"店40"_s));

    // Traces one seller through all the derived values: equal state and city are shown once, 7
    // good of 8 ratings give 87.50%, level 7 gives the score 700 and the badge s_blue_2.
    const std::optional<SellerProfile> seventh = FindSellerProfile(table, u"店7"_s);
    QVERIFY(seventh);
    QCOMPARE(seventh->location, u"上海"_s);
    QCOMPARE(seventh->goodRate, u"87.50%"_s);
    QCOMPARE(seventh->creditScore, u"700"_s);
    QCOMPARE(seventh->badge, badgeBase + u"/newrank/s_blue_2.gif"_s);
    // Level 0 has no badge, and no other seller's badge takes its place.
    QCOMPARE(FindSellerProfile(table, u"店0"_s)->badge, QString());
    // Level 21 has no badge either. The profile itself is found, only its badge is empty.
    QCOMPARE(FindSellerProfile(table, u"店21"_s)->badge, QString());

    // Without a lookup the table is empty, and a named seller finds nothing in it.
    const SellerProfileTable empty = ReadSellerProfiles(QString(), badgeBase, SellerProfileRows);
    // The table has its full number of rows whatever the reply holds; rows without a user stay
    // unfilled. MainResultItems meets such rows when a record has no nick.
    QCOMPARE(empty.rows.size(), SellerProfileRows);
    QVERIFY(!FindSellerProfile(empty, u"店0"_s));
}

void TestReplies::sellerLocation_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("location");

    // The two names are shown once when they are equal, as with a city that is its own province.
    QTest::newRow("same state and city") << u"上海"_s << u"上海"_s << u"上海"_s;
    QTest::newRow("province and city") << u"浙江"_s << u"杭州"_s << u"浙江 杭州"_s;
    // The space between state and city is added even when the city is empty, so the expected text
    // ends in a space.
    QTest::newRow("no city") << u"浙江"_s << QString() << u"浙江 "_s;
    // Two empty names are equal, so this falls under the same rule as the first row and no space
    // appears.
    QTest::newRow("neither") << QString() << QString() << QString();
}

void TestReplies::sellerLocation()
{
    QFETCH(QString, state);
    QFETCH(QString, city);
    QFETCH(QString, location);

    QCOMPARE(SellerLocation(state, city), location);
}

void TestReplies::goodRate_data()
{
    QTest::addColumn<QString>("good");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("rate");

    // 7 / 8 is 0.875, shown as a percentage with two decimals.
    QTest::newRow("7 of 8") << u"7"_s << u"8"_s << u"87.50%"_s;
    QTest::newRow("all good") << u"8"_s << u"8"_s << u"100.00%"_s;
    QTest::newRow("a third") << u"1"_s << u"3"_s << u"33.33%"_s;
    // 66.666... is rounded and not cut off, hence the final 7.
    QTest::newRow("two thirds") << u"2"_s << u"3"_s << u"66.67%"_s;
    // A total of zero cannot be divided by, so the answer is a plain "0%" without decimals. A
    // missing or unreadable total ends in the same way.
    QTest::newRow("no ratings") << u"0"_s << u"0"_s << u"0%"_s;
    QTest::newRow("total missing") << u"5"_s << QString() << u"0%"_s;
    QTest::newRow("total not a number") << u"5"_s << u"many"_s << u"0%"_s;
    // A missing good count is taken as 0 of 8. That is a real division, so unlike the rows above
    // it keeps its two decimals.
    QTest::newRow("good missing") << QString() << u"8"_s << u"0.00%"_s;
    // Numbers far beyond a 64-bit integer must still give a ratio; equal counts give exactly 100%.
    QTest::newRow("huge counts") << u"9999999999999999999999999999999999999999"_s
                                 << u"9999999999999999999999999999999999999999"_s << u"100.00%"_s;
}

void TestReplies::goodRate()
{
    QFETCH(QString, good);
    QFETCH(QString, total);
    QFETCH(QString, rate);

    QCOMPARE(GoodRate(good, total), rate);
}

void TestReplies::sellerNicks_data()
{
    QTest::addColumn<QStringList>("nicks");
    QTest::addColumn<QString>("joined");

    // Each nick is kept where it first appears and later repeats are dropped, so five entries
    // become three. The list is not sorted.
    QTest::newRow("first appearance order")
        << QStringList { u"乙"_s, u"甲"_s, u"乙"_s, u"丙"_s, u"甲"_s } << u"乙,甲,丙"_s;
    // Nicks that differ only in case are two sellers; only the exact repeat of "Ab" goes.
    QTest::newRow("case counts") << QStringList { u"Ab"_s, u"ab"_s, u"Ab"_s } << u"Ab,ab"_s;
    // Dropped before joining, so no comma is left at either end.
    QTest::newRow("empty nicks dropped") << QStringList { QString(), u"a"_s, QString() } << u"a"_s;
    QTest::newRow("none") << QStringList {} << QString();
}

void TestReplies::sellerNicks()
{
    QFETCH(QStringList, nicks);
    QFETCH(QString, joined);

    QCOMPARE(JoinSellerNicks(nicks), joined);
}

void TestReplies::mainItems()
{
    const GoodsReply reply = ReadGoodsReply(goodsReply, Rows);
    // The first and third records share a seller, who is listed once. The seller of the record
    // with the empty title is listed as well, although that record gets no cell on the page.
    QCOMPARE(JoinSellerNicks(GoodsSellerNicks(reply.items)), u"小店,空标题店"_s);

    // Only one of the two sellers gets a profile, so all the other rows of the table stay
    // unfilled.
    const SellerProfileTable table = ReadSellerProfiles(
        UsersReply(User(u"小店"_s, u"浙江"_s, u"杭州"_s, u"16"_s, u"8"_s, u"7"_s)), badgeBase,
        SellerProfileRows);
    const QList<ResultItem> items = MainResultItems(reply.items, table);

    // The item with an empty title gets no cell.
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].title, u"韩版连衣裙"_s);
    QCOMPARE(items[0].picture, u"http://img.example/a.jpg"_s);
    // 12850 divided by 100, without a trailing zero.
    QCOMPARE(items[0].priceText, u"128.5"_s);
    QCOMPARE(items[0].salesText, u"42"_s);
    // The link is not a real address; it carries the record's oriObjId, 3306, between the
    // brackets.
    QCOMPARE(items[0].goodsLink, u"http://[catid=3306]"_s);
    QCOMPARE(items[0].sellerNick, u"小店"_s);
    QCOMPARE(items[0].memberId, u"9001"_s);
    QVERIFY(items[0].sellerProfile);
    QCOMPARE(items[0].sellerProfile->badge, badgeBase + u"/newrank/s_crown_1.gif"_s);
    QCOMPARE(items[0].sellerProfile->location, u"浙江 杭州"_s);
    // Both items of the seller show the same profile.
    QVERIFY(items[1].sellerProfile);
    QCOMPARE(items[1].sellerProfile->goodRate, u"87.50%"_s);
    // This record has no PRICE element; a missing price is shown as 0 and not as empty text.
    QCOMPARE(items[1].priceText, u"0"_s);

    // A seller missing from the table gets no profile; one without a nick meets an unfilled
    // row and shows its empty values.
    GoodsRecord stranger;
    stranger.title = u"t"_s;
    stranger.contact = u"别家"_s;
    GoodsRecord nameless;
    nameless.title = u"t"_s;
    // The first record names a seller the table does not hold. The second has an empty nick, which
    // equals the empty nick of an unfilled row.
    const QList<ResultItem> others = MainResultItems({ stranger, nameless }, table);
    QVERIFY(!others[0].sellerProfile);
    QVERIFY(others[1].sellerProfile);
    // Empty, and not the "0%" of a seller without ratings, because no rate was ever worked out for
    // this row.
    QCOMPARE(others[1].sellerProfile->goodRate, QString());
}

void TestReplies::clickCode_data()
{
    QTest::addColumn<QString>("text");
    // Whether a RESULT was found at all; an empty one still counts as found.
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("result");

    QTest::newRow("address")
        << uR"(<?xml version="1.0" encoding="GBK"?><RESPONSE><RESULT>http://s.click.example/t_1?e=abc</RESULT></RESPONSE>)"_s
        << true << u"http://s.click.example/t_1?e=abc"_s;
    // The name of the root is not checked, and the element before RESULT is skipped.
    QTest::newRow("any root, no declaration")
        << u"<x><CODE>0</CODE><RESULT><![CDATA[https://s.click.example/x]]></RESULT></x>"_s << true
        << u"https://s.click.example/x"_s;
    // Found but empty, unlike the row without RESULT, which gives no value. The two are told apart
    // only by has_value.
    QTest::newRow("empty result") << u"<x><RESULT/></x>"_s << true << QString();
    // Read as received: its length ends the attempts; the window alone decides what the
    // browser program may get.
    QTest::newRow("script address")
        << u"<x><RESULT>javascript:alert(1)</RESULT></x>"_s << true << u"javascript:alert(1)"_s;
    QTest::newRow("browser option") << u"<x><RESULT>--user-data-dir=/tmp/x</RESULT></x>"_s << true
                                    << u"--user-data-dir=/tmp/x"_s;
    // The spaces and line breaks are kept, not trimmed. Only the \r disappears, because an XML
    // reader turns \r\n into \n.
    QTest::newRow("address between line breaks")
        << u"<x><RESULT>\r\n http://s.click.example/y \n</RESULT></x>"_s << true
        << u"\n http://s.click.example/y \n"_s;
    QTest::newRow("no RESULT") << u"<x><CODE>1</CODE></x>"_s << false << QString();
    // RESULT must be a direct child of the root; one deeper down is not looked for.
    QTest::newRow("RESULT deeper down")
        << u"<x><y><RESULT>http://a.example/</RESULT></y></x>"_s << false << QString();
    QTest::newRow("not xml") << u"Service Unavailable"_s << false << QString();
    QTest::newRow("empty text") << QString() << false << QString();
    // A RESULT that holds elements is no address, however deep they go.
    QTest::newRow("RESULT holds an element")
        << u"<x><RESULT>http://a.example/<b/></RESULT></x>"_s << false << QString();
    QTest::newRow("RESULT 100,000 levels deep")
        << u"<x><RESULT>"_s + Nested(100000, u"http://a.example/"_s) + u"</RESULT></x>"_s << false
        << QString();
    // Here the value itself is plain text; the reply is refused for its tag alone.
    QTest::newRow("RESULT with 80,000 attributes")
        << u"<x><RESULT"_s + Attributes(80000) + u">http://a.example/</RESULT></x>"_s << false
        << QString();
}

void TestReplies::clickCode()
{
    QFETCH(QString, text);
    QFETCH(bool, read);
    QFETCH(QString, result);

    const std::optional<QString> value = ReadClickCodeResult(text);
    QCOMPARE(value.has_value(), read);
    // A missing value is compared as empty text, which is why has_value is checked first.
    QCOMPARE(value.value_or(QString()), result);
}

void TestReplies::clickAddressReceived_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("received");

    // Only the length decides: five characters or fewer are no address, six or more are. "errors"
    // therefore counts as received although it is no address, while "error" does not.
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("five characters") << u"error"_s << false;
    QTest::newRow("six characters") << u"errors"_s << true;
    QTest::newRow("address") << u"http://s.click.example/t"_s << true;
}

void TestReplies::clickAddressReceived()
{
    QFETCH(QString, result);
    QFETCH(bool, received);

    QCOMPARE(IsClickAddressReceived(result), received);
}

// Runs without an application object, which is enough because these tests only call functions on
// strings and records. A test that needs an event loop would need another main macro.
QTEST_APPLESS_MAIN(TestReplies)
#include "tst_replies.moc"
