/*
 * Checks the functions that turn search results into the HTML of a result page, along with the
 * smaller ones that write titles, prices, badges, escaped text and seller links. They are called
 * directly with plain values, and their output is compared whole with text written out by hand, so
 * a single changed blank fails a test. Slots ending in _data supply the rows, and the slot of the
 * same name runs once for each row, fetching its columns by name and type. The item builders and
 * the expected markup near the top hold the same sample values, so a change to one has to be made
 * in the other as well.
 */
#include "requests/pseudolink.h"
#include "search/resultpage.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Lets a ResultItem be a column of test data. It stands outside the unnamed namespace because the
// macro specialises a template of the global one.
Q_DECLARE_METATYPE(ResultItem)

namespace {

// BadgeAddress takes the base as an argument and appends a path that begins with a slash, so the
// base has none at its end.
const QString badgeBase = u"http://pics.example"_s;

// The page head as eight pieces, each with its own run of blanks. A copy of the program's
// style sheet on purpose: these are the rules every result page must carry, blanks
// included, written out by hand once more, so that the markup is checked against what it
// must be and not against itself.
const QString head
    = u"<style type='text/css'>body { margin: 0; padding: 0;  font-size: 12px; font-family:Verdana,Arial,sans-serif; text-align: center; color: #000; }a{color:#0044dd; text-decoration:none;}a:hover{color:#FF5500; text-decoration:underline;}img { border:0;}em { font-style:normal;}.listbox { width:760px; margin:5px auto; clear:both;}.listbox dl { width:760px; margin:0 auto; clear:both;}.listbox dl dt { width:190px; float:left; height:380px;}.listbox dl dt span { width:164px; height:164px; border:1px #e4e4e4 solid; display:block; overflow:hidden;}.listbox dl dt span img { margin:2px;}.listbox dl dt p { line-height:16px; margin-top:5px; margin-bottom:5px; width:150px; overflow:hidden;}.listbox dl dt p a { color:#3366cc;}"_s
    + u"#tkname { height:36px; overflow:hidden; line-height:18px; width:160px;}"_s
    + u"#tkprice em {  font-weight:bold; color:#CC0000;}"_s
    + u"#tksale em { font-weight:bold; color:#F30;}"_s
    + u"#tkshop  {white-space:nowrap; overflow:hidden;}"_s
    + u"#tkshop em { font-size:14px; font-weight:bold; white-space:nowrap; overflow:hidden;}"_s
    + u"#tknick em { font-weight:bold; color:#7A951D;}"_s + u"</style><div class='listbox'><dl>"_s;

// Fills the fields by position: nick, place, share of good ratings, credit, badge address and
// badge name. Without an address the name is empty too, which matches a level that has no badge.
SellerProfile Profile(const QString &badge)
{
    return { u"小店"_s, u"浙江 杭州"_s, u"87.50%"_s, u"1234"_s, badge,
        badge.isEmpty() ? QString() : u"两钻"_s };
}

// The price is already in yuan and the goods link is built from the id 3306, which the expected
// markup shows as catid=3306. The 9001 becomes the nick_id of the seller link. Passing no profile
// ends the cell after the seller.
ResultItem MainItem(std::optional<SellerProfile> profile)
{
    return { u"韩版连衣裙"_s, u"http://img.example/a.jpg"_s, u"128.5"_s, u"42"_s,
        GoodsPseudoLink(u"3306"_s), u"小店"_s, u"9001"_s, profile };
}

// Here the goods link is an ordinary address. The field that holds 9001 in the main item stays
// empty, since this form's seller link carries the nick instead.
ResultItem AdvancedItem(std::optional<SellerProfile> profile)
{
    return { u"韩版连衣裙"_s, u"http://img.example/a.jpg"_s, u"128.00"_s, u"42"_s,
        u"http://s.click.example/t?e=1"_s, u"小店"_s, QString(), profile };
}

// The title and seller links say the whole cell; the picture link says the goods too but is
// out of the keyboard's way.
const QString mainStart
    = u"<dt><span><a href='http://[catid=3306]' tabindex='-1' aria-label='韩版连衣裙，淘宝价："
      u"128.5元，已售：42件' ><IMG  width=160  src='http://img.example/a.jpg' ></a></span>"
      "<p id='tkprice'>淘宝价：<em>128.5</em>元</p>"
      "<p id='tksale'>已售：<em>42</em>件</p></dt>"
      "<p id='tkname'><a href='http://[catid=3306]' "
      "aria-label='韩版连衣裙，淘宝价：128.5元，已售：42件' "
      ">韩版连衣裙</a></p>"
      "<p id='tkshop'>卖家：<a href='http://[nick_id=9001]' aria-label='%1'>小店</a></p>"_s;

// Differs from the main form in its price and sales wording, the link target, the emphasis around
// the seller and the nick in the seller link. The odd blanks and the bare st attribute are part of
// the expected text. As in mainStart, %1 takes the seller's label; arg is called once, so the
// percent sign in 87.50% is left as it is.
const QString advancedStart
    = u"<dt><span><a href='http://s.click.example/t?e=1' target=_blank tabindex='-1' "
      u"aria-label='韩版连衣裙，淘宝网价格：128.00元，总销售量：42件'><IMG  width=160  "
      u"src='http://img.example/a.jpg' ></a></span>"
      "<p id='tkprice'>淘宝网价格：<em>128.00</em>元</p>"
      "<p id='tksale'>  总销售量：<em st>42</em>件</p></dt>"
      "<p id='tkname'><a href='http://s.click.example/t?e=1' target=_blank "
      "aria-label='韩版连衣裙，淘宝网价格：128.00元，总销售量：42件'>韩版连衣裙</a></p>"
      "<p id='tkshop'>卖家：<em><a href='http://[nick=小店]' aria-label='%1'>小店</a></em></p>"_s;

// With no profile the label is the nick alone.
const QString sellerAlone = u"卖家：小店"_s;
const QString sellerWithBadge = u"卖家：小店，好评：87.50%，信用：1234，两钻，所在地：浙江 杭州"_s;
// An empty badge name drops out together with its comma, so no two commas meet between the credit
// and the place.
const QString sellerWithoutBadge = u"卖家：小店，好评：87.50%，信用：1234，所在地：浙江 杭州"_s;

// The part of a cell that follows the seller when a profile is there, the same for both forms.
// Without a badge the image is still written, with an empty src and alt, although the spoken label
// leaves the badge out. The closing tags are compared as they stand, so they must not be tidied
// here alone.
QString ProfileSegments(const QString &badge)
{
    return u"<p id='tknick'>好评：<em>87.50%</em></p></dt>"
           "<p >信用：1234</p></dt>"
           "<IMG   src='"_s
        + badge + u"' alt='"_s + (badge.isEmpty() ? QString() : u"两钻"_s)
        + u"' ></dt><p >所在地：浙江 杭州</p></dt>"_s;
}

} // namespace

class TestResultPage : public QObject
{
    Q_OBJECT

private slots:
    void headAndFoot();
    void pageTitle_data();
    void pageTitle();
    void cell_data();
    void cell();
    void page();
    void badgeAddress_data();
    void badgeAddress();
    void badgeName_data();
    void badgeName();
    void priceText_data();
    void priceText();
    void escapeHtml_data();
    void escapeHtml();
    void sellerLinkKeepsTheNick_data();
    void sellerLinkKeepsTheNick();
};

// An empty list still gives a complete page of title, head and foot, the same in both forms.
void TestResultPage::headAndFoot()
{
    QCOMPARE(PageHead(), head);
    QCOMPARE(PageFoot(), u"</dl></div>"_s);
    const QString title = u"<title>找到商品【0】个，第1页</title>"_s;
    QCOMPARE(ResultPage({}, PageForm::Main, u"找到商品【0】个，第1页"_s),
        title + head + u"</dl></div>"_s);
    QCOMPARE(ResultPage({}, PageForm::Advanced, u"找到商品【0】个，第1页"_s),
        title + head + u"</dl></div>"_s);
    // A title is text, whatever it holds.
    QCOMPARE(ResultPage({}, PageForm::Main, u"</title><script>x</script>"_s),
        u"<title>&lt;/title&gt;&lt;script&gt;x&lt;/script&gt;</title>"_s + head + u"</dl></div>"_s);
    QCOMPARE(OfflinePageText(), u"请检查网络连接！"_s);
}

// Total and page number both go in as text, so the rows include text that is not a plain number:
// "12 items" counts as 12, and an empty page number as 1.
void TestResultPage::pageTitle_data()
{
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("pageNo");
    QTest::addColumn<QString>("title");

    QTest::newRow("first page") << u"45"_s << u"1"_s << u"找到商品【45】个，第1页"_s;
    QTest::newRow("later page") << u"4000"_s << u"7"_s << u"找到商品【4000】个，第7页"_s;
    QTest::newRow("nothing found") << u"0"_s << u"1"_s << u"找到商品【0】个，第1页"_s;
    // The caption's own reading of a total; a page not yet chosen is the first.
    QTest::newRow("total with text") << u"12 items"_s << u"2"_s << u"找到商品【12】个，第2页"_s;
    QTest::newRow("no page") << u"45"_s << QString() << u"找到商品【45】个，第1页"_s;
}

void TestResultPage::pageTitle()
{
    QFETCH(QString, total);
    QFETCH(QString, pageNo);
    QFETCH(QString, title);

    QCOMPARE(ResultPageTitle(total, pageNo), title);
}

// Both forms are tried with and without a profile, and the main form also with a profile that
// lacks a badge. The last two rows use values full of quotes, angle brackets and script addresses.
void TestResultPage::cell_data()
{
    QTest::addColumn<ResultItem>("item");
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<QString>("expected");

    // The picture BadgeAddress gives for level 7, which fits the badge name 两钻 that Profile sets.
    const QString badge = u"http://pics.example/newrank/s_blue_2.gif"_s;
    QTest::newRow("main with profile") << MainItem(Profile(badge)) << false
                                       << mainStart.arg(sellerWithBadge) + ProfileSegments(badge);
    QTest::newRow("main without profile")
        << MainItem(std::nullopt) << false << mainStart.arg(sellerAlone);
    QTest::newRow("main, seller without badge")
        << MainItem(Profile(QString())) << false
        << mainStart.arg(sellerWithoutBadge) + ProfileSegments(QString());
    QTest::newRow("advanced with profile") << AdvancedItem(
        Profile(badge)) << true << advancedStart.arg(sellerWithBadge) + ProfileSegments(badge);
    QTest::newRow("advanced without profile")
        << AdvancedItem(std::nullopt) << true << advancedStart.arg(sellerAlone);

    // Values from the services stay text and cannot leave their attribute.
    ResultItem hostile { u"<script>alert(1)</script>"_s, u"javascript:alert(1)"_s, u"1&2"_s,
        u"<b>9</b>"_s, GoodsPseudoLink(u"7]x=2'><b"_s), u"it's \"me\""_s, u"5]nick=x' onclick='y"_s,
        SellerProfile { u"it's \"me\""_s, u"<i>上海</i>"_s, u"0%"_s, u"' onerror='x"_s, QString(),
            u"'><b"_s } };
    // Text values are kept and escaped, while the picture's javascript address is dropped and
    // leaves an empty src. The badge has a name but no address, so the name still appears in the
    // label and in the alt text. Square brackets pass through unchanged, as escaping leaves them
    // alone.
    QTest::newRow("main, hostile values")
        << hostile << false
        << u"<dt><span><a href='http://[catid=7]x=2&#39;&gt;&lt;b]' tabindex='-1' "
           u"aria-label='&lt;script&gt;alert(1)&lt;/script&gt;，淘宝价：1&amp;2元，"
           u"已售：&lt;b&gt;9&lt;/b&gt;件' ><IMG  width=160  src='' "
           u"></a></span>"
           "<p id='tkprice'>淘宝价：<em>1&amp;2</em>元</p>"
           "<p id='tksale'>已售：<em>&lt;b&gt;9&lt;/b&gt;</em>件</p></dt>"
           "<p id='tkname'><a href='http://[catid=7]x=2&#39;&gt;&lt;b]' "
           "aria-label='&lt;script&gt;alert(1)&lt;/script&gt;，淘宝价：1&amp;2元，"
           "已售：&lt;b&gt;9&lt;/b&gt;件' >&lt;script&gt;alert(1)&lt;/script&gt;</a></p>"
           "<p id='tkshop'>卖家：<a href='http://[nick_id=5]nick=x&#39; onclick=&#39;y]' "
           "aria-label='卖家：it&#39;s &quot;me&quot;，好评：0%，信用：&#39; onerror=&#39;x，"
           "&#39;&gt;&lt;b，所在地：&lt;i&gt;上海&lt;/i&gt;'>it&#39;s "
           "&quot;me&quot;</a></p>"
           "<p id='tknick'>好评：<em>0%</em></p></dt>"
           "<p >信用：&#39; onerror=&#39;x</p></dt>"
           "<IMG   src='' alt='&#39;&gt;&lt;b' ></dt>"
           "<p >所在地：&lt;i&gt;上海&lt;/i&gt;</p></dt>"_s;

    // The row above holds its own copy of the item, so it can be altered for the next one. Now the
    // goods link has the javascript scheme and both of its href attributes come out empty, while
    // the picture's http address is kept with its ampersand and quotes escaped. With the profile
    // gone, the cell ends after the seller.
    hostile.goodsLink = u"javascript:alert(document.cookie)"_s;
    hostile.picture = u"http://img.example/a.jpg?x=1&y='2'"_s;
    hostile.sellerProfile.reset();
    QTest::newRow("advanced, hostile values")
        << hostile << true
        << u"<dt><span><a href='' target=_blank tabindex='-1' aria-label='&lt;script&gt;"
           u"alert(1)&lt;/script&gt;，淘宝网价格：1&amp;2元，总销售量：&lt;b&gt;9&lt;/"
           u"b&gt;件'><IMG  width=160  "
           u"src='http://img.example/a.jpg?x=1&amp;y=&#39;2&#39;' ></a></span>"
           "<p id='tkprice'>淘宝网价格：<em>1&amp;2</em>元</p>"
           "<p id='tksale'>  总销售量：<em st>&lt;b&gt;9&lt;/b&gt;</em>件</p></dt>"
           "<p id='tkname'><a href='' target=_blank "
           "aria-label='&lt;script&gt;alert(1)&lt;/script&gt;，"
           "淘宝网价格：1&amp;2元，总销售量：&lt;b&gt;9&lt;/b&gt;件'>&lt;script&gt;alert(1)&lt;/"
           "script&gt;</a></p>"
           "<p id='tkshop'>卖家：<em><a href='http://[nick=it&#39;s &quot;me&quot;]' "
           "aria-label='卖家：it&#39;s &quot;me&quot;'>it&#39;s &quot;me&quot;</a></em></p>"_s;
}

void TestResultPage::cell()
{
    QFETCH(ResultItem, item);
    QFETCH(bool, advanced);
    QFETCH(QString, expected);

    // The form is chosen by a bool column, so PageForm itself need not be a type that test data
    // can hold.
    QCOMPARE(ResultCell(item, advanced ? PageForm::Advanced : PageForm::Main), expected);
}

// Cells follow one another in list order with nothing between them. The first item has no profile
// and the second has one without a badge, so a profile part that slipped to the wrong cell would
// show. The title is passed in ready made; its 2 is not counted from the list.
void TestResultPage::page()
{
    const QList<ResultItem> items { MainItem(std::nullopt), MainItem(Profile(QString())) };
    QCOMPARE(ResultPage(items, PageForm::Main, u"找到商品【2】个，第1页"_s),
        u"<title>找到商品【2】个，第1页</title>"_s + head + mainStart.arg(sellerAlone)
            + mainStart.arg(sellerWithoutBadge) + ProfileSegments(QString()) + u"</dl></div>"_s);
}

// Levels 1 to 20 fall into four colours of five pictures each. The colour is (level - 1) / 5 in
// whole numbers and the picture is the remainder plus 1: level 7 gives 6 / 5 = 1, the second
// colour, blue, and 6 % 5 + 1 = 2, so s_blue_2. The rows sit on both sides of each change of
// colour, and levels outside the range give an empty address.
void TestResultPage::badgeAddress_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("address");

    QTest::newRow("0") << u"0"_s << QString();
    QTest::newRow("1") << u"1"_s << badgeBase + u"/newrank/s_red_1.gif"_s;
    QTest::newRow("5") << u"5"_s << badgeBase + u"/newrank/s_red_5.gif"_s;
    QTest::newRow("6") << u"6"_s << badgeBase + u"/newrank/s_blue_1.gif"_s;
    QTest::newRow("7") << u"7"_s << badgeBase + u"/newrank/s_blue_2.gif"_s;
    QTest::newRow("10") << u"10"_s << badgeBase + u"/newrank/s_blue_5.gif"_s;
    QTest::newRow("11") << u"11"_s << badgeBase + u"/newrank/s_cap_1.gif"_s;
    QTest::newRow("15") << u"15"_s << badgeBase + u"/newrank/s_cap_5.gif"_s;
    QTest::newRow("16") << u"16"_s << badgeBase + u"/newrank/s_crown_1.gif"_s;
    QTest::newRow("20") << u"20"_s << badgeBase + u"/newrank/s_crown_5.gif"_s;
    QTest::newRow("21") << u"21"_s << QString();
    // The level is read as a number, not matched as text, so 07 is level 7. A fraction is not cut
    // down to a whole level: 1.5 gives no badge.
    QTest::newRow("leading zero") << u"07"_s << badgeBase + u"/newrank/s_blue_2.gif"_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("negative") << u"-1"_s << QString();
    QTest::newRow("fraction") << u"1.5"_s << QString();
    QTest::newRow("words") << u"five"_s << QString();
    // Too large for a 64-bit integer; it must give no badge and not wrap round to some level
    // within the range.
    QTest::newRow("huge") << u"100000000000000000000000000001"_s << QString();
}

void TestResultPage::badgeAddress()
{
    QFETCH(QString, level);
    QFETCH(QString, address);

    QCOMPARE(BadgeAddress(level, badgeBase), address);
}

// Uses the same grouping as the addresses, and the two must agree because a cell shows the picture
// with this name as its alt text. The second step is written 两 and not 二, as the row for 07 shows.
void TestResultPage::badgeName_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("name");

    QTest::newRow("0") << u"0"_s << QString();
    QTest::newRow("1") << u"1"_s << u"一心"_s;
    QTest::newRow("5") << u"5"_s << u"五心"_s;
    QTest::newRow("6") << u"6"_s << u"一钻"_s;
    QTest::newRow("11") << u"11"_s << u"一蓝冠"_s;
    QTest::newRow("16") << u"16"_s << u"一黄冠"_s;
    QTest::newRow("20") << u"20"_s << u"五黄冠"_s;
    QTest::newRow("21") << u"21"_s << QString();
    QTest::newRow("leading zero") << u"07"_s << u"两钻"_s;
    QTest::newRow("fraction") << u"1.5"_s << QString();
}

void TestResultPage::badgeName()
{
    QFETCH(QString, level);
    QFETCH(QString, name);

    QCOMPARE(BadgeName(level), name);
}

// Fen become yuan by moving the decimal point two places, and zeros at the end of the fraction are
// dropped: 12850 gives 128.50, written 128.5. Only the number at the start of the text counts,
// after any blanks, and text without one gives 0.
void TestResultPage::priceText_data()
{
    QTest::addColumn<QString>("fen");
    QTest::addColumn<QString>("yuan");

    QTest::newRow("whole yuan") << u"12800"_s << u"128"_s;
    QTest::newRow("one decimal") << u"12850"_s << u"128.5"_s;
    QTest::newRow("two decimals") << u"12855"_s << u"128.55"_s;
    QTest::newRow("99 yuan") << u"9900"_s << u"99"_s;
    QTest::newRow("one fen") << u"1"_s << u"0.01"_s;
    QTest::newRow("ten fen") << u"10"_s << u"0.1"_s;
    QTest::newRow("one yuan") << u"100"_s << u"1"_s;
    QTest::newRow("zero") << u"0"_s << u"0"_s;
    QTest::newRow("empty") << QString() << u"0"_s;
    QTest::newRow("not a number") << u"n/a"_s << u"0"_s;
    QTest::newRow("leading zeros") << u"000150"_s << u"1.5"_s;
    QTest::newRow("blanks and trailing text") << u" 12800 fen"_s << u"128"_s;
    // The result is not rounded to two decimals: 99.5 fen stay 0.995 yuan.
    QTest::newRow("fraction of a fen") << u"99.5"_s << u"0.995"_s;
    // More digits than a double or a 64-bit integer can hold exactly, so the conversion has to
    // keep each digit. Moving the point gives a fraction of .90, of which .9 is left.
    QTest::newRow("30 digits") << u"123456789012345678901234567890"_s
                               << u"1234567890123456789012345678.9"_s;
}

void TestResultPage::priceText()
{
    QFETCH(QString, fen);
    QFETCH(QString, yuan);

    QCOMPARE(PriceText(fen), yuan);
}

// The input is always taken as plain text, so an ampersand that already begins an entity is
// escaped again. A value must therefore pass through once and no more.
void TestResultPage::escapeHtml_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");

    QTest::newRow("plain") << u"韩版 dress"_s << u"韩版 dress"_s;
    QTest::newRow("all five") << u"&<>\"'"_s << u"&amp;&lt;&gt;&quot;&#39;"_s;
    QTest::newRow("an entity stays text") << u"&amp;"_s << u"&amp;amp;"_s;
    // The square brackets are the delimiters of the program's own links, so escaping must leave
    // them alone.
    QTest::newRow("brackets stay") << u"[a=b]"_s << u"[a=b]"_s;
}

void TestResultPage::escapeHtml()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);

    QCOMPARE(EscapeHtml(text), escaped);
}

// Only the closing bracket and the percent sign are encoded. The bracket would end the value
// early, and the percent sign must be encoded so that a nick which itself contains %5d comes back
// as those three characters and not as a bracket. An opening bracket or an equals sign does no
// harm inside the value and stays.
void TestResultPage::sellerLinkKeepsTheNick_data()
{
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("value"); // in the link

    QTest::newRow("plain") << u"小店 a=b"_s << u"小店 a=b"_s;
    QTest::newRow("closing bracket") << u"amy衣橱]x"_s << u"amy衣橱%5Dx"_s;
    QTest::newRow("brackets at both ends") << u"]x]["_s << u"%5Dx%5D["_s;
    QTest::newRow("a second key") << u"x][nick=y"_s << u"x%5D[nick=y"_s;
    // Each of the three percent signs becomes %25, and the characters around them do not change.
    QTest::newRow("percent signs and escapes") << u"50%%5d%25"_s << u"50%25%255d%2525"_s;
    QTest::newRow("a percent sign at the end") << u"x%"_s << u"x%25"_s;
}

// Written into the link, read back by LinkParam as the window reads it: the whole nick,
// lower-cased as every link value is.
void TestResultPage::sellerLinkKeepsTheNick()
{
    QFETCH(QString, nick);
    QFETCH(QString, value);

    QCOMPARE(SellerLinkValue(nick), value);
    // A slash follows the closing bracket, so the value has to end at the bracket and not at the
    // end of the link.
    const QString link = u"http://[nick="_s + SellerLinkValue(nick) + u"]/"_s;
    // LinkParam lower-cases the escapes as well, so decoding must accept %5d for %5D: the nick
    // amy衣橱]x is written amy衣橱%5Dx, read as amy衣橱%5dx and decoded to amy衣橱]x.
    QCOMPARE(NickOfSellerLinkValue(LinkParam(link, u"nick"_s)), nick.toLower());
}

// Creates no application object, since these functions only work on values. A test that needs an
// event loop or widgets would need a different main macro.
QTEST_APPLESS_MAIN(TestResultPage)
#include "tst_resultpage.moc"
