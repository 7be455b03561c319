// The main window against bad replies of its three services, scripted in the real
// sandbox: the goods search, the seller lookup and the click codes. Whatever comes
// back, the window shows what it should for that failure, gives control back within
// the fetch time-outs and searches normally afterwards.
#include "badreplies.h"
#include "windows/frmain.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using namespace BadReplies;

// The catalogue's answer to the keyword: 150 goods.
const QString KeywordCount = u"150"_s;
constexpr int KeywordPages = 8;

QByteArray GoodsItem(const QString &title, const QString &id, const QString &nick,
    const QString &memberId = u"100"_s)
{
    return u"<PRESULT><TITLE>%1</TITLE><RESOURCEPATH></RESOURCEPATH><PRICE>12800</PRICE>"
           "<ORIOBJID>%2</ORIOBJID><TOTALACTION>7</TOTALACTION><CONTACT>%3</CONTACT>"
           "<MEMBERID>%4</MEMBERID></PRESULT>"_s.arg(title, id, nick, memberId)
               .toUtf8();
}

// A goods-search reply; an empty totalElement leaves PTOTAL out.
QByteArray GoodsReply(const QByteArray &totalElement, const QByteArray &items, bool withList = true)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><QUERYRESULT>" + totalElement
        + (withList ? "<PRESULTS>" + items + "</PRESULTS>" : QByteArray()) + "</QUERYRESULT>";
}

QByteArray Total(const QString &text)
{
    return "<PTOTAL>" + text.toUtf8() + "</PTOTAL>";
}

// Three goods of sellers the catalogue knows, so their profiles are found.
QByteArray ThreeItems()
{
    return GoodsItem(u"甲"_s, u"1001"_s, u"紫色小屋"_s)
        + GoodsItem(u"乙"_s, u"1002"_s, u"雨涵的女人街"_s)
        + GoodsItem(u"丙"_s, u"1003"_s, u"猫咪精灵"_s);
}

QByteArray ManyItems(int count, bool distinctSellers)
{
    QByteArray items;
    items.reserve(count * 90);
    for (int i = 1; i <= count; ++i) {
        // Kept short: the sandbox takes scripted bodies of up to 1 MiB.
        items += "<PRESULT><TITLE>g</TITLE><ORIOBJID>" + QByteArray::number(i)
            + "</ORIOBJID><CONTACT>"
            + (distinctSellers ? "s" + QByteArray::number(i) : QByteArray("s"))
            + "</CONTACT></PRESULT>";
    }
    return items;
}

// A flood: titled items as short as they come, as many as a scripted body holds.
QByteArray Flood(int count)
{
    return QByteArray("<PRESULT><TITLE>g</TITLE></PRESULT>").repeated(count);
}

QByteArray UsersReply(const QByteArray &users)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?><rsp>" + users + "</rsp>";
}

QByteArray FullUser(const QString &nick)
{
    return u"<user><nick>%1</nick><location><state>浙江</state><city>杭州</city></location>"
           "<seller_credit><level>3</level><score>40</score><total_num>8</total_num>"
           "<good_num>7</good_num></seller_credit></user>"_s.arg(nick)
               .toUtf8();
}

QJsonObject SearchFault(const QString &kind, int count, const QJsonObject &extra = {})
{
    return Faults::Make(Routes::Search, kind, count, extra);
}

QJsonObject UsersFault(const QString &kind, int count, const QJsonObject &extra = {})
{
    return Faults::Make(Routes::Gateway, kind, count, extra, Routes::UsersGet);
}

QJsonObject CodeFault(const QString &kind, int count, const QJsonObject &extra = {})
{
    return Faults::Make(Routes::GenCode, kind, count, extra);
}

} // namespace

class TestBadRepliesMain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void goodsSearch_data();
    void goodsSearch();
    void sellerLookup_data();
    void sellerLookup();
    void clickCodes_data();
    void clickCodes();

private:
    void expectNormalSearch();
    Window window();

    Session m_session;
};

void TestBadRepliesMain::initTestCase()
{
    m_session.shortenTimeouts(FetchTimeout);
    QVERIFY2(m_session.start(), qPrintable(m_session.error()));
}

void TestBadRepliesMain::cleanupTestCase()
{
    m_session.stop();
}

void TestBadRepliesMain::init()
{
    m_session.reset();
}

Window TestBadRepliesMain::window()
{
    return { m_session.main(), m_session.mainView(), m_session.parts().fetches.at(0).get(),
        [this] { m_session.searchMain(Keyword); } };
}

// After any bad reply, a normal search works as before.
void TestBadRepliesMain::expectNormalSearch()
{
    ExpectNormalPage(m_session, window());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(Caption(window()), u"找到商品【%1】个"_s.arg(KeywordCount));
    QCOMPARE(PageEntries(window()), KeywordPages);
}

// ---- goods search ----

void TestBadRepliesMain::goodsSearch_data()
{
    AddSearchColumns();

    // A search that keeps failing fetches four times and still writes head and foot.
    const auto failing
        = [](const char *name, const QJsonObject &fault, int requests, int resent = 0) {
              QTest::newRow(name) << QJsonArray { fault } << requests << resent << 0 << 0 << u"0"_s
                                  << 0 << 0 << 0;
          };
    failing("malformed XML", SearchFault(u"malformed"_s, 4), 4);
    failing("entity bomb", SearchFault(u"entity-bomb"_s, 4), 4);
    failing("50 MiB body", SearchFault(u"oversized"_s, 4, Oversized()), 4);
    failing(
        "reset connection", SearchFault(u"reset"_s, 4 * ResetRequests), 4, 4 * (ResetRequests - 1));
    failing("HTTP 500", SearchFault(u"http-error"_s, 4), 4);
    failing("redirect loop", SearchFault(u"redirect"_s, 24), 24);
    failing("invalid UTF-8", SearchFault(u"invalid-utf8"_s, 4, AtEnd()), 4);
    failing(
        "no item list, no total", Faults::Body(Routes::Search, GoodsReply({}, {}, false), 4), 4);
    // A value that holds elements is no value: the reply reads as a malformed one, however
    // deep they go; a tag with many attributes is refused unread.
    failing("total 100,000 levels deep",
        Faults::Body(Routes::Search,
            GoodsReply(Total(QString::fromLatin1(Nested(100000))), ThreeItems()), 4),
        4);
    failing("title 100,000 levels deep",
        Faults::Body(Routes::Search,
            GoodsReply(Total(u"3"_s), "<PRESULT><TITLE>" + Nested(100000) + "</TITLE></PRESULT>"),
            4),
        4);
    failing("80,000 attributes",
        Faults::Body(Routes::Search,
            GoodsReply("<PTOTAL" + Attributes(80000) + ">3</PTOTAL>", ThreeItems()), 4),
        4);

    // The first attempt runs into the time-out, the second one is answered.
    QTest::newRow("drip past the time-out")
        << QJsonArray { SearchFault(u"drip"_s, 1, Drip()) } << 2 << 0 << 1 << PageSize
        << KeywordCount << KeywordPages << -1 << -1;

    // A total that is no number ends the retries at once; the goods are still shown.
    const auto total = [](const char *name, const QString &text, const QString &count, int pages) {
        QTest::newRow(name) << QJsonArray { Faults::Body(
            Routes::Search, GoodsReply(Total(text), ThreeItems()), 1) }
                            << 1 << 0 << 0 << 3 << count << pages << 3 << 3;
    };
    total("total empty", QString(), u"0"_s, 0);
    total("total negative", u"-20"_s, u"0"_s, 0);
    total("total not a number", u"abc"_s, u"0"_s, 0);
    total("total of 30 digits", u"123456789012345678901234567890"_s,
        u"123456789012345678901234567890"_s, 100);

    // No total at all counts as no answer: fetched four times, the last reply is used.
    QTest::newRow("no total element")
        << QJsonArray { Faults::Body(Routes::Search, GoodsReply({}, ThreeItems()), 4) } << 4 << 0
        << 0 << 3 << u"0"_s << 0 << 3 << 3;
    QTest::newRow("no item list") << QJsonArray { Faults::Body(
        Routes::Search, GoodsReply(Total(u"37"_s), {}, false), 1) }
                                  << 1 << 0 << 0 << 0 << u"37"_s << 2 << 0 << 0;
    // Items without a title get no cell; missing values read as empty. An item without a
    // seller matches an unfilled row of the profile table, so its cell has the (empty)
    // profile segments.
    const QByteArray sparse = "<PRESULT><ORIOBJID>1</ORIOBJID><CONTACT>紫色小屋</CONTACT></PRESULT>"
                              "<PRESULT><TITLE>只有标题</TITLE></PRESULT>"
        + GoodsItem(u"丙"_s, u"1003"_s, u"猫咪精灵"_s);
    QTest::newRow("items missing elements")
        << QJsonArray { Faults::Body(Routes::Search, GoodsReply(Total(u"3"_s), sparse), 1) } << 1
        << 0 << 0 << 2 << u"3"_s << 1 << 2 << 2;

    // A page shows no more goods than it asked for, however many come. One seller the
    // gateway does not know: a single lookup, no profiles.
    QTest::newRow("3,000 items") << QJsonArray { Faults::Body(
        Routes::Search, GoodsReply(Total(u"3000"_s), ManyItems(3000, false)), 1) }
                                 << 1 << 0 << 0 << PageSize << u"3000"_s << 100 << 1 << 0;
    // Items without a seller match unfilled profile rows, so each cell has (empty) profiles.
    QTest::newRow("a flood of 7,000 items")
        << QJsonArray { Faults::Body(Routes::Search, GoodsReply(Total(u"7000"_s), Flood(7000)), 1) }
        << 1 << 0 << 0 << PageSize << u"7000"_s << 100 << 0 << PageSize;
    // A goods reply past the searches' byte cap is not read at all, however good its goods.
    failing("10,000 items, past the searches' cap",
        Faults::Body(Routes::Search, GoodsReply(Total(u"10000"_s), ManyItems(10000, false)), 4), 4);
    // One lookup covers the sellers of the page, which the gateway does not know.
    QTest::newRow("500 distinct sellers")
        << QJsonArray { Faults::Body(
               Routes::Search, GoodsReply(Total(u"500"_s), ManyItems(500, true)), 1) }
        << 1 << 0 << 0 << PageSize << u"500"_s << 25 << PageSize << 0;
}

void TestBadRepliesMain::goodsSearch()
{
    // Up to four goods fetches and one lookup, each bounded by the time-out.
    RunSearch(
        m_session, window(), 5, [this] { return m_session.sandbox().log(Routes::Search).size(); });
    if (QTest::currentTestFailed())
        return;
    expectNormalSearch();
}

// ---- seller lookup ----

void TestBadRepliesMain::sellerLookup_data()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<int>("requests"); // users.get requests, at least
    QTest::addColumn<int>("resent"); // and up to this many more
    QTest::addColumn<int>("timeouts");
    QTest::addColumn<int>("cells");
    QTest::addColumn<int>("profiles");
    QTest::addColumn<QStringList>("shows"); // texts the page shows

    // A failed lookup leaves the table empty: the catalogue's cells without profiles.
    const auto failing = [](const char *name, const QJsonObject &fault, int requests,
                             int timeouts = 0, int resent = 0) {
        QTest::newRow(name) << QJsonArray { fault } << requests << resent << timeouts << PageSize
                            << 0 << QStringList();
    };
    failing("malformed XML", UsersFault(u"malformed"_s, 1), 1);
    failing("entity bomb", UsersFault(u"entity-bomb"_s, 1), 1);
    failing("50 MiB body", UsersFault(u"oversized"_s, 1, Oversized()), 1);
    failing("drip past the time-out", UsersFault(u"drip"_s, 1, Drip()), 1, 1);
    failing("reset connection", UsersFault(u"reset"_s, ResetRequests), 1, 0, ResetRequests - 1);
    failing("HTTP 500", UsersFault(u"http-error"_s, 1), 1);
    failing("redirect loop", UsersFault(u"redirect"_s, 6), 6);
    failing("invalid UTF-8", UsersFault(u"invalid-utf8"_s, 1, AtEnd()), 1);
    failing("nick 100,000 levels deep",
        Faults::Body(Routes::Gateway,
            UsersReply("<user><nick>" + Nested(100000) + "</nick></user>"), 1, Routes::UsersGet),
        1);
    failing("80,000 attributes",
        Faults::Body(Routes::Gateway,
            UsersReply("<user" + Attributes(80000) + "><nick>a</nick></user>"), 1,
            Routes::UsersGet),
        1);

    // A user with nothing but a nick still has a row, with no ratings, badge or place; one
    // without a nick matches nobody.
    const QByteArray goods = GoodsReply(Total(u"3"_s),
        GoodsItem(u"甲"_s, u"1"_s, u"a"_s) + GoodsItem(u"乙"_s, u"2"_s, u"b"_s)
            + GoodsItem(u"丙"_s, u"3"_s, u"c"_s));
    QTest::newRow("users missing elements")
        << QJsonArray { Faults::Body(Routes::Search, goods, 1),
               Faults::Body(Routes::Gateway,
                   UsersReply("<user><nick>a</nick></user><user></user>" + FullUser(u"c"_s)), 1,
                   Routes::UsersGet) }
        << 1 << 0 << 0 << 3 << 2 << QStringList { u"好评：0%"_s, u"好评：87.50%"_s };

    // The page asks for its 20 sellers; of the 500 users sent, only as many are kept.
    QByteArray users;
    for (int i = 1; i <= 500; ++i)
        users += FullUser(u"s%1"_s.arg(i));
    QTest::newRow("500 distinct sellers")
        << QJsonArray { Faults::Body(
                            Routes::Search, GoodsReply(Total(u"500"_s), ManyItems(500, true)), 1),
               Faults::Body(Routes::Gateway, UsersReply(users), 1, Routes::UsersGet) }
        << 1 << 0 << 0 << PageSize << PageSize << QStringList();
    // No more users are kept than nicks were asked for: ten that were not asked for, sent
    // first, leave room for ten of the page's sellers.
    QByteArray strangers;
    for (int i = 1; i <= 10; ++i)
        strangers += FullUser(u"x%1"_s.arg(i));
    QTest::newRow("users not asked for") << QJsonArray {
        Faults::Body(Routes::Search, GoodsReply(Total(u"500"_s), ManyItems(500, true)), 1),
        Faults::Body(Routes::Gateway, UsersReply(strangers + users), 1, Routes::UsersGet)
    } << 1 << 0 << 0 << PageSize << 10 << QStringList();
}

void TestBadRepliesMain::sellerLookup()
{
    QFETCH(QJsonArray, faults);
    QFETCH(int, requests);
    QFETCH(int, resent);
    QFETCH(int, timeouts);
    QFETCH(int, cells);
    QFETCH(int, profiles);
    QFETCH(QStringList, shows);

    QVERIFY(m_session.queue(faults));
    m_session.searchMain(Keyword);
    CheckFetches(window(), 2, timeouts);
    if (QTest::currentTestFailed())
        return;

    const auto page = Probe::ShownPage(m_session.mainView());
    QVERIFY(page);
    QCOMPARE(page->cells, cells);
    QCOMPARE(page->profiles, profiles);
    CheckSent(Probe::Calls(m_session.sandbox().log(Routes::Gateway), Routes::UsersGet).size(),
        requests, resent);
    if (QTest::currentTestFailed())
        return;
    if (!shows.isEmpty()) {
        const QString text = Probe::Text(m_session.mainView());
        for (const QString &shown : shows)
            QVERIFY2(text.contains(shown), qPrintable(text));
    }
    QVERIFY(m_session.parts().messages.messages.isEmpty());

    expectNormalSearch();
}

// ---- click codes ----

void TestBadRepliesMain::clickCodes_data()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<int>("requests"); // click-code requests, at least
    QTest::addColumn<int>("resent"); // and up to this many more
    QTest::addColumn<int>("timeouts");
    QTest::addColumn<bool>("opened"); // the browser gets the item's click address

    // No usable address (mostly after six attempts): the browser starts anyway, bare.
    const auto failing
        = [](const char *name, const QJsonObject &fault, int requests, int resent = 0) {
              QTest::newRow(name) << QJsonArray { fault } << requests << resent << 0 << false;
          };
    failing("malformed XML", CodeFault(u"malformed"_s, 6), 6);
    failing("entity bomb", CodeFault(u"entity-bomb"_s, 6), 6);
    failing("50 MiB body", CodeFault(u"oversized"_s, 6, Oversized()), 6);
    failing(
        "reset connection", CodeFault(u"reset"_s, 6 * ResetRequests), 6, 6 * (ResetRequests - 1));
    failing("HTTP 500", CodeFault(u"http-error"_s, 6), 6);
    failing("redirect loop", CodeFault(u"redirect"_s, 36), 36);
    failing("invalid UTF-8", CodeFault(u"invalid-utf8"_s, 6, AtEnd()), 6);
    failing("short RESULT", CodeFault(u"short-result"_s, 6), 6);
    failing("no RESULT element",
        Faults::Body(Routes::GenCode,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><CODERESULT></CODERESULT>", 6),
        6);
    // Long enough to end the attempts at once, but no address the browser may get as its
    // argument: it starts bare.
    // Far over the click codes' byte cap, and each fatal to a reader that recursed or
    // checked attributes in quadratic time.
    failing("RESULT 100,000 levels deep",
        Faults::Body(Routes::GenCode,
            "<CODERESULT><RESULT>" + Nested(100000, "http://127.0.0.1:1/x")
                + "</RESULT></CODERESULT>",
            6),
        6);
    failing("RESULT with 80,000 attributes",
        Faults::Body(Routes::GenCode,
            "<CODERESULT><RESULT" + Attributes(80000)
                + ">http://127.0.0.1:1/x</RESULT></CODERESULT>",
            6),
        6);
    failing("RESULT not a web address",
        CodeFault(u"short-result"_s, 1, { { u"result"_s, u"javascript:alert(1)//x"_s } }), 1);

    QTest::newRow("drip past the time-out")
        << QJsonArray { CodeFault(u"drip"_s, 1, Drip()) } << 2 << 0 << 1 << true;
}

void TestBadRepliesMain::clickCodes()
{
    QFETCH(QJsonArray, faults);
    QFETCH(int, requests);
    QFETCH(int, resent);
    QFETCH(int, timeouts);
    QFETCH(bool, opened);

    ClickWithFaults(
        m_session, window(), faults, u"dt span a"_s, 6 * WaitPerFetchMs + WaitSlackMs, timeouts);
    if (QTest::currentTestFailed())
        return;

    const QList<QJsonObject> codes = m_session.sandbox().log(Routes::GenCode);
    CheckSent(codes.size(), requests, resent);
    if (QTest::currentTestFailed())
        return;
    for (const QJsonObject &code : codes)
        QCOMPARE(Probe::Param(code, u"mode"_s), u"13"_s);
    CheckStarted(m_session, m_session.parts().browser.addresses.first(), opened);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_session.parts().messages.messages.isEmpty());

    // The same link works once the service answers again.
    ClickOpensAgain(m_session, window(), u"dt span a"_s, 6 * WaitPerFetchMs);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_session.sandbox().log(Routes::GenCode).size(), 1);
}

QTEST_MAIN(TestBadRepliesMain)
#include "tst_badreplies_main.moc"
