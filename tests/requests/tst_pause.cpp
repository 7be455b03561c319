#include "requests/pause.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <limits>
#include <thread>

class TestPause : public QObject
{
    Q_OBJECT

private slots:
    void pauseWaitsAtLeastTheDuration_data();
    void pauseWaitsAtLeastTheDuration();
    void pauseRunsTimersThatFireDuringTheWait();
    void pauseRunsEventsPostedFromAnotherThread();
    void pauseOfZeroOrLessRunsPendingEvents_data();
    void pauseOfZeroOrLessRunsPendingEvents();
    void pauseInAThreadWithoutEventLoop();
};

void TestPause::pauseWaitsAtLeastTheDuration_data()
{
    QTest::addColumn<int>("ms");

    QTest::newRow("1 ms") << 1;
    QTest::newRow("37 ms") << 37;
    QTest::newRow("100 ms") << 100;
}

void TestPause::pauseWaitsAtLeastTheDuration()
{
    QFETCH(int, ms);

    QElapsedTimer clock;
    clock.start();
    PauseMs(ms);
    QVERIFY2(clock.elapsed() >= ms, qPrintable(QString::number(clock.elapsed())));
}

void TestPause::pauseRunsTimersThatFireDuringTheWait()
{
    QElapsedTimer clock;
    clock.start();
    qint64 firedAt = -1;
    // If the timer does not run inside the pause, firedAt stays -1 and the check against 30 fails
    // too.
    QTimer::singleShot(30, this, [&] { firedAt = clock.elapsed(); });

    PauseMs(100);

    QVERIFY(firedAt >= 30);
    // The wait still runs its full length after the timer.
    QVERIFY(clock.elapsed() >= 100);
}

void TestPause::pauseRunsEventsPostedFromAnotherThread()
{
    // A sleeping wait must wake for an event that arrives from elsewhere, as input does.
    bool handled = false;
    QThread *poster = QThread::create([this, &handled] {
        QThread::msleep(20);
        QMetaObject::invokeMethod(this, [&handled] { handled = true; }, Qt::QueuedConnection);
    });
    poster->start();

    PauseMs(150);

    QVERIFY(handled);
    poster->wait();
    delete poster;
}

void TestPause::pauseOfZeroOrLessRunsPendingEvents_data()
{
    QTest::addColumn<int>("ms");

    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -5;
    // This value has no positive counterpart in an int, so negating it would overflow.
    QTest::newRow("most negative") << std::numeric_limits<int>::min();
}

void TestPause::pauseOfZeroOrLessRunsPendingEvents()
{
    QFETCH(int, ms);

    bool handled = false;
    QMetaObject::invokeMethod(this, [&handled] { handled = true; }, Qt::QueuedConnection);
    PauseMs(ms);
    QVERIFY(handled);
}

void TestPause::pauseInAThreadWithoutEventLoop()
{
    // A plain thread has no event dispatcher to sleep in: the wait still lasts.
    qint64 waited = -1;
    std::thread worker([&waited] {
        QElapsedTimer clock;
        clock.start();
        PauseMs(40);
        waited = clock.elapsed();
    });
    // join orders the worker's write to waited before the read that follows.
    worker.join();
    QVERIFY(waited >= 40);
}

QTEST_GUILESS_MAIN(TestPause)
#include "tst_pause.moc"
