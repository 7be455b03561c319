#include "localsystem.h"

#include <QFile>

#include <cerrno>
#include <csignal>

#include <unistd.h>

using namespace Qt::StringLiterals;

uint CurrentUserId()
{
    return uint(::getuid());
}

bool ProcessRunning(qint64 pid)
{
    // Signal 0 only asks; a process of another user answers "not permitted".
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

std::optional<QByteArray> ReadSocketTables()
{
    // Linux's tables; either may be missing (no IPv6), but not both.
    QByteArray tables;
    bool any = false;
    for (const QString &path : { u"/proc/net/tcp"_s, u"/proc/net/tcp6"_s }) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        any = true;
        tables += file.readAll();
        tables += '\n';
    }
    if (!any)
        return std::nullopt;
    return tables;
}
