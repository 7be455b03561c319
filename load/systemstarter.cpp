#include "systemstarter.h"

#include <QProcess>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

QString SystemProcessStarter::registrationTool() const
{
    // The components are Windows components, registered by the regsvr32 of Windows' system
    // folder, never one from the search path; that is for the Windows port to name. A
    // regsvr32 on another system's search path is some other program.
    return {};
}

bool SystemProcessStarter::startDetached(
    const QString &program, const QStringList &arguments, Window window, QString *error)
{
    // Program and arguments go straight to the system, never through a shell.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
#ifdef Q_OS_WIN
    if (window == Window::Hidden) {
        process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *args) {
            args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
            args->startupInfo->wShowWindow = SW_HIDE;
        });
    }
#else
    Q_UNUSED(window) // only Windows gives a new process a window of its own
#endif
    if (process.startDetached())
        return true;
    if (error)
        *error = process.errorString();
    return false;
}
