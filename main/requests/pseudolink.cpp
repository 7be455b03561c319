#include "requests/pseudolink.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

QString LinkParam(const QString &address, const QString &key)
{
    const QString text = address.toLower();
    const QString wanted = key.toLower();

    // The text between "[" and an "=" must equal the key, so only the "=" right after
    // a key-sized run can match.
    for (qsizetype open = text.indexOf(QLatin1Char('[')); open >= 0;
         open = text.indexOf(QLatin1Char('['), open + 1)) {
        const qsizetype equals = open + 1 + wanted.size();
        if (equals >= text.size() || text.at(equals) != QLatin1Char('='))
            continue;
        if (QStringView(text).mid(open + 1, wanted.size()) != wanted)
            continue;
        const qsizetype close = text.indexOf(QLatin1Char(']'), equals + 1);
        if (close >= 0)
            return text.mid(equals + 1, close - equals - 1);
    }
    return QString();
}

void PauseMs(int ms)
{
    // Without an application or an event dispatcher in this thread there is nothing to
    // run and nothing to sleep in; waiting must still not spin.
    if (!QCoreApplication::instance() || !QAbstractEventDispatcher::instance()) {
        if (ms > 0)
            QThread::msleep(ulong(ms));
        return;
    }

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
