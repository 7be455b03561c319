// Input made while a real fetch waits, sent the way the window system sends it (through
// QGuiApplication to the window), against a local server that answers late.
#include "desktop/inputgate.h"
#include "platform/httpfetch.h"
#include "platform/inputhold.h"
#include "requests/pause.h"
#include "scriptedserver.h"

#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Notes what reaches it, in order, and whether a fetch was waiting at the time.
class RecordingWindow final : public QWindow
{
public:
    QStringList seen;
    QStringList seenWhileFetching;
    // Runs when a press reaches the window, as a window's click handler would.
    std::function<void()> onPress;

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
            if (event->type() == QEvent::MouseButtonPress && onPress)
                onPress();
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

// Notes the text of every key press that reaches it.
class KeyWidget final : public QWidget
{
public:
    QStringList keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys << event->text(); }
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
    void pauseHoldsInputToo();
    void withoutFetchInputIsHandledAtOnce();
    void heldShortcutFiresInItsTurn_data();
    void heldShortcutFiresInItsTurn();
    void unaskedFetchHoldsNoInput();
    void quitDropsHeldInput();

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

// The pause before a signed request runs timers and replies but not input: neither the
// input held by the fetch before it nor input made during the pause. Both come after,
// in order, once the application's loop runs again.
void TestInputHold::pauseHoldsInputToo()
{
    QVERIFY(fetchWhile(400, [this] { click(40, 40); }).ok);
    bool timerRan = false;
    QTimer::singleShot(10, this, [&] {
        timerRan = true;
        key('p');
    });
    PauseMs(200);
    QVERIFY(timerRan);
    QVERIFY2(m_window->seen.isEmpty(), qPrintable(m_window->seen.join(u", "_s)));
    QTRY_COMPARE(m_window->seen,
        (QStringList { u"move 40,40"_s, u"press 40,40"_s, u"release 40,40"_s, u"key p"_s }));
    QVERIFY(m_window->seenWhileFetching.isEmpty());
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

// A shortcut typed while a fetch waits fires once its turn comes, as typed at rest, and
// its key does not reach the window as a plain key as well.
void TestInputHold::heldShortcutFiresInItsTurn_data()
{
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<int>("code");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    QTest::newRow("Ctrl+plus") << QKeySequence(Qt::CTRL | Qt::Key_Plus) << int(Qt::Key_Plus)
                               << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("Ctrl+0") << QKeySequence(Qt::CTRL | Qt::Key_0) << int(Qt::Key_0)
                            << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("Ctrl+A") << QKeySequence(Qt::CTRL | Qt::Key_A) << int(Qt::Key_A)
                            << Qt::KeyboardModifiers(Qt::ControlModifier);
}

void TestInputHold::heldShortcutFiresInItsTurn()
{
    QFETCH(QKeySequence, shortcut);
    QFETCH(int, code);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    // A widget window, as the program's are: a shortcut of an action in it, and the keys
    // that reach the widget itself.
    KeyWidget widget;
    auto *action = new QAction(&widget);
    action->setShortcut(shortcut);
    widget.addAction(action);
    int fired = 0;
    int firedWhileFetching = 0;
    connect(action, &QAction::triggered, this, [&] {
        ++fired;
        if (InputHold::active())
            ++firedWhileFetching;
    });
    widget.show();
    widget.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&widget));
    QWindow *window = widget.windowHandle();

    // At rest: the shortcut fires, and the widget sees only the modifier's own key.
    QTest::keyClick(window, Qt::Key(code), modifiers);
    QCOMPARE(fired, 1);
    const QStringList atRest = widget.keys;
    widget.keys.clear();

    QVERIFY(fetchWhile(400, [&] {
        QTest::keyClick(window, Qt::Key(code), modifiers);
        QTest::keyClick(window, Qt::Key_X);
    }).ok);
    QCOMPARE(fired, 1);
    QTRY_COMPARE(widget.keys, atRest + QStringList { u"x"_s });
    QCOMPARE(fired, 2);
    QCOMPARE(firedWhileFetching, 0);
}

// The connectivity probe's fetch holds no input: a click made while it waits is handled
// then. A fetch that click starts holds input as any other, and the input made during
// it comes after it.
void TestInputHold::unaskedFetchHoldsNoInput()
{
    QPointer<QTcpSocket> second;
    bool heldDuringSecond = false;
    bool pressed = false;
    m_window->onPress = [&] {
        if (std::exchange(pressed, true))
            return;
        m_window->note(u"second fetch"_s);
        QTimer::singleShot(50, this, [&] {
            click(70, 70);
            if (second)
                ScriptedServer::Reply(second, 200, "text/plain", "ok");
        });
        QVERIFY(m_fetch->fetchText(m_server->url(u"/second"_s)).ok);
        heldDuringSecond = !m_window->seen.contains(u"press 70,70"_s);
    };
    m_server->respond = [&](QTcpSocket *socket, const ScriptedServer::Request &request) {
        if (request.target == "/second") {
            second = socket;
            return;
        }
        // The probe answers only once the click held during the second fetch was handled.
        QPointer<QTcpSocket> guard(socket);
        auto *poll = new QTimer(socket);
        connect(poll, &QTimer::timeout, socket, [this, guard] {
            if (guard && m_window->seen.contains(u"press 70,70"_s))
                ScriptedServer::Reply(guard, 200, "text/plain", "late");
        });
        poll->start(20);
    };
    bool activeAtClick = true;
    QTimer::singleShot(100, this, [&] {
        activeAtClick = InputHold::active();
        click(20, 20);
    });
    FetchResult result;
    {
        const InputHold::Unasked unasked;
        result = m_fetch->fetchText(m_server->url(u"/probe"_s));
    }
    QVERIFY(result.ok);
    QVERIFY(!activeAtClick);
    QVERIFY(heldDuringSecond);
    const QStringList seen = m_window->seen;
    QCOMPARE(
        seen.mid(0, 3), (QStringList { u"move 20,20"_s, u"press 20,20"_s, u"second fetch"_s }));
    QVERIFY2(seen.indexOf(u"press 70,70"_s) > 2, qPrintable(seen.join(u", "_s)));
    QVERIFY(m_window->seenWhileFetching.isEmpty());
}

// Closing the program during a fetch: input held until then is dropped, and the program
// counts as quitting until its loop has returned.
void TestInputHold::quitDropsHeldInput()
{
    bool quittingAfterFetch = false;
    QTimer::singleShot(0, this, [&] {
        fetchWhile(400, [this] {
            click(30, 30);
            QCoreApplication::quit();
        });
        quittingAfterFetch = InputHold::quitting();
        bool ran = false;
        InputHold::handleAsInput(m_window.get(), [&] { ran = true; });
        QVERIFY(!ran);
    });
    QTimer hang;
    connect(&hang, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    hang.start(10000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(quittingAfterFetch);
    QVERIFY(!InputHold::quitting());
    QVERIFY(!InputHold::pending());
    QCoreApplication::processEvents();
    QCOMPARE(m_window->seen, QStringList());
}

QTEST_MAIN(TestInputHold)
#include "tst_inputhold.moc"
