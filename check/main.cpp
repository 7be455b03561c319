// murrelin-check: tells a publisher which of their settings works against the services
// and which does not, one line per check.
#include "checkreport.h"
#include "checkrunner.h"

#include "platform/httpfetch.h"
#include "requests/text.h"
#include "settings/settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void Write(std::FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// What Qt itself logs (debug categories a user may switch on) passes the same guard as
// the report: request addresses carry the tokens and the signatures.
// Never destroyed: Qt may still log while the program's statics are being torn down.
Settings &LoggedSettings()
{
    static Settings *settings = new Settings;
    return *settings;
}

// A logged line may quote what a service sent (a header, a reason phrase): escaped like the
// report, and on one line.
void ScrubbedLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    Write(stderr, Scrubbed(EscapedForShowing(message), LoggedSettings()).toUtf8() + '\n');
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"murrelin-check"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(MURRELIN_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"按 murrelin 的方式读取设置，再逐项向两项服务核对：探测页、联盟服务、开放平台和时钟。\n"
        "退出状态：0 全部通过，1 有检查未通过，2 设置无法使用（或命令行有误）。"_s);
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption jsonOption(u"json"_s, u"以一个 JSON 文档输出结果，供脚本读取。"_s);
    const QCommandLineOption allTokensOption(u"all-tokens"_s,
        u"把访问令牌池里的每个令牌按顺序各试一次（每次之间稍停，总时长有上限），报告被拒绝的令牌。"_s);
    parser.addOptions({ jsonOption, allTokensOption });
    if (!parser.parse(app.arguments())) {
        Write(stderr, u"murrelin-check: %1\n"_s.arg(parser.errorText()).toUtf8());
        return 2;
    }
    if (parser.isSet(helpOption))
        parser.showHelp(0);
    if (parser.isSet(versionOption))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty()) {
        Write(stderr,
            u"murrelin-check: 不认识的参数 %1\n"_s.arg(parser.positionalArguments().join(u' '))
                .toUtf8());
        return 2;
    }
    const bool json = parser.isSet(jsonOption);

    // The user's file is looked up under the program's name, where main finds it.
    QCoreApplication::setApplicationName(u"murrelin"_s);
    const SettingsFiles files = ApplicationSettingsFiles();
    const SettingsResult loaded = LoadSettings(files);
    LoggedSettings() = loaded.settings;
    qInstallMessageHandler(ScrubbedLog);

    QList<CheckResult> results { SettingsCheck(loaded, files.program, files.user) };
    int exitStatus = 2;
    if (!loaded.ok()) {
        Write(stderr, u"murrelin-check: %1\n"_s.arg(EscapedForShowing(loaded.error)).toUtf8());
    } else {
        InstallAppSettings(loaded.settings);
        CheckOptions options;
        options.allTokens = parser.isSet(allTokensOption);
        NetworkHttpFetch inet;
        CheckRunner runner(inet, options);
        results += runner.run();
        exitStatus = ExitStatusOf(results);
    }

    const QString report = json ? QString::fromUtf8(JsonReport(results, exitStatus))
                                : TextReport(results, exitStatus);
    Write(stdout, Scrubbed(report, loaded.settings).toUtf8());
    return exitStatus;
}
