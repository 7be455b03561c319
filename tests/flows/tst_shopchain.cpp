/*
 * Runs ShopChain against a scripted fetch: a seller's nick goes into a shop lookup, the shop's id
 * from that reply into a conversion, and the click address from the second reply into the signal.
 * init() renews the fetch and the token generator before every row, and m_shopReply lets a row
 * change the first step. Both requests come after a pause in which the application's events run,
 * so the tests also watch the time and the queued calls.
 */
#include "flowfixture.h"
#include "flows/shopchain.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

bool IsShopGet(const QString &address)
{
    return address.contains(u"method=taobao.shop.get");
}

bool IsConvert(const QString &address)
{
    return address.contains(u"method=taobao.taobaoke.shops.convert");
}

const QString ShopXml = u"<?xml version=\"1.0\"?><rsp><shop><sid>777</sid></shop></rsp>"_s;
const QString ConvertXml = u"<?xml version=\"1.0\"?><rsp><taobaokeShop><click_url>"
                           "http://s.click.example/shop</click_url></taobaokeShop></rsp>"_s;

} // namespace

class TestShopChain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { InstallShippedSettings(); }
    void init();

    void shopThenConversion_data();
    void shopThenConversion();
    void eachSignedRequestWaitsThePause();
    void quitStopsTheChain();

private:
    FakeHttpFetch m_inet;
    QString m_shopReply;
};

void TestShopChain::init()
{
    ResetRandom();
    m_inet = FakeHttpFetch();
    m_shopReply = ShopXml;
    m_inet.answer = [this](const FakeHttpFetch::Request &request) {
        // The word fail makes the fetch itself fail, while an rsp without a shop is a reply that
        // arrived and found nothing.
        if (IsShopGet(request.address))
            return m_shopReply == u"fail" ? FailedReply() : TextReply(m_shopReply);
        // The click address comes back for the id 777 that ShopXml holds and for no other, so a
        // lost or altered id shows up as an empty address.
        if (IsConvert(request.address))
            return TextReply(Param(request.address, u"sids"_s) == u"777"
                    ? ConvertXml
                    : u"<?xml version=\"1.0\"?><rsp/>"_s);
        return FailedReply();
    };
}

void TestShopChain::shopThenConversion_data()
{
    QTest::addColumn<QString>("shopReply");
    QTest::addColumn<QString>("sids");
    QTest::addColumn<QString>("opened");

    QTest::newRow("the shop's click address")
        << ShopXml << u"777"_s << u"http://s.click.example/shop"_s;
    // A missing shop does not end the chain: the conversion goes out without sids, its reply has
    // no click address, and the signal carries an empty one.
    QTest::newRow("no shop: converted without an id, browser bare")
        << u"<?xml version=\"1.0\"?><rsp/>"_s << u"<absent>"_s << QString();
    QTest::newRow("shop lookup failed: the same") << u"fail"_s << u"<absent>"_s << QString();
}

void TestShopChain::shopThenConversion()
{
    QFETCH(QString, shopReply);
    QFETCH(QString, sids);
    QFETCH(QString, opened);

    m_shopReply = shopReply;
    ShopChain chain(m_inet, AppSettings());
    QSignalSpy addresses(&chain, &ShopChain::addressReady);
    chain.open(u"amy衣橱"_s);

    const QStringList sent = m_inet.addresses();
    // Both requests are made in every row, even after a failed lookup.
    QCOMPARE(sent.size(), 2);
    QVERIFY(IsShopGet(sent.at(0)));
    QCOMPARE(QUrl::fromPercentEncoding(Param(sent.at(0), u"nick"_s).toUtf8()), u"amy衣橱"_s);
    QVERIFY(IsConvert(sent.at(1)));
    QCOMPARE(Param(sent.at(1), u"sids"_s), sids);
    QCOMPARE(addresses.size(), 1);
    QCOMPARE(addresses.at(0).at(0).toString(), opened);
}

void TestShopChain::eachSignedRequestWaitsThePause()
{
    // What the window posts meanwhile runs in each pause, before the request goes out.
    int posted = 0;
    QList<int> ranBefore;
    QElapsedTimer clock;
    clock.start();
    QList<qint64> at;
    m_inet.onFetch = [&](const FakeHttpFetch::Request &) {
        // Noted before this request posts a call of its own, so the count covers just what ran
        // earlier.
        ranBefore << posted;
        at << clock.elapsed();
        QMetaObject::invokeMethod(qApp, [&posted] { ++posted; }, Qt::QueuedConnection);
    };
    // Posted before the chain starts, so that the first pause has something to run.
    QMetaObject::invokeMethod(qApp, [&posted] { ++posted; }, Qt::QueuedConnection);
    ShopChain chain(m_inet, AppSettings());
    chain.open(u"amy衣橱"_s);
    QCoreApplication::processEvents(); // the last one posted, before its counter goes

    // The call posted up front ran before the first request, giving 1, and the one posted by that
    // request ran before the second, giving 2. A pause that blocked the events would leave 0 and
    // 0.
    QCOMPARE(ranBefore, (QList<int> { 1, 2 }));
    // The clock starts before open(), so the first value covers the first pause and the difference
    // covers the second.
    QVERIFY(at.at(0) >= 100);
    QVERIFY(at.at(1) - at.at(0) >= 100);
}

void TestShopChain::quitStopsTheChain()
{
    ShopChain chain(m_inet, AppSettings());
    QSignalSpy addresses(&chain, &ShopChain::addressReady);
    // Quits while the shop lookup waits. Without the quit a conversion would follow whatever the
    // lookup gave, as shopThenConversion() shows.
    QVERIFY(RunQuittingAt(m_inet, 1, [&] { chain.open(u"amy衣橱"_s); }));

    QCOMPARE(m_inet.requests.size(), 1); // no conversion, and no browser
    QCOMPARE(addresses.size(), 0);
}

QTEST_GUILESS_MAIN(TestShopChain)
#include "tst_shopchain.moc"
