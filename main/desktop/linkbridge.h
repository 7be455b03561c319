#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The object the link script (scripts/linkwatch.js) calls through the web channel.
class LinkBridge final : public QObject
{
    Q_OBJECT
public:
    using Click = std::function<void(const QString &, const QString &, const QString &)>;

    LinkBridge(Click click, QObject *parent);

    Q_INVOKABLE void linkClicked(
        const QString &href, const QString &resolved, const QString &target);

private:
    Click m_click;
};
