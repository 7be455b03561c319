/*
 * Runs the frame against the sandbox for the hardening tests and reads back what the web views
 * really show. A session starts the sandbox, builds the window parts and hands them to the world
 * that owns them, keeping a plain pointer through which tests reach the recorders. A test then
 * queues faults and searches or clicks through the windows' own widgets. The probes run scripts
 * inside the page to read the outcome, polling until a finished document is there. These waits
 * keep the event loop running, so the windows go on working meanwhile.
 */
#include "session.h"

#include "desktop/webhtmlview.h"
#include "doubles/webviewprobe.h"
#include "startup/mdiform1.h"
#include "windows/frmain.h"
#include "windows/frsearch.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHash>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWindow>

#include <memory>

using namespace Qt::StringLiterals;

Session::Session() = default;

Session::~Session()
{
    stop();
}

void Session::stop()
{
    // The world owns the parts, so the pointer is cleared once it has stopped. A test may call
    // this itself, and the destructor then calls it a second time.
    m_world.stop();
    m_parts = nullptr;
}

bool Session::start(const QStringList &sandboxArguments, const QString &settingsFile)
{
    // The frame is not loaded when the sandbox fails, so error() still holds the sandbox's
    // message.
    return startSandbox(sandboxArguments, settingsFile) && loadFrame();
}

bool Session::startSandbox(const QStringList &sandboxArguments, const QString &settingsFile)
{
    const bool started = m_world.startSandbox(sandboxArguments, settingsFile);
    m_error = m_world.error();
    return started;
}

bool Session::loadFrame(bool waitUntilOnline)
{
    // The recording flag and the time-out ceiling are copied into the parts here; changing them on
    // the session later has no effect on windows made from these parts.
    auto parts
        = std::make_unique<SessionParts>(m_world.settings(), m_recordWrites, m_timeoutCeiling);
    // Taken before the move, which leaves the local pointer empty.
    m_parts = parts.get();
    const bool shown = m_world.showFrame(std::move(parts), waitUntilOnline);
    m_error = m_world.error();
    return shown;
}

void Session::reset()
{
    sandbox().reset();
    m_parts->messages.messages.clear();
    m_parts->browser.addresses.clear();
    // Only the error lists are emptied. The recorder objects must stay, as the windows hold
    // pointers to them. WriteRecorders are not touched, so their write counts run on from one case
    // to the next.
    for (const auto &fetches : m_parts->fetches)
        fetches->errors.clear();
}

FrMain *Session::main() const
{
    return frame()->frMain();
}

WebHtmlView *Session::mainView() const
{
    return main()->findChild<WebHtmlView *>(u"WebBrowser1"_s);
}

FrSearch *Session::advanced()
{
    // Only the call that opens the window waits, up to 15 s, for it to come online; later calls
    // return the existing window at once.
    if (!frame()->frSearch()) {
        auto *button = main()->findChild<QPushButton *>(u"Command1"_s);
        QTest::mouseClick(button, Qt::LeftButton);
        // The click is handled before mouseClick returns, so the window must exist by now.
        FrSearch *window = frame()->frSearch();
        if (!window || !QTest::qWaitFor([window] { return window->state().isOnline; }, 15000))
            return nullptr;
    }
    return frame()->frSearch();
}

WebHtmlView *Session::advancedView()
{
    // May open the window and wait for it, as advanced() does; null when that fails.
    FrSearch *window = advanced();
    return window ? window->findChild<WebHtmlView *>(u"WebBrowser2"_s) : nullptr;
}

void Session::searchMain(const QString &keyword)
{
    main()->findChild<QLineEdit *>(u"TB_Search"_s)->setText(keyword);
    QTest::mouseClick(main()->findChild<QPushButton *>(u"Cmd_Search"_s), Qt::LeftButton);
}

void Session::searchAdvanced(const QString &keyword)
{
    FrSearch *window = advanced();
    window->findChild<QLineEdit *>(u"TB_Search"_s)->setText(keyword);
    QTest::mouseClick(window->findChild<QPushButton *>(u"Cmd_Search"_s), Qt::LeftButton);
}

bool Session::queue(const QJsonArray &faults)
{
    // Stops at the first refusal, and the faults before it stay queued: if the third of three is
    // refused, two are still waiting in the sandbox until reset().
    for (const QJsonValue &fault : faults) {
        if (sandbox().queueFault(fault.toObject()) != 200)
            return false;
    }
    return true;
}

bool Session::delayReplies(int ms)
{
    const QByteArray body = QJsonDocument(QJsonObject { { u"ms"_s, ms } }).toJson();
    return sandbox().send("POST", sandbox().url("/__admin/delay"), body, "application/json").status
        == 200;
}

std::optional<qint64> Session::release()
{
    const SandboxProcess::Reply reply = sandbox().send("POST", sandbox().url("/__admin/release"));
    // A body that is not JSON, or has no lastSeq, gives an undefined value here, which the
    // isDouble() test below turns into nullopt.
    const QJsonValue lastSeq = QJsonDocument::fromJson(reply.body).object().value(u"lastSeq"_s);
    if (reply.status != 200 || !lastSeq.isDouble())
        return std::nullopt;
    return qint64(lastSeq.toDouble());
}

namespace Probe {

namespace {

// The newest written document, once it is complete and not the one the last call saw:
// its facts, and it is marked as seen. Only the tags the result page is made of (and
// the ones a parser adds around them) are expected. %1 is the address seen last.
const char PageScript[] = R"JS(
(function (seen) {
    if (document.readyState !== 'complete' || location.protocol !== 'murrelin-page:'
        || location.href === seen || window.__hardeningSeen)
        return null;
    window.__hardeningSeen = true;
    var allowed = ['html', 'head', 'title', 'body', 'style', 'div', 'dl', 'dt', 'span', 'a', 'img', 'p', 'em'];
    var stray = [];
    var handlers = 0;
    document.querySelectorAll('*').forEach(function (e) {
        var tag = e.tagName.toLowerCase();
        if (allowed.indexOf(tag) < 0)
            stray.push(tag);
        for (var i = 0; i < e.attributes.length; ++i) {
            if (/^on/i.test(e.attributes[i].name))
                ++handlers;
        }
    });
    return {
        address: location.href,
        title: document.title,
        cells: document.querySelectorAll('dt').length,
        images: document.images.length,
        links: document.querySelectorAll('a').length,
        profiles: document.querySelectorAll('[id=tknick]').length,
        stray: stray,
        handlers: handlers
    };
})(%1)
)JS";

// The address of the document each view showed to ShownPage last.
QHash<const WebHtmlView *, QString> &SeenAddresses()
{
    // Kept for the whole process and keyed by the view's pointer, so it outlasts any single call
    // or test case.
    static QHash<const WebHtmlView *, QString> seen;
    return seen;
}

// Runs a script in the view's own world and waits for its answer. The answer may come
// after the wait has given up, so it lands in state that outlives the wait.
QVariant RunScript(QWebEnginePage *page, const QString &script, int timeoutMs)
{
    struct Answer
    {
        std::optional<QVariant> value;
        QEventLoop *loop = nullptr;
    };
    // Shared with the callback, which keeps it alive even if the answer comes after this function
    // has returned.
    auto answer = std::make_shared<Answer>();
    QEventLoop loop;
    answer->loop = &loop;
    page->runJavaScript(
        script, QWebEngineScript::ApplicationWorld, [answer](const QVariant &value) {
            answer->value = value;
            // Null once the wait is over; the loop was on the stack and is gone by then.
            if (answer->loop)
                answer->loop->quit();
        });
    // The loop is the timer's context object, so a timer still pending is dropped when the loop is
    // destroyed.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // If the answer had already come, quit() would have run before exec() and the loop would sit
    // out the whole time-out.
    if (!answer->value)
        loop.exec();
    // Must happen before the loop goes out of scope, or a late answer would call quit() on a
    // destroyed object.
    answer->loop = nullptr;
    // Without an answer the result is an invalid QVariant, which the callers read as an empty map,
    // an empty text or false.
    return answer->value.value_or(QVariant());
}

} // namespace

std::optional<Page> ShownPage(WebHtmlView *view, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The address seen last goes into the script, so the page already returned is passed over
    // while the next one loads.
    const QString script
        = QString::fromUtf8(PageScript).arg(WebViewProbe::JsString(SeenAddresses().value(view)));
    while (!deadline.hasExpired()) {
        // The deadline covers all tries together, so each gets only the time left, and at least 1
        // ms in case it runs out just after the loop's check.
        const QVariantMap facts
            = RunScript(view->page(), script, int(qMax<qint64>(1, deadline.remainingTime())))
                  .toMap();
        // The script answers null for an unfinished or already seen document, which arrives as an
        // empty map and means another try.
        if (!facts.isEmpty()) {
            Page page;
            page.address = facts.value(u"address"_s).toString();
            page.title = facts.value(u"title"_s).toString();
            page.cells = facts.value(u"cells"_s).toInt();
            page.images = facts.value(u"images"_s).toInt();
            page.links = facts.value(u"links"_s).toInt();
            page.profiles = facts.value(u"profiles"_s).toInt();
            page.strayTags = facts.value(u"stray"_s).toStringList();
            page.handlerAttributes = facts.value(u"handlers"_s).toInt();
            // Without this the next call would not know which address to pass over.
            SeenAddresses().insert(view, page.address);
            return page;
        }
        QTest::qWait(50);
    }
    return std::nullopt;
}

QVariant Evaluate(WebHtmlView *view, const QString &script)
{
    return RunScript(view->page(), script, 30000);
}

QString Text(WebHtmlView *view)
{
    return RunScript(view->page(), u"document.body ? document.body.innerText : ''"_s, 30000)
        .toString();
}

bool ClickNth(QWebEnginePage *page, const QString &selector, int n)
{
    // True means that an element was found and the event sent, not that a navigation followed. An
    // n past the last match gives false.
    const QString script = QStringLiteral(
        "(function () { var e = document.querySelectorAll(%1)[%2]; if (!e) return false;"
        " e.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true,"
        " view: window, button: 0 })); return true; })()")
                               .arg(WebViewProbe::JsString(selector))
                               .arg(n);
    return RunScript(page, script, 10000).toBool();
}

QString Param(const QJsonObject &entry, const QString &name)
{
    // Parameters are logged as pairs of name and value. The first pair with the name wins, and one
    // sent with an empty value gives an empty string, unlike one not sent.
    for (const QJsonValue &pair : entry.value(u"params"_s).toArray()) {
        if (pair.toArray().at(0).toString() == name)
            return pair.toArray().at(1).toString();
    }
    return u"<absent>"_s;
}

QList<QJsonObject> Calls(const QList<QJsonObject> &gatewayLog, const QString &method)
{
    // The log's order is kept, so callers can use first() and last() to compare when requests were
    // made.
    QList<QJsonObject> calls;
    for (const QJsonObject &entry : gatewayLog) {
        if (Param(entry, u"method"_s) == method)
            calls << entry;
    }
    return calls;
}

namespace {

QString Unescape(QString text)
{
    // The ampersand comes last: "&amp;lt;" must become "&lt;", but undoing "&amp;" first would
    // turn it into "<".
    return text.replace(u"&lt;"_s, u"<"_s)
        .replace(u"&gt;"_s, u">"_s)
        .replace(u"&quot;"_s, u"\""_s)
        .replace(u"&#39;"_s, u"'"_s)
        .replace(u"&amp;"_s, u"&"_s);
}

} // namespace

QString Signature::describe() const
{
    return u"%1 cells, %2 links (first %3), text \"%4\""_s.arg(cells)
        .arg(links.size())
        .arg(links.value(0), text.left(40));
}

// The page markup quotes every link address with apostrophes.
Signature WrittenSignature(const QString &html)
{
    Signature signature;
    static const QRegularExpression link(u"<a href='([^']*)'"_s);
    for (auto match = link.globalMatch(html); match.hasNext();)
        signature.links << Unescape(match.next().captured(1));
    signature.cells = int(html.count(u"<dt>"_s));
    // Only a write without any tag counts as plain text; markup without cells leaves the text
    // empty.
    if (signature.cells == 0 && !html.contains(u'<'))
        signature.text = html;
    return signature;
}

std::optional<Signature> ShownSignature(WebHtmlView *view)
{
    // Links are read with getAttribute, which gives the address as written; the href property
    // would give it resolved against the page's address and never match a relative one.
    const QVariantMap facts = Evaluate(view, uR"JS((function () {
        if (document.readyState !== 'complete' || location.protocol !== 'murrelin-page:')
            return null;
        var cells = document.querySelectorAll('dt').length;
        return {
            links: Array.prototype.map.call(document.querySelectorAll('a'), function (a) { return a.getAttribute('href'); }),
            cells: cells,
            text: cells === 0 && document.querySelectorAll('a').length === 0 ? document.body.innerText : ''
        };
    })())JS"_s)
                                  .toMap();
    if (facts.isEmpty())
        return std::nullopt;
    return Signature { facts.value(u"links"_s).toStringList(), facts.value(u"cells"_s).toInt(),
        facts.value(u"text"_s).toString() };
}

bool LastWrittenShown(WebHtmlView *view, const WriteRecorder &recorder, QString *why)
{
    const Signature written = WrittenSignature(recorder.lastWritten);
    std::optional<Signature> shown;
    // With nothing written this fails at once instead of waiting 30 s. Each poll leaves its
    // reading in shown, so the message below describes the last state seen.
    const bool same = recorder.writes > 0
        && QTest::qWaitFor(
            [&] { return (shown = ShownSignature(view)) && *shown == written; }, 30000);
    if (!same && why) {
        *why = u"written last (of %1 writes): %2; shown at %3: %4"_s.arg(recorder.writes)
                   .arg(written.describe(), view->page()->url().toString(),
                       shown ? shown->describe() : u"no finished page"_s);
    }
    return same;
}

} // namespace Probe

namespace Hands {

namespace {

QWindow *WindowOf(QWidget *widget)
{
    // A top-level widget has a window handle only once its native window exists, so the window
    // must have been shown before.
    return widget->window()->windowHandle();
}

} // namespace

void Click(QWidget *widget, QPoint pos)
{
    // QPoint(0, 0) is a null point too, so asking for the top left corner clicks the centre.
    if (pos.isNull())
        pos = widget->rect().center();
    // The event goes to the top-level window, so the point is moved into its coordinates: (5, 5)
    // in a widget placed at (10, 20) is sent as (15, 25).
    QTest::mouseClick(WindowOf(widget), Qt::LeftButton, {}, widget->mapTo(widget->window(), pos));
}

void Key(QWidget *inWindow, Qt::Key key)
{
    QTest::keyClick(WindowOf(inWindow), key);
}

void Type(QWidget *inWindow, const QString &text)
{
    // Each UTF-16 unit is sent as its own press and release with an unknown key code, so the
    // receiver has to take the character from the event's text.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, WindowOf(inWindow), Qt::Key_unknown, QString(c), {});
}

bool ClickInPage(WebHtmlView *view, const QString &selector)
{
    const std::optional<QPoint> centre = WebViewProbe::Centre(view->page(), selector);
    if (!centre)
        return false;
    // The engine's own widget inside the view takes the page's input.
    Click(view->webView()->focusProxy(), *centre);
    // The click was sent; what the page makes of it comes later, so callers must wait for the
    // effect.
    return true;
}

} // namespace Hands
