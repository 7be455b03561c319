#include "sessionrunner.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int StopSignals[] = { SIGTERM, SIGINT, SIGHUP };
constexpr int SandboxStartMs = 30000;
constexpr int SandboxStopMs = 10000;

// The constructor uses this one set both to block the signals and to read them: a signal that was
// not blocked would take its default action instead of waiting in the descriptor.
sigset_t HandledSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    for (int signal : StopSignals)
        sigaddset(&set, signal);
    return set;
}

void Report(const QString &text)
{
    std::fprintf(stderr, "murrelin-session: %s\n", qUtf8Printable(text));
}

// Turns a raw waitpid status into a shell-style code: an exit with 3 gives 3, an end by SIGTERM
// (15) gives 143.
int ExitCode(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

QString Describe(int status)
{
    if (WIFSIGNALED(status))
        return u"ended by signal %1"_s.arg(WTERMSIG(status));
    return u"exit code %1"_s.arg(ExitCode(status));
}

void WriteAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        // A pipe may take just part of the data, so the loop goes on from where the last write
        // stopped.
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return; // nobody reads our output any more; the session goes on regardless
        data += written;
        size -= written;
    }
}

// Starts program with arguments; its standard output goes to output when that is open.
// A tied child gets a process group of its own (a Ctrl+C at the terminal is ours to pass on)
// and ends when this process does, however it ends. -1, with the reason, when it cannot start.
pid_t Spawn(
    const QString &program, const QStringList &arguments, int output, bool tied, QString *error)
{
    // argv points into these byte arrays, so the list is filled before the first pointer is taken
    // and must live until the fork.
    QList<QByteArray> texts = { QFile::encodeName(program) };
    for (const QString &argument : arguments)
        texts.append(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    // Taken before the fork so that the child can tell whether its parent is still the same one.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec: other threads may hold locks.
        sigset_t none;
        // The signal mask survives exec. Left as it is here, the new program would start with
        // SIGTERM blocked and stopSandbox could end it by SIGKILL alone.
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction defaultAction = {};
        // An ignored signal stays ignored across exec too, so the constructor's SIG_IGN is undone
        // for the child.
        defaultAction.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &defaultAction, nullptr);
        if (tied) {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // If the parent ended before prctl took effect, no death signal will come; a changed
            // parent id shows this.
            if (::getppid() != parent)
                ::_exit(127);
        }
        // The copy made by dup2 does not inherit close-on-exec, so standard output stays open
        // while the pipe's own descriptors close.
        if (output >= 0)
            ::dup2(output, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        const int failure = errno;
        [[maybe_unused]] const auto written = ::write(report[1], &failure, sizeof failure);
        ::_exit(127);
    }
    ::close(report[1]);
    if (pid < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(report[0]);
        return -1;
    }
    // The report pipe closes on a successful exec and carries errno otherwise.
    int failure = 0;
    ssize_t got;
    do {
        // Returns 0 once no write end is left, which is why this process closed its own copy
        // first; otherwise a successful exec would leave it waiting here.
        got = ::read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // The failed child is reaped on the spot, so reapChildren never meets a process id that
    // belongs to no one.
    if (got == ssize_t(sizeof failure)) {
        ::waitpid(pid, nullptr, 0);
        *error = QString::fromLocal8Bit(std::strerror(failure));
        return -1;
    }
    return pid;
}

// This process's children, read from /proc: each entry's parent is the fourth field of its
// stat line, after the command name in parentheses (which may itself hold any character).
QSet<qint64> ChildrenOf(pid_t parent)
{
    QSet<qint64> children;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const pid_t pid = pid_t(entry.toLong(&numeric));
        if (!numeric)
            continue;
        QFile stat(u"/proc/%1/stat"_s.arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue; // it has ended meanwhile
        const QByteArray line = stat.readAll();
        // Cutting after the last parenthesis copes with odd names: "42 (a) b) S 7" leaves "S 7",
        // where index 1 is the parent, 7.
        const QList<QByteArray> fields
            = line.mid(line.lastIndexOf(')') + 1).simplified().split(' ');
        if (fields.size() > 1 && fields.at(1).toLong() == parent)
            children.insert(pid);
    }
    return children;
}

} // namespace

SessionRunner::SessionRunner()
{
    const sigset_t set = HandledSignals();
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    // Non-blocking, so that readSignals can read until nothing is left and then return to the
    // loop.
    m_signals = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    // Writing to a reader that has gone must not end the session.
    std::signal(SIGPIPE, SIG_IGN);
}

SessionRunner::~SessionRunner()
{
    // Comes before the closing below, because stopping a sandbox waits on these same descriptors.
    stopSandboxes();
    for (const Sandbox &sandbox : std::as_const(m_sandboxes)) {
        if (sandbox.output >= 0)
            ::close(sandbox.output);
    }
    if (m_signals >= 0)
        ::close(m_signals);
}

bool SessionRunner::prepare(QString *error)
{
    if (m_signals < 0) {
        *error = u"cannot watch signals: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        *error = u"cannot adopt what the launcher starts: %1"_s.arg(
            QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_adopts = true;
    return true;
}

bool SessionRunner::startSandbox(
    const QString &program, const QStringList &arguments, quint16 port, QString *error)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        *error
            = u"cannot start the sandbox: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    QString reason;
    const pid_t pid = Spawn(program, arguments, pipe[1], true, &reason);
    ::close(pipe[1]);
    if (pid < 0) {
        ::close(pipe[0]);
        *error = u"cannot start the sandbox %1: %2"_s.arg(program, reason);
        return false;
    }
    ::fcntl(pipe[0], F_SETFL, O_NONBLOCK);
    Sandbox started;
    started.pid = pid;
    started.port = port;
    started.output = pipe[0];
    m_sandboxes.append(started);
    const qsizetype index = m_sandboxes.size() - 1;

    const bool came = waitUntil(
        [&] {
            const Sandbox &sandbox = m_sandboxes.at(index);
            return sandbox.listening || sandbox.status != -1 || m_stopSignal != 0;
        },
        SandboxStartMs);
    const Sandbox &sandbox = m_sandboxes.at(index);
    if (sandbox.listening)
        return true;
    if (sandbox.status != -1) {
        *error = u"the sandbox did not start on 127.0.0.1:%1 (%2)"_s.arg(port).arg(
            Describe(sandbox.status));
        return false;
    }
    *error = came ? u"stopped before the sandbox listened"_s
                  : u"the sandbox did not listen on 127.0.0.1:%1 within %2 s"_s.arg(port).arg(
                        SandboxStartMs / 1000);
    // Only this one: those started before it serve their own ports.
    stopSandbox(index);
    return false;
}

int SessionRunner::runLauncher(const QString &program)
{
    QString reason;
    // Not tied: the launcher stays in this process group and may outlive this process. With -1 for
    // output it keeps the standard output it inherits.
    m_launcher = Spawn(program, {}, -1, false, &reason);
    if (m_launcher < 0) {
        Report(u"cannot start the launcher %1: %2"_s.arg(program, reason));
        return 1;
    }
    waitUntil([this] { return m_launcherStatus != -1; }, -1);

    // By now main is running on its own, a child of ours, since its first parent has ended.
    m_leftovers = m_adopts ? ChildrenOf(::getpid()) : QSet<qint64>();
    // Sandboxes are children as well, but they run on until told to stop; left in the set, they
    // would keep the second wait from ending.
    for (const Sandbox &sandbox : std::as_const(m_sandboxes))
        m_leftovers.remove(sandbox.pid);
    // A leftover that ended since the last reaping is still listed in /proc, so it is in the set,
    // and the next reapChildren removes it and keeps its status.
    m_leftoversKnown = true;
    // A stop that came while the launcher ran was just noted by onStop; this passes it on.
    if (m_stopSignal != 0) {
        for (qint64 pid : std::as_const(m_leftovers))
            ::kill(pid_t(pid), SIGTERM);
    }
    waitUntil([this] { return m_leftovers.isEmpty(); }, -1);

    if (ExitCode(m_launcherStatus) != 0)
        return ExitCode(m_launcherStatus);
    // The first failure in the order the processes ended decides the result.
    for (int status : std::as_const(m_leftoverStatuses)) {
        if (ExitCode(status) != 0)
            return ExitCode(status);
    }
    return 0;
}

void SessionRunner::stopSandboxes()
{
    for (qsizetype i = 0; i < m_sandboxes.size(); ++i)
        stopSandbox(i);
}

void SessionRunner::stopSandbox(qsizetype index)
{
    const auto ended = [this, index] { return m_sandboxes.at(index).status != -1; };
    Sandbox &sandbox = m_sandboxes[index];
    // An ended sandbox has been reaped, and the system may have given its process id to another
    // program, so it must not be signalled.
    if (ended())
        return;
    // Set before the signal, so that reapChildren does not report this end as unexpected.
    sandbox.stopping = true;
    ::kill(pid_t(sandbox.pid), SIGTERM);
    if (waitUntil(ended, SandboxStopMs))
        return;
    Report(u"the sandbox on 127.0.0.1:%1 did not stop in time; killed it"_s.arg(
        m_sandboxes.at(index).port));
    ::kill(pid_t(m_sandboxes.at(index).pid), SIGKILL);
    // SIGKILL can be neither caught nor ignored, so this wait needs no limit.
    waitUntil(ended, -1);
}

bool SessionRunner::waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline
        = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    for (;;) {
        // A child that ends after this call is not missed: its SIGCHLD stays readable in the
        // signal descriptor and makes the poll return at once.
        reapChildren();
        if (done())
            return true;
        // Tested after the condition, which thus gets a last look when time has run out.
        if (deadline.hasExpired())
            return false;

        std::vector<pollfd> watched = { { m_signals, POLLIN, 0 } };
        for (const Sandbox &sandbox : std::as_const(m_sandboxes)) {
            if (sandbox.output >= 0)
                watched.push_back({ sandbox.output, POLLIN, 0 });
        }
        const int wait = deadline.isForever() ? -1 : int(deadline.remainingTime());
        if (::poll(watched.data(), watched.size(), wait) < 0 && errno != EINTR) {
            Report(u"cannot wait: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        // Anything but 0 counts, hangups included. After an interrupted poll the fields still hold
        // their initial 0, so nothing is read.
        if (watched.front().revents != 0)
            readSignals();
        for (Sandbox &sandbox : m_sandboxes) {
            // Matched by descriptor, as sandboxes whose output has closed have no entry and
            // positions in the two lists differ.
            for (const pollfd &entry : watched) {
                if (entry.fd == sandbox.output && sandbox.output >= 0 && entry.revents != 0)
                    readOutput(sandbox);
            }
        }
    }
}

void SessionRunner::reapChildren()
{
    int status = 0;
    pid_t pid;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
        auto sandbox = std::find_if(m_sandboxes.begin(), m_sandboxes.end(),
            [pid](const Sandbox &candidate) { return candidate.pid == pid; });
        if (sandbox != m_sandboxes.end()) {
            sandbox->status = status;
            if (sandbox->listening && !sandbox->stopping) {
                Report(u"the sandbox on 127.0.0.1:%1 ended during the session (%2)"_s
                        .arg(sandbox->port)
                        .arg(Describe(status)));
            }
        } else if (pid == m_launcher) {
            m_launcherStatus = status;
        } else if (!m_leftoversKnown || m_leftovers.remove(pid)) {
            m_leftoverStatuses.append(status);
        }
        // Anything else is a later orphan of main's (a browser it started, say): reaped, not
        // waited for.
    }
}

void SessionRunner::readSignals()
{
    signalfd_siginfo info;
    while (::read(m_signals, &info, sizeof info) == ssize_t(sizeof info)) {
        // SIGCHLD has done its work by waking the poll; the next round reaps.
        if (info.ssi_signo != SIGCHLD)
            onStop(int(info.ssi_signo));
    }
}

void SessionRunner::onStop(int signal)
{
    // Later signals do not replace the first, but each is still passed on to the leftovers as
    // SIGTERM.
    if (m_stopSignal == 0)
        m_stopSignal = signal;
    // The session ends with main; what the launcher has not handed over yet is told once it has.
    if (m_leftoversKnown) {
        for (qint64 pid : std::as_const(m_leftovers))
            ::kill(pid_t(pid), SIGTERM);
    }
}

void SessionRunner::readOutput(Sandbox &sandbox)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(sandbox.output, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return; // nothing more for now
        if (got == 0) {
            ::close(sandbox.output);
            // Keeps the descriptor out of later polls, where its hangup would return at once each
            // time, and from being closed again in the destructor.
            sandbox.output = -1;
            return;
        }
        sandbox.pending.append(buffer, got);
        qsizetype end;
        while ((end = sandbox.pending.indexOf('\n')) >= 0) {
            // Reads may split a line anywhere: "listen" and "ing on ..." are joined in pending and
            // judged once the newline has come.
            if (sandbox.pending.startsWith("listening on ")) {
                sandbox.listening = true;
                WriteAll(STDOUT_FILENO, sandbox.pending.constData(), end + 1);
            }
            sandbox.pending.remove(0, end + 1);
        }
        // A line is short; one without an end is nothing the session needs.
        if (sandbox.pending.size() > 4096)
            sandbox.pending.clear();
    }
}
