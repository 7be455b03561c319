// The session starter: which addresses it reads as this machine's, and the built program run
// from a program folder of its own, with the real launcher and sandbox and a stand-in for main.
#include "sandboxprocess.h"
#include "sessionplan.h"
#include "settings/settings.h"
#include "testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The order matters twice: SetAddress uses a key's place here as the index into its table of
// fields, and the plan test expects PlanSession to name the keys of one port in this order. A new
// key goes at the same place in both lists.
const QStringList fetchedKeys = { u"affiliateRpcBase"_s, u"restGatewayBase"_s, u"badgeImageBase"_s,
    u"mainStartPage"_s, u"advancedStartPage"_s, u"probeUrl"_s };

// The starting point for the plan rows: each address names a host elsewhere, so whatever port or
// unservable address a plan then holds can come only from the changes of that row.
Settings RemoteSettings()
{
    Settings settings;
    settings.affiliateRpcBase = u"http://rpc.example.com"_s;
    settings.restGatewayBase = u"https://gw.example.com"_s;
    settings.badgeImageBase = u"http://pics.example.com"_s;
    settings.mainStartPage = u"http://www.example.com/main.html"_s;
    settings.advancedStartPage = u"http://www.example.com/advanced.html"_s;
    settings.makerSiteAddress = u"http://www.example.com/"_s;
    settings.probeUrl = u"http://portal.example.com/"_s;
    return settings;
}

// Finds the field through its key's index in fetchedKeys, so badgeImageBase, at index 2, leads to
// the third member pointer. The key must be makerSiteAddress or one of the fetched ones: indexOf
// gives -1 for another, and the table has no such element.
void SetAddress(Settings &settings, const QString &key, const QString &value)
{
    QString Settings::*const fields[]
        = { &Settings::affiliateRpcBase, &Settings::restGatewayBase, &Settings::badgeImageBase,
              &Settings::mainStartPage, &Settings::advancedStartPage, &Settings::probeUrl };
    if (key == u"makerSiteAddress"_s)
        settings.makerSiteAddress = value;
    else
        settings.*fields[fetchedKeys.indexOf(key)] = value;
}

// A port on 127.0.0.1 that nothing listens on just now.
quint16 FreePort()
{
    // Listening on port 0 lets the system choose. The number is read before the server is
    // destroyed and closes its socket on return, so the port is free again but not reserved. The
    // result is 0 when listening fails.
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

// The shipped settings with every address on base instead of the sandbox's usual port.
QByteArray ShippedSettingsOn(const QByteArray &base)
{
    return ReadFile(QStringLiteral(MURRELIN_SOURCE_DIR "/data/murrelin.ini"))
        .replace("http://127.0.0.1:8930", base);
}

// The processes whose program is path, from /proc.
int RunningFrom(const QString &path)
{
    int count = 0;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        if (QFileInfo(u"/proc/%1/exe"_s.arg(entry)).symLinkTarget() == path)
            ++count;
    }
    return count;
}

} // namespace

// Some tests call the planning and checking functions directly, others run the copied
// murrelin-session. Qt Test calls init and cleanup around each data row, so a row gets a fresh
// folder tree and starts without a session. Tests that run the program first write settings, then
// call startSession, wait for main.started, look at the processes and write the release file to
// let main end.
class TestSession : public QObject
{
    Q_OBJECT

private slots:
    // A row lists only what differs from RemoteSettings. The expected ports are written as one
    // string so that grouping and order are compared together: two ports are two groups with a
    // blank between them.
    void plansForAddressesAtThisMachine_data()
    {
        QTest::addColumn<QStringList>("changes"); // key=address
        QTest::addColumn<QString>("ports"); // port:key,key port:key
        QTest::addColumn<QStringList>("unservable");

        QStringList shipped;
        for (const QString &key : fetchedKeys)
            shipped.append(key + u"=http://127.0.0.1:8930/x"_s);
        // Index 0 is affiliateRpcBase in fetchedKeys. It gets an address without the /x path that
        // the loop gave it; the port is the same, so the six keys still end up in a single group.
        shipped[0] = u"affiliateRpcBase=http://127.0.0.1:8930"_s;
        QTest::newRow("all on the sandbox's usual port")
            << shipped << u"8930:"_s + fetchedKeys.join(u',') << QStringList();
        QTest::newRow("all elsewhere") << QStringList() << QString() << QStringList();
        // Host names are compared without regard to case, and an http address that names no port
        // counts as port 80.
        QTest::newRow("localhost in capitals, no port")
            << QStringList { u"probeUrl=http://LocalHost/probe/"_s } << u"80:probeUrl"_s
            << QStringList();
        // The first and third keys share 8930 although a key with another port stands between
        // them, so keys must be gathered by port and not by neighbouring entries.
        QTest::newRow("two ports") << QStringList { u"affiliateRpcBase=http://127.0.0.1:8930"_s,
            u"restGatewayBase=http://localhost:8931"_s, u"badgeImageBase=http://127.0.0.1:8930"_s }
                                   << u"8930:affiliateRpcBase,badgeImageBase 8931:restGatewayBase"_s
                                   << QStringList();
        // These lead to this machine, yet by https, by another loopback address or by IPv6. They
        // must be reported as key and address and must not add a port, hence the empty ports
        // string although each names 8930.
        QTest::newRow("this machine where the sandbox cannot answer")
            << QStringList { u"restGatewayBase=https://127.0.0.1:8930"_s,
                   u"badgeImageBase=http://127.0.0.2:8930"_s,
                   u"mainStartPage=http://[::1]:8930/start/main.html"_s }
            << QString()
            << QStringList { u"restGatewayBase: https://127.0.0.1:8930"_s,
                   u"badgeImageBase: http://127.0.0.2:8930"_s,
                   u"mainStartPage: http://[::1]:8930/start/main.html"_s };
        // Only named in a message, never fetched.
        QTest::newRow("maker's site")
            << QStringList { u"makerSiteAddress=http://127.0.0.1:8930/"_s } << QString()
            << QStringList();
    }
    void plansForAddressesAtThisMachine()
    {
        QFETCH(QStringList, changes);
        QFETCH(QString, ports);
        QFETCH(QStringList, unservable);
        Settings settings = RemoteSettings();
        // Splits at the first equals sign only: section 0 is the key and everything from section 1
        // on is the address, so an address with an equals sign of its own would stay whole.
        for (const QString &change : changes)
            SetAddress(settings, change.section(u'=', 0, 0), change.section(u'=', 1));

        const SessionPlan plan = PlanSession(settings);
        QStringList planned;
        for (const LocalPort &local : plan.sandboxPorts)
            planned.append(QString::number(local.port) + u':' + local.keys.join(u','));
        // Rebuilds the form used in the rows, such as 8930:affiliateRpcBase,badgeImageBase
        // 8931:restGatewayBase. An empty plan joins to an empty string, which is what the rows
        // without a port expect.
        QCOMPARE(planned.join(u' '), ports);
        QCOMPARE(plan.unservable, unservable);
    }

    // The file a sandbox is given reads back to the values main read, whatever the INI form
    // would make of them unquoted, and only its owner may read it.
    void settingsPassedOnReadBackAsMainReadThem_data()
    {
        // The values are picked for characters that have a meaning in INI files: commas make
        // lists, double quotes and backslashes are escapes, semicolons start comments and brackets
        // open sections. Doubled and inner blanks must survive as well.
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("browser");
        QTest::newRow("commas and blanks") << u"Murre,lin,  shop"_s << u"/usr/bin/x-www-browser"_s;
        QTest::newRow("quotes and backslashes")
            << u"\"Murrelin\" \\ shop"_s << uR"(/opt/my\browser\new "%s")"_s;
        QTest::newRow("comment marks and brackets")
            << u"[shop] ; # not a comment"_s << u"/opt/browser;x #y"_s;
        QTest::newRow("beyond ASCII") << u"海雀小店 ü"_s << QString();
    }
    void settingsPassedOnReadBackAsMainReadThem()
    {
        QFETCH(QString, nick);
        QFETCH(QString, browser);
        SettingsResult shipped
            = LoadSettings(QStringLiteral(MURRELIN_SOURCE_DIR "/data/murrelin.ini"), QString());
        QVERIFY2(shipped.ok(), qPrintable(shipped.error));
        // Starts from the complete shipped settings and changes two values, so the file written
        // has to carry the other settings too and can be loaded by itself afterwards.
        Settings settings = shipped.settings;
        settings.affiliateNick = nick;
        settings.browserProgram = browser;

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(u"murrelin.ini"_s);
        QString error;
        QVERIFY2(WriteSettingsInForce(settings, path, &error), qPrintable(error));
        // Qt's permission bits have one hexadecimal digit each for owner, user, group and others.
        // The mask 0x7077 drops the user digit, which describes the person running the test and
        // would repeat the owner's bits. A file of mode 600 then gives exactly 0x6000.
        QCOMPARE(int(QFile::permissions(path) & 0x7077), int(QFile::ReadOwner | QFile::WriteOwner));
        const SettingsResult read = LoadSettings(path, QString());
        QVERIFY2(read.ok(), qPrintable(read.error));
        // The writer may put out only keys that the loader knows; a misspelt one would turn up
        // here although the values compared below were right.
        QVERIFY(read.unknown.isEmpty());
        QCOMPARE(read.settings.affiliateNick, nick);
        QCOMPARE(read.settings.browserProgram, browser);
        // Values that were not changed must come through too, among them the token and the secret,
        // and the maker's address that PlanSession leaves out of its ports.
        QCOMPARE(read.settings.tokenPool, settings.tokenPool);
        QCOMPARE(read.settings.appSecret, settings.appSecret);
        QCOMPARE(read.settings.affiliateRpcBase, settings.affiliateRpcBase);
        QCOMPARE(read.settings.makerSiteAddress, settings.makerSiteAddress);
        // Never over a file already there: another user may have put it.
        QVERIFY(!WriteSettingsInForce(settings, path, &error));
        QVERIFY2(error.contains(path), qPrintable(error));
    }

    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        // The scripts put the records path between single quotes, and a quote inside the path
        // would end the string early.
        QVERIFY(!m_root->path().contains(u'\''));
        m_folder = m_root->filePath(u"Program Files/Murrelin"_s);
        m_config = m_root->filePath(u"config"_s);
        m_records = m_root->filePath(u"records"_s);
        m_temp = m_root->filePath(u"temp"_s);
        QVERIFY(QDir().mkpath(m_temp));
        QVERIFY(QDir().mkpath(m_folder));
        QVERIFY(QDir().mkpath(m_config + u"/murrelin"_s));
        QVERIFY(QDir().mkpath(m_records));
        // Copies rather than the built programs themselves: sandboxesRunning compares the full
        // path of the program, so a sandbox started from elsewhere on the machine, or by
        // SandboxProcess, is not mistaken for the session's.
        for (const QString &program : { u"murrelin-session"_s, u"launcher"_s, u"sandbox"_s }) {
            QVERIFY(QFile::copy(
                QStringLiteral(MURRELIN_BIN_DIR "/") + program, QDir(m_folder).filePath(program)));
        }
        // The real sandbox needs this file beside it; sandboxThatCannotStartIsReported takes it
        // away to make the start fail.
        QVERIFY(QFile::copy(QStringLiteral(MURRELIN_SOURCE_DIR "/data/categories.csv"),
            QDir(m_folder).filePath(u"categories.csv"_s)));
        // main records its process id, then holds on until released; it ends with the code
        // the release file holds.
        QByteArray standIn = R"sh(#!/bin/sh
dir='@records@'
echo $$ > "$dir/main.tmp" && mv "$dir/main.tmp" "$dir/main.started"
n=0
while [ ! -e "$dir/release" ] && [ $n -lt 1200 ]; do sleep 0.1; n=$((n + 1)); done
exit "$(cat "$dir/release" 2>/dev/null || echo 9)"
)sh";
        // The script writes its process id to main.tmp and then renames it, so a test that sees
        // main.started can read the whole number at once. It gives up after 1200 waits of a tenth
        // of a second, about two minutes, and ends with 9 when there is no release file, a code no
        // row expects.
        standIn.replace("@records@", QFile::encodeName(m_records));
        QVERIFY(WriteFile(QDir(m_folder).filePath(u"main"_s), standIn,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    void cleanup()
    {
        // The release is written before the kill because a killed session gets no turn to stop
        // what it started. The result is not checked: after a failed init the folder may be
        // missing, and cleanup still has to go on.
        WriteFile(releaseFile(), "0");
        if (m_session && m_session->state() != QProcess::NotRunning) {
            m_session->kill();
            m_session->waitForFinished();
        }
        m_session.reset();
        m_root.reset();
        // The test object lives on through all rows, so a search path set by one test would
        // otherwise reach the sessions of the next.
        m_toolsOnPath.clear();
    }

    // Where the settings in force expect the services on this machine and nothing answers,
    // the shipped sandbox runs for exactly as long as main.
    void startsTheSandboxForMainAndStopsItAfter_data()
    {
        QTest::addColumn<bool>("inUserSettings");
        QTest::addColumn<int>("mainExit");
        QTest::newRow("program folder's settings") << false << 0;
        QTest::newRow("user's settings, main fails") << true << 3;
    }
    // Follows one whole run: the sandbox is up by the time main starts, answers with the settings
    // in force, stays while main runs and is gone when the session has ended. Main's exit code
    // must come out as the session's.
    void startsTheSandboxForMainAndStopsItAfter()
    {
        QFETCH(bool, inUserSettings);
        QFETCH(int, mainExit);
        const quint16 port = FreePort();
        QVERIFY(port != 0);
        const QByteArray base = "http://127.0.0.1:" + QByteArray::number(port);
        // The user's file also brings a token of its own: the sandbox must take the
        // settings in force, or it refuses what main sends.
        const QByteArray token = inUserSettings ? "Murre1n=" : "D3iAgyJ=";
        if (inUserSettings) {
            // The program folder's file points at another host here, so a sandbox on the chosen
            // port can only come from the user's file having been read and put first.
            QVERIFY(WriteFile(programSettings(), ShippedSettingsOn("http://192.0.2.1:8930")));
            QByteArray user = ShippedSettingsOn(base);
            user.replace("tokenPool=D3iAgyJ=", "tokenPool=" + token);
            QVERIFY(WriteFile(userSettings(), user));
        } else {
            QVERIFY(WriteFile(programSettings(), ShippedSettingsOn(base)));
        }

        startSession();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(startedFile()), 60000);
        // Compared once, without waiting: main.started exists already, so this holds only if the
        // session brings the sandbox up before it starts main.
        QCOMPARE(sandboxesRunning(), 1);
        // The line reaches m_output through the signal connected in startSession, which needs the
        // event loop. The macro keeps that loop running while it waits; a plain comparison could
        // come before the output does.
        QTRY_VERIFY_WITH_TIMEOUT(m_output.contains("listening on " + base + '\n'), 5000);
        // The admin secret stays in the sandbox's own file; the session's output, which ends
        // up in the desktop session's log, has only the address.
        const QByteArray secret
            = ReadFile(m_root->filePath(u"runtime/murrelin-sandbox-%1.secret"_s.arg(port)))
                  .trimmed();
        // An empty secret would be found in any text, so the checks below mean something only once
        // the file is known to hold one.
        QVERIFY(!secret.isEmpty());
        QVERIFY2(
            !readOutput().contains(secret) && !readErrors().contains(secret), m_output.constData());
        QVERIFY2(!m_output.contains("admin secret"), m_output.constData());

        SandboxProcess client; // only its HTTP client: the sandbox is the starter's
        const SandboxProcess::Reply search = client.get(QUrl(QString::fromLatin1(
            base + "/rpc/searchAuctionByRpc.do?pw=" + token + "&catid=16&rowcount=1")));
        // A refused token is looked for in the body as well as in the status. In the row with the
        // user's settings the request carries Murre1n=, so a sandbox that had read the program
        // folder's file would not know it.
        QCOMPARE(search.status, 200);
        QVERIFY2(search.body.contains("<PTOTAL>") && !search.body.contains("PW_INVALID"),
            search.body.constData());
        // Held until main ends, however long that takes.
        QTest::qWait(1500);
        QCOMPARE(sandboxesRunning(), 1);
        QCOMPARE(m_session->state(), QProcess::Running);

        // The content of the release file is main's exit code: with 3 in it, the script ends with
        // 3 and the session must pass on that same number.
        QVERIFY(WriteFile(releaseFile(), QByteArray::number(mainExit)));
        QVERIFY(m_session->waitForFinished(30000));
        QCOMPARE(m_session->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_session->exitCode(), mainExit);
        // Again without a retry: the session has to wait for the sandbox to be gone before it ends
        // itself, not merely ask it to stop.
        QCOMPARE(sandboxesRunning(), 0);
        QVERIFY(!PortAnswers(port, 2000));
        // A main that fails is not a failure of the session, so even the row with exit code 3 must
        // bring no message under the session's own name.
        QVERIFY2(!readErrors().contains("murrelin-session"), m_errors.constData());
        // The settings passed to the sandbox, app secret and all, do not stay behind.
        QCOMPARE(QDir(m_temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }

    // Elsewhere, or where something answers already, nothing but main is started.
    void startsNothingExtra_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("a loopback port that answers") << u"answering"_s;
        QTest::newRow("another host") << u"remote"_s;
        QTest::newRow("user's settings point at another host") << u"user remote"_s;
        // Refused as main refuses them: main, started all the same, tells the person.
        QTest::newRow("user's settings others may write") << u"user foreign"_s;
    }
    // The four cases differ only in the settings and in what listens beforehand; the run and the
    // checks after it are the same. Main has to start in each of them, and no sandbox from the
    // program folder may.
    void startsNothingExtra()
    {
        QFETCH(QString, where);
        SandboxProcess running;
        if (where == u"answering"_s) {
            QVERIFY2(running.start(), qPrintable(running.error()));
            QVERIFY(WriteFile(programSettings(), ShippedSettingsOn(running.base().toLatin1())));
        } else if (where == u"remote"_s) {
            QVERIFY(WriteFile(programSettings(), ShippedSettingsOn("http://192.0.2.1:8930")));
        } else if (where == u"user foreign"_s) {
            // The program folder's file alone would call for a sandbox, as its port is free. The
            // user's file, which others may write, makes the settings as a whole unusable, so
            // nothing is started from the half that could be read.
            QVERIFY(pointSettingsAt(FreePort()));
            QVERIFY(WriteFile(userSettings(), "[General]\naffiliateNick=x\n",
                QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther));
        } else {
            const quint16 port = FreePort();
            // The program folder's settings would start a sandbox on this free port. That none
            // starts shows that the user's six addresses replace them.
            QVERIFY(pointSettingsAt(port));
            QByteArray user = "[General]\n";
            for (const QString &key : fetchedKeys)
                user += key.toLatin1() + "=http://192.0.2.1/x\n";
            // The three base addresses are written without a path, as they are in RemoteSettings,
            // while the two pages and probeUrl keep /x. The key is part of the text searched for,
            // so each replacement touches one line only.
            user.replace(
                "affiliateRpcBase=http://192.0.2.1/x", "affiliateRpcBase=http://192.0.2.1");
            user.replace("restGatewayBase=http://192.0.2.1/x", "restGatewayBase=http://192.0.2.1");
            user.replace("badgeImageBase=http://192.0.2.1/x", "badgeImageBase=http://192.0.2.1");
            QVERIFY(WriteFile(userSettings(), user));
        }

        startSession();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(startedFile()), 60000);
        QCOMPARE(sandboxesRunning(), 0);
        QCOMPARE(m_session->state(), QProcess::Running);
        QVERIFY(WriteFile(releaseFile(), "0"));
        QVERIFY(m_session->waitForFinished(30000));
        QCOMPARE(m_session->exitCode(), 0);
        // The first half looks at what the event loop has delivered so far, the second also
        // fetches what is still waiting in the pipe after the session ended.
        QVERIFY(!m_output.contains("listening on") && !readOutput().contains("listening on"));
        if (where == u"answering"_s)
            QCOMPARE(running.process().state(), QProcess::Running);
        if (where == u"user foreign"_s) {
            // The loader is asked for its own words on the same files, and the session must print
            // exactly those after its name. The expected text then follows the loader if its
            // wording changes.
            const SettingsResult asMainReadsThem
                = LoadSettings(SettingsFiles { programSettings(), userSettings(), m_config });
            QVERIFY(asMainReadsThem.error.contains(userSettings()));
            QVERIFY2(readErrors().contains(
                         (u"murrelin-session: "_s + asMainReadsThem.error + u'\n').toUtf8()),
                m_errors.constData());
        }
    }

    // A sandbox that cannot start is reported, and main runs all the same.
    void sandboxThatCannotStartIsReported()
    {
        // Without this file the sandbox ends at once with code 2, which the message expected below
        // repeats along with the port. The session's own exit code stays main's 0.
        QVERIFY(QFile::remove(QDir(m_folder).filePath(u"categories.csv"_s)));
        const quint16 port = FreePort();
        QVERIFY(pointSettingsAt(port));

        startSession();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(startedFile()), 60000);
        QVERIFY(WriteFile(releaseFile(), "0"));
        QVERIFY(m_session->waitForFinished(30000));
        QCOMPARE(m_session->exitCode(), 0);
        const QString errors = QString::fromUtf8(readErrors());
        QVERIFY2(
            errors.contains(
                u"murrelin-session: the sandbox did not start on 127.0.0.1:%1 (exit code 2)"_s.arg(
                    port)),
            qPrintable(errors));
        QCOMPARE(sandboxesRunning(), 0);
    }

    // A stop asked of the session ends main, and then the sandbox.
    void stopSignalEndsMainThenTheSandbox()
    {
        const quint16 port = FreePort();
        QVERIFY(pointSettingsAt(port));
        startSession();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(startedFile()), 60000);
        QCOMPARE(sandboxesRunning(), 1);
        // The id comes from the script itself and is needed after the session has ended, when
        // there is no one left to ask. The check that it is positive catches an empty or
        // unreadable record, which would convert to 0.
        const qint64 main = ReadFile(startedFile()).trimmed().toLongLong();
        QVERIFY(main > 0);

        ::kill(pid_t(m_session->processId()), SIGTERM);
        QVERIFY(m_session->waitForFinished(30000));
        QCOMPARE(m_session->exitCode(), 128 + SIGTERM);
        QVERIFY(!QFileInfo::exists(u"/proc/%1"_s.arg(main)));
        QCOMPARE(sandboxesRunning(), 0);
    }

    // A regsvr32 first on the search path is some other program: it never runs, and the
    // session ends as main ends.
    void sessionEndsAsMainEnds_data()
    {
        QTest::addColumn<int>("mainExit");
        QTest::newRow("main succeeds") << 0;
        QTest::newRow("main fails") << 3;
    }
    void sessionEndsAsMainEnds()
    {
        QFETCH(int, mainExit);
        QVERIFY(WriteFile(programSettings(), ShippedSettingsOn("http://192.0.2.1:8930")));
        // Has to be set before startSession, which reads it when it builds the search path.
        m_toolsOnPath = m_root->filePath(u"tools"_s);
        QVERIFY(QDir().mkpath(m_toolsOnPath));
        // The tool leaves a file with its process id in the name and ends with 7. Neither row
        // expects 7, so a run of it would show in the records, and its exit code could not pass
        // for main's.
        QByteArray tool = "#!/bin/sh\n: > '@records@/regsvr32.$$'\nexit 7\n";
        tool.replace("@records@", QFile::encodeName(m_records));
        QVERIFY(WriteFile(QDir(m_toolsOnPath).filePath(u"regsvr32"_s), tool,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        startSession();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(startedFile()), 60000);
        QVERIFY(WriteFile(releaseFile(), QByteArray::number(mainExit)));
        QVERIFY(m_session->waitForFinished(30000));
        QCOMPARE(m_session->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_session->exitCode(), mainExit);
        QCOMPARE(QDir(m_records).entryList({ u"regsvr32.*"_s }, QDir::Files), QStringList());
    }

    // Lines of the kernel's socket tables: who listens where a connection to this machine
    // would arrive.
    void listenerOwnersAreReadFromTheSocketTables_data()
    {
        QTest::addColumn<QByteArray>("tables");
        QTest::addColumn<QList<uint>>("owners"); // on port 8930 (22E2)

        // The heading lines are part of the input because the real tables have them; the parser
        // must pass over them wherever they stand, also in the middle when two tables are joined.
        const QByteArray head4 = "  sl  local_address rem_address   st tx_queue rx_queue tr "
                                 "tm->when retrnsmt   uid  timeout inode\n";
        const QByteArray head6 = "  sl  local_address                         remote_address      "
                                 "                  st tx_queue rx_queue tr tm->when retrnsmt   "
                                 "uid  timeout inode\n";
        // Builds one row in the column order of the kernel: local address, remote address, state,
        // queues, timer, retransmissions, then the user id. The id is padded to five places, so 0
        // follows several blanks and fields must be split at runs of blanks, not at each one.
        const auto line = [](const QByteArray &local, const QByteArray &state, uint uid) {
            return "   0: " + local + " 00000000:0000 " + state
                + " 00000000:00000000 00:00000000 00000000 "
                + QByteArray::number(uid).rightJustified(5)
                + "        0 41234 1 0000000000000000 100 0 0 10 0\n";
        };
        const auto line6 = [](const QByteArray &local, const QByteArray &state, uint uid) {
            return "   1: " + local + " 00000000000000000000000000000000:0000 " + state
                + " 00000000:00000000 00:00000000 00000000 "
                + QByteArray::number(uid).rightJustified(5)
                + "        0 51234 1 0000000000000000 100 0 0 10 0\n";
        };
        QTest::newRow("127.0.0.1, another user")
            << head4 + line("0100007F:22E2", "0A", 65534) << QList<uint> { 65534 };
        QTest::newRow("any IPv4 address")
            << head4 + line("00000000:22E2", "0A", 1000) << QList<uint> { 1000 };
        // An IPv6 address is four groups of 32 bits, each with its bytes turned round. The last
        // group of ::1 is 00000001 and so appears as 01000000, not as a 1 at the very end.
        QTest::newRow("::1") << head6 + line6("00000000000000000000000001000000:22E2", "0A", 1001)
                             << QList<uint> { 1001 };
        QTest::newRow("any IPv6 address")
            << head6 + line6("00000000000000000000000000000000:22E2", "0A", 0) << QList<uint> { 0 };
        QTest::newRow("127.0.0.1 mapped into IPv6")
            << head6 + line6("0000000000000000FFFF00000100007F:22E2", "0A", 1002)
            << QList<uint> { 1002 };
        QTest::newRow("another port")
            << head4 + line("0100007F:22E3", "0A", 65534) << QList<uint>();
        // State 01 is an established connection. Its local port is the same, but it accepts no one
        // new.
        QTest::newRow("a connection, not a listener")
            << head4 + line("0100007F:22E2", "01", 65534) << QList<uint>();
        // This is 127.0.0.2. The plan calls such an address unservable, yet a listener there still
        // counts as one on this machine.
        QTest::newRow("another loopback address")
            << head4 + line("0200007F:22E2", "0A", 1003) << QList<uint> { 1003 };
        QTest::newRow("an address of the network")
            << head4 + line("0F02000A:22E2", "0A", 65534) << QList<uint>();
        // Both owners are wanted, not just the first one found: the caller has to see the stranger
        // even when another listener stands before it in the tables.
        QTest::newRow("the person's and another's, both tables")
            << head4 + line("0100007F:22E2", "0A", 0) + head6
                + line6("00000000000000000000000000000000:22E2", "0A", 65534)
            << QList<uint> { 0, 65534 };
        // The first line ends before the user id and the second has a Z in its address. Both are
        // passed over, and neither may yield an owner of 0 from a field that could not be read.
        QTest::newRow("cut short and garbled") << head4
                + "   0: 0100007F:22E2 00000000:0000 0A\n   1: 0100007Z:22E2 00000000:0000 0A "
                  "00000000:00000000 00:00000000 00000000 7 0 1\n"
                                               << QList<uint>();
        QTest::newRow("empty") << QByteArray() << QList<uint>();
    }
    void listenerOwnersAreReadFromTheSocketTables()
    {
        QFETCH(QByteArray, tables);
        QFETCH(QList<uint>, owners);
        QCOMPARE(ListenerOwners(tables, 8930), owners);
    }

    void foreignListenersAreRefused_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<uint>("owner"); // of the listener on 127.0.0.1:8930; 0: none
        QTest::addColumn<QString>("saying"); // empty: Murrelin starts
        // Must be the same number as the last argument ForeignListener gets in the test below,
        // which stands for the person running Murrelin.
        const uint person = 1000;
        QTest::newRow("the person's own sandbox") << true << true << person << QString();
        QTest::newRow("another user's") << true << true << 65534u << u"user id 65534"_s;
        QTest::newRow("the administrator's") << true << true << 0u << u"user id 0"_s;
        QTest::newRow("nothing there") << false << true << person << QString();
        // Unreadable tables matter only when something answers: then the owner is unknown and the
        // port is refused. With a silent port there is no one to mistrust, and the start goes
        // ahead.
        QTest::newRow("answers, tables unreadable")
            << true << false << person << u"does not say whose"_s;
        QTest::newRow("silent, tables unreadable") << false << false << person << QString();
    }
    void foreignListenersAreRefused()
    {
        QFETCH(bool, answers);
        QFETCH(bool, readable);
        QFETCH(uint, owner);
        QFETCH(QString, saying);
        const QByteArray table = !answers
            ? QByteArray()
            : "   0: 0100007F:22E2 00000000:0000 0A 00000000:00000000 "
              "00:00000000 00000000 "
                + QByteArray::number(owner) + " 0 41234 1\n";
        // A missing value says that the tables could not be read, an empty table that they were
        // read and list nobody. The two lead to different results when the port answers, so one
        // must not be passed for the other.
        const QString why = ForeignListener(
            8930, answers, readable ? std::optional<QByteArray>(table) : std::nullopt, 1000);
        if (saying.isEmpty()) {
            QCOMPARE(why, QString());
        } else {
            QVERIFY2(why.contains(u"port 8930"_s) && why.contains(saying), qPrintable(why));
        }
    }

    // Another user's listener on the port the settings name gets nothing: the session says
    // why and ends, with neither main nor a sandbox started.
    void refusesAPortHeldByAnotherUser()
    {
        if (::geteuid() != 0)
            QSKIP("opening a socket as another user needs the administrator");
        QTcpServer foreign;
        // The socket belongs to whoever opens it: nobody, for as long as it takes.
        QVERIFY(::seteuid(65534) == 0);
        // The outcome is only stored here. A failed check leaves the function at once, so testing
        // it before the user id is back at 0 would leave the rest of the run without its rights.
        const bool listening = foreign.listen(QHostAddress::LocalHost, 0);
        QVERIFY(::seteuid(0) == 0);
        QVERIFY(listening);
        QVERIFY(pointSettingsAt(foreign.serverPort()));

        startSession();
        QVERIFY(m_session->waitForFinished(30000));
        QCOMPARE(m_session->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_session->exitCode(), 1);
        const QString errors = QString::fromUtf8(readErrors());
        QVERIFY2(errors.contains(u"port %1 of this machine is held by a program of another user "
                                 "(user id 65534)"_s.arg(foreign.serverPort())),
            qPrintable(errors));
        // The session has ended by now, so a missing record means that main was not started at all
        // rather than not yet.
        QVERIFY(!QFileInfo::exists(startedFile()));
        QCOMPARE(sandboxesRunning(), 0);
    }

    // Where the settings name localhost, the sandbox holds every loopback address the name may
    // lead to, so a program of another user that starts listening on one after the start (with
    // the checks all passed) gets nothing, and main's requests by that name reach the sandbox.
    void anotherUserCannotListenWhereLocalhostLeads()
    {
        if (::geteuid() != 0)
            QSKIP("opening a socket as another user needs the administrator");
        const quint16 port = FreePort();
        QVERIFY(port != 0);
        const QByteArray base = "http://localhost:" + QByteArray::number(port);
        QVERIFY(WriteFile(programSettings(), ShippedSettingsOn(base)));
        startSession();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(startedFile()), 60000);
        QCOMPARE(sandboxesRunning(), 1);

        // The two loopback addresses, the two that stand for any address, and whatever the
        // resolver gives for localhost on the machine at hand. An address that occurs twice is
        // merely tried twice.
        QList<QHostAddress> addresses
            = { QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6),
                  QHostAddress(QHostAddress::Any), QHostAddress(QHostAddress::AnyIPv6) };
        addresses += QHostInfo::fromName(u"localhost"_s).addresses();
        for (const QHostAddress &address : std::as_const(addresses)) {
            QTcpServer foreign;
            QVERIFY(::seteuid(65534) == 0);
            const bool listening = foreign.listen(address, port);
            QVERIFY(::seteuid(0) == 0);
            // Where the system has no IPv6, no one can listen on it either.
            const bool noSuchAddress
                = foreign.serverError() == QAbstractSocket::UnsupportedSocketOperationError
                || foreign.serverError() == QAbstractSocket::SocketAddressNotAvailableError;
            // Failing to listen is not enough: the reason must be that the address is taken. A
            // missing address or protocol is accepted for IPv6 only, so a refusal for want of
            // rights, for example, fails the test instead of passing as protection.
            QVERIFY2(!listening
                    && (foreign.serverError() == QAbstractSocket::AddressInUseError
                        || (noSuchAddress && address.protocol() == QAbstractSocket::IPv6Protocol)),
                qPrintable(u"%1: %2"_s.arg(address.toString(), foreign.errorString())));
        }
        SandboxProcess client; // only its HTTP client: the sandbox is the starter's
        // Holding the addresses is half of it; a request made by name, as main makes it, must also
        // be answered, whichever address the name leads to first.
        QCOMPARE(client.get(QUrl(QString::fromLatin1(base + "/probe/"))).status, 200);

        QVERIFY(WriteFile(releaseFile(), "0"));
        QVERIFY(m_session->waitForFinished(30000));
        QCOMPARE(m_session->exitCode(), 0);
    }

    // localhost that the resolver sends off this machine cannot be made safe by any sandbox.
    void localhostLeadingOffThisMachineIsRefused_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("named"); // empty: accepted
        QTest::newRow("IPv4 loopback") << QStringList { u"127.0.0.1"_s } << QString();
        QTest::newRow("both loopbacks") << QStringList { u"127.0.0.1"_s, u"::1"_s } << QString();
        // The whole 127 network is loopback, and an IPv4 loopback address written in IPv6 form
        // counts as well.
        QTest::newRow("loopback beyond 127.0.0.1")
            << QStringList { u"127.0.1.1"_s, u"::ffff:127.0.0.1"_s } << QString();
        QTest::newRow("nothing resolved") << QStringList() << QString();
        // One address off this machine is enough to refuse, even with a loopback address before
        // it, since a connection by name may go to any of those resolved.
        QTest::newRow("a network address")
            << QStringList { u"127.0.0.1"_s, u"192.0.2.7"_s } << u"192.0.2.7"_s;
        QTest::newRow("IPv6 of the network")
            << QStringList { u"::1"_s, u"2001:db8::1"_s } << u"2001:db8::1"_s;
        QTest::newRow("any address") << QStringList { u"0.0.0.0"_s } << u"0.0.0.0"_s;
    }
    void localhostLeadingOffThisMachineIsRefused()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QString, named);
        QList<QHostAddress> resolved;
        for (const QString &address : std::as_const(addresses))
            resolved.append(QHostAddress(address));
        const QString why = LocalhostLeavesThisMachine(resolved);
        if (named.isEmpty()) {
            QCOMPARE(why, QString());
        } else {
            QVERIFY2(why.contains(named) && why.contains(u"127.0.0.1"_s), qPrintable(why));
        }
    }

    // The settings passed to a sandbox are the user's alone, and what a killed session left of
    // them goes at the next start; a live session's stays.
    void settingsPassedToTheSandboxAreKeptPrivate()
    {
        const quint16 port = FreePort();
        QVERIFY(port != 0);
        QVERIFY(pointSettingsAt(port));
        // A value QSettings would rewrite: the sandbox must get it as main reads it.
        QVERIFY(WriteFile(userSettings(), "[General]\naffiliateNick=Murre,lin,  shop\n"));
        // A sandbox that records what it was given and never comes up.
        const QString sandbox = QDir(m_folder).filePath(u"sandbox"_s);
        // The real program is set aside rather than deleted, because the second half of the test
        // puts it back for a session that must come up properly.
        QVERIFY(QFile::rename(sandbox, sandbox + u".real"_s));
        QByteArray standIn = R"sh(#!/bin/sh
dir='@records@'
settings=$4
{ stat -c %a "$settings"; stat -c %a "$(dirname "$settings")"; echo "$settings"; } > "$dir/sandbox.tmp"
cp "$settings" "$dir/sandbox.ini"
mv "$dir/sandbox.tmp" "$dir/sandbox.args"
n=0
while [ $n -lt 1200 ]; do sleep 0.1; n=$((n + 1)); done
)sh";
        // The settings file is expected as the fourth argument. The script copies it and only then
        // renames its notes to sandbox.args, so once that name exists the copy is complete too. It
        // opens no port, which keeps the session waiting with its settings still in place.
        standIn.replace("@records@", QFile::encodeName(m_records));
        QVERIFY(
            WriteFile(sandbox, standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // As if a session that is still running had passed its settings.
        const QString live = QDir(m_temp).filePath(
            u"murrelin-session-%1-aBcDeF"_s.arg(QCoreApplication::applicationPid()));
        QVERIFY(QDir().mkpath(live));

        startSession();
        const QString args = QDir(m_records).filePath(u"sandbox.args"_s);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(args), 60000);
        // The lines are the mode of the file, the mode of its folder and the path, in the order
        // the script printed them.
        const QStringList given = QString::fromUtf8(ReadFile(args)).split(u'\n');
        QCOMPARE(given.value(0), u"600"_s);
        QCOMPARE(given.value(1), u"700"_s);
        const SettingsResult asMainReadsThem = LoadSettings(programSettings(), userSettings());
        QVERIFY2(asMainReadsThem.ok(), qPrintable(asMainReadsThem.error));
        QCOMPARE(asMainReadsThem.settings.affiliateNick, u"Murre,lin,  shop"_s);
        const SettingsResult asTheSandboxReadsThem
            = LoadSettings(QDir(m_records).filePath(u"sandbox.ini"_s), QString());
        QVERIFY2(asTheSandboxReadsThem.ok(), qPrintable(asTheSandboxReadsThem.error));
        QCOMPARE(asTheSandboxReadsThem.settings.affiliateNick, u"Murre,lin,  shop"_s);
        const QString leftover = QFileInfo(given.value(2)).path();
        QVERIFY2(QFileInfo(leftover).fileName().startsWith(
                     u"murrelin-session-%1-"_s.arg(m_session->processId())),
            qPrintable(leftover));
        m_session->kill(); // no chance to clean up
        QVERIFY(m_session->waitForFinished(30000));
        // Without this check the second half would prove nothing: the folder must really have been
        // left behind for its later absence to be the next start's doing.
        QVERIFY(QFileInfo::exists(given.value(2)));

        QVERIFY(QFile::remove(sandbox));
        QVERIFY(QFile::rename(sandbox + u".real"_s, sandbox));
        startSession();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(startedFile()), 60000);
        // Main is up by now, so the clearing has to be done before main starts and not only when
        // the session ends.
        QVERIFY(!QFileInfo::exists(leftover));
        QVERIFY(QFileInfo::exists(live));
        QVERIFY(WriteFile(releaseFile(), "0"));
        QVERIFY(m_session->waitForFinished(30000));
        QCOMPARE(m_session->exitCode(), 0);
        // Only the folder of the live process is left: the abandoned one went at the start, and
        // the second session has taken away its own.
        QCOMPARE(QDir(m_temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { QFileInfo(live).fileName() });
    }

    void leftoversOfEndedSessionsOnlyAreRemoved_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<bool>("removed");
        // The third part of the name is the process id. Every other row changes one condition, so
        // each of them alone must be enough to keep the entry.
        QTest::newRow("an ended session's")
            << u"murrelin-session-41-x1Y2z3"_s << true << true << true;
        QTest::newRow("a live session's")
            << u"murrelin-session-42-x1Y2z3"_s << true << false << false;
        QTest::newRow("a file of that name")
            << u"murrelin-session-41-x1Y2z3"_s << false << true << false;
        QTest::newRow("no process id") << u"murrelin-session-x-x1Y2z3"_s << true << true << false;
        QTest::newRow("another program's") << u"murrelin-sandbox-41"_s << true << true << false;
    }
    void leftoversOfEndedSessionsOnlyAreRemoved()
    {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QFETCH(bool, ended);
        QFETCH(bool, removed);
        const QString path = QDir(m_temp).filePath(name);
        if (folder)
            QVERIFY(QDir().mkpath(path) && WriteFile(path + u"/murrelin.ini"_s, "appSecret=x\n"));
        else
            QVERIFY(WriteFile(path, "x"));
        // The callback says whether a process is running. In the ended rows it calls only the id
        // from the name dead, so a wrongly read id would keep the folder and fail the first row.
        // For the name with x that id converts to 0, so reading x as 0 would remove the folder and
        // be noticed.
        RemoveLeftoverSettings(m_temp, uint(QFileInfo(m_temp).ownerId()),
            [&](qint64 pid) { return !ended || pid != name.section(u'-', 2, 2).toLongLong(); });
        QCOMPARE(!QFileInfo::exists(path), removed);
        // Another user's is not ours to remove.
        if (removed) {
            QVERIFY(QDir().mkpath(path));
            // The same name is put back and each process is called dead, so the owner, given here
            // as one higher than the real one, is the only thing left to protect it.
            RemoveLeftoverSettings(
                m_temp, uint(QFileInfo(m_temp).ownerId()) + 1, [](qint64) { return false; });
            QVERIFY(QFileInfo::exists(path));
        }
    }

private:
    QString programSettings() const { return QDir(m_folder).filePath(u"murrelin.ini"_s); }
    // The program folder's settings: the shipped ones with every address on that port.
    bool pointSettingsAt(quint16 port) const
    {
        return WriteFile(
            programSettings(), ShippedSettingsOn("http://127.0.0.1:" + QByteArray::number(port)));
    }
    QString userSettings() const { return m_config + u"/murrelin/murrelin.ini"_s; }
    QString startedFile() const { return QDir(m_records).filePath(u"main.started"_s); }
    QString releaseFile() const { return QDir(m_records).filePath(u"release"_s); }
    int sandboxesRunning() const { return RunningFrom(QDir(m_folder).filePath(u"sandbox"_s)); }

    void startSession()
    {
        m_session = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // These two variables lead the session away from the real user's settings and temporary
        // files, so a test depends only on what it wrote and can tell whether anything stayed
        // behind.
        environment.insert(u"XDG_CONFIG_HOME"_s, m_config);
        environment.insert(u"TMPDIR"_s, m_temp);
        // The sandbox's admin secret file goes to the runtime folder, not to the temporary
        // folder whose emptiness the tests check.
        const QString runtime = m_root->filePath(u"runtime"_s);
        QDir().mkpath(runtime);
        // Readable by its owner only, as the runtime folder of a desktop session has to be.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        if (!m_toolsOnPath.isEmpty()) {
            environment.insert(
                u"PATH"_s, m_toolsOnPath + QDir::listSeparator() + environment.value(u"PATH"_s));
        }
        m_session->setProcessEnvironment(environment);
        // Emptied for the second session of a test, so that its checks do not find lines of the
        // first.
        m_output.clear();
        m_errors.clear();
        // Connected before the start so that no early output is missed. Standard error has no such
        // connection and is collected only when readErrors is called.
        connect(m_session.get(), &QProcess::readyReadStandardOutput, this,
            [this] { m_output += m_session->readAllStandardOutput(); });
        m_session->start(QDir(m_folder).filePath(u"murrelin-session"_s), {});
        QVERIFY(m_session->waitForStarted());
    }
    // Both readers add what is waiting to what was collected before and return the whole, so they
    // can be called repeatedly without losing earlier lines.
    QByteArray readOutput() { return m_output += m_session->readAllStandardOutput(); }
    QByteArray readErrors() { return m_errors += m_session->readAllStandardError(); }

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<QProcess> m_session;
    QString m_toolsOnPath; // put first on the session's search path when set
    QByteArray m_output;
    QByteArray m_errors;
    // This and the paths below it lie under m_root and are set anew by init, so they are of use
    // only while that folder exists.
    QString m_folder;
    QString m_config;
    QString m_records;
    QString m_temp;
};

// Processes, timers and the HTTP client need an event loop but no display, so the tests themselves
// run where no window system is present.
QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
