#include "platform/commandqueue.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A flow that waits, as a fetch does: `during` comes from the loop while it waits, as a
// person's input would.
void WaitingFlow(const std::function<void()> &during)
{
    const CommandQueue::Wait wait;
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        during();
        loop.quit();
    });
    loop.exec();
}

} // namespace

class TestCommandQueue : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void commandsRunAfterTheFlowInOrderOnce();
    void commandMadeAsTheFlowEndsQueuesBehind();
    void commandThatStartsAFlowKeepsTheRestWaiting();
    void atRestACommandRunsAtOnce();
    void commandOfAGoneContextIsDropped();
    void uncountedWaitQueuesNothing();
    void quitDropsQueuedCommands_data();
    void quitDropsQueuedCommands();

private:
    std::function<void()> note(const QString &what)
    {
        return [this, what] { m_seen << what; };
    }

    QStringList m_seen;
};

void TestCommandQueue::init()
{
    m_seen.clear();
}

void TestCommandQueue::cleanup()
{
    QTRY_VERIFY(!CommandQueue::pending());
}

void TestCommandQueue::commandsRunAfterTheFlowInOrderOnce()
{
    WaitingFlow([this] {
        QVERIFY(CommandQueue::waiting());
        CommandQueue::submit(this, note(u"first"_s));
        CommandQueue::submit(this, note(u"second"_s));
        m_seen << u"flow"_s;
    });
    m_seen << u"flow done"_s;

    QTRY_COMPARE(m_seen, (QStringList { u"flow"_s, u"flow done"_s, u"first"_s, u"second"_s }));
    QCoreApplication::processEvents();
    QCOMPARE(m_seen.size(), 4);
}

// Input made after the flow's wait ended but before the commands queued during it had
// their turn: it comes after them, not before.
void TestCommandQueue::commandMadeAsTheFlowEndsQueuesBehind()
{
    WaitingFlow([this] { CommandQueue::submit(this, note(u"during"_s)); });
    QVERIFY(!CommandQueue::waiting());
    QVERIFY(CommandQueue::pending());
    CommandQueue::submit(this, note(u"after"_s));
    QCOMPARE(m_seen, QStringList());

    QTRY_COMPARE(m_seen, (QStringList { u"during"_s, u"after"_s }));
}

void TestCommandQueue::commandThatStartsAFlowKeepsTheRestWaiting()
{
    WaitingFlow([this] {
        CommandQueue::submit(this, [this] {
            m_seen << u"second flow"_s;
            WaitingFlow([this] { CommandQueue::submit(this, note(u"made in the second"_s)); });
            m_seen << u"second flow done"_s;
        });
        CommandQueue::submit(this, note(u"made in the first"_s));
    });

    QTRY_COMPARE(m_seen,
        (QStringList { u"second flow"_s, u"second flow done"_s, u"made in the first"_s,
            u"made in the second"_s }));
}

void TestCommandQueue::atRestACommandRunsAtOnce()
{
    QVERIFY(!CommandQueue::pending());
    CommandQueue::submit(this, note(u"now"_s));
    QCOMPARE(m_seen, QStringList { u"now"_s });
}

void TestCommandQueue::commandOfAGoneContextIsDropped()
{
    auto window = std::make_unique<QObject>();
    WaitingFlow([&] {
        CommandQueue::submit(window.get(), note(u"gone"_s));
        CommandQueue::submit(this, note(u"kept"_s));
        window.reset();
    });

    QTRY_COMPARE(m_seen, QStringList { u"kept"_s });
}

// A check nobody asked for waits without keeping commands back; a flow that a command
// starts inside it waits as usual.
void TestCommandQueue::uncountedWaitQueuesNothing()
{
    const CommandQueue::Unasked unasked;
    WaitingFlow([this] {
        QVERIFY(!CommandQueue::waiting());
        CommandQueue::submit(this, [this] {
            m_seen << u"at once"_s;
            WaitingFlow([this] {
                QVERIFY(CommandQueue::waiting());
                CommandQueue::submit(this, note(u"after the inner flow"_s));
                m_seen << u"inner flow"_s;
            });
        });
    });

    QTRY_COMPARE(
        m_seen, (QStringList { u"at once"_s, u"inner flow"_s, u"after the inner flow"_s }));
}

void TestCommandQueue::quitDropsQueuedCommands_data()
{
    QTest::addColumn<int>("aboutToQuit"); // -1 before the quit event, 1 after, 0 never

    QTest::newRow("as Qt 6.4 tells it, after the loop") << 0;
    // From Qt 6.5 on the signal comes before the loops have returned.
    QTest::newRow("told before the quit event") << -1;
    QTest::newRow("told right after the quit event") << 1;
}

// Closing the program during a flow: what was queued goes, and so does whatever is
// submitted until the loop has returned; then the queue takes commands again.
void TestCommandQueue::quitDropsQueuedCommands()
{
    QFETCH(int, aboutToQuit);

    const auto tell = [] { QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection); };
    bool quittingAfterFlow = false;
    QTimer::singleShot(0, this, [&] {
        WaitingFlow([&] {
            CommandQueue::submit(this, note(u"queued"_s));
            if (aboutToQuit < 0)
                tell();
            QCoreApplication::quit();
            QCoreApplication::processEvents();
            if (aboutToQuit > 0)
                tell();
        });
        quittingAfterFlow = CommandQueue::quitting();
        CommandQueue::submit(this, note(u"late"_s));
    });
    QTimer hang;
    connect(&hang, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    hang.start(10000);
    QCOMPARE(QCoreApplication::exec(), 0);

    QVERIFY(quittingAfterFlow);
    QVERIFY(!CommandQueue::quitting());
    QVERIFY(!CommandQueue::pending());
    QCoreApplication::processEvents();
    QCOMPARE(m_seen, QStringList());
    CommandQueue::submit(this, note(u"next run"_s));
    QCOMPARE(m_seen, QStringList { u"next run"_s });
}

QTEST_GUILESS_MAIN(TestCommandQueue)
#include "tst_commandqueue.moc"
