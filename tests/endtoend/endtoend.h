#pragma once

#include "sandboxprocess.h"
#include "settings/settings.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class MDIForm1;
class WindowPartsFactory;

// What an end-to-end suite runs the program in: the real sandbox on a free port, the
// settings pointed at it and installed, the build's category database, and the stand-in
// browser program (record_browser) as the browser, which notes every address it is
// started with. The frame is the real one over the parts the suite gives.
class EndToEnd
{
public:
    EndToEnd();
    ~EndToEnd();
    EndToEnd(const EndToEnd &) = delete;
    EndToEnd &operator=(const EndToEnd &) = delete;

    // Starts the sandbox and installs the settings pointed at it. False with error() when
    // either fails.
    bool startSandbox(const QStringList &sandboxArguments = SandboxProcess::DefaultArguments(),
        const QString &settingsFile = SandboxProcess::SettingsFile());
    // Makes the frame over the parts, loads and shows it, and waits until the main window
    // is online unless told not to. The parts live as long as the frame.
    bool showFrame(std::unique_ptr<WindowPartsFactory> parts, bool waitUntilOnline = true);
    // The frame goes first, then its parts, then the sandbox; the destructor does it too.
    void stop();

    QString error() const { return m_error; }
    SandboxProcess &sandbox() { return m_sandbox; }
    // The settings the windows run with.
    const Settings &settings() const { return m_settings; }
    MDIForm1 *frame() const { return m_frame.get(); }
    // The addresses the browser program was started with, in order.
    QStringList browserLaunches() const;

private:
    SandboxProcess m_sandbox;
    QTemporaryDir m_dir;
    Settings m_settings;
    std::unique_ptr<WindowPartsFactory> m_parts;
    std::unique_ptr<MDIForm1> m_frame;
    QString m_error;
};
