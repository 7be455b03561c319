#pragma once

// The real frame with both windows against the real sandbox: network fetches, WebEngine
// views, the category database. Only what lies outside the program is recorded on the
// way: message boxes are answered at once, and browser starts are noted before they go
// on to the stand-in browser program (record_browser).

#include "doubles/recordingbrowserstarter.h"
#include "doubles/recordingmessagepresenter.h"
#include "endtoend/endtoend.h"
#include "platform/commandqueue.h"
#include "platform/htmlview.h"
#include "platform/httpfetch.h"
#include "sandboxprocess.h"
#include "settings/settings.h"
#include "startup/systemparts.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class FrMain;
class FrSearch;
class QWidget;
class MDIForm1;
class QWebEnginePage;
class WebHtmlView;

// Passes everything on to the window's web view and notes the last text written, so a
// test can tell which page the view should end up showing.
class WriteRecorder final : public HtmlView
{
public:
    explicit WriteRecorder(HtmlView *view)
        : m_view(view)
    {
        view->setBeforeNavigate2([this](const NavigationRequest &request) {
            if (CommandQueue::waiting())
                ++askedWhileFetching;
            return BeforeNavigate2(request);
        });
        view->setDownloadComplete([this] { DownloadComplete(); });
    }

    QString lastWritten;
    int writes = 0;
    // The window's navigation handler runs from the event loop, never inside a fetch.
    int askedWhileFetching = 0;

    void navigate(const QString &address) override { m_view->navigate(address); }
    void stop() override { m_view->stop(); }
    void refresh() override { m_view->refresh(); }
    void giveFocus() override { m_view->giveFocus(); }
    void openDocument() override { m_view->openDocument(); }
    void write(const QString &html) override
    {
        lastWritten = html;
        ++writes;
        m_view->write(html);
    }

private:
    HtmlView *m_view;
};

// Passes every fetch on to the window's own and notes how each one ended, so that a test
// counts the fetches that met the time-out instead of timing them.
class FetchRecorder final : public HttpFetch
{
public:
    explicit FetchRecorder(HttpFetch *fetch)
        : m_fetch(fetch)
    { }

    QStringList errors; // of every fetch in order; empty for one that succeeded

    int timeouts() const
    {
        return int(errors.filter(QStringLiteral("no complete reply within")).size());
    }

    void setRequestTimeout(int seconds) override { m_fetch->setRequestTimeout(seconds); }
    int requestTimeout() const override { return m_fetch->requestTimeout(); }
    FetchResult fetchText(const QString &address, qint64 maxBytes = MaxReplyBytes) override
    {
        return noted(m_fetch->fetchText(address, maxBytes));
    }
    FetchResult fetchBytes(const QString &address, qint64 maxBytes = MaxReplyBytes) override
    {
        return noted(m_fetch->fetchBytes(address, maxBytes));
    }

private:
    FetchResult noted(const FetchResult &result)
    {
        errors << result.error;
        return result;
    }

    HttpFetch *m_fetch;
};

class SessionParts final : public WindowPartsFactory
{
public:
    SessionParts(
        const Settings &settings, bool recordWrites, std::chrono::milliseconds timeoutCeiling)
        : browser(settings.browserProgram)
        , m_recordWrites(recordWrites)
        , m_timeoutCeiling(timeoutCeiling)
        , m_system(settings)
    { }

    WindowParts MakeParts(QObject *owner) override
    {
        WindowParts parts = m_system.MakeParts(owner);
        parts.browserStarter = &browser;
        parts.messages = &messages;
        if (auto *network = dynamic_cast<NetworkHttpFetch *>(parts.inet))
            network->setTimeoutCeiling(m_timeoutCeiling);
        fetches.push_back(std::make_unique<FetchRecorder>(parts.inet));
        parts.inet = fetches.back().get();
        if (m_recordWrites) {
            recorders.push_back(std::make_unique<WriteRecorder>(parts.browser));
            parts.browser = recorders.back().get();
        }
        return parts;
    }

    RecordingMessagePresenter messages;
    RecordingBrowserStarter browser;
    // One per window, in the order the windows were made (the main window first).
    std::vector<std::unique_ptr<WriteRecorder>> recorders;
    std::vector<std::unique_ptr<FetchRecorder>> fetches;

private:
    bool m_recordWrites;
    std::chrono::milliseconds m_timeoutCeiling;
    SystemPartsFactory m_system;
};

class Session
{
public:
    Session();
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Starts the sandbox, points the settings at it, loads the frame and waits until the
    // main window is online. False with error() when any of it fails.
    bool start(const QStringList &sandboxArguments = SandboxProcess::DefaultArguments(),
        const QString &settingsFile = SandboxProcess::SettingsFile());
    // The same in two steps, for a test that scripts the sandbox before the frame loads.
    bool startSandbox(const QStringList &sandboxArguments = SandboxProcess::DefaultArguments(),
        const QString &settingsFile = SandboxProcess::SettingsFile());
    bool loadFrame(bool waitUntilOnline = true);
    QString error() const { return m_error; }
    // Before start(): the windows' views are wrapped in WriteRecorders.
    void recordWrites() { m_recordWrites = true; }
    // Before start(): no fetch of the windows waits longer than this, so that a case that
    // meets the time-out on purpose does not wait the program's 10 s for it.
    void shortenTimeouts(std::chrono::milliseconds ceiling) { m_timeoutCeiling = ceiling; }

    // Closes the frame and ends the sandbox; the destructor does it too.
    void stop();

    // Drops the sandbox's faults, log and delay and the recorded messages, starts and
    // fetches.
    void reset();

    SandboxProcess &sandbox() { return m_world.sandbox(); }
    SessionParts &parts() { return *m_parts; }
    MDIForm1 *frame() const { return m_world.frame(); }
    FrMain *main() const;
    WebHtmlView *mainView() const;
    // Opens the advanced window through the frame's button on first use; it stays open.
    FrSearch *advanced();
    WebHtmlView *advancedView();

    // The settings the windows run with.
    const Settings &settings() const { return m_world.settings(); }

    // Sends the keyword through the window's search box and button, as a user would. The
    // search runs inside the click: the call returns when the window has its page.
    void searchMain(const QString &keyword);
    void searchAdvanced(const QString &keyword);

    // Queues faults (each a sandbox fault object); false when the sandbox refuses one.
    bool queue(const QJsonArray &faults);
    // A wait before every reply of the sandbox; false when it refuses.
    bool delayReplies(int ms);
    // Sends every reply the sandbox holds back (hold faults). The log's last sequence
    // number at the release: a request logged with a greater one came after it; nullopt
    // when the sandbox refuses.
    std::optional<qint64> release();

private:
    EndToEnd m_world;
    SessionParts *m_parts = nullptr; // the frame's, owned by m_world; null before loadFrame()
    QString m_error;
    bool m_recordWrites = false;
    std::chrono::milliseconds m_timeoutCeiling { 0 };
};

namespace Probe {

// What a written result page holds, as the web view has it.
struct Page
{
    QString address;
    QString title; // document.title
    int cells = 0; // dt elements: one per goods item
    int images = 0;
    int links = 0;
    int profiles = 0; // cells with the seller-profile segments
    QStringList strayTags; // elements the page markup never writes
    int handlerAttributes = 0; // on... attributes anywhere
};

// Waits for the next written document the view has completely loaded, one that no
// earlier call returned, and reads it; nullopt when none comes within the time. Call it
// once for every page an action writes.
std::optional<Page> ShownPage(WebHtmlView *view, int timeoutMs = 30000);

// The value of a script run in the view's own world on its current document.
QVariant Evaluate(WebHtmlView *view, const QString &script);

// The text of the view's current document (this lays the page out).
QString Text(WebHtmlView *view);

// Clicks the n-th element (from 0) that matches the selector, as a user's click arrives.
bool ClickNth(QWebEnginePage *page, const QString &selector, int n);

// What a result page is made of: the addresses of its links in order, its cells, and its
// text when it has no cells. Taken from written markup or from the view's document.
struct Signature
{
    QStringList links;
    int cells = 0;
    QString text;
    bool operator==(const Signature &other) const
    {
        return links == other.links && cells == other.cells && text == other.text;
    }
    QString describe() const;
};
Signature WrittenSignature(const QString &html);
// Of the view's current written document once it is complete; nullopt before.
std::optional<Signature> ShownSignature(WebHtmlView *view);
// Waits until the view shows the page the recorder saw written last; false with why.
bool LastWrittenShown(WebHtmlView *view, const WriteRecorder &recorder, QString *why);

// The value of one parameter of a logged request; "<absent>" when it was not sent.
QString Param(const QJsonObject &entry, const QString &name);

// Gateway calls of one API method in a log.
QList<QJsonObject> Calls(const QList<QJsonObject> &gatewayLog, const QString &method);

} // namespace Probe

// A person's input, sent the way the window system sends it: through QGuiApplication to
// the top-level window that holds the widget, at the widget's place in that window. So
// it meets whatever stands between the window system and the widgets.
namespace Hands {

// At pos in the widget's coordinates; its centre when pos is null.
void Click(QWidget *widget, QPoint pos = QPoint());
// Keys go to the window's focus widget at the time they are handled.
void Key(QWidget *inWindow, Qt::Key key);
void Type(QWidget *inWindow, const QString &text);
// A click at the centre of the first element that matches the selector; false when the
// page has none.
bool ClickInPage(WebHtmlView *view, const QString &selector);

} // namespace Hands

// Fault objects for the sandbox's admin interface.
namespace Faults {

inline QJsonObject Make(const QString &route, const QString &kind, int count,
    const QJsonObject &extra = {}, const QString &method = {})
{
    QJsonObject fault = extra;
    fault.insert(QStringLiteral("route"), route);
    fault.insert(QStringLiteral("fault"), kind);
    fault.insert(QStringLiteral("count"), count);
    if (!method.isEmpty())
        fault.insert(QStringLiteral("method"), method);
    return fault;
}

// A reply with exactly this body, as the service's own reply would be typed.
inline QJsonObject Body(
    const QString &route, const QByteArray &body, int count, const QString &method = {})
{
    return Make(route, QStringLiteral("body"), count,
        { { QStringLiteral("body"), QString::fromUtf8(body) } }, method);
}

} // namespace Faults

namespace Routes {
inline const QString Search = QStringLiteral("/rpc/searchAuctionByRpc.do");
inline const QString GenCode = QStringLiteral("/rpc/genCodeByRpc.do");
inline const QString Gateway = QStringLiteral("/router/rest");
inline const QString UsersGet = QStringLiteral("taobao.users.get");
inline const QString ItemsGet = QStringLiteral("taobao.taobaoke.items.get");
inline const QString ShopGet = QStringLiteral("taobao.shop.get");
inline const QString ShopsConvert = QStringLiteral("taobao.taobaoke.shops.convert");
} // namespace Routes
