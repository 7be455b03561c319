// Input made while a real fetch waits, sent the way the window system sends it (through
// QGuiApplication to the window), against a local server that answers late.
#include "desktop/inputgate.h"
#include "platform/httpfetch.h"
#include "platform/inputhold.h"
#include "requests/pause.h"
#include "scriptedserver.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Notes what reaches it, in order, and whether a fetch was waiting at the time.
class RecordingWindow final : public QWindow
{
public:
    QStringList seen;
    QStringList seenWhileFetching;

    void note(const QString &what)
    {
        seen << what;
        if (InputHold::active())
            seenWhileFetching << what;
    }

protected:
    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const QString kind = event->type() == QEvent::MouseButtonPress ? u"press"_s
                : event->type() == QEvent::MouseButtonRelease              ? u"release"_s
                                                                           : u"move"_s;
            // Where the window was hit, as the window system said: the widgets of a
            // window find their receiver by it.
            const QPoint at = mouse->scenePosition().toPoint();
            const QPoint onScreen = mouse->globalPosition().toPoint() - mapToGlobal(QPoint());
            note(u"%1 %2,%3%4"_s.arg(kind).arg(at.x()).arg(at.y()).arg(
                onScreen == at ? QString() : u" (on screen elsewhere)"_s));
            break;
        }
        case QEvent::KeyPress:
            note(u"key "_s + static_cast<QKeyEvent *>(event)->text());
            break;
        case QEvent::UpdateRequest:
            note(u"paint"_s);
            break;
        case QEvent::Close:
            note(u"close"_s);
            break;
        default:
            break;
        }
        return QWindow::event(event);
    }
};

} // namespace

class TestInputHold : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { InstallInputGate(); }
    void init();
    void cleanup();
    void inputWaitsForTheFetchAndKeepsItsOrder();
    void closeAndPaintingGoOnDuringTheFetch();
    void callsCausedByInputQueueBehindIt();
    void nextFetchKeepsInputWaiting();
    void pauseRunsHeldInput();
    void withoutFetchInputIsHandledAtOnce();

private:
    // Fetches from the server, which answers after delayMs; `during` runs while it waits.
    FetchResult fetchWhile(int delayMs, const std::function<void()> &during);
    void click(int x, int y)
    {
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(x, y));
    }
    void key(char c) { QTest::keyClick(m_window.get(), c); }

    std::unique_ptr<ScriptedServer> m_server;
    std::unique_ptr<NetworkHttpFetch> m_fetch;
    std::unique_ptr<RecordingWindow> m_window;
};

void TestInputHold::init()
{
    m_server = std::make_unique<ScriptedServer>();
    m_fetch = std::make_unique<NetworkHttpFetch>();
    m_window = std::make_unique<RecordingWindow>();
    m_window->resize(200, 200);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->seen.clear();
}

void TestInputHold::cleanup()
{
    m_window.reset();
    m_fetch.reset();
    m_server.reset();
    QTRY_VERIFY(!InputHold::pending());
}

FetchResult TestInputHold::fetchWhile(int delayMs, const std::function<void()> &during)
{
    m_server->respond = [delayMs](QTcpSocket *socket, const ScriptedServer::Request &) {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(delayMs, socket, [guard] {
            if (guard)
                ScriptedServer::Reply(guard, 200, "text/plain", "late");
        });
    };
    QTimer::singleShot(delayMs / 4, this, during);
    return m_fetch->fetchText(m_server->url(u"/late"_s));
}

void TestInputHold::inputWaitsForTheFetchAndKeepsItsOrder()
{
    const FetchResult result = fetchWhile(600, [this] {
        QVERIFY(InputHold::active());
        click(10, 10);
        key('a');
        click(50, 60);
        key('b');
    });
    QVERIFY(result.ok);
    QVERIFY2(m_window->seen.isEmpty(), qPrintable(m_window->seen.join(u", "_s)));

    // Each click brings its move; nothing was lost or handled during the fetch.
    const QStringList expected = { u"move 10,10"_s, u"press 10,10"_s, u"release 10,10"_s,
        u"key a"_s, u"move 50,60"_s, u"press 50,60"_s, u"release 50,60"_s, u"key b"_s };
    QTRY_COMPARE(m_window->seen, expected);
    QVERIFY(m_window->seenWhileFetching.isEmpty());
}

void TestInputHold::closeAndPaintingGoOnDuringTheFetch()
{
    bool timerRan = false;
    const FetchResult result = fetchWhile(800, [&] {
        timerRan = true;
        click(20, 20);
        m_window->requestUpdate();
        QTest::qWait(100);
        // As the window system asks it: the platform window's close.
        m_window->close();
    });
    QVERIFY(result.ok);
    QVERIFY(timerRan);
    QVERIFY2(
        m_window->seenWhileFetching.contains(u"paint"_s), qPrintable(m_window->seen.join(u", "_s)));
    QVERIFY2(
        m_window->seenWhileFetching.contains(u"close"_s), qPrintable(m_window->seen.join(u", "_s)));
    QVERIFY(!m_window->seenWhileFetching.contains(u"press 20,20"_s));
}

void TestInputHold::callsCausedByInputQueueBehindIt()
{
    const FetchResult result = fetchWhile(500, [this] {
        click(5, 5);
        InputHold::handleAsInput(m_window.get(), [this] { m_window->note(u"link"_s); });
        key('c');
        // A call whose context is gone by then is dropped.
        auto *gone = new QObject;
        InputHold::handleAsInput(gone, [this] { m_window->note(u"gone"_s); });
        delete gone;
    });
    QVERIFY(result.ok);
    QTRY_COMPARE(m_window->seen,
        (QStringList { u"move 5,5"_s, u"press 5,5"_s, u"release 5,5"_s, u"link"_s, u"key c"_s }));
    QVERIFY(m_window->seenWhileFetching.isEmpty());
}

// A flow that fetches again right after the first reply: the input made during the first
// fetch waits for the second as well.
void TestInputHold::nextFetchKeepsInputWaiting()
{
    QVERIFY(fetchWhile(400, [this] { click(30, 30); }).ok);
    QVERIFY(fetchWhile(400, [this] { key('d'); }).ok);
    QVERIFY(m_window->seen.isEmpty());
    QTRY_COMPARE(m_window->seen,
        (QStringList { u"move 30,30"_s, u"press 30,30"_s, u"release 30,30"_s, u"key d"_s }));
    QVERIFY(m_window->seenWhileFetching.isEmpty());
}

// The pause before a signed request runs every pending event, held input included.
void TestInputHold::pauseRunsHeldInput()
{
    QVERIFY(fetchWhile(400, [this] { click(40, 40); }).ok);
    QVERIFY(m_window->seen.isEmpty());
    PauseMs(50);
    QCOMPARE(
        m_window->seen, (QStringList { u"move 40,40"_s, u"press 40,40"_s, u"release 40,40"_s }));
}

void TestInputHold::withoutFetchInputIsHandledAtOnce()
{
    QVERIFY(!InputHold::pending());
    click(12, 13);
    QCOMPARE(
        m_window->seen, (QStringList { u"move 12,13"_s, u"press 12,13"_s, u"release 12,13"_s }));
    bool ran = false;
    InputHold::handleAsInput(m_window.get(), [&] { ran = true; });
    QVERIFY(ran);
}

QTEST_MAIN(TestInputHold)
#include "tst_inputhold.moc"
