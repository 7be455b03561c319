// sandbox: a local stand-in for the marketplace's affiliate RPC service and its Open
// Platform gateway, so the program runs and is tested on one machine.

#include "catalogue.h"
#include "privatefile.h"
#include "sandbox.h"
#include "settings/settings.h"
#include "stopsignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

int Fail(const QString &message, int code)
{
    std::fprintf(stderr, "sandbox: %s\n", message.toLocal8Bit().constData());
    return code;
}

// The runtime folder is the user's own (mode 0700) and the file is made afresh with mode
// 0600, so no other local user reads the admin secret. Empty when it cannot be written.
QString WriteSecretFile(quint16 port, const QByteArray &secret, QString *error)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        *error = u"no runtime folder"_s;
        return {};
    }
    const QString path = QDir(folder).filePath(u"murrelin-sandbox-%1.secret"_s.arg(port));
    return WritePrivateFile(path, secret + '\n', error) ? path : QString();
}

struct Options
{
    quint16 port = 0;
    QString settingsFile;
    QString categoryFile;
    quint64 seed = 0;
    bool verbose = false;
    int writeTimeout = 0;
    qint64 clockOffset = 0;
};

// The command line, or nothing (with the message) when an option is out of range.
std::optional<Options> ReadOptions(const QCoreApplication &app, QString *error)
{
    const QDir here(QCoreApplication::applicationDirPath());
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Local stand-in for the affiliate RPC service and the Open Platform gateway."_s);
    parser.addHelpOption();
    const QCommandLineOption portOption(u"port"_s,
        u"TCP port on 127.0.0.1 and ::1; 0 takes a free one (default 8930)."_s, u"port"_s,
        u"8930"_s);
    const QCommandLineOption settingsOption(u"settings"_s,
        u"Settings file with the identities (default: murrelin.ini beside the program)."_s,
        u"file"_s, here.filePath(SettingsFileName()));
    const QCommandLineOption categoriesOption(u"categories"_s,
        u"Category table (default: categories.csv beside the program)."_s, u"file"_s,
        here.filePath(u"categories.csv"_s));
    const QCommandLineOption seedOption(u"seed"_s, u"Seed of the generated catalogue."_s,
        u"number"_s, QString::number(Catalogue::DefaultSeed));
    const QCommandLineOption verboseOption(
        u"verbose"_s, u"Write one line per request to stderr."_s);
    const QCommandLineOption writeTimeoutOption(u"write-timeout"_s,
        u"Milliseconds a connection may hold unsent bytes with none leaving before it is reset (default %1)."_s
            .arg(HttpServer::WriteTimeoutMs),
        u"ms"_s, QString::number(HttpServer::WriteTimeoutMs));
    const QCommandLineOption clockOption(u"clock-offset"_s,
        u"Answer as if the clock ran this many seconds ahead (behind when negative): the gateway's timestamp check and every Date header."_s,
        u"seconds"_s, u"0"_s);
    parser.addOptions({ portOption, settingsOption, categoriesOption, seedOption, verboseOption,
        writeTimeoutOption, clockOption });
    parser.process(app);

    Options options;
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        *error = u"--port needs a number from 0 to 65535"_s;
        return std::nullopt;
    }
    options.port = quint16(port);
    options.seed = parser.value(seedOption).toULongLong(&ok);
    if (!ok) {
        *error = u"--seed needs a whole number"_s;
        return std::nullopt;
    }
    options.writeTimeout = parser.value(writeTimeoutOption).toInt(&ok);
    if (!ok || options.writeTimeout < 1) {
        *error = u"--write-timeout needs a number of milliseconds of at least 1"_s;
        return std::nullopt;
    }
    // A year either way is more than any clock is off by.
    options.clockOffset = parser.value(clockOption).toLongLong(&ok);
    if (!ok || qAbs(options.clockOffset) > 366 * 86400) {
        *error = u"--clock-offset needs a whole number of seconds, at most a year either way"_s;
        return std::nullopt;
    }
    options.settingsFile = parser.value(settingsOption);
    options.categoryFile = parser.value(categoriesOption);
    options.verbose = parser.isSet(verboseOption);
    return options;
}

// The address and the secret on stdout, where the starter reads them; the secret file too
// where it could be written.
void Announce(const Sandbox &sandbox, const QString &secretFile, const QString &fileError)
{
    if (secretFile.isEmpty())
        std::fprintf(stderr, "sandbox: admin secret not written to a file: %s\n",
            fileError.toLocal8Bit().constData());
    std::printf("listening on %s\n", sandbox.base().toLatin1().constData());
    std::printf("admin secret %s\n", sandbox.adminSecret().constData());
    if (!secretFile.isEmpty())
        std::printf("admin secret file %s\n", QFile::encodeName(secretFile).constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    IgnoreBrokenConnections();

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"sandbox"_s);

    QString error;
    const std::optional<Options> options = ReadOptions(app, &error);
    if (!options)
        return Fail(error, 2);

    // The same file as the program's, so both sides agree on tokens, keys and ids.
    const SettingsResult settings = LoadSettings(options->settingsFile, QString());
    if (!settings.ok())
        return Fail(settings.error, 2);

    Catalogue catalogue;
    if (!catalogue.load(options->categoryFile, options->seed, &error))
        return Fail(error, 2);

    if (!WatchStopSignals(app))
        return Fail(u"cannot watch for stop signals"_s, 1);

    Sandbox sandbox(settings.settings, catalogue);
    sandbox.setVerbose(options->verbose);
    sandbox.setWriteTimeout(options->writeTimeout);
    sandbox.setClockOffset(options->clockOffset);
    if (!sandbox.listen(options->port, &error))
        return Fail(u"cannot listen on %1"_s.arg(error), 1);

    const QString secretFile = WriteSecretFile(sandbox.port(), sandbox.adminSecret(), &error);
    Announce(sandbox, secretFile, error);
    const int code = app.exec();
    if (!secretFile.isEmpty())
        QFile::remove(secretFile);
    return code;
}
