#pragma once

#include <QString>
#include <QStringList>

// Starting other programs, as the launcher needs it. The launcher holds one of these
// instead of calling the system, so tests can record what it starts.
class ProcessStarter
{
public:
    enum class Window { Hidden, Normal };

    virtual ~ProcessStarter() = default;

    // Full path of the system's component-registration tool; empty where the system has
    // none. Never looked up on the search path: whatever comes first there is not the tool.
    virtual QString registrationTool() const = 0;

    // Starts the program and returns at once, without waiting for it to end. False, with
    // the reason in *error, when the program could not be started.
    virtual bool startDetached(
        const QString &program, const QStringList &arguments, Window window, QString *error)
        = 0;
};

// The component files registered before main starts, in the order they are registered.
QStringList ComponentFiles();

// The file name of the application beside the launcher.
QString MainProgramName();

// Registers each component file of the folder silently with the system's registration tool,
// where the system has one, then starts main from the folder. Waits for none of them. False,
// with a message for the user in *failure, when main could not be started.
bool Launch(const QString &folder, ProcessStarter &starter, QString *failure);
