/*
 * Replaces whatever is at the path with a new owner-only file and writes the bytes in one call,
 * removing the file again if the write or close fails.
 */
#include "privatefile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

bool WritePrivateFile(const QString &path, const QByteArray &bytes, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    ::unlink(native.constData());
    // O_EXCL makes the open fail if something reappears at the path after the unlink.
    const int fd
        = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = path + u": "_s + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    if (::close(fd) != 0 || !written) {
        *error = path + u": cannot write"_s;
        ::unlink(native.constData());
        return false;
    }
    return true;
}
