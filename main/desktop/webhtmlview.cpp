#include "desktop/webhtmlview.h"

#include "desktop/guardedpage.h"
#include "desktop/linkbridge.h"
#include "desktop/picturescheme.h"
#include "desktop/webdocumentfocus.h"
#include "desktop/writtenpagescheme.h"
#include "platform/commandqueue.h"
#include "platform/httpfetch.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFocusEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>
#include <QWheelEvent>

#include <iterator>

using namespace Qt::StringLiterals;

namespace {

const QByteArray WrittenScheme(WrittenPageScheme::Name);

// The page scripts run in the application's own world, where the page cannot reach them.
QString ScriptSource(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

void AddScript(QWebEnginePage *page, const QString &name,
    QWebEngineScript::InjectionPoint injectionPoint, const QString &source, bool subFrames)
{
    QWebEngineScript script;
    script.setName(name);
    script.setInjectionPoint(injectionPoint);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    if (subFrames)
        script.setRunsOnSubFrames(true);
    script.setSourceCode(source);
    page->scripts().insert(script);
}

} // namespace

void RegisterHtmlViewScheme()
{
    if (QWebEngineUrlScheme::schemeByName(WrittenScheme).name() == WrittenScheme)
        return;
    for (const QByteArray &name : { WrittenScheme, QByteArray(PictureScheme::Name) }) {
        QWebEngineUrlScheme scheme(name);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

WebHtmlView::WebHtmlView(QWidget *parent)
    : QWidget(parent)
{
    RegisterHtmlViewScheme();
    makePage();
    lockDownPage();
    connectLinkBridge();
    installScripts();
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool) { afterLoad(); });
    makeView();
    addZoomKeys();
}

void WebHtmlView::makePage()
{
    // Off the record: nothing of the pages is kept on disk.
    m_profile = new QWebEngineProfile(this);
    m_scheme = new WrittenPageScheme(this);
    m_profile->installUrlSchemeHandler(WrittenScheme, m_scheme);
    auto *pictures = new PictureScheme(this);
    m_profile->installUrlSchemeHandler(PictureScheme::Name, pictures);
    m_profile->setUrlRequestInterceptor(new PictureRequestGate(pictures, this));

    const QPointer<WebHtmlView> self(this);
    m_page = new GuardedPage(m_profile, this, [self](const QUrl &url, int flags) {
        if (self)
            self->reportPageNavigation(url, flags);
    });
}

void WebHtmlView::lockDownPage()
{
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
}

void WebHtmlView::connectLinkBridge()
{
    const QPointer<WebHtmlView> self(this);
    auto *bridge = new LinkBridge(
        [self](const QString &href, const QString &resolved, const QString &target, int clicks) {
            if (self)
                self->reportClick(href, resolved, target, clicks);
        },
        this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(u"murrelinLinks"_s, bridge);
    m_page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
}

void WebHtmlView::installScripts()
{
    // The link watch needs the channel's own script before it, in every frame.
    AddScript(m_page, u"murrelin-link-watch"_s, QWebEngineScript::DocumentCreation,
        ScriptSource(u":/qtwebchannel/qwebchannel.js"_s) + u'\n'
            + ScriptSource(u":/desktop/scripts/linkwatch.js"_s),
        true);
    AddScript(m_page, u"murrelin-result-grid"_s, QWebEngineScript::DocumentReady,
        ScriptSource(u":/desktop/scripts/grid.js"_s), false);
}

void WebHtmlView::afterLoad()
{
    // Loads overlap when writes come fast (a search inside another one's pause); a stop or
    // an older load finishing late can leave an earlier document on show. The document
    // written last is the one that stays.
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
    if (hasKeyboardFocus()) {
        focusDocument();
        // From the event loop: the old document's objects are still going while the load ends.
        const quint64 serial = m_documentSerial;
        QTimer::singleShot(0, this, [this, serial] { announceDocument(serial, 0); });
    }
    QMetaObject::invokeMethod(this, [this] { DownloadComplete(); }, Qt::QueuedConnection);
}

void WebHtmlView::makeView()
{
    m_view = new QWebEngineView(this);
    m_view->setPage(m_page);
    m_view->setContextMenuPolicy(Qt::PreventContextMenu);
    m_view->setAcceptDrops(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setFocusProxy(m_view);
    // Ctrl+wheel over the page reaches the engine's own input widget, made and remade
    // with the page's renderer: each one is watched as it comes.
    m_view->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

void WebHtmlView::addZoomKeys()
{
    const auto addKeys = [this](const QList<QKeySequence> &keys, void (WebHtmlView::*step)()) {
        auto *action = new QAction(this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, step);
        addAction(action);
    };
    addKeys({ QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal),
                QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus) },
        &WebHtmlView::zoomIn);
    addKeys({ QKeySequence(Qt::CTRL | Qt::Key_Minus) }, &WebHtmlView::zoomOut);
    addKeys({ QKeySequence(Qt::CTRL | Qt::Key_0) }, &WebHtmlView::resetZoom);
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
                m_refocus = m_refocus || hasKeyboardFocus();
            }
        } else if (event->type() == QEvent::ChildRemoved && m_refocus) {
            m_refocus = false;
            QMetaObject::invokeMethod(this, [this] { giveFocus(); }, Qt::QueuedConnection);
        }
        return false;
    }
    // Where the old input widget goes while the new one is already there, Qt hands the focus
    // to the new one as if by Tab, and the engine then moves it to the page's first link, so
    // that the person's first Tab would pass that link by. The keys come to the document.
    if (event->type() == QEvent::FocusIn && m_refocus && watched->isWidgetType()) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
            QFocusEvent plain(QEvent::FocusIn, Qt::OtherFocusReason);
            QCoreApplication::sendEvent(watched, &plain);
            return true;
        }
    }
    // Qt 6.8's engine hides the old input widget before it adds the new one, and the hide
    // hands the focus on at once, so the keys are seen leaving here, not at ChildAdded.
    if (event->type() == QEvent::Hide && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->isHidden() && hasKeyboardFocus()) {
        m_refocus = true;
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
    // The widgets that take the keys are what a screen reader hears first: they go by the
    // view's own name, not as nameless fillers.
    m_view->setAccessibleName(accessibleName());
    if (input)
        input->setAccessibleName(accessibleName());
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

// A new document under keys already in the view takes no focus a screen reader hears of:
// the focused object stays the view, and the engine's own focus event comes while the old
// document is being torn down. Once the new document is on the accessibility tree, under
// the name it loaded with, its focus is said once more, so that a search or a page turn is
// heard by its name.
void WebHtmlView::announceDocument(quint64 serial, int tries)
{
    if (serial != m_documentSerial || !hasKeyboardFocus() || !QAccessible::isActive())
        return;
    if (AnnounceWebDocument(m_view, m_page->title()))
        return;
    // The tree comes from the renderer some time after the load: looked for again, briefly.
    if (tries < 30)
        QTimer::singleShot(
            100, this, [this, serial, tries] { announceDocument(serial, tries + 1); });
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
    m_scheme->setDocument(path, "\xEF\xBB\xBF"_ba + m_document.toUtf8());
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
    if (!IsWebUrl(url))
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

// A click reaches the program through the page, already resolved to the link clicked: it
// is a command, and waits for a running flow like any other. So does whatever the page
// starts itself.
void WebHtmlView::reportClick(
    const QString &href, const QString &resolved, const QString &target, int clicks)
{
    // The second click of a double click on a link is not a second visit. The engine
    // counts clicks in a row by the platform's double-click interval and distance, on the
    // times the clicks were made, so a click held behind a fetch still counts right.
    const bool again = clicks > 1 && href == m_lastClickHref;
    m_lastClickHref = href;
    if (again)
        return;
    CommandQueue::submit(this, [this, href, resolved, target] {
        if (askBeforeNavigate({ href, NavigateFlagHyperlink, target }))
            loadApproved(QUrl(resolved));
    });
}

void WebHtmlView::reportPageNavigation(const QUrl &url, int flags)
{
    CommandQueue::submit(this, [this, url, flags] {
        if (askBeforeNavigate({ url.toString(), flags, QString() }))
            loadApproved(url);
    });
}
