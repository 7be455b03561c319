#include "desktop/webhtmlview.h"

#include "platform/httpfetch.h"
#include "platform/inputhold.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <QWheelEvent>

#include <functional>
#include <iterator>

using namespace Qt::StringLiterals;

namespace {

const QByteArray WrittenScheme = QByteArrayLiteral("murrelin-page");

// Runs in the application's own script world: the page's scripts are off and cannot
// see it. It stops every link click before the engine acts on it and hands the raw
// href over, because the engine never reports addresses it cannot parse.
const char LinkWatchScript[] = R"JS(
(function () {
    'use strict';
    // Without the channel (frames inside a page) clicks are left to the engine.
    if (window.__murrelinLinkWatch || typeof qt === 'undefined' || !qt.webChannelTransport)
        return;
    window.__murrelinLinkWatch = true;
    var bridge = null;
    var waiting = [];
    new QWebChannel(qt.webChannelTransport, function (channel) {
        bridge = channel.objects.murrelinLinks;
        waiting.forEach(function (click) { bridge.linkClicked(click[0], click[1], click[2]); });
        waiting = [];
    });
    function linkOf(event) {
        var node = event.target;
        if (node && node.nodeType !== 1)
            node = node.parentElement;
        return node && node.closest ? node.closest('a[href], area[href]') : null;
    }
    document.addEventListener('click', function (event) {
        var link = linkOf(event);
        if (!link)
            return;
        event.preventDefault();
        var click = [link.getAttribute('href'), String(link.href), link.getAttribute('target') || ''];
        if (bridge)
            bridge.linkClicked(click[0], click[1], click[2]);
        else
            waiting.push(click);
    }, true);
    // A middle click would open a new window.
    document.addEventListener('auxclick', function (event) {
        if (linkOf(event))
            event.preventDefault();
    }, true);
})();
)JS";

} // namespace

// Serves the written document from memory; only the newest one is kept.
class WrittenPageScheme final : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void setDocument(const QString &path, const QByteArray &html)
    {
        m_path = path;
        m_html = html;
    }

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        if (job->requestUrl().path() != m_path) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *buffer = new QBuffer(job);
        buffer->setData(m_html);
        job->reply(QByteArrayLiteral("text/html;charset=utf-8"), buffer);
    }

private:
    QString m_path;
    QByteArray m_html;
};

namespace {

bool IsWebScheme(const QUrl &url)
{
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https");
}

// What a frame inside a page may show. Nothing else: a frame's clicks reach no handler,
// and another program's scheme would go to the desktop.
bool IsFrameContent(const QUrl &url)
{
    return IsWebScheme(url) || url.scheme() == u"data" || url == QUrl(u"about:blank"_s);
}

// Decides which navigations the window hears of.
class GuardedPage final : public QWebEnginePage
{
public:
    using PageNavigation = std::function<void(const QUrl &, int flags)>;

    GuardedPage(QWebEngineProfile *profile, QObject *parent, PageNavigation report)
        : QWebEnginePage(profile, parent)
        , m_report(std::move(report))
    { }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (!isMainFrame)
            return IsFrameContent(url);
        // Loads the program asked for itself (written documents, and navigate(), which
        // has already consulted the handler) go ahead.
        if (type == NavigationTypeTyped || type == NavigationTypeReload)
            return true;
        // The handler may wait for fetches, which must not happen inside the engine's
        // own call: the navigation is refused here and asked about from the event loop.
        const int flags = type == NavigationTypeLinkClicked ? NavigateFlagHyperlink : 0;
        QMetaObject::invokeMethod(
            this, [report = m_report, url, flags] { report(url, flags); }, Qt::QueuedConnection);
        return false;
    }

    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    PageNavigation m_report;
};

} // namespace

// The result pages close each goods cell's dt early, so its title, seller and reputation
// lines stand loose in the list and the engine stairs them down the page instead of
// lining the cells up four to a row. Written documents get each dt and the lines after
// it gathered into one box; the written markup itself stays as it was.
const char ResultGridScript[] = R"JS(
(function () {
    'use strict';
    if (location.protocol !== 'murrelin-page:')
        return;
    var lists = document.querySelectorAll('.listbox > dl');
    if (!lists.length)
        return;
    var style = document.createElement('style');
    style.textContent =
        '.listbox dl > .murrelin-cell { float: left; width: 190px; height: 380px; overflow: hidden; }' +
        '.listbox dl > .murrelin-cell > dt { float: none; height: auto; }' +
        '.listbox dl > .murrelin-cell > dt > span { margin: 0 auto; }' +
        '.listbox dl > .murrelin-cell p { width: 164px; margin: 3px auto; overflow: hidden; }' +
        '.listbox dl > .murrelin-cell > img { display: block; margin: 0 auto; }';
    document.head.appendChild(style);
    Array.prototype.forEach.call(lists, function (list) {
        var cell = null;
        Array.prototype.slice.call(list.childNodes).forEach(function (node) {
            if (node.nodeType === 1 && node.tagName === 'DT') {
                cell = document.createElement('div');
                cell.className = 'murrelin-cell';
                list.insertBefore(cell, node);
            }
            if (cell)
                cell.appendChild(node);
        });
    });
})();
)JS";

// A picture link has no text of its own, so a screen reader would read its address: it
// is named after the link to the same address that has text (the goods title or the
// seller's nick), else after the title or seller of its cell. Runs after the grid script.
const char PictureLinkNamesScript[] = R"JS(
(function () {
    'use strict';
    if (location.protocol !== 'murrelin-page:')
        return;
    var named = {};
    Array.prototype.forEach.call(document.querySelectorAll('a[href]'), function (a) {
        var text = a.textContent.trim();
        if (text && !named[a.getAttribute('href')])
            named[a.getAttribute('href')] = text;
    });
    Array.prototype.forEach.call(document.querySelectorAll('a[href]'), function (a) {
        if (a.textContent.trim() || a.hasAttribute('aria-label') || !a.querySelector('img'))
            return;
        var name = named[a.getAttribute('href')];
        for (var node = a.parentElement; !name && node && node !== document.body; node = node.parentElement) {
            var line = node.querySelector('#tkname, #tkshop a');
            if (line && line.textContent.trim())
                name = line.textContent.trim();
        }
        if (name)
            a.setAttribute('aria-label', name);
    });
})();
)JS";

// The object the link script calls through the web channel.
class LinkBridge final : public QObject
{
    Q_OBJECT
public:
    using Click = std::function<void(const QString &, const QString &, const QString &)>;

    LinkBridge(Click click, QObject *parent)
        : QObject(parent)
        , m_click(std::move(click))
    { }

    Q_INVOKABLE void linkClicked(
        const QString &href, const QString &resolved, const QString &target)
    {
        // Called from inside the channel's message delivery: handle it from the event loop.
        QMetaObject::invokeMethod(
            this, [click = m_click, href, resolved, target] { click(href, resolved, target); },
            Qt::QueuedConnection);
    }

private:
    Click m_click;
};

void RegisterHtmlViewScheme()
{
    if (QWebEngineUrlScheme::schemeByName(WrittenScheme).name() == WrittenScheme)
        return;
    QWebEngineUrlScheme scheme(WrittenScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
}

WebHtmlView::WebHtmlView(QWidget *parent)
    : QWidget(parent)
{
    RegisterHtmlViewScheme();

    // Off the record: nothing of the pages is kept on disk.
    m_profile = new QWebEngineProfile(this);
    m_scheme = new WrittenPageScheme(this);
    m_profile->installUrlSchemeHandler(WrittenScheme, m_scheme);

    const QPointer<WebHtmlView> self(this);
    m_page = new GuardedPage(m_profile, this, [self](const QUrl &url, int flags) {
        if (self)
            self->reportPageNavigation(url, flags);
    });

    // Nothing is handed to the desktop's handler of a scheme, whoever asks.
    m_profile->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    QWebEngineSettings *settings = m_page->settings();
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);

    auto *bridge = new LinkBridge(
        [self](const QString &href, const QString &resolved, const QString &target) {
            if (self)
                self->reportClick(href, resolved, target);
        },
        this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(u"murrelinLinks"_s, bridge);
    m_page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);

    QFile channelApi(u":/qtwebchannel/qwebchannel.js"_s);
    channelApi.open(QIODevice::ReadOnly);
    QWebEngineScript watch;
    watch.setName(u"murrelin-link-watch"_s);
    watch.setInjectionPoint(QWebEngineScript::DocumentCreation);
    watch.setWorldId(QWebEngineScript::ApplicationWorld);
    watch.setRunsOnSubFrames(true);
    watch.setSourceCode(
        QString::fromUtf8(channelApi.readAll()) + QString::fromUtf8(LinkWatchScript));
    m_page->scripts().insert(watch);

    QWebEngineScript grid;
    grid.setName(u"murrelin-result-grid"_s);
    grid.setInjectionPoint(QWebEngineScript::DocumentReady);
    grid.setWorldId(QWebEngineScript::ApplicationWorld);
    grid.setSourceCode(QString::fromUtf8(ResultGridScript));
    m_page->scripts().insert(grid);

    QWebEngineScript names;
    names.setName(u"murrelin-picture-link-names"_s);
    names.setInjectionPoint(QWebEngineScript::DocumentReady);
    names.setWorldId(QWebEngineScript::ApplicationWorld);
    names.setSourceCode(QString::fromUtf8(PictureLinkNamesScript));
    m_page->scripts().insert(names);

    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool) {
        // Loads overlap when writes come fast (a search inside another one's pause); a
        // stop or an older load finishing late can leave an earlier document on show. The
        // document written last is the one that stays.
        if (m_writtenUrl.isValid() && m_page->url() != m_writtenUrl && m_writtenRetries < 3) {
            ++m_writtenRetries;
            m_page->load(m_writtenUrl);
            return;
        }
        // The program has no way back; old written documents are gone anyway.
        m_page->history()->clear();
        // The engine may set a new document back to its own zoom.
        if (!qFuzzyCompare(m_page->zoomFactor(), m_zoom))
            m_page->setZoomFactor(m_zoom);
        if (hasKeyboardFocus())
            focusDocument();
        QMetaObject::invokeMethod(
            this, [this] { DownloadComplete(); }, Qt::QueuedConnection);
    });

    m_view = new QWebEngineView(this);
    m_view->setPage(m_page);
    m_view->setContextMenuPolicy(Qt::PreventContextMenu);
    m_view->setAcceptDrops(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setFocusProxy(m_view);
    // Ctrl+wheel over the page reaches the engine's own input widget, made and remade
    // with the page's renderer: each one is watched as it comes.
    m_view->installEventFilter(this);

    const auto addZoomKeys = [this](const QList<QKeySequence> &keys, void (WebHtmlView::*step)()) {
        auto *action = new QAction(this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, step);
        addAction(action);
    };
    addZoomKeys({ QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal),
                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus) },
        &WebHtmlView::zoomIn);
    addZoomKeys({ QKeySequence(Qt::CTRL | Qt::Key_Minus) }, &WebHtmlView::zoomOut);
    addZoomKeys({ QKeySequence(Qt::CTRL | Qt::Key_0) }, &WebHtmlView::resetZoom);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

WebHtmlView::~WebHtmlView()
{
    // The page must go before its profile, and the view before the page it shows.
    delete m_view;
    delete m_page;
}

QWebEnginePage *WebHtmlView::page() const
{
    return m_page;
}

void WebHtmlView::navigate(const QString &address)
{
    if (!askBeforeNavigate({ address, 0, QString() }))
        return;
    loadApproved(RequestUrl(address));
}

void WebHtmlView::stop()
{
    m_page->triggerAction(QWebEnginePage::Stop);
}

void WebHtmlView::refresh()
{
    m_page->triggerAction(QWebEnginePage::Reload);
}

namespace {

// The steps browsers offer; the first and last are the bounds.
constexpr qreal ZoomSteps[]
    = { 0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0 };

} // namespace

void WebHtmlView::zoomIn()
{
    for (const qreal step : ZoomSteps) {
        if (step > m_zoom + 0.001) {
            setZoom(step);
            return;
        }
    }
}

void WebHtmlView::zoomOut()
{
    for (auto it = std::rbegin(ZoomSteps); it != std::rend(ZoomSteps); ++it) {
        if (*it < m_zoom - 0.001) {
            setZoom(*it);
            return;
        }
    }
}

void WebHtmlView::resetZoom()
{
    setZoom(1.0);
}

void WebHtmlView::setZoom(qreal factor)
{
    m_zoom = factor;
    m_page->setZoomFactor(factor);
}

qreal WebHtmlView::zoom() const
{
    return m_page->zoomFactor();
}

bool WebHtmlView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view) {
        if (event->type() == QEvent::ChildAdded) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType()) {
                child->installEventFilter(this);
                // A new document may come with a new input widget; when the old one goes,
                // Qt hands its focus to the next control. The keys stay with the page.
                m_refocus = hasKeyboardFocus();
            }
        } else if (event->type() == QEvent::ChildRemoved && m_refocus) {
            m_refocus = false;
            QMetaObject::invokeMethod(
                this, [this] { giveFocus(); }, Qt::QueuedConnection);
        }
        return false;
    }
    if (event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            const int delta = wheel->angleDelta().y();
            if (delta > 0)
                zoomIn();
            else if (delta < 0)
                zoomOut();
            return true;
        }
    }
    return false;
}

// The window means the page: Qt focus on the view alone leaves the engine's document
// without it, and Tab then leaves for the next control instead of the first link.
void WebHtmlView::giveFocus()
{
    QWidget *input = m_view->focusProxy();
    (input ? input : m_view)->setFocus(Qt::OtherFocusReason);
    focusDocument();
}

bool WebHtmlView::hasKeyboardFocus() const
{
    const QWidget *focused = QApplication::focusWidget();
    return focused && (focused == this || isAncestorOf(focused));
}

void WebHtmlView::focusDocument()
{
    // A new document starts with nothing focused; window.focus() hands it the keys, so
    // the first Tab reaches its first link.
    m_page->runJavaScript(u"window.focus();"_s, QWebEngineScript::ApplicationWorld);
}

void WebHtmlView::openDocument()
{
    m_document.clear();
    m_documentOpen = true;
}

void WebHtmlView::write(const QString &html)
{
    if (!m_documentOpen)
        openDocument();
    m_document += html;
    showDocument();
}

void WebHtmlView::showDocument()
{
    const QString path = QString::number(++m_documentSerial);
    // The byte-order mark settles the encoding whatever the engine makes of the type.
    m_scheme->setDocument(path, QByteArrayLiteral("\xEF\xBB\xBF") + m_document.toUtf8());
    QUrl url;
    url.setScheme(QString::fromLatin1(WrittenScheme));
    url.setPath(path);
    m_writtenUrl = url;
    m_writtenRetries = 0;
    m_page->load(url);
}

void WebHtmlView::loadApproved(const QUrl &url)
{
    // Whatever a handler lets through, the view leaves its page for the web only: a local
    // file, a script or another program's scheme is not loaded.
    if (!IsWebScheme(url))
        return;
    m_documentOpen = false;
    m_writtenUrl = QUrl();
    m_page->load(url);
}

// False when the handler cancelled, or closed the view while it ran.
bool WebHtmlView::askBeforeNavigate(const NavigationRequest &request)
{
    const QPointer<WebHtmlView> self(this);
    const bool cancelled = BeforeNavigate2(request);
    return self && !cancelled;
}

// A click reaches the program through the page, not as a window's input: it waits for a
// running fetch like the input that caused it. So does whatever the page starts itself.
void WebHtmlView::reportClick(const QString &href, const QString &resolved, const QString &target)
{
    InputHold::handleAsInput(this, [this, href, resolved, target] {
        if (askBeforeNavigate({ href, NavigateFlagHyperlink, target }))
            loadApproved(QUrl(resolved));
    });
}

void WebHtmlView::reportPageNavigation(const QUrl &url, int flags)
{
    InputHold::handleAsInput(this, [this, url, flags] {
        if (askBeforeNavigate({ url.toString(), flags, QString() }))
            loadApproved(url);
    });
}

#include "webhtmlview.moc"
