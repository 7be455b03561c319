// The built murrelin-check, run as a publisher runs it, against the real sandbox: the
// user's settings in a temporary configuration folder, one wrong value at a time.
#include "doubles/querypairs.h"
#include "platform/scriptedserver.h"
#include "sandboxprocess.h"

#include "requests/text.h"
#include "settings/settings.h"
#include "settings/tokenpool.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Both paths come from macros the build must define as string literals: the second is formed by
// joining MURRELIN_BIN_DIR to the file name at compile time, which works with literals alone.
const QString CheckProgram = QStringLiteral(MURRELIN_CHECK);
const QString ProgramSettings = QStringLiteral(MURRELIN_BIN_DIR "/murrelin.ini");

// What one process left behind. Tests check ended before they rely on exitCode, since a run that
// crashed or was killed has no exit code worth comparing.
struct Run
{
    // True when the process stopped by a normal exit; a crash or a run cut off at the time limit
    // leaves it false.
    bool ended = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// The first `count` token draws of a fresh run, as pool indices: the run draws for its
// goods search first and its click code second, with no signed request between them.
QList<int> FirstDraws(int count)
{
    // A fresh process starts from the generator's initial state, so this process has to go back to
    // that state before it can foretell the draws.
    ResetRandom();
    QList<int> draws;
    // Has to turn a draw into an index the way the program does, or the rows below would spoil the
    // wrong token. With a pool of 100, a draw of 0.374 gives floor(37.4), index 37.
    for (int i = 0; i < count; ++i)
        draws.append(int(std::floor(NextRandom() * TokenPoolSize)));
    // Leaves the generator at its start, so that foretelling the draws does not shift those of
    // code that runs later in this process.
    ResetRandom();
    return draws;
}

// A token of the right form that the sandbox does not know, one for each position.
QString UnknownToken(int index, bool escaped)
{
    // The index is padded to two digits: 7 gives "Zq07x9W=", and its escaped form is "Zq07x9W%3D".
    const QString plain = u"Zq%1x9W="_s.arg(index, 2, 10, QChar(u'0'));
    // replace() changes the string it is called on, so it works on a copy of the constant.
    return escaped ? QString(plain).replace(u"="_s, u"%3D"_s) : plain;
}

// A query as a form decoder reads it: "+" a blank, then the escapes.
QByteArray FormDecoded(QByteArray text)
{
    // The order matters: "+" has to become a blank before the escapes are decoded, or a plus sign
    // sent as "%2B" would turn into a blank as well. "a%2Bb+c" gives "a+b c". The argument is a
    // copy, so the caller's text stays as it was.
    return QByteArray::fromPercentEncoding(text.replace('+', ' '));
}

// Lets a query string stand inside an XML element: "a=1&b=2" becomes "a=1&amp;b=2". Without this
// the first "&" would make the reply malformed, and the refusal under test could not be read.
QByteArray XmlEscaped(const QByteArray &text)
{
    return QString::fromUtf8(text).toHtmlEscaped().toUtf8();
}

} // namespace

// Each test that needs special settings writes a user's file into its own temporary folder, runs
// the built program there and compares its exit code and reports with what the row expects. The
// sandboxes and the shipped settings are set up once in initTestCase, while the recorded secrets
// and tokens go on growing from test to test.
class TestMurrelinCheck : public QObject
{
    Q_OBJECT

private:
    SandboxProcess m_sandbox;
    SandboxProcess m_aheadSandbox; // its clock runs a quarter of an hour ahead
    // The baseline that rows with a changed token pool start from. The _data functions read it,
    // which works because Qt Test runs initTestCase before them.
    Settings m_shipped;
    QString m_closedBase; // a port nobody listens on
    // Filled by writeUserSettings and kept for the whole suite, so a later run is checked against
    // earlier values too.
    QStringList m_secrets; // every secret any run was given
    QStringList m_tokens; // every token any run was given

    // The user's settings: every address on the sandbox at base, then the changes.
    bool writeUserSettings(
        const QString &configHome, const QString &base, const QStringList &changes)
    {
        // Gives the addresses that lead to the server at base; just these are copied below, so
        // other settings keep coming from the program's own file unless a change names them.
        const Settings pointed = SandboxProcess::PointedSettings(base).settings;
        // A map holds one value for a key, so a change to one of these addresses replaces it and
        // the file does not name it twice.
        QMap<QString, QString> values {
            { u"affiliateRpcBase"_s, pointed.affiliateRpcBase },
            { u"restGatewayBase"_s, pointed.restGatewayBase },
            { u"badgeImageBase"_s, pointed.badgeImageBase },
            { u"mainStartPage"_s, pointed.mainStartPage },
            { u"advancedStartPage"_s, pointed.advancedStartPage },
            { u"makerSiteAddress"_s, pointed.makerSiteAddress },
            { u"probeUrl"_s, pointed.probeUrl },
        };
        // In an INI file a key belongs to the last section header above it. A section written
        // among the [General] keys would take over the keys that follow it.
        QByteArray sections; // changes that open a section of their own go last
        for (const QString &change : changes) {
            if (change.startsWith(u'[')) {
                // Copied as it stands, line feeds included, so one change can bring a header and
                // its keys, as "[Murrelin]\nappKey=99999999" does.
                sections += change.toUtf8() + '\n';
                continue;
            }
            // Takes everything after the first "=", because tokens may end in "=" themselves:
            // "tokenPool=Zq03x9W=,Zq04x9W=" keeps both final signs. The key is the part before
            // that first "=".
            QString value = change.section(u'=', 1);
            // Lets a row name the dead port without knowing its number; "@closed/probe/" becomes
            // that address followed by "/probe/".
            value.replace(u"@closed"_s, m_closedBase);
            values.insert(change.section(u'=', 0, 0), value);
        }
        // Recorded before the program runs, so that verifyNothingLeaks knows what to look for.
        // Values inside a section of their own are not recorded.
        if (values.contains(u"appSecret"_s))
            m_secrets.append(values.value(u"appSecret"_s));
        if (values.contains(u"tokenPool"_s))
            m_tokens += values.value(u"tokenPool"_s).split(u',');

        // The place below XDG_CONFIG_HOME where the program looks for the user's file; runChecks
        // sets that variable to configHome.
        const QString folder = QDir(configHome).filePath(u"murrelin"_s);
        if (!QDir().mkpath(folder))
            return false;
        QByteArray text = "[General]\n";
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            text += it.key().toUtf8() + '=' + it.value().toUtf8() + '\n';
        text += sections;
        QFile file(QDir(folder).filePath(u"murrelin.ini"_s));
        // A short write counts as a failure. The file is closed, and so flushed, when it goes out
        // of scope here, before a caller can start a run that reads it.
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    }

    // One run for each list of arguments, all at once: the token sweep paces itself, and
    // runs side by side wait together.
    QList<Run> runChecks(const QString &configHome, const QList<QStringList> &argumentLists)
    {
        // Starts from the tester's own environment, so the program still finds its libraries, and
        // then redirects the user's configuration folder.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_CONFIG_HOME"_s, configHome);
        // Every logging category of Qt: nothing it says may carry a secret either.
        environment.insert(u"QT_LOGGING_RULES"_s, u"*.debug=true"_s);
        // A QProcess cannot be copied, so the vector holds pointers; they also keep the processes
        // alive until their output has been read.
        std::vector<std::unique_ptr<QProcess>> processes;
        for (const QStringList &arguments : argumentLists) {
            processes.push_back(std::make_unique<QProcess>());
            processes.back()->setProcessEnvironment(environment);
            // start() does not wait for the process, which is what lets the runs overlap.
            processes.back()->start(CheckProgram, arguments);
        }
        // The event loop reads every run's output as it comes, so none stalls on a full pipe.
        const auto allEnded = [&] {
            // A process that could not be started is not running either, so it does not hold up
            // the wait.
            return std::all_of(processes.cbegin(), processes.cend(),
                [](const auto &p) { return p->state() == QProcess::NotRunning; });
        };
        // Returns as soon as the condition holds; the limit applies to the group as a whole.
        // Running out of time is only a warning here, and the callers' check of ended then fails
        // the test.
        if (!QTest::qWaitFor(allEnded, 120000))
            qWarning("murrelin-check did not end within two minutes");
        QList<Run> runs;
        // Results keep the order of argumentLists, and callers pick their runs by that position.
        for (const auto &process : processes) {
            Run run;
            run.ended = process->state() == QProcess::NotRunning
                && process->exitStatus() == QProcess::NormalExit;
            // Without this a run that hangs would live on past the time limit.
            if (!run.ended)
                process->kill();
            run.exitCode = process->exitCode();
            run.out = QString::fromUtf8(process->readAllStandardOutput());
            run.err = QString::fromUtf8(process->readAllStandardError());
            runs.append(run);
        }
        return runs;
    }

    Run runCheck(const QString &configHome, const QStringList &arguments)
    {
        // One list of arguments gives one result, so there is a first element to take.
        return runChecks(configHome, { arguments }).constFirst();
    }

    // Neither the secret nor a token nor a signature the sandbox received shows anywhere.
    void verifyNothingLeaks(const Run &run, SandboxProcess &sandbox)
    {
        // Both streams count: a debug message on standard error gives a value away as surely as
        // the report does. A failing QVERIFY2 in this helper marks the test as failed but returns
        // from the helper alone; the caller goes on.
        const QString all = run.out + run.err;
        QStringList secrets = m_secrets;
        secrets.append(m_shipped.appSecret);
        for (const QString &secret : std::as_const(secrets)) {
            // Hexadecimal digits mean the same in either case, so a secret printed in the other
            // case is still a leak. The message names the kind of value and not the value.
            QVERIFY2(!all.contains(secret, Qt::CaseInsensitive), "the application secret");
        }
        QStringList tokens = m_tokens + m_shipped.tokenPool;
        for (const QString &token : std::as_const(tokens)) {
            QVERIFY2(!all.contains(token), qPrintable(u"a token"_s));
            // The pool may hold a token in escaped form, and printing it decoded gives it away
            // too: "Zq50x9W%3D" is also looked for as "Zq50x9W=".
            QVERIFY2(
                !all.contains(QUrl::fromPercentEncoding(token.toLatin1())), "a token, decoded");
        }
        // Signatures are computed during the run, so they can't be listed beforehand; they are
        // taken from the requests the sandbox logged. Its params are an array of name and value
        // pairs.
        for (const QJsonObject &entry : sandbox.log(u"/router/rest"_s)) {
            for (const QJsonValue &pair : entry.value(u"params"_s).toArray()) {
                if (pair.toArray().at(0).toString() == u"sign"_s)
                    QVERIFY2(!all.contains(pair.toArray().at(1).toString(), Qt::CaseInsensitive),
                        "a signature");
            }
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_sandbox.start(), qPrintable(m_sandbox.error()));
        // 900 seconds are the quarter of an hour by which this sandbox's clock is ahead, which
        // makes the program's clock look slow.
        QVERIFY2(m_aheadSandbox.start(SandboxProcess::DefaultArguments()
                     + QStringList { u"--clock-offset"_s, u"900"_s }),
            qPrintable(m_aheadSandbox.error()));
        const SettingsResult shipped = LoadSettings(SandboxProcess::SettingsFile(), {});
        QVERIFY2(shipped.ok(), qPrintable(shipped.error));
        m_shipped = shipped.settings;
        // The program folder's file is the shipped one: the runs differ only by the user's.
        QFile built(ProgramSettings);
        QFile source(SandboxProcess::SettingsFile());
        QVERIFY(built.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
        QCOMPARE(built.readAll(), source.readAll());

        // Port 0 lets the system pick a free port. The server closes when this function returns,
        // so the address stays well formed but has no listener behind it.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        m_closedBase = u"http://127.0.0.1:%1"_s.arg(closed.serverPort());
    }

    // Qt Test calls this before each test function and again before each data row. The tests that
    // expect an empty request log count on it.
    void init()
    {
        m_sandbox.reset();
        m_aheadSandbox.reset();
    }

    // An empty failing list means a run that passes with exit code 0. Otherwise the order matters:
    // saying is looked for on the line of the first entry.
    void reportsEachWrongSettingOnItsLine_data()
    {
        QTest::addColumn<QStringList>("changes"); // key=value lines of the user's settings
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("clockAhead"); // against the sandbox whose clock runs ahead
        QTest::addColumn<QByteArray>("fault"); // queued on the sandbox first
        QTest::addColumn<QStringList>("failing"); // "check id:setting", the setting may be empty
        QTest::addColumn<QString>("saying"); // a text the first failing line holds

        const QStringList none;
        QTest::newRow("correct settings")
            << none << none << false << QByteArray() << none << QString();
        QTest::newRow("correct settings, every token")
            << none << QStringList { u"--all-tokens"_s } << false << QByteArray() << none
            << QString();
        // The value has the right form, 32 hexadecimal digits, so the settings are accepted and it
        // takes the gateway to refuse the signature.
        QTest::newRow("wrong secret")
            << QStringList { u"appSecret=0123456789abcdef0123456789abcdef"_s } << none << false
            << QByteArray()
            << QStringList { u"gateway.usersGet:appSecret"_s, u"gateway.itemsGet:appSecret"_s }
            << u"签名被拒绝"_s;
        QTest::newRow("wrong application key")
            << QStringList { u"appKey=99999999"_s } << none << false << QByteArray()
            << QStringList { u"gateway.usersGet:appKey"_s, u"gateway.itemsGet:appKey"_s }
            << u"应用编号"_s;
        QTest::newRow("wrong publisher id")
            << QStringList { u"publisherId=11111111"_s } << none << false << QByteArray()
            << QStringList { u"affiliate.clickCode:publisherId"_s } << u"推广者编号"_s;
        QTest::newRow("wrong nick")
            << QStringList { u"affiliateNick=别人的昵称"_s } << none << false << QByteArray()
            << QStringList { u"gateway.usersGet:affiliateNick"_s,
                   u"gateway.itemsGet:affiliateNick"_s }
            << u"不认识昵称“别人的昵称”"_s;
        // A misspelled key is a fault of the settings check alone: the row lists no gateway check,
        // so none of those may fail over it.
        QTest::newRow("key in another case")
            << QStringList { u"AppKey=99999999"_s } << none << false << QByteArray()
            << QStringList { u"settings:AppKey"_s } << u"did you mean \"appKey\""_s;
        // The change begins with "[", so writeUserSettings puts it after the [General] keys
        // unchanged.
        QTest::newRow("keys under another section")
            << QStringList { u"[Murrelin]\nappKey=99999999"_s } << none << false << QByteArray()
            << QStringList { u"settings:[Murrelin]"_s } << u"section [Murrelin]"_s;
        // No setting is at fault here, so the entries end at the colon and the test asks for no
        // setting name on these lines.
        QTest::newRow("clock a quarter of an hour behind the service")
            << none << none << true << QByteArray()
            << QStringList { u"gateway.usersGet:"_s, u"gateway.itemsGet:"_s, u"clock:"_s }
            << u"时间戳被拒绝"_s;
        QTest::newRow("affiliate service unreachable")
            << QStringList { u"affiliateRpcBase=@closed"_s } << none << false << QByteArray()
            << QStringList { u"affiliate.search:affiliateRpcBase"_s } << u"取不到回复"_s;
        QTest::newRow("gateway unreachable")
            << QStringList { u"restGatewayBase=@closed"_s } << none << false << QByteArray()
            << QStringList { u"gateway.usersGet:restGatewayBase"_s,
                   u"gateway.itemsGet:restGatewayBase"_s }
            << u"取不到回复"_s;
        QTest::newRow("probe page unreachable")
            << QStringList { u"probeUrl=@closed/probe/"_s } << none << false << QByteArray()
            << QStringList { u"probe:probeUrl"_s } << u"取不到探测页"_s;
        // The page arrives but lacks the word the check looks for, so the failure has to be about
        // the content and not the connection.
        QTest::newRow("probe page without the word")
            << none << none << false
            << QByteArray(
                   R"({"route": "/probe/", "fault": "body", "contentType": "text/html; charset=utf-8",
                             "body": "<html><body>门户首页</body></html>"})")
            << QStringList { u"probe:probeUrl"_s } << u"没有“百度”"_s;

        // The token the goods search draws, and two the sweep finds, one of them escaped.
        const QList<int> draws = FirstDraws(2);
        QStringList drawnRefused = m_shipped.tokenPool;
        // Spoils just the token of the first draw, so the click code, which uses the second, is
        // not expected to fail. The form follows the position: index 48 gives "Zq48x9W=" and index
        // 49 "Zq49x9W%3D".
        drawnRefused[draws.at(0)] = UnknownToken(draws.at(0), draws.at(0) >= 49);
        QTest::newRow("refused token drawn for the search")
            << QStringList { u"tokenPool="_s + drawnRefused.join(u',') } << none << false
            << QByteArray() << QStringList { u"affiliate.search:tokenPool"_s }
            << u"第 %1 个访问令牌被拒绝"_s.arg(draws.at(0) + 1);
        // A spoiled token that is also drawn would fail the search or the click code as well as
        // the sweep, so drawn positions are passed over. With draws 3 and 4 this ends at 5.
        int plain = 3;
        while (draws.contains(plain))
            ++plain;
        int escaped = 50;
        while (draws.contains(escaped))
            ++escaped;
        // With two draws, plain is at most 5 and escaped at least 50, so the two arguments below
        // are in ascending order. The message counts from 1: indices 3 and 50 are reported as 4
        // and 51.
        QStringList sweepRefused = m_shipped.tokenPool;
        sweepRefused[plain] = UnknownToken(plain, false);
        sweepRefused[escaped] = UnknownToken(escaped, true);
        QTest::newRow("refused tokens found by the sweep")
            << QStringList { u"tokenPool="_s + sweepRefused.join(u',') }
            << QStringList { u"--all-tokens"_s } << false << QByteArray()
            << QStringList { u"affiliate.tokens:tokenPool"_s }
            << u"第 %1、%2 个访问令牌被拒绝"_s.arg(plain + 1).arg(escaped + 1);
    }
    // Runs the program twice on the same settings, checks the JSON report against the row, and
    // then uses that report as the measure for the text one. This holds because both runs start
    // with the same settings and the same token draws.
    void reportsEachWrongSettingOnItsLine()
    {
        QFETCH(QStringList, changes);
        QFETCH(QStringList, arguments);
        QFETCH(bool, clockAhead);
        QFETCH(QByteArray, fault);
        QFETCH(QStringList, failing);
        QFETCH(QString, saying);
        SandboxProcess &sandbox = clockAhead ? m_aheadSandbox : m_sandbox;

        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(writeUserSettings(home.path(), sandbox.base(), changes));
        // 1 stands for a check that failed; settings that cannot be used at all end with 2, which
        // the next test covers.
        const int expectedExit = failing.isEmpty() ? 0 : 1;

        // Once for scripts, once for people; both tell the same.
        for (int run = 0; run < 2 && !fault.isEmpty(); ++run)
            QCOMPARE(sandbox.queueFault(QJsonDocument::fromJson(fault).object()), 200);
        // The JSON run comes first, and the code below relies on that position.
        const QList<Run> runs
            = runChecks(home.path(), { arguments + QStringList { u"--json"_s }, arguments });
        const Run &jsonRun = runs.at(0);
        QVERIFY(jsonRun.ended);
        verifyNothingLeaks(jsonRun, sandbox);
        QCOMPARE(jsonRun.exitCode, expectedExit);
        QJsonParseError parseError;
        const QJsonObject report
            = QJsonDocument::fromJson(jsonRun.out.toUtf8(), &parseError).object();
        // Broken JSON would merely give an empty object, so the parse error is checked by itself
        // and the output shown.
        QVERIFY2(parseError.error == QJsonParseError::NoError, qPrintable(jsonRun.out));
        QCOMPARE(report.value(u"exitStatus"_s).toInt(), expectedExit);

        // The order is part of what is tested: the text report is matched to these ids by line
        // number further down.
        QStringList expectedIds
            = { u"settings"_s, u"probe"_s, u"affiliate.search"_s, u"affiliate.clickCode"_s };
        // The sweep adds its check between the click code and the gateway, and only when it was
        // asked for.
        if (arguments.contains(u"--all-tokens"_s))
            expectedIds.append(u"affiliate.tokens"_s);
        expectedIds += { u"gateway.usersGet"_s, u"gateway.itemsGet"_s, u"gateway.shopGet"_s,
            u"gateway.shopsConvert"_s, u"clock"_s };
        QStringList ids;
        QHash<QString, QJsonObject> checks;
        for (const QJsonValue &value : report.value(u"checks"_s).toArray()) {
            ids.append(value[u"id"_s].toString());
            checks.insert(ids.constLast(), value.toObject());
        }
        QCOMPARE(ids, expectedIds);

        QHash<QString, QString> failingSettings;
        // Splits at the first colon: "gateway.usersGet:appSecret" gives the check and its setting,
        // while "clock:" gives an empty setting.
        for (const QString &entry : std::as_const(failing))
            failingSettings.insert(entry.section(u':', 0, 0), entry.section(u':', 1));
        for (const QString &id : std::as_const(ids)) {
            const QString status = checks.value(id).value(u"status"_s).toString();
            // There are three cases. An expected failure must have failed, and name its setting if
            // the row gives one. In a row without failures each check must have passed, so a
            // skipped one is not accepted. In the remaining rows the other checks may be skipped
            // but not failed.
            if (failingSettings.contains(id)) {
                QVERIFY2(status == u"failed"_s, qPrintable(id + u": "_s + status));
                const QString key = failingSettings.value(id);
                const QJsonArray keys = checks.value(id).value(u"settings"_s).toArray();
                if (!key.isEmpty())
                    QVERIFY2(keys.contains(key),
                        qPrintable(
                            id + u" names "_s + QString::fromUtf8(QJsonDocument(keys).toJson())));
            } else if (failing.isEmpty()) {
                QVERIFY2(status == u"passed"_s,
                    qPrintable(id + u": "_s + checks.value(id).value(u"message"_s).toString()));
            } else {
                // What follows a failed step may go unchecked, but fails nowhere else.
                QVERIFY2(status != u"failed"_s,
                    qPrintable(id + u": "_s + checks.value(id).value(u"message"_s).toString()));
            }
        }

        const Run &textRun = runs.at(1);
        QVERIFY(textRun.ended);
        verifyNothingLeaks(textRun, sandbox);
        QCOMPARE(textRun.exitCode, expectedExit);
        QStringList lines = textRun.out.split(u'\n');
        // The output ends with a line feed, so the split leaves an empty last piece. Taking it off
        // also proves that the final line was finished.
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.size(), ids.size() + 1); // a line per check and the summary
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const QJsonObject check = checks.value(ids.at(i));
            const QString status = check.value(u"status"_s).toString();
            // The third mark covers a check that neither passed nor failed.
            const QString mark = status == u"passed"_s ? u"✓"_s
                : status == u"failed"_s                ? u"✗"_s
                                                       : u"–"_s;
            const QString &line = lines.at(i);
            QVERIFY2(line.startsWith(mark + u' ' + check.value(u"title"_s).toString() + u'：'),
                qPrintable(line));
            // Lines whose entry has no setting, such as that of the clock, are not asked for this
            // hint.
            if (status == u"failed"_s && !failingSettings.value(ids.at(i)).isEmpty())
                QVERIFY2(line.contains(u"请检查设置 "_s)
                        && line.contains(failingSettings.value(ids.at(i))),
                    qPrintable(line));
        }
        if (failing.isEmpty()) {
            // The number is that of the checks made: 9 without the sweep and 10 with it.
            QCOMPARE(lines.constLast(), u"全部 %1 项检查通过。"_s.arg(ids.size()));
        } else {
            // The position of an id among the checks is also its line number, as the loop above
            // has just confirmed.
            const QString first = lines.at(ids.indexOf(failing.constFirst().section(u':', 0, 0)));
            QVERIFY2(first.contains(saying), qPrintable(first));
            QVERIFY2(lines.constLast().contains(u"%1 项未通过"_s.arg(failing.size())),
                qPrintable(lines.constLast()));
        }
    }

    // These values break the form a setting must have, so the program has to stop before it
    // contacts a service.
    void unusableSettingsStopAtTheStartUpMessage_data()
    {
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QString>("key");
        QTest::newRow("publisher id not eight digits")
            << QStringList { u"publisherId=3021884"_s } << u"publisherId"_s;
        // 32 characters, the last of which is no hexadecimal digit. writeUserSettings records this
        // value as a secret too, so the error message must not quote it.
        QTest::newRow("secret not hexadecimal")
            << QStringList { u"appSecret=94TJ8790JIO53218O4WG1824EZS39MJP"_s } << u"appSecret"_s;
        // The remaining tokens are unchanged; the length of the list is the one thing wrong.
        QStringList shortPool = m_shipped.tokenPool;
        shortPool.removeLast();
        QTest::newRow("a token short")
            << QStringList { u"tokenPool="_s + shortPool.join(u',') } << u"tokenPool"_s;
        QTest::newRow("gateway with a path")
            << QStringList { u"restGatewayBase=http://127.0.0.1:8930/router"_s }
            << u"restGatewayBase"_s;
    }
    // Loads the same two files in this process and takes the resulting error as the expected text,
    // so a reworded message needs no change here and the two programs can't drift apart.
    void unusableSettingsStopAtTheStartUpMessage()
    {
        QFETCH(QStringList, changes);
        QFETCH(QString, key);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(writeUserSettings(home.path(), m_sandbox.base(), changes));
        // The message main gives at start-up for the same two files.
        const QString userFile = QDir(home.path()).filePath(u"murrelin/murrelin.ini"_s);
        const SettingsResult asMainReadsThem = LoadSettings(ProgramSettings, userFile);
        QVERIFY(!asMainReadsThem.ok());
        // Makes sure the error is about the setting the row spoiled and not about something else
        // in the files.
        QVERIFY(asMainReadsThem.error.contains(u"\""_s + key + u"\""_s));

        for (const bool json : { false, true }) {
            const Run run
                = runCheck(home.path(), json ? QStringList { u"--json"_s } : QStringList());
            QVERIFY(run.ended);
            verifyNothingLeaks(run, m_sandbox);
            // Tells unusable settings apart from a failed check, which ends with 1.
            QCOMPARE(run.exitCode, 2);
            QVERIFY2(run.err.contains(u"murrelin-check: "_s + asMainReadsThem.error),
                qPrintable(run.err));
            if (json) {
                const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
                QCOMPARE(report.value(u"exitStatus"_s).toInt(), 2);
                const QJsonArray checks = report.value(u"checks"_s).toArray();
                // The report still has its usual shape, but stops after the settings check.
                QCOMPARE(checks.size(), 1);
                QCOMPARE(checks.at(0)[u"id"_s].toString(), u"settings"_s);
                QCOMPARE(checks.at(0)[u"message"_s].toString(), asMainReadsThem.error);
                QCOMPARE(checks.at(0)[u"settings"_s].toArray(), QJsonArray { key });
            } else {
                // Two lines remain, the one for the settings and a closing one; only the first is
                // compared.
                const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
                QCOMPARE(lines.size(), 2);
                QVERIFY2(lines.at(0).startsWith(u"✗ 设置："_s + asMainReadsThem.error),
                    qPrintable(lines.at(0)));
                QVERIFY(lines.at(0).endsWith(u"请检查设置 "_s + key));
            }
        }
        // Nothing else was tried.
        QCOMPARE(m_sandbox.log().size(), 0);
    }

    // A service that repeats what it was sent in its refusals, as sent, URL-decoded and
    // form-decoded: neither report shows a token, signature or the secret in any of them.
    void echoedPrivateValuesNeverShow()
    {
        // The server answers from this process's event loop. That works because runChecks waits
        // with qWaitFor, which keeps the loop turning while the programs run.
        ScriptedServer echo;
        echo.respond = [](QTcpSocket *socket, const ScriptedServer::Request &request) {
            // Keeps what follows the "?". Without one, indexOf gives -1 and the whole target is
            // kept.
            const QByteArray query = request.target.mid(request.target.indexOf('?') + 1);
            // Puts three spellings into one message. A token sent as "M+03xye=" comes back as
            // sent, percent-decoded to the same text, and form-decoded as "M 03xye=", which a
            // search for the sent spelling would miss.
            const QByteArray said = XmlEscaped("you sent " + query + " that is "
                + QByteArray::fromPercentEncoding(query) + " or " + FormDecoded(query));
            // Whatever is not a gateway request gets the affiliate service's refusal, the probe
            // page included, so these runs are expected to end with 1.
            const QByteArray body = request.target.startsWith("/router/rest")
                ? "<error_rsp><code>25</code><msg>Invalid signature: " + said + "</msg></error_rsp>"
                : "<result><ERRORCODE>PW_INVALID</ERRORCODE><ERRORMSG>" + said
                    + "</ERRORMSG></result>";
            ScriptedServer::Reply(socket, 200, "text/xml; charset=utf-8",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body);
        };
        // Every token holds a "+", which a form decoder turns into a blank.
        QStringList pool;
        // Index 7 gives "M+07xye=". From PlainTokenCount on, both special characters are escaped,
        // so the pool covers both forms.
        for (int i = 0; i < TokenPoolSize; ++i) {
            const QString plain = u"M+%1xye="_s.arg(i, 2, 10, QChar(u'0'));
            pool.append(i < PlainTokenCount
                    ? plain
                    : QString(plain).replace(u"+"_s, u"%2B"_s).replace(u"="_s, u"%3D"_s));
        }
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(writeUserSettings(
            home.path(), echo.url(QString()), { u"tokenPool="_s + pool.join(u',') }));

        const QList<Run> runs
            = runChecks(home.path(), { QStringList { u"--json"_s }, QStringList() });

        // What must stay private, in each spelling the service used.
        QList<QByteArray> sent;
        // The server has kept the requests of both runs; the tokens are in "pw" and the signatures
        // in "sign".
        for (const ScriptedServer::Request &request : std::as_const(echo.requests)) {
            for (const auto &[name, written] : QueryPairs(QString::fromLatin1(request.target))) {
                if (name != u"pw"_s && name != u"sign"_s)
                    continue;
                const QByteArray value = written.toLatin1();
                sent << value << QByteArray::fromPercentEncoding(value) << FormDecoded(value);
            }
        }
        // Guards the test itself: if no value had turned up with a blank, the form-decoded
        // spelling would not have been tried and the search below would prove less than it claims.
        QVERIFY2(std::any_of(sent.cbegin(), sent.cend(),
                     [](const QByteArray &v) { return v.contains(' '); }),
            "no token was echoed with a blank for its \"+\"");
        sent << m_shipped.appSecret.toUtf8();
        for (const Run &run : runs) {
            QVERIFY(run.ended);
            QCOMPARE(run.exitCode, 1);
            // The echoes are there, their private values are not.
            QVERIFY2(
                run.out.contains(u"pw="_s) && run.out.contains(u"sign="_s), qPrintable(run.out));
            const QString all = run.out + run.err;
            for (const QByteArray &value : std::as_const(sent)) {
                QVERIFY2(!all.contains(QString::fromUtf8(value), Qt::CaseInsensitive),
                    qPrintable(u"%1 shows in\n%2"_s.arg(QString::fromUtf8(value), run.out)));
            }
        }
        const QJsonObject report = QJsonDocument::fromJson(runs.at(0).out.toUtf8()).object();
        QCOMPARE(report.value(u"exitStatus"_s).toInt(), 1);
    }

    // A refusal whose words hold a line feed, a carriage return, an 8-bit terminal control or
    // a right-to-left override, as character references: each report keeps a line per check,
    // shows the character escaped, and holds none of them raw.
    void serviceWordsStayOnTheirLine_data()
    {
        // route and method choose which reply the sandbox replaces, and an empty method leaves the
        // choice to the route.
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("id"); // the check whose line carries the words
        QTest::addColumn<QString>("shown"); // what the line shows instead

        const QString affiliate = u"/rpc/searchAuctionByRpc.do"_s;
        const QString gateway = u"/router/rest"_s;
        // The message goes in unescaped on purpose: a reference such as "&#10;" must reach the
        // program's XML reader, which turns it into the real character.
        const auto refusal = [](const QByteArray &code, const QByteArray &message) {
            return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><result><ERRORCODE>" + code
                + "</ERRORCODE><ERRORMSG>" + message + "</ERRORMSG></result>";
        };
        const auto error = [](const QByteArray &message) {
            return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><error_rsp><code>25</code><msg>"
                + message + "</msg></error_rsp>";
        };
        // If the line feed were printed as it is, the rest of the message would look like the line
        // of another check that had passed.
        QTest::newRow("line feed starts a forged line")
            << affiliate << QString() << refusal("PARAM_INVALID", "坏&#10;✓ 开放平台：正常")
            << u"affiliate.search"_s << u"坏\\x0a✓ 开放平台：正常"_s;
        QTest::newRow("carriage return overwrites the line")
            << affiliate << QString()
            << refusal("PARAM_INVALID", "坏&#13;✓ 联盟服务·商品搜索：正常") << u"affiliate.search"_s
            << u"坏\\x0d✓ 联盟服务·商品搜索"_s;
        // The service's code is printed as well as its message, so it needs the same treatment.
        QTest::newRow("line feed in the code")
            << affiliate << QString() << refusal("X&#10;✓ 时钟：正常", "坏")
            << u"affiliate.search"_s << u"X\\x0a✓ 时钟"_s;
        // U+009B alone begins a control sequence on terminals that honour 8-bit controls; with
        // "2J" after it the screen would be cleared.
        QTest::newRow("8-bit control sequence introducer")
            << gateway << u"taobao.users.get"_s << error("坏&#x9b;2J签名") << u"gateway.usersGet"_s
            << u"坏\\x9b2J签名"_s;
        QTest::newRow("right-to-left override")
            << gateway << u"taobao.users.get"_s << error("坏&#x202E;常正") << u"gateway.usersGet"_s
            << u"坏\\u202e常正"_s;
        QTest::newRow("gateway line feed")
            << gateway << u"taobao.users.get"_s << error("坏&#xA;✓ 开放平台：正常")
            << u"gateway.usersGet"_s << u"坏\\x0a✓ 开放平台"_s;
    }
    void serviceWordsStayOnTheirLine()
    {
        QFETCH(QString, route);
        QFETCH(QString, method);
        QFETCH(QByteArray, body);
        QFETCH(QString, id);
        QFETCH(QString, shown);

        // A count of 2 provides one altered reply for each of the two runs.
        QJsonObject fault { { u"route"_s, route }, { u"fault"_s, u"body"_s },
            { u"contentType"_s, u"text/xml; charset=utf-8"_s },
            { u"body"_s, QString::fromUtf8(body) }, { u"count"_s, 2 } };
        // The gateway has one route for several methods, so without the method the fault could
        // land on another check's request.
        if (!method.isEmpty())
            fault.insert(u"method"_s, method);
        QCOMPARE(m_sandbox.queueFault(fault), 200);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(writeUserSettings(home.path(), m_sandbox.base(), {}));

        const QList<Run> runs
            = runChecks(home.path(), { QStringList { u"--json"_s }, QStringList() });
        // Line feeds are let through here, as they end the report's own lines. One that came from
        // the service is caught by the line count further down.
        const auto raw = [](const QString &text) {
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text.at(i) != u'\n' && IsUnsafeToShow(text, i))
                    return true;
            }
            return false;
        };
        for (const Run &run : runs) {
            QVERIFY(run.ended);
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(!raw(run.out), qPrintable(run.out));
            QVERIFY2(!raw(run.err), qPrintable(run.err));
        }

        QJsonParseError parseError;
        const QJsonObject report
            = QJsonDocument::fromJson(runs.at(0).out.toUtf8(), &parseError).object();
        QVERIFY2(parseError.error == QJsonParseError::NoError, qPrintable(runs.at(0).out));
        QStringList ids;
        QJsonObject check;
        for (const QJsonValue &value : report.value(u"checks"_s).toArray()) {
            ids.append(value[u"id"_s].toString());
            if (ids.constLast() == id)
                check = value.toObject();
        }
        // If no check had the wanted id, the object is still empty and this comparison fails.
        QCOMPARE(check.value(u"status"_s).toString(), u"failed"_s);
        QVERIFY2(check.value(u"message"_s).toString().contains(shown),
            qPrintable(check.value(u"message"_s).toString()));
        // The figures for scripts hold the service's words neutralised the same way.
        const QString said = check.value(u"details"_s)[u"errorCode"_s].toString()
            + check.value(u"details"_s)[u"errorMessage"_s].toString();
        QVERIFY2(!raw(said) && said.contains(u'\\'), qPrintable(said));

        QStringList lines = runs.at(1).out.split(u'\n');
        QCOMPARE(lines.takeLast(), QString());
        // One line for each check and the summary: a line feed that slipped through would make it
        // one more.
        QCOMPARE(lines.size(), ids.size() + 1);
        const QString line = lines.at(ids.indexOf(id));
        QVERIFY2(line.startsWith(u"✗ "_s) && line.contains(shown), qPrintable(line));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("saying"); // on standard output, or error when the exit is 2
        QTest::newRow("help") << QStringList { u"--help"_s } << 0 << u"--all-tokens"_s;
        QTest::newRow("version") << QStringList { u"--version"_s } << 0
                                 << u"murrelin-check 4.0.0"_s;
        QTest::newRow("unknown option")
            << QStringList { u"--everything"_s } << 2 << u"everything"_s;
        QTest::newRow("stray argument") << QStringList { u"now"_s } << 2 << u"now"_s;
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, saying);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const Run run = runCheck(home.path(), arguments);
        QVERIFY(run.ended);
        QCOMPARE(run.exitCode, exitCode);
        // Help and version text belong on standard output, complaints about the arguments on
        // standard error, so the stream follows from the expected exit code.
        const QString said = exitCode == 0 ? run.out : run.err;
        QVERIFY2(said.contains(saying), qPrintable(said));
        // Nothing was checked: no service was asked.
        QCOMPARE(m_sandbox.log().size(), 0);
    }
};

// Gives the tests an event loop without needing a display. The class is declared in this source
// file, so the moc output has to be included below it.
QTEST_GUILESS_MAIN(TestMurrelinCheck)
#include "tst_murrelincheck.moc"
