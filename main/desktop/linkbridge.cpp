#include "desktop/linkbridge.h"

LinkBridge::LinkBridge(Click click, QObject *parent)
    : QObject(parent)
    , m_click(std::move(click))
{ }

void LinkBridge::linkClicked(
    const QString &href, const QString &resolved, const QString &target, int clicks)
{
    // Called from inside the channel's message delivery: handle it from the event loop.
    QMetaObject::invokeMethod(
        this,
        [click = m_click, href, resolved, target, clicks] {
            click(href, resolved, target, clicks);
        },
        Qt::QueuedConnection);
}
