#include "browse/replies.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString badgeBase = u"http://pics.example"_s;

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
    return uR"(<?xml version="1.0" encoding="utf-8" ?><rsp>)"_s + users
        + u"</rsp><!--top032.cm4-->"_s;
}

QString User(const QString &nick, const QString &state, const QString &city, const QString &level,
    const QString &total, const QString &good)
{
    return u"<user><nick><![CDATA["_s + nick + u"]]></nick><location><state><![CDATA["_s + state
        + u"]]></state><city><![CDATA["_s + city + u"]]></city></location><seller_credit><level>"_s
        + level + u"</level><score>"_s + level + u"00</score><total_num>"_s + total
        + u"</total_num><good_num>"_s + good + u"</good_num></seller_credit></user>"_s;
}

} // namespace

class tst_Replies : public QObject
{
    Q_OBJECT

private slots:
    void goodsReplyValues();
    void goodsReplyShape_data();
    void goodsReplyShape();
    void manyItems();
    void usersReply();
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

void tst_Replies::goodsReplyValues()
{
    const GoodsReply reply = ReadGoodsReply(goodsReply);

    QCOMPARE(reply.total, std::optional<QString>(u"37"_s));
    QCOMPARE(reply.items.size(), 3);
    const GoodsRecord &first = reply.items[0];
    QCOMPARE(first.title, u"韩版连衣裙"_s);
    QCOMPARE(first.resourcePath, u"http://img.example/a.jpg"_s);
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

void tst_Replies::goodsReplyShape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hasTotal");
    QTest::addColumn<QString>("total");
    QTest::addColumn<int>("items");

    const QString item = u"<PRESULT><TITLE>t</TITLE></PRESULT>"_s;
    QTest::newRow("total 0") << u"<QUERYRESULT><PTOTAL>0</PTOTAL><PRESULTS/></QUERYRESULT>"_s
                             << true << u"0"_s << 0;
    // An empty total is still a total: it ends the retries, where a missing one does not.
    QTest::newRow("empty total") << u"<QUERYRESULT><PTOTAL></PTOTAL></QUERYRESULT>"_s << true
                                 << QString() << 0;
    QTest::newRow("30 digits")
        << u"<QUERYRESULT><PTOTAL>123456789012345678901234567890</PTOTAL></QUERYRESULT>"_s << true
        << u"123456789012345678901234567890"_s << 0;
    QTest::newRow("no total") << u"<QUERYRESULT><PRESULTS>"_s + item
            + u"</PRESULTS></QUERYRESULT>"_s
                              << false << QString() << 1;
    QTest::newRow("no PRESULTS") << u"<QUERYRESULT><PTOTAL>5</PTOTAL>"_s + item
            + u"</QUERYRESULT>"_s << true
                                 << u"5"_s << 0;
    QTest::newRow("other root") << u"<RESULT><PTOTAL>5</PTOTAL></RESULT>"_s << false << QString()
                                << 0;
    QTest::newRow("empty text") << QString() << false << QString() << 0;
    QTest::newRow("html error page")
        << u"<html><body>502 Bad Gateway</body></html>"_s << false << QString() << 0;
    QTest::newRow("cut off") << goodsReply.left(goodsReply.size() - 20) << false << QString() << 0;
    QTest::newRow("two roots") << u"<QUERYRESULT><PTOTAL>5</PTOTAL></QUERYRESULT><QUERYRESULT/>"_s
                               << false << QString() << 0;
    QTest::newRow("undeclared entity")
        << u"<QUERYRESULT><PTOTAL>5&x;</PTOTAL></QUERYRESULT>"_s << false << QString() << 0;
    QTest::newRow("entity expansion")
        << uR"(<!DOCTYPE QUERYRESULT [<!ENTITY a "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa">
<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
<!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;"><!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">]>
<QUERYRESULT><PTOTAL>1</PTOTAL><PRESULTS><PRESULT><TITLE>&e;&e;&e;&e;</TITLE></PRESULT></PRESULTS></QUERYRESULT>)"_s
        << false << QString() << 0;
    QTest::newRow("harmless DTD")
        << u"<!DOCTYPE QUERYRESULT><QUERYRESULT><PTOTAL>5</PTOTAL></QUERYRESULT>"_s << false
        << QString() << 0;
    QTest::newRow("first total counts")
        << u"<QUERYRESULT><PTOTAL>5</PTOTAL><PTOTAL>6</PTOTAL></QUERYRESULT>"_s << true << u"5"_s
        << 0;
    QTest::newRow("nested total is not read")
        << u"<QUERYRESULT><X><PTOTAL>5</PTOTAL></X></QUERYRESULT>"_s << false << QString() << 0;
}

void tst_Replies::goodsReplyShape()
{
    QFETCH(QString, text);
    QFETCH(bool, hasTotal);
    QFETCH(QString, total);
    QFETCH(int, items);

    const GoodsReply reply = ReadGoodsReply(text);
    QCOMPARE(reply.total.has_value(), hasTotal);
    QCOMPARE(reply.total.value_or(QString()), total);
    QCOMPARE(reply.items.size(), items);
}

void tst_Replies::manyItems()
{
    QString text = u"<QUERYRESULT><PTOTAL>10000</PTOTAL><PRESULTS>"_s;
    for (int i = 0; i < 10000; ++i) {
        text += u"<PRESULT><TITLE>t%1</TITLE><CONTACT>s%2</CONTACT><PRICE>%1</PRICE></PRESULT>"_s
                    .arg(i)
                    .arg(i % 50);
    }
    text += u"</PRESULTS></QUERYRESULT>"_s;

    const GoodsReply reply = ReadGoodsReply(text);
    QCOMPARE(reply.items.size(), 10000);
    QCOMPARE(reply.items.last().title, u"t9999"_s);
    QCOMPARE(reply.items.last().contact, u"s49"_s);
    QCOMPARE(JoinSellerNicks(GoodsSellerNicks(reply.items)).count(u','), 49);
    QCOMPARE(MainResultItems(reply.items, {}).size(), 10000);
}

void tst_Replies::usersReply()
{
    const QString text = UsersReply(User(u"小店"_s, u"浙江"_s, u"杭州"_s, u"7"_s, u"8"_s, u"7"_s)
        + u"<user><nick>无资料</nick></user>"_s);

    const QList<UserRecord> users = ReadUsersReply(text);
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

    QVERIFY(ReadUsersReply(text.left(text.size() / 2)).isEmpty());
    QVERIFY(ReadUsersReply(u"<error_rsp><code>7</code></error_rsp>"_s).isEmpty());
    QVERIFY(ReadUsersReply(QString()).isEmpty());
}

void tst_Replies::sellerProfileTable()
{
    QString users;
    for (int i = 0; i < 45; ++i)
        users += User(
            u"店%1"_s.arg(i), u"上海"_s, u"上海"_s, QString::number(i % 22), u"8"_s, u"7"_s);
    const SellerProfileTable table = ReadSellerProfiles(UsersReply(users), badgeBase);

    QCOMPARE(table.rows.size(), SellerProfileRows);
    QCOMPARE(table.rows[0].nick, u"店0"_s);
    QCOMPARE(table.rows[39].nick, u"店39"_s);
    QVERIFY(!FindSellerProfile(table, u"店40"_s));

    const std::optional<SellerProfile> seventh = FindSellerProfile(table, u"店7"_s);
    QVERIFY(seventh);
    QCOMPARE(seventh->location, u"上海"_s);
    QCOMPARE(seventh->goodRate, u"87.50%"_s);
    QCOMPARE(seventh->creditScore, u"700"_s);
    QCOMPARE(seventh->badge, badgeBase + u"/newrank/s_blue_2.gif"_s);
    // Level 0 has no badge, and no other seller's badge takes its place.
    QCOMPARE(FindSellerProfile(table, u"店0"_s)->badge, QString());
    QCOMPARE(FindSellerProfile(table, u"店21"_s)->badge, QString());

    // Without a lookup the table is empty, and a named seller finds nothing in it.
    const SellerProfileTable empty = ReadSellerProfiles(QString(), badgeBase);
    QCOMPARE(empty.rows.size(), SellerProfileRows);
    QVERIFY(!FindSellerProfile(empty, u"店0"_s));
}

void tst_Replies::sellerLocation_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("location");

    QTest::newRow("same state and city") << u"上海"_s << u"上海"_s << u"上海"_s;
    QTest::newRow("province and city") << u"浙江"_s << u"杭州"_s << u"浙江 杭州"_s;
    QTest::newRow("no city") << u"浙江"_s << QString() << u"浙江 "_s;
    QTest::newRow("neither") << QString() << QString() << QString();
}

void tst_Replies::sellerLocation()
{
    QFETCH(QString, state);
    QFETCH(QString, city);
    QFETCH(QString, location);

    QCOMPARE(SellerLocation(state, city), location);
}

void tst_Replies::goodRate_data()
{
    QTest::addColumn<QString>("good");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("rate");

    QTest::newRow("7 of 8") << u"7"_s << u"8"_s << u"87.50%"_s;
    QTest::newRow("all good") << u"8"_s << u"8"_s << u"100.00%"_s;
    QTest::newRow("a third") << u"1"_s << u"3"_s << u"33.33%"_s;
    QTest::newRow("two thirds") << u"2"_s << u"3"_s << u"66.67%"_s;
    QTest::newRow("no ratings") << u"0"_s << u"0"_s << u"0%"_s;
    QTest::newRow("total missing") << u"5"_s << QString() << u"0%"_s;
    QTest::newRow("total not a number") << u"5"_s << u"many"_s << u"0%"_s;
    QTest::newRow("good missing") << QString() << u"8"_s << u"0.00%"_s;
    QTest::newRow("huge counts") << u"9999999999999999999999999999999999999999"_s
                                 << u"9999999999999999999999999999999999999999"_s << u"100.00%"_s;
}

void tst_Replies::goodRate()
{
    QFETCH(QString, good);
    QFETCH(QString, total);
    QFETCH(QString, rate);

    QCOMPARE(GoodRate(good, total), rate);
}

void tst_Replies::sellerNicks_data()
{
    QTest::addColumn<QStringList>("nicks");
    QTest::addColumn<QString>("joined");

    QTest::newRow("first appearance order")
        << QStringList { u"乙"_s, u"甲"_s, u"乙"_s, u"丙"_s, u"甲"_s } << u"乙,甲,丙"_s;
    QTest::newRow("case counts") << QStringList { u"Ab"_s, u"ab"_s, u"Ab"_s } << u"Ab,ab"_s;
    QTest::newRow("empty nicks dropped") << QStringList { QString(), u"a"_s, QString() } << u"a"_s;
    QTest::newRow("none") << QStringList {} << QString();
}

void tst_Replies::sellerNicks()
{
    QFETCH(QStringList, nicks);
    QFETCH(QString, joined);

    QCOMPARE(JoinSellerNicks(nicks), joined);
}

void tst_Replies::mainItems()
{
    const GoodsReply reply = ReadGoodsReply(goodsReply);
    QCOMPARE(JoinSellerNicks(GoodsSellerNicks(reply.items)), u"小店,空标题店"_s);

    const SellerProfileTable table = ReadSellerProfiles(
        UsersReply(User(u"小店"_s, u"浙江"_s, u"杭州"_s, u"16"_s, u"8"_s, u"7"_s)), badgeBase);
    const QList<ResultItem> items = MainResultItems(reply.items, table);

    // The item with an empty title gets no cell.
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].title, u"韩版连衣裙"_s);
    QCOMPARE(items[0].picture, u"http://img.example/a.jpg"_s);
    QCOMPARE(items[0].priceText, u"128.5"_s);
    QCOMPARE(items[0].salesText, u"42"_s);
    QCOMPARE(items[0].goodsLink, u"http://[catid=3306]"_s);
    QCOMPARE(items[0].sellerNick, u"小店"_s);
    QCOMPARE(items[0].memberId, u"9001"_s);
    QVERIFY(items[0].sellerProfile);
    QCOMPARE(items[0].sellerProfile->badge, badgeBase + u"/newrank/s_crown_1.gif"_s);
    QCOMPARE(items[0].sellerProfile->location, u"浙江 杭州"_s);
    // Both items of the seller show the same profile.
    QVERIFY(items[1].sellerProfile);
    QCOMPARE(items[1].sellerProfile->goodRate, u"87.50%"_s);
    QCOMPARE(items[1].priceText, u"0"_s);

    // A seller missing from the table gets no profile; one without a nick meets an unfilled
    // row and shows its empty values.
    GoodsRecord stranger;
    stranger.title = u"t"_s;
    stranger.contact = u"别家"_s;
    GoodsRecord nameless;
    nameless.title = u"t"_s;
    const QList<ResultItem> others = MainResultItems({ stranger, nameless }, table);
    QVERIFY(!others[0].sellerProfile);
    QVERIFY(others[1].sellerProfile);
    QCOMPARE(others[1].sellerProfile->goodRate, QString());
}

void tst_Replies::clickCode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("result");

    QTest::newRow("address")
        << uR"(<?xml version="1.0" encoding="GBK"?><RESPONSE><RESULT>http://s.click.example/t_1?e=abc</RESULT></RESPONSE>)"_s
        << true << u"http://s.click.example/t_1?e=abc"_s;
    QTest::newRow("any root, no declaration")
        << u"<x><CODE>0</CODE><RESULT><![CDATA[https://s.click.example/x]]></RESULT></x>"_s << true
        << u"https://s.click.example/x"_s;
    QTest::newRow("empty result") << u"<x><RESULT/></x>"_s << true << QString();
    // Read as received: its length ends the attempts; the window alone decides what the
    // browser program may get.
    QTest::newRow("script address")
        << u"<x><RESULT>javascript:alert(1)</RESULT></x>"_s << true << u"javascript:alert(1)"_s;
    QTest::newRow("browser option") << u"<x><RESULT>--user-data-dir=/tmp/x</RESULT></x>"_s << true
                                    << u"--user-data-dir=/tmp/x"_s;
    QTest::newRow("address between line breaks")
        << u"<x><RESULT>\r\n http://s.click.example/y \n</RESULT></x>"_s << true
        << u"\n http://s.click.example/y \n"_s;
    QTest::newRow("no RESULT") << u"<x><CODE>1</CODE></x>"_s << false << QString();
    QTest::newRow("RESULT deeper down")
        << u"<x><y><RESULT>http://a.example/</RESULT></y></x>"_s << false << QString();
    QTest::newRow("not xml") << u"Service Unavailable"_s << false << QString();
    QTest::newRow("empty text") << QString() << false << QString();
}

void tst_Replies::clickCode()
{
    QFETCH(QString, text);
    QFETCH(bool, read);
    QFETCH(QString, result);

    const std::optional<QString> value = ReadClickCodeResult(text);
    QCOMPARE(value.has_value(), read);
    QCOMPARE(value.value_or(QString()), result);
}

void tst_Replies::clickAddressReceived_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("received");

    QTest::newRow("empty") << QString() << false;
    QTest::newRow("five characters") << u"error"_s << false;
    QTest::newRow("six characters") << u"errors"_s << true;
    QTest::newRow("address") << u"http://s.click.example/t"_s << true;
}

void tst_Replies::clickAddressReceived()
{
    QFETCH(QString, result);
    QFETCH(bool, received);

    QCOMPARE(IsClickAddressReceived(result), received);
}

QTEST_APPLESS_MAIN(tst_Replies)
#include "tst_replies.moc"
