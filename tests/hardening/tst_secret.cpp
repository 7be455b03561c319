// The application secret signs requests and goes nowhere else: not into standard output
// or standard error (with all of Qt's logging switched on), not into a message, a page or
// a caption, not into any address the program sends or hands to the browser.
//
// A full session (searches in both windows, paging, sorting, the tree, clicks, refused
// queries and failing services) runs in a child process of this test, so that everything
// the process writes can be read; the real main program runs as a child as well.
#include "desktop/webhtmlview.h"
#include "session.h"
#include "startup/mdiform1.h"
#include "windows/frmain.h"
#include "windows/frsearch.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cstdio>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Distinctive, and of the form the settings demand.
const QString Secret = u"7e2d10e7f59b5cbd827d092a04512bb3"_s;

// Names the environment variable that turns this test program into the session: main() below looks
// for it, and its value is the folder where the settings lie and the results are written.
const char SessionVariable[] = "HARDENING_SECRET_SESSION";

// The shipped settings with the secret put in.
bool WriteSettings(const QString &path, const QString &secret, const QStringList &extraLines = {})
{
    // The copy stays like the shipped file except for lines that begin with appSecret=, so the
    // shipped file must have such a line for the secret to get in.
    QFile shipped(SandboxProcess::SettingsFile());
    if (!shipped.open(QIODevice::ReadOnly))
        return false;
    // Splitting and joining at the same character keeps the layout. A file "a=1" with a closing
    // newline splits into "a=1" and an empty piece; with the extra line "b=2" the result is "a=1",
    // a blank line, then "b=2", so an extra line does not run into the last shipped one.
    QStringList lines = QString::fromUtf8(shipped.readAll()).split(u'\n');
    for (QString &line : lines) {
        if (line.startsWith(u"appSecret="_s))
            line = u"appSecret="_s + secret;
    }
    lines += extraLines;
    QFile file(path);
    // The file object closes on return, so the settings are complete on disk before a caller
    // starts a process that reads them.
    return file.open(QIODevice::WriteOnly) && file.write(lines.join(u'\n').toUtf8()) > 0;
}

// Adds the place once for each spelling found; an empty list means that neither occurs. A plain
// search is enough because the secret consists of letters and digits, which URL encoding and HTML
// escaping leave unchanged.
QStringList Leaks(const QByteArray &text, const QString &where)
{
    QStringList found;
    // Upper case counts too: one row of the main program test puts the secret into the settings in
    // that form.
    for (const QString &form : { Secret, Secret.toUpper() }) {
        if (text.contains(form.toUtf8()))
            found << where;
    }
    return found;
}

// Both kinds of child start from this test's own environment, so paths and the like carry over;
// the two values set here replace inherited ones.
QProcessEnvironment ChildEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Every logging category of Qt, debug messages included.
    environment.insert(u"QT_LOGGING_RULES"_s, u"*.debug=true"_s);
    // The offscreen platform needs no display, and the children's windows stay out of sight.
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    return environment;
}

// ---- the session, run in the child ----

class SessionRun
{
public:
    explicit SessionRun(const QString &folder)
        : m_folder(folder)
    { }

    // Plays the whole session and returns the child's exit code: 0 when each step succeeded, 1
    // when some step failed, 2 when the session did not start, 3 when the advanced window is
    // missing. The parent accepts 0 alone.
    int run();

private:
    // Reports a step, takes a snapshot with record() and hands the result back, so that run() can
    // fold it into its overall verdict.
    bool step(const char *what, bool ok);
    void record();
    void clickTreeNode(const QString &text);
    void choose(QComboBox *list, int key);
    bool clickAndWaitForBrowser(WebHtmlView *view, const QString &selector, int n);

    QString m_folder;
    Session m_session;
    QStringList m_seen; // every page, caption and message of the run
};

bool SessionRun::step(const char *what, bool ok)
{
    // The parent shows the end of this child's standard error when the session fails, so these
    // lines tell which step broke.
    std::fprintf(stderr, "session: %s: %s\n", what, ok ? "done" : "FAILED");
    record();
    return ok;
}

void SessionRun::record()
{
    // A page or caption is gone once the next step replaces it, so the texts are collected after
    // every step, failed ones included. Messages and browser addresses pile up in their own lists
    // and are added again each time; repeats do no harm in a text that is merely searched.
    FrMain *main = m_session.main();
    m_seen
        << Probe::Evaluate(m_session.mainView(), u"document.documentElement.outerHTML"_s).toString()
        << main->findChild<QLabel *>(u"LB_Total2"_s)->text() << main->windowTitle()
        << m_session.frame()->windowTitle();
    // Null until run() has opened the advanced window, so the early steps record the main window
    // alone.
    if (FrSearch *advanced = m_session.frame()->frSearch()) {
        m_seen << Probe::Evaluate(m_session.advancedView(), u"document.documentElement.outerHTML"_s)
                      .toString()
               << advanced->findChild<QLabel *>(u"LB_Total2"_s)->text();
    }
    for (const RecordingMessagePresenter::Message &message : m_session.parts().messages.messages)
        m_seen << message.title + u' ' + message.text;
    m_seen << m_session.parts().browser.addresses;
}

void SessionRun::clickTreeNode(const QString &text)
{
    // Clicks the first node with exactly this text and does nothing when there is none.
    auto *tree = m_session.main()->findChild<QTreeWidget *>(u"TreeView1"_s);
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0) == text) {
            // The rectangle is measured within the viewport, so the node has to be scrolled into
            // view before its centre can be clicked there.
            tree->scrollToItem(*it);
            QTest::mouseClick(
                tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(*it).center());
            return;
        }
    }
}

// The arrow drops the list down; in it the arrow moves and Enter chooses.
void SessionRun::choose(QComboBox *list, int key)
{
    list->setFocus();
    // The first press goes to the box itself, the other two to its list view, which handles the
    // keys once the list is open.
    QTest::keyClick(list, Qt::Key(key));
    QTest::keyClick(list->view(), Qt::Key(key));
    QTest::keyClick(list->view(), Qt::Key_Return);
}

bool SessionRun::clickAndWaitForBrowser(WebHtmlView *view, const QString &selector, int n)
{
    // The count is taken before the click, because an address may arrive at once. Waiting for
    // growth instead of a fixed number lets the addresses of earlier clicks stay: with two in the
    // list, the third ends the wait. A click that finds no element fails without waiting.
    const qsizetype before = m_session.parts().browser.addresses.size();
    return Probe::ClickNth(view->page(), selector, n)
        && QTest::qWaitFor(
            [&] { return m_session.parts().browser.addresses.size() > before; }, 90000);
}

int SessionRun::run()
{
    // The parent writes this file before it starts the child.
    const QString settings = QDir(m_folder).filePath(u"murrelin.ini"_s);
    // Port 0 lets the system pick a free port. The sandbox and the program read the same settings,
    // so both know the same secret.
    if (!m_session.start({ u"--port"_s, u"0"_s, u"--settings"_s, settings, u"--categories"_s,
                             SandboxProcess::CategoryFile() },
            settings)) {
        std::fprintf(stderr, "session: no start: %s\n", qUtf8Printable(m_session.error()));
        return 2;
    }
    FrMain *main = m_session.main();
    WebHtmlView *mainView = m_session.mainView();
    // Presses a button by its object name, which must exist in the given window.
    const auto button = [](QWidget *window, const QString &name) {
        QTest::mouseClick(window->findChild<QPushButton *>(name), Qt::LeftButton);
    };

    // The results are joined with &= and not with &&, so a failed step does not keep the later
    // ones from running and being recorded.
    bool ok = true;
    m_session.searchMain(u"韩版"_s);
    ok &= step("keyword search", Probe::ShownPage(mainView).has_value());
    button(main, u"Cmd_DownPage"_s);
    ok &= step("next page", Probe::ShownPage(mainView).has_value());
    choose(main->findChild<QComboBox *>(u"CB_Sort"_s), Qt::Key_Up);
    ok &= step("sort order", Probe::ShownPage(mainView).has_value());
    clickTreeNode(u"女装/女士精品"_s);
    ok &= step("category", Probe::ShownPage(mainView).has_value());
    ok &= step("goods link", clickAndWaitForBrowser(mainView, u"dt span a"_s, 0));
    ok &= step("seller link", clickAndWaitForBrowser(mainView, u"[id=tkshop] a"_s, 1));

    // Faults are queued ahead of the search so that they are in place when its requests arrive:
    // the gateway fails a seller lookup with an HTTP error, and the click address service gives a
    // short result. The error paths are where a request's details could most easily slip into a
    // message.
    m_session.queue({ Faults::Make(Routes::Gateway, u"http-error"_s, 1, {}, Routes::UsersGet),
        Faults::Make(Routes::GenCode, u"short-result"_s, 6) });
    m_session.searchMain(u"休闲"_s);
    ok &= step("search with a failing seller lookup", Probe::ShownPage(mainView).has_value());
    ok &= step(
        "goods link without a click address", clickAndWaitForBrowser(mainView, u"dt span a"_s, 0));
    // An empty keyword has to be answered with a message. The message is recorded by the session's
    // presenter instead of blocking the run with a box.
    main->findChild<QLineEdit *>(u"TB_Search"_s)->clear();
    button(main, u"Cmd_Search"_s);
    ok &= step("empty keyword", !m_session.parts().messages.messages.isEmpty());

    FrSearch *advanced = m_session.advanced();
    ok &= step("advanced window", advanced != nullptr);
    // The steps below use this window through plain pointers, so the run ends here without it. The
    // result files are not written then, and the parent stops at the exit code before it looks for
    // them.
    if (!advanced)
        return 3;
    WebHtmlView *advancedView = m_session.advancedView();
    button(advanced, u"Cmd_Search"_s);
    // Two messages in all: one from the empty keyword in the main window, one from this refused
    // query.
    ok &= step("refused query", m_session.parts().messages.messages.size() == 2);
    m_session.searchAdvanced(u"韩版"_s);
    ok &= step("advanced search", Probe::ShownPage(advancedView).has_value());
    button(advanced, u"Cmd_DownPage"_s);
    ok &= step("advanced next page", Probe::ShownPage(advancedView).has_value());
    choose(advanced->findChild<QComboBox *>(u"CB_Sort"_s), Qt::Key_Down);
    ok &= step("advanced sort order", Probe::ShownPage(advancedView).has_value());
    ok &= step("shop link", clickAndWaitForBrowser(advancedView, u"[id=tkshop] a"_s, 0));
    ok &= step("goods link", clickAndWaitForBrowser(advancedView, u"[id=tkname] a"_s, 0));
    // The same idea for the advanced window: a malformed item list and broken connections on the
    // shop lookup. The search has to end with a page all the same.
    m_session.queue({ Faults::Make(Routes::Gateway, u"malformed"_s, 1, {}, Routes::ItemsGet),
        Faults::Make(Routes::Gateway, u"reset"_s, 2, {}, Routes::ShopGet) });
    m_session.searchAdvanced(u"休闲"_s);
    ok &= step("failing advanced search", Probe::ShownPage(advancedView).has_value());
    m_session.searchAdvanced(u"韩版"_s);
    ok &= step("advanced search again", Probe::ShownPage(advancedView).has_value());
    ok &= step("shop link with a failing lookup",
        clickAndWaitForBrowser(advancedView, u"[id=tkshop] a"_s, 1));

    // Both files are written before stop(), while the sandbox whose log is read here is still
    // running.
    QFile seen(QDir(m_folder).filePath(u"seen.txt"_s));
    seen.open(QIODevice::WriteOnly);
    seen.write(m_seen.join(u'\n').toUtf8());
    QFile log(QDir(m_folder).filePath(u"sandbox-log.json"_s));
    log.open(QIODevice::WriteOnly);
    // Compact JSON has no line breaks of its own, since those inside strings are escaped, so the
    // parent can split the log at newlines.
    for (const QJsonObject &entry : m_session.sandbox().log())
        log.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
    m_session.stop();
    return ok ? 0 : 1;
}

} // namespace

// Looks at the program from two sides, each time in a child process whose output can be read in
// full. The session drives the windows in detail and saves what they showed and what the sandbox
// received; the other test starts the real main program with good and bad settings files. Both end
// by searching all they collected with Leaks().
class TestSecret : public QObject
{
    Q_OBJECT

private slots:
    void sessionKeepsTheSecret();
    void mainProgramKeepsTheSecret_data();
    void mainProgramKeepsTheSecret();
};

void TestSecret::sessionKeepsTheSecret()
{
    QTemporaryDir folder;
    QVERIFY(WriteSettings(folder.filePath(u"murrelin.ini"_s), Secret));

    // The child is this same executable; the variable sends it into the session branch of main(),
    // and the folder's path is its one input.
    QProcess child;
    QProcessEnvironment environment = ChildEnvironment();
    environment.insert(QString::fromLatin1(SessionVariable), folder.path());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    // Allows over six minutes, since a single step that waits for the browser may take up to 90
    // seconds. QProcess goes on reading the child's output during the wait, so the child does not
    // block on a full pipe.
    QVERIFY(child.waitForFinished(400000));
    const QByteArray out = child.readAllStandardOutput();
    const QByteArray err = child.readAllStandardError();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
        err.right(4000).constData());

    QFile seenFile(folder.filePath(u"seen.txt"_s));
    QVERIFY(seenFile.open(QIODevice::ReadOnly));
    const QByteArray seen = seenFile.readAll();
    QFile logFile(folder.filePath(u"sandbox-log.json"_s));
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    // Rebuilds each request as path, question mark, query, blank and body. The question mark is
    // added even when the query is empty, so the search for "/rpc/genCodeByRpc.do?" below matches
    // the exact end of the path.
    QByteArray queries;
    QStringList methods;
    // The piece after the last newline is empty. It parses to an empty object and adds just a
    // question mark and a blank to the queries.
    for (const QByteArray &line : logFile.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        queries += entry.value(u"path"_s).toString().toUtf8() + '?'
            + entry.value(u"query"_s).toString().toUtf8() + ' '
            + entry.value(u"body"_s).toString().toUtf8() + '\n';
        // The sandbox puts this in place of the secret wherever a request carries it.
        QVERIFY(!line.contains("[app secret]"));
        methods << Probe::Param(entry, u"method"_s);
    }

    // The session did what it is meant to: signed calls of every kind, pages and messages.
    for (const QString &method :
        { Routes::UsersGet, Routes::ItemsGet, Routes::ShopGet, Routes::ShopsConvert })
        QVERIFY2(methods.contains(method), qPrintable(method));
    // Finding no secret says something only if there was a chance to find it: a session that
    // signed nothing and showed nothing would pass the search below. So the traffic and the pages
    // must show that the work was done.
    QVERIFY(queries.contains("/rpc/genCodeByRpc.do?"));
    QVERIFY(queries.contains("sign="));
    QVERIFY(seen.contains("找到商品"));
    QVERIFY(seen.contains("请输入关键词"));
    QVERIFY(err.size() > 1000); // Qt's logging was on

    // All four searches run before the verdict, so a failure names every place at once.
    const QStringList leaks = Leaks(out, u"standard output"_s) + Leaks(err, u"standard error"_s)
        + Leaks(seen, u"pages, captions, messages or browser addresses"_s)
        + Leaks(queries, u"addresses sent"_s);
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(u", "_s)));
}

void TestSecret::mainProgramKeepsTheSecret_data()
{
    QTest::addColumn<QString>("secret");
    QTest::addColumn<int>("mode"); // of the user's settings file
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QString>("said"); // on standard error; empty: nothing is said

    // An empty last column asks for silence: the test then checks that no warning of the program
    // appears.
    QTest::newRow("usable settings") << Secret << 0600 << true << QString();
    // Usable, but the user hears that the secret is exposed; the secret itself stays unsaid.
    QTest::newRow("readable by others")
        << Secret << 0644 << true << u"warning: Settings file %1 holds appSecret"_s;
    // Refused settings name the key in a message and on standard error, but not the value.
    QTest::newRow("secret of the wrong form")
        << Secret.toUpper() << 0600 << false << u"appSecret"_s;
    // Mode 0646 lets others write while the group may merely read; 0644 above lets others read.
    // The first gets the file refused, the second a warning.
    QTest::newRow("writable by others")
        << Secret << 0646 << false << u"Settings file %1 may be written by other users"_s;
}

void TestSecret::mainProgramKeepsTheSecret()
{
    QFETCH(QString, secret);
    QFETCH(int, mode);
    QFETCH(bool, usable);
    QFETCH(QString, said);

    QTemporaryDir folder;
    // The sandbox gets the valid secret in every row; the row's own secret and file mode apply to
    // the user's file below.
    QVERIFY(WriteSettings(folder.filePath(u"sandbox.ini"_s), Secret));
    SandboxProcess sandbox;
    QVERIFY2(
        sandbox.start({ u"--port"_s, u"0"_s, u"--settings"_s, folder.filePath(u"sandbox.ini"_s),
            u"--categories"_s, SandboxProcess::CategoryFile() }),
        qPrintable(sandbox.error()));

    // The program's own settings beside it, overridden by the user's file.
    const QString base = sandbox.base();
    QVERIFY(QDir(folder.path()).mkpath(u"config/murrelin"_s));
    const QString userFile = folder.filePath(u"config/murrelin/murrelin.ini"_s);
    // Every address points at the sandbox's chosen port, and the browser is replaced by a
    // recording program, so the run opens no real browser.
    QVERIFY(WriteSettings(userFile, secret,
        { u"affiliateRpcBase="_s + base, u"restGatewayBase="_s + base, u"badgeImageBase="_s + base,
            u"mainStartPage="_s + base + u"/start/main.html"_s,
            u"advancedStartPage="_s + base + u"/start/advanced.html"_s,
            u"probeUrl="_s + base + u"/probe/"_s,
            u"browserProgram="_s + QStringLiteral(MURRELIN_BIN_DIR "/record_browser") }));
    // Set after writing, because the mode of a newly created file depends on the process's umask.
    QCOMPARE(::chmod(QFile::encodeName(userFile).constData(), mode_t(mode)), 0);

    QProcess program;
    QProcessEnvironment environment = ChildEnvironment();
    // Makes the program look for the user's settings in the temporary folder and not in the home
    // of whoever runs the test.
    environment.insert(u"XDG_CONFIG_HOME"_s, folder.filePath(u"config"_s));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(MURRELIN_BIN_DIR "/main"), {});
    QVERIFY(program.waitForStarted());
    // QString::arg() complains when the text has no place marker, so it is called just for the
    // rows that name the file.
    const QByteArray expected
        = said.contains(u"%1"_s) ? said.arg(userFile).toUtf8() : said.toUtf8();
    // Each read empties QProcess's buffer, so the pieces are added up; the leak search needs the
    // whole output, not the last piece.
    QByteArray err;
    if (usable) {
        // Online, with the start page shown.
        QTRY_VERIFY_WITH_TIMEOUT(
            !sandbox.log(u"/probe/"_s).isEmpty() && !sandbox.log(u"/start/main.html"_s).isEmpty(),
            30000);
        // One more second gives late output time to appear, and a program that is still running
        // afterwards has accepted its settings.
        QTest::qWait(1000);
        QCOMPARE(program.state(), QProcess::Running);
    } else {
        // The message box waits for a person; what is written by then is all there is.
        QTRY_VERIFY_WITH_TIMEOUT((err += program.readAllStandardError()).contains(expected), 30000);
    }
    // Asks the program to end, and forces it if it does not. The remaining output is read after
    // that, so that what is written while closing down is searched too.
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    const QByteArray out = program.readAllStandardOutput();
    err += program.readAllStandardError();
    if (usable && said.isEmpty())
        QVERIFY(!err.contains("murrelin: warning"));
    else
        QVERIFY2(err.contains(expected), expected.constData());

    const QStringList leaks = Leaks(out, u"standard output"_s) + Leaks(err, u"standard error"_s);
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(u", "_s)));
}

int main(int argc, char *argv[])
{
    // Decided before any test object exists, so the child runs no tests and starts no further
    // child.
    if (qEnvironmentVariableIsSet(SessionVariable)) {
        QApplication app(argc, argv);
        // The session object is a temporary that dies at the end of this statement, so its windows
        // are gone before the application object is destroyed.
        return SessionRun(qEnvironmentVariable(SessionVariable)).run();
    }
    QApplication app(argc, argv);
    TestSecret test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secret.moc"
