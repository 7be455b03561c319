#include "platform/watchedstart.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Waits for a program that outlived its watch, on a thread of its own, so that it leaves no
// zombie behind and the loop never blocks on it.
void ReapWhenEnded(pid_t pid)
{
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
    }).detach();
}

// Looks at one started program until it ends or its watch is over. Belongs to the
// application object, so that the watch of a program started just before the quit still
// hands it to a reaper.
class Watch final : public QObject
{
public:
    Watch(pid_t pid, std::chrono::milliseconds watchFor, QObject *context, EndedSoonReport report)
        : QObject(QCoreApplication::instance())
        , m_pid(pid)
        , m_deadline(watchFor)
        , m_context(context)
        , m_report(std::move(report))
    {
        connect(&m_timer, &QTimer::timeout, this, &Watch::look);
        m_timer.start(std::chrono::milliseconds(50));
    }

    ~Watch() override
    {
        if (m_pid > 0)
            ReapWhenEnded(m_pid);
    }

private:
    void look()
    {
        int status = 0;
        const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
        if (ended == 0 && !m_deadline.hasExpired())
            return;
        if (ended < 0 && errno == EINTR)
            return;
        bool failed = false;
        if (ended == m_pid) {
            m_pid = 0;
            failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        } else if (ended < 0) {
            m_pid = 0; // not ours to wait for any more (children ignored): nothing is known
        }
        m_timer.stop();
        deleteLater();
        // The report may open a message box, whose loop runs on inside this call.
        const EndedSoonReport report = std::move(m_report);
        if (m_context && report)
            report(failed);
    }

    pid_t m_pid;
    QDeadlineTimer m_deadline;
    QPointer<QObject> m_context;
    EndedSoonReport m_report;
    QTimer m_timer;
};

} // namespace

bool StartWatched(const QString &program, const QStringList &arguments,
    std::chrono::milliseconds watchFor, QObject *context, EndedSoonReport report, QString *error)
{
    QList<QByteArray> bytes { QFile::encodeName(program) };
    for (const QString &argument : arguments)
        bytes << QFile::encodeName(argument);
    std::vector<char *> argv;
    for (QByteArray &each : bytes)
        argv.push_back(each.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // The browser keeps none of the program's sockets or files open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The web engine ignores SIGPIPE; a browser must not inherit that.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
    // Not ended with the terminal the program was started from.
    flags |= POSIX_SPAWN_SETSID;
#endif
    posix_spawnattr_setflags(&attributes, flags);

    pid_t pid = 0;
    const int failure = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) {
        if (error)
            *error = qt_error_string(failure);
        return false;
    }
    if (QCoreApplication::instance())
        new Watch(pid, watchFor, context, std::move(report));
    else
        ReapWhenEnded(pid);
    return true;
}
