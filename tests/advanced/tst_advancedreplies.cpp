/*
 * Checks how the gateway's XML answers become values and finally a result page, using literal
 * replies, with no network and no application object. Three table-driven tests run ReadItemsReply,
 * ReadShopSid and ReadShopClickUrl over normal, broken and oversized answers; their _data methods
 * supply the rows. The last test carries one reply through the seller profiles and result items to
 * the finished HTML. The constant itemsReply feeds several of these tests, so a change to its
 * three items or its total also changes the expected counts, nicks and page text.
 */
#include "search/advancedreplies.h"
#include "search/replyxml.h"
#include "search/searchtotal.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The gateway answers on one line, with CDATA values and a comment after the root element.
static const QString itemsReply
    = uR"(<?xml version="1.0" encoding="utf-8" ?><rsp>)"
      uR"(<totalResults>4000</totalResults>)"
      uR"(<taobaokeItem><title><![CDATA[真皮女包 <新款>]]></title><nick><![CDATA[小店]]></nick>)"
      uR"(<pic_url>http://img.example/1.jpg</pic_url><price>128.00</price>)"
      uR"(<click_url>http://s.click.example/t?e=1&amp;p=2</click_url>)"
      uR"(<commission_num>17</commission_num><iid>11</iid></taobaokeItem>)"
      uR"(<taobaokeItem><title></title><nick>空标题</nick></taobaokeItem>)"
      uR"(<taobaokeItem><title>第二件</title><nick>小店</nick><price>9.90</price></taobaokeItem>)"
      uR"(</rsp><!--top052.cm4-->)"_s;

// `text` inside `depth` nested elements.
static QString Nested(int depth, const QString &text = u"x"_s)
{
    // The tags balance, so Nested(2) gives <a><a>x</a></a>. A row that expects nothing from such a
    // value therefore tests the nesting and not broken markup.
    return u"<a>"_s.repeated(depth) + text + u"</a>"_s.repeated(depth);
}

// The attribute names are numbered because XML forbids the same name twice in one tag. Each one
// starts with a space, so the text can follow a tag name directly: Attributes(2) gives " a0=''
// a1=''".
static QString Attributes(int count)
{
    QString attributes;
    for (int i = 0; i < count; ++i)
        attributes += u" a%1=''"_s.arg(i);
    return attributes;
}

// Qt Test runs the private slots in the order of declaration and finds the table of a test by its
// name plus _data, so the two must be renamed together.
class TestAdvancedReplies : public QObject
{
    Q_OBJECT

private slots:
    void itemsReplyValues();
    void itemsReplyTotal_data();
    void itemsReplyTotal();
    void shopSid_data();
    void shopSid();
    void shopClickUrl_data();
    void shopClickUrl();
    void advancedPage();
};

// Reads a full item, one with an empty title and one with several elements absent. All three count
// at this stage; the one without a title is dropped only when the result items are made.
void TestAdvancedReplies::itemsReplyValues()
{
    const ItemsReply reply = ReadItemsReply(itemsReply, ItemsPerPage);

    QCOMPARE(reply.total, u"4000"_s);
    QCOMPARE(reply.items.size(), 3);
    const TaobaokeItemRecord &first = reply.items[0];
    // Inside CDATA the angle brackets are plain text and must arrive unchanged.
    QCOMPARE(first.title, u"真皮女包 <新款>"_s);
    QCOMPARE(first.nick, u"小店"_s);
    QCOMPARE(first.picUrl, u"http://img.example/1.jpg"_s);
    QCOMPARE(first.price, u"128.00"_s);
    // This address stands outside CDATA, so its &amp; must be decoded to a single &.
    QCOMPARE(first.clickUrl, u"http://s.click.example/t?e=1&p=2"_s);
    QCOMPARE(first.commissionNum, u"17"_s);
    // Nothing is carried over from the item before.
    const TaobaokeItemRecord &third = reply.items[2];
    // A null and an empty QString compare equal, so these checks accept either for an absent
    // element.
    QCOMPARE(third.picUrl, QString());
    QCOMPARE(third.clickUrl, QString());
    QCOMPARE(third.commissionNum, QString());

    // The items name 小店, 空标题 and 小店 again. Each seller is kept once, in order of first appearance,
    // and an item without a title still contributes its seller.
    QCOMPARE(JoinSellerNicks(ItemSellerNicks(reply.items)), u"小店,空标题"_s);
}

// Each row gives a reply, the item limit, the expected total as text and the expected number of
// items. The total stays text because an empty element and an absent one give different results.
void TestAdvancedReplies::itemsReplyTotal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxItems");
    QTest::addColumn<QString>("total");
    QTest::addColumn<int>("items");

    const int page = ItemsPerPage;
    QTest::newRow("total and items") << itemsReply << page << u"4000"_s << 3;
    // Without a totalResults element the total is "0", and the items are still read.
    QTest::newRow("no totalResults")
        << u"<rsp><taobaokeItem><title>a</title></taobaokeItem></rsp>"_s << page << u"0"_s << 1;
    // An element that is present but empty gives an empty total, not the "0" of an absent one.
    QTest::newRow("empty totalResults")
        << u"<rsp><totalResults/></rsp>"_s << page << QString() << 0;
    QTest::newRow("error answer") << u"<error_rsp><code>7</code><msg>limit</msg></error_rsp>"_s
                                  << page << u"0"_s << 0;
    QTest::newRow("empty text") << QString() << page << u"0"_s << 0;
    // The total stands in the first half and so comes before the cut, yet "0" is expected: a reply
    // that breaks off gives up even the values already read.
    QTest::newRow("cut off") << itemsReply.left(itemsReply.size() / 2) << page << u"0"_s << 0;
    // Items count only as direct children of the root element; inside a wrapper they are ignored.
    QTest::newRow("items one level down")
        << u"<rsp><taobaokeItems><taobaokeItem><title>a</title></taobaokeItem></taobaokeItems></rsp>"_s
        << page << u"0"_s << 0;

    // No more items than the page size asked for, however many come.
    const QString item = u"<taobaokeItem><title>t</title></taobaokeItem>"_s;
    // The total follows the items here, so getting "9" shows that reading goes on after the item
    // limit is reached.
    QTest::newRow("one more than a page")
        << u"<rsp>"_s + item.repeated(page + 1) + u"<totalResults>9</totalResults></rsp>"_s << page
        << u"9"_s << page;
    QTest::newRow("a flood") << u"<rsp>"_s + item.repeated(300000)
            + u"<totalResults>9</totalResults></rsp>"_s
                             << page << u"9"_s << page;
    // The root element is never closed, so the full page of items gathered before the end is
    // discarded too.
    QTest::newRow("a flood that breaks off")
        << u"<rsp>"_s + item.repeated(300000) << page << u"0"_s << 0;
    // The limit cuts the three items to two and leaves the reported total alone.
    QTest::newRow("page size 2") << itemsReply << 2 << u"4000"_s << 2;

    // A value that holds elements, at any depth, or a tag with too many attributes makes the
    // reply unreadable as a whole.
    QTest::newRow("total 100,000 levels deep")
        << u"<rsp>"_s + item + u"<totalResults>"_s + Nested(100000) + u"</totalResults></rsp>"_s
        << page << u"0"_s << 0;
    QTest::newRow("title 100,000 levels deep")
        << u"<rsp><totalResults>9</totalResults><taobaokeItem><title>"_s + Nested(100000)
            + u"</title></taobaokeItem></rsp>"_s
        << page << u"0"_s << 0;
    // An element that nobody reads is skipped however deep it goes, so the total before it and the
    // item after it both survive. The same depth inside a value that is read spoils the reply.
    QTest::newRow("100,000 levels in an element not read")
        << u"<rsp><totalResults>9</totalResults><x>"_s + Nested(100000) + u"</x>"_s + item
            + u"</rsp>"_s
        << page << u"9"_s << 1;
    // Exactly MaxReplyTagAttributes attributes are still accepted, which fixes the limit as
    // inclusive.
    QTest::newRow("a few attributes") << u"<rsp><totalResults"_s + Attributes(MaxReplyTagAttributes)
            + u">9</totalResults>"_s + item + u"</rsp>"_s
                                      << page << u"9"_s << 1;
    QTest::newRow("80,000 attributes")
        << u"<rsp><totalResults"_s + Attributes(80000) + u">9</totalResults>"_s + item + u"</rsp>"_s
        << page << u"0"_s << 0;
}

// Runs once for each row. The names and types fetched here must match the columns added in the
// _data method.
void TestAdvancedReplies::itemsReplyTotal()
{
    QFETCH(QString, text);
    QFETCH(int, maxItems);
    QFETCH(QString, total);
    QFETCH(int, items);

    const ItemsReply reply = ReadItemsReply(text, maxItems);
    QCOMPARE(reply.total, total);
    QCOMPARE(reply.items.size(), items);
}

// The sid is taken only from a shop element under the root. Every answer without a usable one is
// expected to give an empty string.
void TestAdvancedReplies::shopSid_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sid");

    QTest::newRow("answer")
        << uR"(<?xml version="1.0" encoding="utf-8" ?><rsp><shop><sid>3306</sid><nick>x</nick></shop></rsp><!--c-->)"_s
        << u"3306"_s;
    // The name of the root element does not matter, only the path below it.
    QTest::newRow("any root name") << u"<answer><shop><sid>12</sid></shop></answer>"_s << u"12"_s;
    QTest::newRow("no shop") << u"<rsp><sid>12</sid></rsp>"_s << QString();
    QTest::newRow("no sid") << u"<rsp><shop><nick>x</nick></shop></rsp>"_s << QString();
    QTest::newRow("error answer") << u"<error_rsp><code>560</code></error_rsp>"_s << QString();
    QTest::newRow("not xml") << u"Service Unavailable"_s << QString();
    QTest::newRow("empty") << QString() << QString();
    // The digits sit at the innermost level, so an empty result shows that text is not collected
    // out of nested elements.
    QTest::newRow("sid 100,000 levels deep")
        << u"<rsp><shop><sid>"_s + Nested(100000, u"12"_s) + u"</sid></shop></rsp>"_s << QString();
    QTest::newRow("80,000 attributes")
        << u"<rsp><shop"_s + Attributes(80000) + u"><sid>12</sid></shop></rsp>"_s << QString();
    // Length is handled differently from nesting: a value that is too long is shortened to
    // MaxReplyValueChars and kept, not rejected.
    QTest::newRow("a long sid is cut") << u"<rsp><shop><sid>"_s + u"1"_s.repeated(100000)
            + u"</sid></shop></rsp>"_s << u"1"_s.repeated(MaxReplyValueChars);
}

void TestAdvancedReplies::shopSid()
{
    QFETCH(QString, text);
    QFETCH(QString, sid);

    QCOMPARE(ReadShopSid(text), sid);
}

// Besides the path below the root, these rows check the scheme: http and https addresses pass,
// anything else becomes empty. The result is meant to be opened in a browser program, so text that
// reads like an option or a script must not come through.
void TestAdvancedReplies::shopClickUrl_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");

    QTest::newRow("answer")
        << uR"(<?xml version="1.0" encoding="utf-8" ?><rsp><taobaokeShop><click_url><![CDATA[http://s.click.example/s?e=9]]></click_url></taobaokeShop></rsp><!--c-->)"_s
        << u"http://s.click.example/s?e=9"_s;
    QTest::newRow("https")
        << u"<rsp><taobaokeShop><click_url>https://a.example/</click_url></taobaokeShop></rsp>"_s
        << u"https://a.example/"_s;
    QTest::newRow("no taobaokeShop")
        << u"<rsp><click_url>http://a.example/</click_url></rsp>"_s << QString();
    QTest::newRow("not a web address")
        << u"<rsp><taobaokeShop><click_url>--new-window file:///etc</click_url></taobaokeShop></rsp>"_s
        << QString();
    QTest::newRow("script address")
        << u"<rsp><taobaokeShop><click_url>javascript:alert(1)</click_url></taobaokeShop></rsp>"_s
        << QString();
    // The elements are never closed, so the document cannot be read.
    QTest::newRow("not xml") << u"<rsp><taobaokeShop>"_s << QString();
    QTest::newRow("click_url 100,000 levels deep") << u"<rsp><taobaokeShop><click_url>"_s
            + Nested(100000, u"http://a.example/"_s) + u"</click_url></taobaokeShop></rsp>"_s
                                                   << QString();
    QTest::newRow("80,000 attributes") << u"<rsp><taobaokeShop><click_url"_s + Attributes(80000)
            + u">http://a.example/</click_url></taobaokeShop></rsp>"_s
                                       << QString();
}

void TestAdvancedReplies::shopClickUrl()
{
    QFETCH(QString, text);
    QFETCH(QString, address);

    QCOMPARE(ReadShopClickUrl(text), address);
}

// From the reply to the page: two items of one seller share its profile, the price stays as
// received, the goods link is the click address and the seller link carries the nick.
void TestAdvancedReplies::advancedPage()
{
    const ItemsReply reply = ReadItemsReply(itemsReply, ItemsPerPage);
    // The only profile is for 小店. The seller 空标题 needs none, because its item does not reach the
    // page.
    const SellerProfileTable table = ReadSellerProfiles(
        u"<rsp><user><nick>小店</nick><location><state>浙江</state><city>杭州</city></location>"
        "<seller_credit><level>16</level><score>12000</score><total_num>8</total_num>"
        "<good_num>7</good_num></seller_credit></user></rsp>"_s,
        u"http://pics.example"_s, SellerProfileRows);
    const QList<ResultItem> items = AdvancedResultItems(reply.items, table);

    // The item with the empty title is left out, so the first and third items of the reply remain.
    QCOMPARE(items.size(), 2);
    // Seven good ratings out of eight make 87.50%, level 16 selects the first crown picture, and
    // the score is shown as received.
    const QString profile
        = u"<p id='tknick'>好评：<em>87.50%</em></p></dt>"
          "<p >信用：12000</p></dt>"
          "<IMG   src='http://pics.example/newrank/s_crown_1.gif' alt='一黄冠' ></dt>"
          "<p >所在地：浙江 杭州</p></dt>"_s;
    // The link carries the seller's nick in brackets in place of a real address. The same text
    // appears under both items, since they share the seller.
    const QString seller
        = u"<p id='tkshop'>卖家：<em><a href='http://[nick=小店]' "
          "aria-label='卖家：小店，好评：87.50%，信用：12000，一黄冠，所在地：浙江 杭州'>"
          "小店</a></em></p>"_s;
    // The decoded title and address are escaped again for HTML, so < becomes &lt; and & becomes
    // &amp;. The second item came without a link, picture or sales count; those places stay empty
    // and the markup around them is unchanged.
    const QString expected = u"<title>找到商品【4000】个，第3页</title>"_s + PageHead()
        + u"<dt><span><a href='http://s.click.example/t?e=1&amp;p=2' target=_blank tabindex='-1' "
          "aria-label='真皮女包 &lt;新款&gt;，淘宝网价格：128.00元，总销售量：17件'><IMG  "
          "width=160  "
          "src='http://img.example/1.jpg' ></a></span>"
          "<p id='tkprice'>淘宝网价格：<em>128.00</em>元</p>"
          "<p id='tksale'>  总销售量：<em st>17</em>件</p></dt>"
          "<p id='tkname'><a href='http://s.click.example/t?e=1&amp;p=2' target=_blank "
          "aria-label='真皮女包 &lt;新款&gt;，淘宝网价格：128.00元，总销售量：17件'>"
          "真皮女包 &lt;新款&gt;</a></p>"_s
        + seller + profile
        + u"<dt><span><a href='' target=_blank tabindex='-1' "
          u"aria-label='第二件，淘宝网价格：9.90元，"
          "总销售量：件'><IMG  width=160  src='' ></a></span>"
          "<p id='tkprice'>淘宝网价格：<em>9.90</em>元</p>"
          "<p id='tksale'>  总销售量：<em st></em>件</p></dt>"
          "<p id='tkname'><a href='' target=_blank "
          "aria-label='第二件，淘宝网价格：9.90元，总销售量：件'>"
          "第二件</a></p>"_s
        + seller + profile + PageFoot();
    // The page number "3" is the caller's text and goes into the title only; the items on the page
    // do not depend on it.
    QCOMPARE(ResultPage(items, PageForm::Advanced, ResultPageTitle(reply.total, u"3"_s)), expected);

    QCOMPARE(TotalCaption(reply.total), u"找到商品【4000】个"_s);
    // At 20 goods a page, 4000 goods would fill 200 pages; with AdvancedPageListCap passed in, the
    // list is expected to offer 99.
    QCOMPARE(PageListCount(reply.total, AdvancedPageListCap), 99);
}

// Runs without an application object, so nothing added here may depend on an event loop or on
// widgets. The moc file is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestAdvancedReplies)
#include "tst_advancedreplies.moc"
