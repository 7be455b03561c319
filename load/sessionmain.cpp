// murrelin-session: what the menu entry and bin/murrelin start. It brings up the shipped
// sandbox where the settings in force expect the services on this machine and nothing answers
// there, runs the launcher, waits for main, then stops what it brought up.
#include "localsystem.h"
#include "sessionplan.h"
#include "sessionrunner.h"
#include "settings/settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int ProbeMs = 2000;

void Report(const QString &text)
{
    std::fprintf(stderr, "murrelin-session: %s\n", qUtf8Printable(text));
}

// The listeners already on the ports main will be sent to: false, with the reason reported,
// when one is not the person's own, on any address a request to this machine may take. Fills
// *free with the sandbox ports where nothing answers.
bool PortsAreOurs(const SessionPlan &plan, QList<LocalPort> *free)
{
    const std::optional<QByteArray> tables = ReadSocketTables();
    const uint user = CurrentUserId();
    QList<quint16> ports = plan.unservablePorts;
    for (const LocalPort &local : plan.sandboxPorts)
        ports.append(local.port);
    QSet<quint16> answering;
    for (const quint16 port : std::as_const(ports)) {
        const bool answers = PortAnswers(port, ProbeMs);
        if (answers)
            answering.insert(port);
        if (const QString why = ForeignListener(port, answers, tables, user); !why.isEmpty()) {
            Report(why);
            return false;
        }
    }
    // Where something answers, it is another session's sandbox or the user's own server.
    for (const LocalPort &local : plan.sandboxPorts) {
        if (!answering.contains(local.port))
            free->append(local);
    }
    return true;
}

// Brings up a sandbox for every port of the plan where nothing answers yet. False when main
// must not start: a port it would be sent to is held by another user, or localhost leads off
// this machine.
bool StartSandboxes(SessionRunner &runner, const QDir &folder, bool verbose)
{
    // Read and checked as main reads them; where main refuses them, no sandbox is started,
    // and main, started all the same, shows the person why and ends with its refusal.
    const SettingsResult settings = LoadApplicationSettings();
    if (!settings.ok()) {
        Report(settings.error);
        return true;
    }
    const SessionPlan plan = PlanSession(settings.settings);
    for (const QString &address : plan.unservable)
        Report(u"%1 names this machine, but the sandbox serves only http on 127.0.0.1 and "
               "localhost"_s.arg(address));
    // The sandbox holds the loopback addresses of localhost; any other is beyond it.
    if (plan.namesLocalhost) {
        const QString why
            = LocalhostLeavesThisMachine(QHostInfo::fromName(u"localhost"_s).addresses());
        if (!why.isEmpty()) {
            Report(why);
            return false;
        }
    }
    QList<LocalPort> free;
    if (!PortsAreOurs(plan, &free))
        return false;
    if (free.isEmpty())
        return true;

    const QString sandbox = folder.filePath(u"sandbox"_s);
    if (!QFileInfo(sandbox).isExecutable()) {
        Report(u"no sandbox in %1; Murrelin starts without it"_s.arg(folder.path()));
        return true;
    }

    // The sandbox takes one settings file: the values just read, in a file only this user may
    // read, since it holds the app secret. It is read at start, so it goes once every sandbox
    // listens; one a killed session left goes at the next start.
    const QTemporaryDir merged(
        SettingsFolderTemplate(QDir::tempPath(), QCoreApplication::applicationPid()));
    const QString settingsFile = merged.filePath(SettingsFileName());
    QString writeError;
    if (!merged.isValid() || !WriteSettingsInForce(settings.settings, settingsFile, &writeError)) {
        Report(u"cannot pass the settings to the sandbox (%1); Murrelin starts without it"_s.arg(
            merged.isValid() ? writeError : merged.errorString()));
        return true;
    }

    for (const LocalPort &local : std::as_const(free)) {
        QStringList arguments
            = { u"--port"_s, QString::number(local.port), u"--settings"_s, settingsFile };
        if (verbose)
            arguments.append(u"--verbose"_s);
        QString error;
        if (!runner.startSandbox(sandbox, arguments, local.port, &error)) {
            // Someone may have taken the port meanwhile.
            const QString why = ForeignListener(
                local.port, PortAnswers(local.port, ProbeMs), ReadSocketTables(), CurrentUserId());
            if (!why.isEmpty()) {
                Report(why);
                return false;
            }
            Report(u"%1; Murrelin starts without it, so %2 will not answer"_s.arg(
                error, local.keys.join(u", "_s)));
        }
        if (runner.stopSignal() != 0)
            return true;
    }
    return true;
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
    RemoveLeftoverSettings(QDir::tempPath(), CurrentUserId(), ProcessRunning);
    QString error;
    if (!runner.prepare(&error)) {
        Report(error + u"; Murrelin starts without a sandbox"_s);
    } else if (!StartSandboxes(runner, folder, parser.isSet(verboseOption))) {
        runner.stopSandboxes();
        return 1;
    }

    if (const int signal = runner.stopSignal(); signal != 0) {
        runner.stopSandboxes();
        return 128 + signal;
    }
    const int code = runner.runLauncher(folder.filePath(u"launcher"_s));
    runner.stopSandboxes();
    return code;
}
