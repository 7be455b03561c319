#pragma once

class BrowserStarter;
class ConnectivityCheck;
class HtmlView;
class HttpFetch;
class MessagePresenter;
class QWidget;

// The platform pieces a search window works with. Each window has its own transfer
// control and browser; the rest is shared. The window takes the browser's widget into
// its own layout; everything else stays with whoever made it.
//
// Every part is required: the windows use each one without asking whether it is there.
// Where a test has no use for one, it passes a silent double.
struct WindowParts
{
    HttpFetch *inet = nullptr;
    HtmlView *browser = nullptr;
    QWidget *browserWidget = nullptr;
    ConnectivityCheck *connectivity = nullptr;
    BrowserStarter *browserStarter = nullptr;
    MessagePresenter *messages = nullptr;

    bool complete() const
    {
        return inet && browser && browserWidget && connectivity && browserStarter && messages;
    }
};

class QObject;

// Makes the parts of each new window. The frame asks once per window; tests hand in
// their own doubles.
class WindowPartsFactory
{
public:
    virtual ~WindowPartsFactory() = default;
    // Every part of the result is set. The window's own pieces (transfer control, browser)
    // are parented to owner.
    virtual WindowParts MakeParts(QObject *owner) = 0;
};
