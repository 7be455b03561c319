#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QObject;

// Told once, from the event loop: whether the program ended with a failure status (an exit
// status other than 0, or a signal) before its first moments had passed.
using EndedSoonReport = std::function<void(bool failed)>;

// Starts a program for the person and never waits for it: its standard streams on the null
// device, in a session of its own, with the signal handling a new program expects. Once it
// has ended, or `watchFor` has passed while it runs, `report` is told; not once `context`
// is gone, nor without an application object. What keeps running after that is left alone,
// and reaped whenever it ends. False, with the reason in error, when the program cannot be
// started. The platform's own file (watchedstart_<platform>.cpp) holds it.
bool StartWatched(const QString &program, const QStringList &arguments,
    std::chrono::milliseconds watchFor, QObject *context, EndedSoonReport report, QString *error);
