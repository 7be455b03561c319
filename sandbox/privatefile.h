#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes to a new file at path that only this user may read: a file already there is
// removed first (it may have other owners or modes), and a link put in its place meanwhile
// is not followed. False, with the reason in *error, when it cannot be written; nothing is
// left behind then.
bool WritePrivateFile(const QString &path, const QByteArray &bytes, QString *error);
