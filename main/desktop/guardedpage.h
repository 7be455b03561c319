#pragma once

#include <QUrl>
#include <QWebEnginePage>

#include <functional>

// A valid http or https address: the only kind the view ever loads as a plain load.
bool IsWebUrl(const QUrl &url);

// Decides which navigations the window hears of.
class GuardedPage final : public QWebEnginePage
{
public:
    using PageNavigation = std::function<void(const QUrl &, int flags)>;

    GuardedPage(QWebEngineProfile *profile, QObject *parent, PageNavigation report);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    PageNavigation m_report;
};
