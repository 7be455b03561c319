/*
 * Runs the program's own frame against a sandbox process and tears both down again. startSandbox
 * has to come before showFrame, as it puts the settings, category folder and random state in place
 * before the frame is made. A failing step returns false with its reason in m_error, and whatever
 * had started by then stays until stop.
 */
#include "endtoend/endtoend.h"

#include "settings/categorydb.h"
#include "settings/tokenpool.h"
#include "startup/mdiform1.h"
#include "windows/frmain.h"
#include "windows/windowparts.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

EndToEnd::EndToEnd() = default;

EndToEnd::~EndToEnd()
{
    stop();
}

bool EndToEnd::startSandbox(const QStringList &sandboxArguments, const QString &settingsFile)
{
    if (!m_sandbox.start(sandboxArguments)) {
        m_error = m_sandbox.error();
        return false;
    }
    const SettingsResult loaded = SandboxProcess::PointedSettings(m_sandbox.base(), settingsFile);
    if (!loaded.ok()) {
        m_error = loaded.error;
        return false;
    }
    m_settings = loaded.settings;
    // Set before the install, so that the installed settings already name the recording program.
    m_settings.browserProgram = QStringLiteral(MURRELIN_BIN_DIR "/record_browser");
    InstallAppSettings(m_settings);
    // Child processes inherit the environment, so a browser started later gets the path that
    // browserLaunches reads.
    qputenv("MURRELIN_BROWSER_RECORD", QFile::encodeName(m_dir.filePath(u"browser.txt"_s)));
    SetCategoryDbFolder(QStringLiteral(MURRELIN_BIN_DIR));
    ResetRandom();
    return true;
}

bool EndToEnd::showFrame(std::unique_ptr<WindowPartsFactory> parts, bool waitUntilOnline)
{
    // An earlier frame was built over *m_parts, so it must go before the assignment below destroys
    // those parts.
    m_frame.reset();
    m_parts = std::move(parts);
    m_frame = std::make_unique<MDIForm1>(*m_parts);
    m_frame->Load();
    m_frame->show();
    if (!QTest::qWaitForWindowExposed(m_frame.get())) {
        m_error = u"the frame was never shown"_s;
        return false;
    }
    if (waitUntilOnline
        && !QTest::qWaitFor([this] { return m_frame->frMain()->state().isOnline; }, 15000)) {
        m_error = u"the main window never went online"_s;
        return false;
    }
    return true;
}

void EndToEnd::stop()
{
    m_frame.reset();
    m_parts.reset();
    m_sandbox.stop();
}

QStringList EndToEnd::browserLaunches() const
{
    // A file that cannot be opened, as before the first launch, counts as no launches.
    QFile file(m_dir.filePath(u"browser.txt"_s));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}
