#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A stand-in for the program that opens addresses: a shell script that notes its process id,
// runs the given lines and notes, as it exits, that it has ended. The lines may wait for
// release() with `until [ -e "$dir/go" ]; do sleep 0.05; done`.
class StandInOpener
{
public:
    explicit StandInOpener(const QByteArray &lines)
    {
        QFile file(program());
        if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly))
            return;
        file.write("#!/bin/sh\ndir='" + QFile::encodeName(m_dir.path()) + "'\n"
            + "echo $$ > \"$dir/pid\"\n" + "trap 'touch \"$dir/ended\"' EXIT\n" + lines + "\n");
        file.close();
        m_ok = file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }

    bool isValid() const { return m_ok; }
    QString program() const { return m_dir.filePath(QStringLiteral("opener")); }
    // Its process id once it has started, else 0.
    qint64 pid() const
    {
        QFile file(m_dir.filePath(QStringLiteral("pid")));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return file.readAll().trimmed().toLongLong();
    }
    // True once it has run its lines to their end (not when it was killed).
    bool ended() const { return QFile::exists(m_dir.filePath(QStringLiteral("ended"))); }
    void release()
    {
        QFile file(m_dir.filePath(QStringLiteral("go")));
        if (file.open(QIODevice::WriteOnly))
            file.close();
    }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};
