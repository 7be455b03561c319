#include "requests/pseudolink.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <thread>

using namespace Qt::StringLiterals;

class TestPseudoLink : public QObject
{
    Q_OBJECT

private slots:
    void linkParam_data();
    void linkParam();

    void pauseWaitsAtLeastTheDuration_data();
    void pauseWaitsAtLeastTheDuration();
    void pauseRunsTimersThatFireDuringTheWait();
    void pauseRunsEventsPostedFromAnotherThread();
    void pauseOfZeroOrLessRunsPendingEvents_data();
    void pauseOfZeroOrLessRunsPendingEvents();
    void pauseInAThreadWithoutEventLoop();
};

void TestPseudoLink::linkParam_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("item link with the browser's slash")
        << u"http://[catid=123]/"_s << u"catid"_s << u"123"_s;
    QTest::newRow("other key") << u"http://[catid=123]/"_s << u"nick"_s << QString();
    QTest::newRow("key must match exactly") << u"http://[nick_id=5]"_s << u"nick"_s << QString();
    QTest::newRow("longer key") << u"http://[nick_id=5]"_s << u"nick_id"_s << u"5"_s;
    QTest::newRow("second group") << u"http://[a=1][nick=x]"_s << u"nick"_s << u"x"_s;
    QTest::newRow("first match wins") << u"http://[nick=a][nick=b]"_s << u"nick"_s << u"a"_s;
    QTest::newRow("lower-cased key and value") << u"http://[nick=AbC]"_s << u"NICK"_s << u"abc"_s;
    QTest::newRow("empty value") << u"http://[nick=]"_s << u"nick"_s << QString();
    QTest::newRow("no closing bracket") << u"http://[nick=abc"_s << u"nick"_s << QString();
    QTest::newRow("value holding =") << u"http://[nick=a=b]"_s << u"nick"_s << u"a=b"_s;
    QTest::newRow("Chinese value") << u"http://[nick=张三]/"_s << u"nick"_s << u"张三"_s;
    QTest::newRow("nested bracket") << u"http://[x[nick=1]"_s << u"nick"_s << u"1"_s;
    QTest::newRow("plain address") << u"http://example.test/?nick=1"_s << u"nick"_s << QString();
    QTest::newRow("empty address") << QString() << u"nick"_s << QString();
}

void TestPseudoLink::linkParam()
{
    QFETCH(QString, address);
    QFETCH(QString, key);
    QFETCH(QString, value);

    QCOMPARE(LinkParam(address, key), value);
}

void TestPseudoLink::pauseWaitsAtLeastTheDuration_data()
{
    QTest::addColumn<int>("ms");

    QTest::newRow("1 ms") << 1;
    QTest::newRow("37 ms") << 37;
    QTest::newRow("100 ms") << 100;
}

void TestPseudoLink::pauseWaitsAtLeastTheDuration()
{
    QFETCH(int, ms);

    QElapsedTimer clock;
    clock.start();
    PauseMs(ms);
    QVERIFY2(clock.elapsed() >= ms, qPrintable(QString::number(clock.elapsed())));
}

void TestPseudoLink::pauseRunsTimersThatFireDuringTheWait()
{
    QElapsedTimer clock;
    clock.start();
    qint64 firedAt = -1;
    QTimer::singleShot(30, this, [&] { firedAt = clock.elapsed(); });

    PauseMs(100);

    QVERIFY(firedAt >= 30);
    // The wait still runs its full length after the timer.
    QVERIFY(clock.elapsed() >= 100);
}

void TestPseudoLink::pauseRunsEventsPostedFromAnotherThread()
{
    // A sleeping wait must wake for an event that arrives from elsewhere, as input does.
    bool handled = false;
    QThread *poster = QThread::create([this, &handled] {
        QThread::msleep(20);
        QMetaObject::invokeMethod(
            this, [&handled] { handled = true; }, Qt::QueuedConnection);
    });
    poster->start();

    PauseMs(150);

    QVERIFY(handled);
    poster->wait();
    delete poster;
}

void TestPseudoLink::pauseOfZeroOrLessRunsPendingEvents_data()
{
    QTest::addColumn<int>("ms");

    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -5;
    QTest::newRow("most negative") << std::numeric_limits<int>::min();
}

void TestPseudoLink::pauseOfZeroOrLessRunsPendingEvents()
{
    QFETCH(int, ms);

    bool handled = false;
    QMetaObject::invokeMethod(
        this, [&handled] { handled = true; }, Qt::QueuedConnection);
    PauseMs(ms);
    QVERIFY(handled);
}

void TestPseudoLink::pauseInAThreadWithoutEventLoop()
{
    // A plain thread has no event dispatcher to sleep in: the wait still lasts.
    qint64 waited = -1;
    std::thread worker([&waited] {
        QElapsedTimer clock;
        clock.start();
        PauseMs(40);
        waited = clock.elapsed();
    });
    worker.join();
    QVERIFY(waited >= 40);
}

QTEST_GUILESS_MAIN(TestPseudoLink)
#include "tst_pseudolink.moc"
