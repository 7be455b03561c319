#pragma once

#include <QString>

#include <functional>
#include <utility>

// What a navigation handler is told before the view leaves its page.
struct NavigationRequest
{
    // A click: the link's href exactly as written in the page. Otherwise the address
    // about to be loaded.
    QString address;
    int flags = 0; // NavigateFlagHyperlink for a click on a link, 0 for anything else
    QString targetFrame; // the link's target attribute ("_blank", ...), empty when none
};

constexpr int NavigateFlagHyperlink = 64;

// The embedded HTML view of a window: the page operations the windows use, and the two
// events they handle. The handlers run on the user-interface thread from the event
// loop, never from inside the view's own machinery, so they may wait for fetches.
class HtmlView
{
public:
    // Returns true to cancel the navigation.
    using BeforeNavigate2Handler = std::function<bool(const NavigationRequest &)>;
    using DownloadCompleteHandler = std::function<void()>;

    virtual ~HtmlView() = default;

    // Asks BeforeNavigate2 first (flags 0); loads the address unless cancelled.
    virtual void navigate(const QString &address) = 0;
    virtual void stop() = 0;
    virtual void refresh() = 0;
    virtual void giveFocus() = 0;

    // Empties the document and opens it for writing; each write appends to it and shows
    // the whole document so far. A write to a document that is not open opens it first.
    // Loading a written document asks no handler.
    virtual void openDocument() = 0;
    virtual void write(const QString &html) = 0;

    void setBeforeNavigate2(BeforeNavigate2Handler handler)
    {
        m_beforeNavigate2 = std::move(handler);
    }
    void setDownloadComplete(DownloadCompleteHandler handler)
    {
        m_downloadComplete = std::move(handler);
    }

protected:
    // Raises the events: without a handler nothing is cancelled.
    // A copy runs, so a handler may replace itself.
    bool BeforeNavigate2(const NavigationRequest &request)
    {
        const BeforeNavigate2Handler handler = m_beforeNavigate2;
        return handler ? handler(request) : false;
    }
    void DownloadComplete()
    {
        const DownloadCompleteHandler handler = m_downloadComplete;
        if (handler)
            handler();
    }

private:
    BeforeNavigate2Handler m_beforeNavigate2;
    DownloadCompleteHandler m_downloadComplete;
};
