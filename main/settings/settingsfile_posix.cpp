/*
 * Walks from a configuration folder down to a settings file, one open descriptor at a time, and
 * reads the file only after each descriptor has passed its ownership and mode checks. Each step is
 * opened relative to the folder just checked, so the checks and the read concern the same objects
 * even if paths are renamed meanwhile. An absent folder or file gives a result with neither found
 * nor refusal set; other failures fill refusal, which callers must look at before using the bytes.
 */
#include "settings/settingsfile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class OpenFile
{
public:
    explicit OpenFile(int fd)
        : m_fd(fd)
    { }
    ~OpenFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    // Swapping hands the old descriptor to the temporary on the right, whose destructor closes it;
    // the walk thus holds one folder open between steps.
    OpenFile &operator=(OpenFile &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }

    int fd() const { return m_fd; }

private:
    int m_fd;
};

QString Mode(const struct stat &status)
{
    // The mask drops the file type bits: a regular file's 0100644 becomes "mode 0644".
    return u"mode %1"_s.arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

bool Missing(int error)
{
    // ENOTDIR counts as well: a plain file where a folder should be means nothing can lie below
    // it.
    return error == ENOENT || error == ENOTDIR;
}

QString Unreadable(const QString &name, int error)
{
    return u"Settings file %1 cannot be read (%2)."_s.arg(name, qt_error_string(error));
}

QString Linked(const QString &name, bool folder)
{
    return u"Settings %1 %2 is a symbolic link; put the %1 itself there, since a link may lead"
           " to one that others can change."_s.arg(folder ? u"folder"_s : u"file"_s, name);
}

// Empty when only the person or the system can have put there what was opened. A folder
// may be writable by its group: with the private groups many systems give each user, new
// folders are; group members could then only move entries whose owners are checked in turn.
QString Untrusted(const struct stat &status, const QString &name, bool folder)
{
    const uid_t you = ::geteuid();
    if (status.st_uid != you && status.st_uid != 0) {
        return folder ? u"Settings folder %1 belongs to user id %2, not to you; keep your"
                        " settings in folders of your own."_s.arg(name)
                            .arg(status.st_uid)
                      : u"Settings file %1 belongs to user id %2, not to you; use a file of your"
                        " own that only you may write (chmod 600)."_s.arg(name)
                            .arg(status.st_uid);
    }
    if (folder && (status.st_mode & S_IWOTH)) {
        return u"Settings folder %1 may be written by other users (%2); let only you write"
               " it (chmod 700)."_s.arg(name, Mode(status));
    }
    if (!folder && (status.st_mode & (S_IWGRP | S_IWOTH))) {
        return u"Settings file %1 may be written by other users (%2); let only you write it"
               " (chmod 600)."_s.arg(name, Mode(status));
    }
    return {};
}

} // namespace

OwnSettingsFile ReadOwnSettingsFile(
    const QString &folder, const QStringList &steps, qint64 maxBytes, const OpenedHook &opened)
{
    OwnSettingsFile result;
    QString path = QDir::cleanPath(folder);
    // The configuration folder itself may be a link the person made; what it leads to is
    // checked like every folder below it.
    OpenFile current(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current.fd() < 0) {
        if (!Missing(errno))
            result.refusal = Unreadable(QDir::toNativeSeparators(path), errno);
        return result;
    }
    // One round more than there are steps: with two steps, rounds 0 and 1 check folders and round
    // 2 the file. With no steps, the folder itself is taken for the file and refused as not plain.
    for (qsizetype i = 0; i <= steps.size(); ++i) {
        const bool isFolder = i < steps.size();
        const QString name = QDir::toNativeSeparators(path);
        if (opened)
            opened(path);
        struct stat status;
        if (::fstat(current.fd(), &status) != 0) {
            result.refusal = Unreadable(name, errno);
            return result;
        }
        // Folders need no such test, since O_DIRECTORY already made their opening fail for
        // anything else.
        if (!isFolder && !S_ISREG(status.st_mode)) {
            result.refusal = u"Settings file %1 is not a plain file."_s.arg(name);
            return result;
        }
        result.refusal = Untrusted(status, name, isFolder);
        if (!result.refusal.isEmpty())
            return result;
        if (!isFolder) {
            // Being readable by others is reported, not refused; the caller decides whether it
            // matters for what the file holds.
            if (status.st_mode & (S_IRGRP | S_IROTH))
                result.readableByOthers = Mode(status);
            break;
        }

        // Opened by name below the folder just checked, never by following a link.
        path += u'/' + steps.at(i);
        const bool lastStep = i + 1 == steps.size();
        // Without O_NONBLOCK, opening a pipe would wait for a writer before the plain file check
        // could refuse it.
        const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC
            | (lastStep ? O_NONBLOCK | O_NOCTTY : O_DIRECTORY); // a pipe must not hold us
        const int fd = ::openat(current.fd(), QFile::encodeName(steps.at(i)).constData(), flags);
        if (fd < 0) {
            // Saved first, because fstatat may overwrite errno. The link test is needed because
            // O_DIRECTORY with O_NOFOLLOW can report a link as ENOTDIR, which would otherwise pass
            // for a missing folder.
            const int error = errno;
            struct stat link;
            const bool isLink = ::fstatat(current.fd(), QFile::encodeName(steps.at(i)).constData(),
                                    &link, AT_SYMLINK_NOFOLLOW)
                    == 0
                && S_ISLNK(link.st_mode);
            if (error == ELOOP || isLink)
                result.refusal = Linked(QDir::toNativeSeparators(path), !lastStep);
            else if (!Missing(error))
                result.refusal = Unreadable(QDir::toNativeSeparators(path), error);
            return result;
        }
        current = OpenFile(fd);
    }

    result.found = true;
    char chunk[65536];
    // A file of exactly maxBytes still gets another read, which tells its end from further
    // content.
    while (result.bytes.size() <= maxBytes) {
        const ssize_t got = ::read(current.fd(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.refusal = Unreadable(QDir::toNativeSeparators(path), errno);
            return result;
        }
        if (got == 0)
            break;
        result.bytes.append(chunk, qsizetype(got));
    }
    // The last chunk may overshoot: with a limit of 100, a 5000-byte file arrives in full and is
    // cut to 101, still enough to show that it is too long.
    result.bytes.truncate(qMin<qint64>(result.bytes.size(), maxBytes + 1));
    return result;
}
