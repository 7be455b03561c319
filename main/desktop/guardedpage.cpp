#include "desktop/guardedpage.h"

#include "platform/htmlview.h"

using namespace Qt::StringLiterals;

namespace {

// What a frame inside a page may show. Nothing else: a frame's clicks reach no handler,
// and another program's scheme would go to the desktop.
bool IsFrameContent(const QUrl &url)
{
    return IsWebUrl(url) || url.scheme() == u"data" || url == QUrl(u"about:blank"_s);
}

} // namespace

bool IsWebUrl(const QUrl &url)
{
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https");
}

GuardedPage::GuardedPage(QWebEngineProfile *profile, QObject *parent, PageNavigation report)
    : QWebEnginePage(profile, parent)
    , m_report(std::move(report))
{ }

bool GuardedPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (!isMainFrame)
        return IsFrameContent(url);
    // Loads the program asked for itself (written documents, and navigate(), which has
    // already consulted the handler) go ahead.
    if (type == NavigationTypeTyped || type == NavigationTypeReload)
        return true;
    // The handler may wait for fetches, which must not happen inside the engine's own
    // call: the navigation is refused here and asked about from the event loop.
    const int flags = type == NavigationTypeLinkClicked ? NavigateFlagHyperlink : 0;
    QMetaObject::invokeMethod(
        this, [report = m_report, url, flags] { report(url, flags); }, Qt::QueuedConnection);
    return false;
}
