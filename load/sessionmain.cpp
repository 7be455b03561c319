// murrelin-session: what the menu entry and bin/murrelin start. It brings up the shipped
// sandbox where the settings in force expect the services on this machine and nothing answers
// there, runs the launcher, waits for main, then stops what it brought up.
#include "sessionplan.h"
#include "sessionrunner.h"
#include "settings/settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int ProbeMs = 2000;

void Report(const QString &text)
{
    std::fprintf(stderr, "murrelin-session: %s\n", qUtf8Printable(text));
}

// Brings up a sandbox for every port of the plan where nothing answers yet.
void StartSandboxes(SessionRunner &runner, const QDir &folder, bool verbose)
{
    const SettingsResult settings = LoadApplicationSettings();
    if (!settings.ok()) {
        Report(settings.error); // main reports it to the user
        return;
    }
    const SessionPlan plan = PlanSession(settings.settings);
    for (const QString &address : plan.unservable)
        Report(
            u"%1 names this machine, but the sandbox serves only http on 127.0.0.1"_s.arg(address));
    if (plan.sandboxPorts.isEmpty())
        return;

    const QString sandbox = folder.filePath(u"sandbox"_s);
    if (!QFileInfo(sandbox).isExecutable()) {
        Report(u"no sandbox in %1; Murrelin starts without it"_s.arg(folder.path()));
        return;
    }

    // The sandbox takes one settings file: the user's keys over the program folder's, in a
    // folder only this user may read, since it holds the app secret. It is read at start, so
    // it goes once every sandbox listens.
    const SettingsFiles files = ApplicationSettingsFiles();
    const QString &programFile = files.program;
    const QString &userFile = files.user;
    std::unique_ptr<QTemporaryDir> merged;
    QString settingsFile = programFile;
    if (QFileInfo(userFile).isFile()) {
        merged = std::make_unique<QTemporaryDir>();
        settingsFile = merged->filePath(SettingsFileName());
        QString error;
        if (!merged->isValid()
            || !WriteSettingsInForce(programFile, userFile, settingsFile, &error)) {
            Report(
                u"cannot pass the settings to the sandbox (%1); Murrelin starts without it"_s.arg(
                    merged->isValid() ? error : merged->errorString()));
            return;
        }
    }

    for (const LocalPort &local : plan.sandboxPorts) {
        if (PortAnswers(local.port, ProbeMs))
            continue; // another session's sandbox, or the user's own server
        QStringList arguments
            = { u"--port"_s, QString::number(local.port), u"--settings"_s, settingsFile };
        if (verbose)
            arguments.append(u"--verbose"_s);
        QString error;
        if (!runner.startSandbox(sandbox, arguments, local.port, &error)) {
            Report(u"%1; Murrelin starts without it, so %2 will not answer"_s.arg(
                error, local.keys.join(u", "_s)));
        }
        if (runner.stopSignal() != 0)
            return;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    SessionRunner runner; // before Qt starts any thread
    QCoreApplication app(argc, argv);
    // main's name, so the user's settings are read from the same folder.
    QCoreApplication::setApplicationName(u"murrelin"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Starts Murrelin, with the shipped sandbox where the "
                                     "settings expect the services on this machine."_s);
    parser.addHelpOption();
    const QCommandLineOption verboseOption(
        u"verbose"_s, u"A sandbox started here writes one line per request to stderr."_s);
    parser.addOption(verboseOption);
    parser.process(app);

    const QDir folder(QCoreApplication::applicationDirPath());
    QString error;
    if (runner.prepare(&error))
        StartSandboxes(runner, folder, parser.isSet(verboseOption));
    else
        Report(error + u"; Murrelin starts without a sandbox"_s);

    if (const int signal = runner.stopSignal(); signal != 0) {
        runner.stopSandboxes();
        return 128 + signal;
    }
    const int code = runner.runLauncher(folder.filePath(u"launcher"_s));
    runner.stopSandboxes();
    return code;
}
