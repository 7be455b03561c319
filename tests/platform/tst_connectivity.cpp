/*
 * Checks which service addresses count as local, and how ConnectivityMonitor's probe shares the
 * event loop with input. The probe tests install settings that point to a ScriptedServer, which
 * decides when the page answers. Tick returns only once its probe has ended but keeps events
 * running meanwhile, so whatever should happen during a probe is scheduled before the call.
 */
#include "doubles/fakeconnectivity.h"
#include "platform/commandqueue.h"
#include "platform/connectivity.h"
#include "platform/connectivitymonitor.h"
#include "platform/httpfetch.h"
#include "scriptedserver.h"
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
        // Comparing only the start of the host would take this remote name for a local address.
        QTest::newRow("host named like loopback")
            << QStringList { u"http://127.0.0.1.example.com/"_s } << false;
        QTest::newRow("private address") << QStringList { u"http://192.168.1.2/"_s } << false;
        // Empty entries are skipped, but when none is left the answer is false, not true for want
        // of a counterexample.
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
        // The probe address alone is remote here, so this fails if ServiceAddresses leaves it out.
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

    // A probe page that never answers: while the probe waits, input is handled at once,
    // the window counts as offline, and no other probe starts, not even another window's.
    // Once the page arrives with the word, the window is online.
    void hangingProbeHoldsNoInput()
    {
        ScriptedServer portal;
        QPointer<QTcpSocket> hanging;
        // Keeps the connection without answering, which leaves the probe waiting until the timer
        // below replies.
        portal.respond
            = [&](QTcpSocket *socket, const ScriptedServer::Request &) { hanging = socket; };
        UsePortal(portal);
        FakeConnectivityCheck connectivity;
        NetworkHttpFetch inet;
        NetworkHttpFetch otherInet;
        bool isOnline = false;
        bool otherOnline = false;
        ConnectivityMonitor monitor(&connectivity, &inet, &isOnline);
        ConnectivityMonitor other(&connectivity, &otherInet, &otherOnline);

        bool inputRan = false;
        // Starts with the value that fails, as the other flags do, so the test cannot pass if the
        // timer's code never runs.
        bool onlineWhileProbing = true;
        bool probingSeen = false;
        QObject context;
        // Fires inside the loop that monitor.Tick() runs below. The first check waits until the
        // request has reached the server, so the rest happens in the middle of the probe.
        QTimer::singleShot(0, &context, [&] {
            QTRY_VERIFY(hanging);
            probingSeen = monitor.probing();
            onlineWhileProbing = isOnline;
            CommandQueue::submit(&context, [&] { inputRan = true; });
            other.Tick();
            // Calls Tick again while the outer Tick of the same monitor is still waiting. It has
            // to return without a second request, or the count below would be 2.
            monitor.Tick();
            QCOMPARE(portal.requests.size(), 1);
            QVERIFY(!other.probing());
            // This answer ends the probe and lets the outer Tick return.
            ScriptedServer::Reply(hanging, 200, "text/html; charset=utf-8",
                QByteArrayLiteral("<title>百度一下</title>"));
        });
        monitor.Tick();

        QVERIFY(probingSeen);
        QVERIFY(inputRan);
        QVERIFY(!onlineWhileProbing);
        // The other window's tick made no probe, and the first window's result is not passed on to
        // it.
        QVERIFY(!otherOnline);
        QVERIFY(isOnline);
        QVERIFY(!monitor.probing());
        QCOMPARE(portal.requests.size(), 1);
    }

    // While a flow waits with the person's input held, a tick makes no probe: the flow's
    // wait would end only after the probe's. The next tick after the flow probes.
    void noProbeWhileInputIsHeld()
    {
        ScriptedServer portal;
        portal.respond = [](QTcpSocket *socket, const ScriptedServer::Request &) {
            ScriptedServer::Reply(socket, 200, "text/html; charset=utf-8",
                QByteArrayLiteral("<title>百度一下</title>"));
        };
        UsePortal(portal);
        FakeConnectivityCheck connectivity;
        NetworkHttpFetch inet;
        bool isOnline = false;
        ConnectivityMonitor monitor(&connectivity, &inet, &isOnline);
        {
            // Counts as a waiting flow until the end of the block, so the tick inside makes no
            // request and the one after it makes the first.
            const CommandQueue::Wait flowWaits;
            monitor.Tick();
            QVERIFY(!isOnline);
            QCOMPARE(portal.requests.size(), 0);
        }
        monitor.Tick();
        QVERIFY(isOnline);
        QCOMPARE(portal.requests.size(), 1);
    }

private:
    // The port is chosen when the server starts, so the address can only be set at run time, and
    // before the first Tick. The installed settings are shared by the whole program, so each probe
    // test installs its own.
    static void UsePortal(const ScriptedServer &portal)
    {
        Settings settings;
        settings.probeUrl = portal.url(u"/"_s);
        InstallAppSettings(settings);
    }
};

QTEST_GUILESS_MAIN(TestConnectivity)
#include "tst_connectivity.moc"
