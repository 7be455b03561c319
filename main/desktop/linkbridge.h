#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The object the link script (scripts/linkwatch.js) calls through the web channel.
class LinkBridge final : public QObject
{
    Q_OBJECT
public:
    // href as written, the address it resolves to, the target frame, and the count of
    // clicks in a row that this click ends (0 for a key).
    using Click
        = std::function<void(const QString &, const QString &, const QString &, int clicks)>;

    LinkBridge(Click click, QObject *parent);

    Q_INVOKABLE void linkClicked(
        const QString &href, const QString &resolved, const QString &target, int clicks);

private:
    Click m_click;
};
