// The advanced window, opened through the frame, against bad replies of its services,
// scripted in the real sandbox: the goods search (taobaoke.items.get) and the seller
// link's shop.get and shops.convert. Whatever comes back, the window shows what it
// should, gives control back within the fetch time-outs and works normally afterwards.
#include "badreplies.h"
#include "windows/frsearch.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using namespace BadReplies;

QByteArray Rsp(const QByteArray &content)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?><rsp>" + content + "</rsp>";
}

QByteArray Item(const QString &title, const QString &nick)
{
    return u"<taobaokeItem><title>%1</title><pic_url>http://127.0.0.1:1/p.png</pic_url>"
           "<price>128.00</price><click_url>http://127.0.0.1:1/c</click_url>"
           "<commission_num>3</commission_num><nick>%2</nick></taobaokeItem>"_s.arg(title, nick)
               .toUtf8();
}

// Three goods of sellers the catalogue knows, so their profiles are found.
QByteArray ThreeItems()
{
    return Item(u"甲"_s, u"紫色小屋"_s) + Item(u"乙"_s, u"雨涵的女人街"_s)
        + Item(u"丙"_s, u"猫咪精灵"_s);
}

QByteArray Total(const QString &text)
{
    return "<totalResults>" + text.toUtf8() + "</totalResults>";
}

QByteArray ManyItems(int count, bool distinctSellers)
{
    QByteArray items;
    items.reserve(count * 60);
    for (int i = 1; i <= count; ++i) {
        items += "<taobaokeItem><title>g</title><nick>"
            + (distinctSellers ? "s" + QByteArray::number(i) : QByteArray("s"))
            + "</nick></taobaokeItem>";
    }
    return items;
}

QJsonObject GatewayFault(
    const QString &method, const QString &kind, int count, const QJsonObject &extra = {})
{
    return Faults::Make(Routes::Gateway, kind, count, extra, method);
}

QJsonObject ItemsBody(const QByteArray &body)
{
    return Faults::Body(Routes::Gateway, body, 1, Routes::ItemsGet);
}

} // namespace

class TestBadRepliesAdvanced : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void itemsSearch_data();
    void itemsSearch();
    void sellerLink_data();
    void sellerLink();

private:
    void expectNormalSearch();
    Window window();

    Session m_session;
};

void TestBadRepliesAdvanced::initTestCase()
{
    m_session.shortenTimeouts(FetchTimeout);
    QVERIFY2(m_session.start(), qPrintable(m_session.error()));
    QVERIFY(m_session.advanced());
}

void TestBadRepliesAdvanced::cleanupTestCase()
{
    m_session.stop();
}

void TestBadRepliesAdvanced::init()
{
    m_session.reset();
}

Window TestBadRepliesAdvanced::window()
{
    return { m_session.advanced(), m_session.advancedView(), m_session.parts().fetches.at(1).get(),
        [this] { m_session.searchAdvanced(Keyword); } };
}

void TestBadRepliesAdvanced::expectNormalSearch()
{
    ExpectNormalPage(m_session, window());
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(Caption(window()) != u"找到商品【0】个"_s, qPrintable(Caption(window())));
    QVERIFY(PageEntries(window()) > 1);
}

// ---- goods search ----

void TestBadRepliesAdvanced::itemsSearch_data()
{
    AddSearchColumns();

    // One attempt only: a failed search writes head and foot, shows 0 and empties the
    // page list; without nicks there is no lookup.
    const auto failing = [](const char *name, const QJsonObject &fault, int requests,
                             int timeouts = 0, int resent = 0) {
        QTest::newRow(name) << QJsonArray { fault } << requests << resent << timeouts << 0 << u"0"_s
                            << 0 << 0 << 0;
    };
    failing("malformed XML", GatewayFault(Routes::ItemsGet, u"malformed"_s, 1), 1);
    failing("entity bomb", GatewayFault(Routes::ItemsGet, u"entity-bomb"_s, 1), 1);
    failing("50 MiB body", GatewayFault(Routes::ItemsGet, u"oversized"_s, 1, Oversized()), 1);
    failing("drip past the time-out", GatewayFault(Routes::ItemsGet, u"drip"_s, 1, Drip()), 1, 1);
    failing("reset connection", GatewayFault(Routes::ItemsGet, u"reset"_s, ResetRequests), 1, 0,
        ResetRequests - 1);
    failing("HTTP 500", GatewayFault(Routes::ItemsGet, u"http-error"_s, 1), 1);
    failing("redirect loop", GatewayFault(Routes::ItemsGet, u"redirect"_s, 6), 6);
    failing("invalid UTF-8", GatewayFault(Routes::ItemsGet, u"invalid-utf8"_s, 1, AtEnd()), 1);
    // A value that holds elements is no value: the reply reads as a malformed one, however
    // deep they go; a tag with many attributes is refused unread.
    failing("total 100,000 levels deep",
        ItemsBody(Rsp(ThreeItems() + "<totalResults>" + Nested(100000) + "</totalResults>")), 1);
    failing("title 100,000 levels deep",
        ItemsBody(Rsp("<taobaokeItem><title>" + Nested(100000) + "</title></taobaokeItem>")), 1);
    failing("80,000 attributes",
        ItemsBody(Rsp(ThreeItems() + "<totalResults" + Attributes(80000) + ">3</totalResults>")),
        1);

    // The total only sets caption and page list; the goods are shown whatever it says.
    const auto total
        = [](const char *name, const QByteArray &totalElement, const QString &count, int pages) {
              QTest::newRow(name) << QJsonArray { ItemsBody(Rsp(ThreeItems() + totalElement)) } << 1
                                  << 0 << 0 << 3 << count << pages << 3 << 3;
          };
    total("total empty", Total({}), u"0"_s, 0);
    total("total negative", Total(u"-20"_s), u"0"_s, 0);
    total("total not a number", Total(u"abc"_s), u"0"_s, 0);
    total("total of 30 digits", Total(u"123456789012345678901234567890"_s),
        u"123456789012345678901234567890"_s, 99);
    total("no total element", {}, u"0"_s, 0);

    QTest::newRow("no items") << QJsonArray { ItemsBody(Rsp(Total(u"37"_s))) } << 1 << 0 << 0 << 0
                              << u"37"_s << 2 << 0 << 0;
    // No title, no cell. An item without a seller matches an unfilled profile row.
    const QByteArray sparse = "<taobaokeItem><nick>紫色小屋</nick></"
                              "taobaokeItem><taobaokeItem><title>只有标题</title></taobaokeItem>"
        + Item(u"丙"_s, u"猫咪精灵"_s) + Total(u"3"_s);
    QTest::newRow("items missing elements")
        << QJsonArray { ItemsBody(Rsp(sparse)) } << 1 << 0 << 0 << 2 << u"3"_s << 1 << 2 << 2;
    // A page shows no more goods than its page size, however many come.
    QTest::newRow("a flood of 4,000 items")
        << QJsonArray { ItemsBody(Rsp(ManyItems(4000, false) + Total(u"4000"_s))) } << 1 << 0 << 0
        << PageSize << u"4000"_s << 99 << 1 << 0;
    // A reply past the searches' byte cap is not read at all, however good its goods.
    failing("17,000 items, past the searches' cap",
        ItemsBody(Rsp(ManyItems(17000, false) + Total(u"17000"_s))), 1);
    // One lookup covers the sellers of the page, which the gateway does not know.
    QTest::newRow("500 distinct sellers")
        << QJsonArray { ItemsBody(Rsp(ManyItems(500, true) + Total(u"500"_s))) } << 1 << 0 << 0
        << PageSize << u"500"_s << 25 << PageSize << 0;
}

void TestBadRepliesAdvanced::itemsSearch()
{
    // One search and one lookup, each bounded by the time-out.
    RunSearch(m_session, window(), 2, [this] {
        return Probe::Calls(m_session.sandbox().log(Routes::Gateway), Routes::ItemsGet).size();
    });
    if (QTest::currentTestFailed())
        return;
    expectNormalSearch();
}

// ---- seller link: shop.get, then shops.convert, then the browser ----

void TestBadRepliesAdvanced::sellerLink_data()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<int>("shopGets"); // shop.get requests, at least
    QTest::addColumn<int>("converts"); // shops.convert requests, at least
    QTest::addColumn<int>("resent"); // and up to this many more of the faulted one
    QTest::addColumn<int>("timeouts");
    QTest::addColumn<bool>("sidsSent"); // shops.convert carries a shop id
    QTest::addColumn<bool>("opened"); // the browser gets the shop's click address

    // Without a shop id the conversion is still asked, and the browser then starts bare.
    const auto shopFails = [](const char *name, const QJsonObject &fault, int requests = 1,
                               int timeouts = 0, int resent = 0) {
        QTest::newRow(qPrintable(u"shop.get: "_s + QLatin1String(name)))
            << QJsonArray { fault } << requests << 1 << resent << timeouts << false << false;
    };
    shopFails("malformed XML", GatewayFault(Routes::ShopGet, u"malformed"_s, 1));
    shopFails("entity bomb", GatewayFault(Routes::ShopGet, u"entity-bomb"_s, 1));
    shopFails("50 MiB body", GatewayFault(Routes::ShopGet, u"oversized"_s, 1, Oversized()));
    shopFails("drip past the time-out", GatewayFault(Routes::ShopGet, u"drip"_s, 1, Drip()), 1, 1);
    shopFails("reset connection", GatewayFault(Routes::ShopGet, u"reset"_s, ResetRequests), 1, 0,
        ResetRequests - 1);
    shopFails("HTTP 500", GatewayFault(Routes::ShopGet, u"http-error"_s, 1));
    shopFails("redirect loop", GatewayFault(Routes::ShopGet, u"redirect"_s, 6), 6);
    shopFails("no shop element", Faults::Body(Routes::Gateway, Rsp({}), 1, Routes::ShopGet));
    shopFails("sid 100,000 levels deep",
        Faults::Body(Routes::Gateway, Rsp("<shop><sid>" + Nested(100000, "1") + "</sid></shop>"), 1,
            Routes::ShopGet));
    shopFails("80,000 attributes",
        Faults::Body(Routes::Gateway, Rsp("<shop" + Attributes(80000) + "><sid>1</sid></shop>"), 1,
            Routes::ShopGet));
    // Garbled bytes in the shop id: the conversion gets that id and finds no shop.
    QTest::newRow("shop.get: invalid UTF-8 in the id")
        << QJsonArray { GatewayFault(Routes::ShopGet, u"invalid-utf8"_s, 1) } << 1 << 1 << 0 << 0
        << true << false;
    // These replies are read as text in their declared charset, which drops a
    // character cut off at the very end: the reply reads as it would without it.
    QTest::newRow("shop.get: cut-off character at the end")
        << QJsonArray { GatewayFault(Routes::ShopGet, u"invalid-utf8"_s, 1, AtEnd()) } << 1 << 1
        << 0 << 0 << true << true;

    // A failed conversion starts the browser without an address.
    const auto convertFails = [](const char *name, const QJsonObject &fault, int requests = 1,
                                  int timeouts = 0, int resent = 0) {
        QTest::newRow(qPrintable(u"shops.convert: "_s + QLatin1String(name)))
            << QJsonArray { fault } << 1 << requests << resent << timeouts << true << false;
    };
    convertFails("malformed XML", GatewayFault(Routes::ShopsConvert, u"malformed"_s, 1));
    convertFails("entity bomb", GatewayFault(Routes::ShopsConvert, u"entity-bomb"_s, 1));
    convertFails("50 MiB body", GatewayFault(Routes::ShopsConvert, u"oversized"_s, 1, Oversized()));
    convertFails(
        "drip past the time-out", GatewayFault(Routes::ShopsConvert, u"drip"_s, 1, Drip()), 1, 1);
    convertFails("reset connection", GatewayFault(Routes::ShopsConvert, u"reset"_s, ResetRequests),
        1, 0, ResetRequests - 1);
    convertFails("HTTP 500", GatewayFault(Routes::ShopsConvert, u"http-error"_s, 1));
    convertFails("redirect loop", GatewayFault(Routes::ShopsConvert, u"redirect"_s, 6), 6);
    convertFails(
        "invalid UTF-8 in the address", GatewayFault(Routes::ShopsConvert, u"invalid-utf8"_s, 1));
    convertFails("no click_url element",
        Faults::Body(
            Routes::Gateway, Rsp("<taobaokeShop></taobaokeShop>"), 1, Routes::ShopsConvert));
    convertFails("click_url 100,000 levels deep",
        Faults::Body(Routes::Gateway,
            Rsp("<taobaokeShop><click_url>" + Nested(100000, "http://127.0.0.1:1/c")
                + "</click_url></taobaokeShop>"),
            1, Routes::ShopsConvert));
    convertFails("80,000 attributes",
        Faults::Body(Routes::Gateway,
            Rsp("<taobaokeShop><click_url" + Attributes(80000)
                + ">http://127.0.0.1:1/c</click_url></taobaokeShop>"),
            1, Routes::ShopsConvert));
    convertFails("click_url not a web address",
        Faults::Body(Routes::Gateway,
            Rsp("<taobaokeShop><click_url>javascript:alert(1)//</click_url></taobaokeShop>"), 1,
            Routes::ShopsConvert));
}

void TestBadRepliesAdvanced::sellerLink()
{
    QFETCH(QJsonArray, faults);
    QFETCH(int, shopGets);
    QFETCH(int, converts);
    QFETCH(int, resent);
    QFETCH(int, timeouts);
    QFETCH(bool, sidsSent);
    QFETCH(bool, opened);

    // Two fetches, each bounded by the time-out, and two signing pauses.
    ClickWithFaults(m_session, window(), faults, u"[id=tkshop] a"_s,
        2 * WaitPerFetchMs + WaitSlackMs, timeouts);
    if (QTest::currentTestFailed())
        return;
    CheckStarted(m_session, m_session.parts().browser.addresses.first(), opened);
    if (QTest::currentTestFailed())
        return;

    // shop.get first, then shops.convert.
    const QList<QJsonObject> gateway = m_session.sandbox().log(Routes::Gateway);
    const QList<QJsonObject> shops = Probe::Calls(gateway, Routes::ShopGet);
    const QList<QJsonObject> conversions = Probe::Calls(gateway, Routes::ShopsConvert);
    CheckSent(shops.size(), shopGets, resent);
    if (QTest::currentTestFailed())
        return;
    CheckSent(conversions.size(), converts, resent);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(
        shops.last().value(u"seq"_s).toInteger() < conversions.first().value(u"seq"_s).toInteger());
    QCOMPARE(Probe::Param(conversions.first(), u"sids"_s) != u"<absent>"_s, sidsSent);
    QVERIFY(m_session.parts().messages.messages.isEmpty());

    // The same link opens the shop once the services answer again.
    ClickOpensAgain(m_session, window(), u"[id=tkshop] a"_s, 2 * WaitPerFetchMs + WaitSlackMs);
}

QTEST_MAIN(TestBadRepliesAdvanced)
#include "tst_badreplies_advanced.moc"
