#include "requests/pause.h"

#include "platform/commandqueue.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <optional>

void PauseMs(int ms)
{
    // Without an application or an event dispatcher in this thread there is nothing to
    // run and nothing to sleep in; waiting must still not spin.
    if (!QCoreApplication::instance() || !QAbstractEventDispatcher::instance()) {
        if (ms > 0)
            QThread::msleep(ulong(ms));
        return;
    }

    // A command run here would start its search inside the caller's: the page it writes
    // would then be overwritten by the caller's, older one.
    std::optional<CommandQueue::Wait> wait;
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        wait.emplace();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (ms <= 0)
        return;

    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    // The timer only wakes the dispatcher at the deadline; in between the thread sleeps
    // until an event comes. No nested QEventLoop: after a quit request it would return
    // at once and the wait would spin.
    QTimer wakeUp;
    wakeUp.setSingleShot(true);
    wakeUp.setTimerType(Qt::PreciseTimer);
    while (!deadline.hasExpired()) {
        wakeUp.start(int(qMax<qint64>(1, deadline.remainingTime())));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    // Whatever arrived in the last instant is still handled before the caller goes on.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
