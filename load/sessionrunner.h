#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// The processes of one session: the sandboxes it starts, the launcher, and what the launcher
// leaves running. The launcher hands main over to the system and ends; this process adopts
// main then (it is the child subreaper of all it starts) and so can wait for it. Linux only:
// the system's part is sessionrunner_posix.cpp.
class SessionRunner
{
public:
    // Blocks the stop signals and child ends, to be read in turn; construct it before anything
    // starts a thread, so that every thread leaves them to this one.
    SessionRunner();
    ~SessionRunner();
    SessionRunner(const SessionRunner &) = delete;
    SessionRunner &operator=(const SessionRunner &) = delete;

    // Makes this process the one that adopts what its children leave behind. False, with the
    // reason in *error, when the system refuses: nothing could then be waited for.
    bool prepare(QString *error);

    // Starts the sandbox and waits until it listens. Of its standard output only the line with
    // its address is passed on to this process's: the others carry its admin secret, and this
    // output ends up in the desktop session's log. Its error output is this process's own. False,
    // with a message in *error, when it did not come up (it is then no longer running) or a stop
    // was asked.
    bool startSandbox(
        const QString &program, const QStringList &arguments, quint16 port, QString *error);

    // Runs the launcher and waits until it and every process it left running have ended.
    // Returns the launcher's exit code when it failed (main could not be started), else main's
    // (128 + N for signal N): the launcher starts nothing else on this system.
    int runLauncher(const QString &program);

    // Stops the sandboxes still running: SIGTERM, then SIGKILL for one that outstays 10 s.
    void stopSandboxes();

    // The first stop signal received (SIGTERM, SIGINT or SIGHUP), or 0.
    int stopSignal() const { return m_stopSignal; }

private:
    struct Sandbox
    {
        qint64 pid = -1;
        quint16 port = 0;
        int output = -1;
        QByteArray pending;
        bool listening = false;
        bool stopping = false;
        int status = -1; // from waitpid, once it has ended
    };

    bool waitUntil(const std::function<bool()> &done, int timeoutMs);
    void reapChildren();
    void readSignals();
    void readOutput(Sandbox &sandbox);
    void onStop(int signal);
    void stopSandbox(qsizetype index);

    int m_signals = -1;
    bool m_adopts = false;
    int m_stopSignal = 0;
    QList<Sandbox> m_sandboxes;

    qint64 m_launcher = -1;
    int m_launcherStatus = -1;
    // What the launcher left running, known once it has ended; before that, every child that
    // is no sandbox is the launcher's or its leftover.
    bool m_leftoversKnown = false;
    QSet<qint64> m_leftovers;
    QList<int> m_leftoverStatuses;
};
