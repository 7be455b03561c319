#pragma once

#include "platform/htmlview.h"

#include <QUrl>
#include <QWidget>

class QWebChannel;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class QUrl;
class WrittenPageScheme;

// Registers the scheme under which written documents are served. Call it before the
// QApplication exists; the first view calls it too, which is in time as long as no
// other web engine object was made before.
void RegisterHtmlViewScheme();

// HtmlView over Qt WebEngine. Page scripts never run and the context menu never opens.
// A click on a link is caught by a script of the view's own (in a world the page cannot
// reach), which stops the click and reports the raw href, so even addresses the engine
// rejects reach BeforeNavigate2 (flags 64); the second click of a double click on the
// same link is not reported again. If the handler lets it go, the view loads
// the link in place, whatever its target. Navigations the page starts otherwise (form,
// redirect, refresh) are reported with flags 0 and, when allowed, loaded again as a
// plain load. Only http and https addresses are ever loaded that way, frames inside a
// page show only web, data: and about:blank content, and no address is handed to the
// desktop. Written documents are served from memory, so size is no limit.
class WebHtmlView final : public QWidget, public HtmlView
{
    Q_OBJECT
public:
    explicit WebHtmlView(QWidget *parent = nullptr);
    ~WebHtmlView() override;

    void navigate(const QString &address) override;
    void stop() override;
    void refresh() override;
    void giveFocus() override;
    void openDocument() override;
    void write(const QString &html) override;

    // Ctrl+plus, Ctrl+minus, Ctrl+0 and Ctrl+wheel. The factor stays with the view for
    // every document it shows and is never saved.
    void zoomIn();
    void zoomOut();
    void resetZoom();
    qreal zoom() const;

    // For tests that inspect or click the page.
    QWebEngineView *webView() const { return m_view; }
    QWebEnginePage *page() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The steps of construction, in order.
    void makePage();
    void lockDownPage();
    void connectLinkBridge();
    void installScripts();
    void makeView();
    void addZoomKeys();

    void afterLoad();
    void setZoom(qreal factor);
    bool askBeforeNavigate(const NavigationRequest &request);
    void reportClick(
        const QString &href, const QString &resolved, const QString &target, int clicks);
    void reportPageNavigation(const QUrl &url, int flags);
    void loadApproved(const QUrl &url);
    void showDocument();
    bool hasKeyboardFocus() const;
    void focusDocument();
    void announceDocument(quint64 serial, int tries);

    QWebEngineProfile *m_profile;
    QWebEnginePage *m_page;
    QWebEngineView *m_view;
    QWebChannel *m_channel;
    WrittenPageScheme *m_scheme;
    QString m_document;
    bool m_documentOpen = false;
    quint64 m_documentSerial = 0;
    QUrl m_writtenUrl; // the document written last, while no other load was asked for
    int m_writtenRetries = 0;
    qreal m_zoom = 1.0;
    bool m_refocus = false; // the page's input widget had the keys when it was replaced
    QString m_lastClickHref; // of the link clicked last, as written
};
