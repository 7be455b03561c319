#include "platform/commandqueue.h"
#include "platform/offthread.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

class TestOffThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(!CommandQueue::quitting()); }
    void workRunsAwayWhileTheLoopRuns();
    void quitDropsTheResult();
};

// The work waits for an event that only the calling thread's loop can deliver: it returns
// only because that loop ran while the work was away.
void TestOffThread::workRunsAwayWhileTheLoopRuns()
{
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    QTimer::singleShot(0, this, [delivered] { *delivered = true; });
    QThread *caller = QThread::currentThread();
    bool heldWhileAway = false;
    QTimer::singleShot(0, this, [&heldWhileAway] { heldWhileAway = CommandQueue::waiting(); });

    const std::optional<QString> result = RunOffThread([delivered, caller] {
        while (!*delivered)
            QThread::yieldCurrentThread();
        return QThread::currentThread() == caller ? u"caller"_s : u"worker"_s;
    });

    QCOMPARE(result, std::optional<QString>(u"worker"_s));
    QVERIFY(heldWhileAway); // the person's input waits for the read as for a fetch
    QVERIFY(!CommandQueue::waiting());
}

// A quit while a read is away ends the wait at once; the result that comes later goes
// nowhere, and the work is not started again for a flow that is ending.
void TestOffThread::quitDropsTheResult()
{
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<std::atomic<int>>(0);
    std::optional<int> away = 1;
    std::optional<int> afterQuit = 1;
    QTimer::singleShot(0, this, [&] {
        QTimer::singleShot(0, this, [] { QCoreApplication::quit(); });
        away = RunOffThread([release, started] {
            ++*started;
            while (!*release)
                QThread::yieldCurrentThread();
            return 7;
        });
        afterQuit = RunOffThread([started] { return ++*started; });
        *release = true;
    });
    QTimer hang;
    connect(&hang, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    hang.start(10000);
    QCOMPARE(QCoreApplication::exec(), 0);

    QCOMPARE(away, std::nullopt);
    QCOMPARE(afterQuit, std::nullopt);
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(started->load(), 1);
    QCoreApplication::processEvents(); // the late result finds no one waiting
}

QTEST_GUILESS_MAIN(TestOffThread)
#include "tst_offthread.moc"
