#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// The person's own settings file, as read from the one open file that was checked.
struct OwnSettingsFile
{
    bool found = false; // false: the file, or a folder on its way, does not exist
    QByteArray bytes; // at most maxBytes + 1 of its bytes, so that a longer file shows
    QString refusal; // why it may not be used, naming the file or folder; empty when it may
    QString readableByOthers; // how others may read it, as in "mode 0644"; empty when they may not
};

// Runs after each folder and the file are opened, before they are checked (tests swap
// files there).
using OpenedHook = std::function<void(const QString &path)>;

// Opens `folder` (the person's configuration folder), then each of `steps` below it in turn,
// the last one the file, never by way of a link below `folder`, and reads the file from the
// same open file whose owner and mode were checked. Everything opened must belong to the person
// or to the system; no folder may be writable by others, and the file not by the group either.
// The platform's own file (settingsfile_<platform>.cpp) holds it.
OwnSettingsFile ReadOwnSettingsFile(
    const QString &folder, const QStringList &steps, qint64 maxBytes, const OpenedHook &opened);
