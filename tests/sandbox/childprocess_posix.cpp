/*
 * Ties a child's life to its parent's through the kernel on Linux, and signals a child by its
 * process id.
 */
#include "childprocess.h"

#include <QProcess>

#include <csignal>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

void EndWithParent([[maybe_unused]] QProcess &process)
{
#ifdef Q_OS_LINUX
    // The modifier runs in the child between fork and exec, so the setting applies to the child.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
}

void SendSignal(const QProcess &process, int signal)
{
    ::kill(pid_t(process.processId()), signal);
}
