#include "platform/connectivity.h"
#include "settings/settings.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestConnectivity : public QObject
{
    Q_OBJECT

private slots:
    void loopbackRule_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<bool>("allLoopback");

        QTest::newRow("local stand-in") << QStringList { u"http://127.0.0.1:8930"_s,
            u"http://127.0.0.1:8930"_s, u"http://127.0.0.1:8930/probe/"_s }
                                        << true;
        QTest::newRow("localhost and IPv6")
            << QStringList { u"http://localhost:1"_s, u"http://[::1]:2/x"_s } << true;
        QTest::newRow("other loopback address") << QStringList { u"http://127.3.4.5/"_s } << true;
        QTest::newRow("empty entries are not services")
            << QStringList { u"http://127.0.0.1:1"_s, QString(), u"  "_s } << true;
        QTest::newRow("one remote service")
            << QStringList { u"http://127.0.0.1:1"_s, u"http://gw.example.com"_s } << false;
        QTest::newRow("host named like loopback")
            << QStringList { u"http://127.0.0.1.example.com/"_s } << false;
        QTest::newRow("private address") << QStringList { u"http://192.168.1.2/"_s } << false;
        QTest::newRow("nothing configured") << QStringList { QString(), QString() } << false;
    }
    void loopbackRule()
    {
        QFETCH(QStringList, addresses);
        QFETCH(bool, allLoopback);
        QCOMPARE(AllOnLoopback(addresses), allLoopback);
    }

    void settingsNameTheServices()
    {
        Settings settings;
        settings.affiliateRpcBase = u"http://127.0.0.1:1"_s;
        settings.restGatewayBase = u"http://127.0.0.1:2"_s;
        settings.probeUrl = u"http://portal.example.com/"_s;
        QVERIFY(!AllOnLoopback(ServiceAddresses(settings)));
        settings.probeUrl = u"http://127.0.0.1:3/probe/"_s;
        QVERIFY(AllOnLoopback(ServiceAddresses(settings)));
    }

    // With only a local stand-in to reach, loopback is always there.
    void localServicesAreAlwaysReachable()
    {
        SystemConnectivityCheck check(
            { u"http://127.0.0.1:8930"_s, u"http://localhost:8930/probe/"_s });
        QVERIFY(check.isConnected());
    }
};

QTEST_GUILESS_MAIN(TestConnectivity)
#include "tst_connectivity.moc"
