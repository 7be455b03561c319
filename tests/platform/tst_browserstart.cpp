/*
 * Checks how ProcessBrowserStarter starts a program with an address, with small executables
 * standing in for the browser. The first tests have the started program write its arguments to a
 * record file, whose path it inherits through the environment. A start is detached, so they poll
 * for that file instead of reading it once. The file and PATH are shared between tests: the file
 * is removed before each data row and PATH restored after it. The later tests follow a
 * StandInOpener process by its pid, to see when its ending is told and that it is reaped.
 */
#include "doubles/standinopener.h"
#include "platform/browserstart.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>

#include <signal.h>

using namespace Qt::StringLiterals;

// Test data is stored by meta-type, and defaultProgram_data has an outcome as a column.
Q_DECLARE_METATYPE(BrowserStarter::Outcome)

class TestBrowserStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_record = m_dir.filePath(u"record.txt"_s);
        qputenv("MURRELIN_BROWSER_RECORD", QFile::encodeName(m_record));
        m_path = qgetenv("PATH");
    }
    // Runs before every data row, so a record found later comes from a start made in that row.
    void init() { QFile::remove(m_record); }
    // Runs after a failed row too, so a PATH narrowed by defaultProgram does not reach the next
    // one.
    void cleanup() { qputenv("PATH", m_path); }

    void addressIsTheOnlyArgument_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("recorded");

        QTest::newRow("plain") << u"http://s.click.example/t?e=abc"_s
                               << u"http://s.click.example/t?e=abc\n"_s;
        // A shell would split this address or run parts of it. The record has one line per
        // argument, so a single unchanged line shows that it arrived whole.
        QTest::newRow("blanks, ampersands and shell characters")
            << u"http://h/a b?x=1&y=2;echo $HOME `id` | cat"_s
            << u"http://h/a b?x=1&y=2;echo $HOME `id` | cat\n"_s;
        QTest::newRow("Chinese") << u"https://h/店铺?nick=张三"_s
                                 << u"https://h/店铺?nick=张三\n"_s;
        QTest::newRow("line breaks of a pretty-printed reply are stripped")
            << u"\n    http://s.click.example/t?e=abc\r\n  "_s
            << u"http://s.click.example/t?e=abc\n"_s;
        QTest::newRow("control characters around are stripped")
            << u"\t\x01https://h/x \x1f"_s << u"https://h/x\n"_s;
        // The record is then empty, which equals the null QString expected here: QCOMPARE makes no
        // difference between null and empty.
        QTest::newRow("empty address starts the browser without one") << QString() << QString();
    }
    void addressIsTheOnlyArgument()
    {
        QFETCH(QString, address);
        QFETCH(QString, recorded);
        ProcessBrowserStarter starter(recordBrowser());

        QString error;
        QCOMPARE(starter.start(address, &error), BrowserStarter::Outcome::Started);
        QVERIFY(error.isEmpty());
        // Detached: the stand-in creates its file even when it is given no argument.
        QTRY_VERIFY(QFile::exists(m_record));
        // The file can exist before its text is written, so the content is polled as well.
        QTRY_COMPARE(readRecord(), recorded);
    }

    // No program configured: the stand-ins in a PATH of the test's own record their name
    // on the first line, then their arguments.
    void defaultProgram_data()
    {
        QTest::addColumn<QStringList>("onPath");
        QTest::addColumn<QString>("address");
        QTest::addColumn<BrowserStarter::Outcome>("outcome");
        QTest::addColumn<QString>("recorded"); // null: nothing is run

        const QStringList both = { u"xdg-open"_s, u"x-www-browser"_s };
        QTest::newRow("address to the desktop's opener")
            << both << u"http://h/x"_s << BrowserStarter::Outcome::Started
            << u"xdg-open\nhttp://h/x\n"_s;
        QTest::newRow("address in line breaks to the opener, stripped")
            << both << u"\n http://h/x\n"_s << BrowserStarter::Outcome::Started
            << u"xdg-open\nhttp://h/x\n"_s;
        QTest::newRow("empty address starts the default browser without one")
            << both << QString() << BrowserStarter::Outcome::Started << u"x-www-browser\n"_s;
        QTest::newRow("blank address counts as empty")
            << both << u" \r\n"_s << BrowserStarter::Outcome::Started << u"x-www-browser\n"_s;
        // The opener is on the PATH but must not be used without an address, so this row has
        // nothing to start.
        QTest::newRow("empty address and no default browser")
            << QStringList { u"xdg-open"_s } << QString() << BrowserStarter::Outcome::NotStarted
            << QString();
    }
    void defaultProgram()
    {
        QFETCH(QStringList, onPath);
        QFETCH(QString, address);
        QFETCH(BrowserStarter::Outcome, outcome);
        QFETCH(QString, recorded);

        QTemporaryDir bin(m_dir.filePath(u"bin-XXXXXX"_s));
        QVERIFY(bin.isValid());
        for (const QString &name : onPath)
            QVERIFY(writeStandIn(bin.filePath(name), name));
        // Replaces PATH instead of extending it, so that a browser installed on the machine is
        // never found. The scripts still run, because they name /bin/sh and the recorder by path.
        qputenv("PATH", QFile::encodeName(bin.path()));
        ProcessBrowserStarter starter { QString() };

        QString error;
        QCOMPARE(starter.start(address, &error), outcome);
        QCOMPARE(error.isEmpty(), outcome == BrowserStarter::Outcome::Started);
        // Null means that no program may run, while an empty string would mean a run without
        // arguments. Absence cannot be polled for, so the test gives a wrongly started program 200
        // ms to leave its record.
        if (recorded.isNull()) {
            QTest::qWait(200);
            QVERIFY(!QFile::exists(m_record));
            return;
        }
        QTRY_COMPARE(readRecord(), recorded);
    }

    void missingProgramIsNotStarted_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("no such file") << m_dir.filePath(u"no-such-browser"_s);
        QTest::newRow("not executable")
            << QString::fromUtf8(MURRELIN_SOURCE_DIR "/data/categories.csv");
        // A folder carries the execute permission too, so testing for that alone would let it
        // through.
        QTest::newRow("a folder") << m_dir.path();
    }
    void missingProgramIsNotStarted()
    {
        QFETCH(QString, program);
        ProcessBrowserStarter starter(program);

        QString error;
        QCOMPARE(starter.start(u"http://h/x"_s, &error), BrowserStarter::Outcome::NotStarted);
        QVERIFY(!error.isEmpty());
    }

    // The address may come from a remote reply: it must not become an option or a file.
    void nonWebAddressesAreRefused_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("option") << u"--remote-debugging-port=9222"_s;
        QTest::newRow("file") << u"file:///etc/passwd"_s;
        QTest::newRow("local path") << u"/usr/bin/id"_s;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s;
        // Blanks around an address are stripped. What remains here is the option from the first
        // row, so the decision has to hold for the stripped text.
        QTest::newRow("option behind blanks") << u" \n--remote-debugging-port=9222"_s;
        QTest::newRow("javascript behind a line break") << u"\r\njavascript:alert(1)"_s;
    }
    void nonWebAddressesAreRefused()
    {
        QFETCH(QString, address);
        ProcessBrowserStarter starter(recordBrowser());

        QString error;
        QCOMPARE(starter.start(address, &error), BrowserStarter::Outcome::Refused);
        QVERIFY(!error.isEmpty());
        QTest::qWait(200);
        QVERIFY(!QFile::exists(m_record));
    }

    // How a started program ended in its first seconds is told once, later; whatever it
    // does after them is not, and every one of them is reaped.
    void endingIsTold_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("runsOn"); // still running when the watch ends, until released

        QTest::newRow("fails at once, as an opener that finds no browser")
            << "exit 3"_ba << true << false;
        QTest::newRow("hands the address on at once") << "exit 0"_ba << false << false;
        QTest::newRow("succeeds after a while") << "sleep 0.3; exit 0"_ba << false << false;
        // The shell kills itself, so it ends by a signal and has no exit code of its own; that
        // counts as a failure.
        QTest::newRow("killed") << "kill -9 $$"_ba << true << false;
        // Outlasts the 2000 ms watch, so it is told as not failed. Its exit 3 comes only after
        // release(), too late to be told.
        QTest::newRow("the browser itself, failing later")
            << "until [ -e \"$dir/go\" ]; do sleep 0.05; done; exit 3"_ba << false << true;
    }
    void endingIsTold()
    {
        QFETCH(QByteArray, lines);
        QFETCH(bool, failed);
        QFETCH(bool, runsOn);
        StandInOpener opener(lines);
        QVERIFY(opener.isValid());
        ProcessBrowserStarter starter(opener.program(), Watch);
        QObject context;
        QList<bool> told;

        QCOMPARE(starter.start(u"http://h/x"_s, nullptr, &context, [&](bool f) { told << f; }),
            BrowserStarter::Outcome::Started);
        QVERIFY(told.isEmpty()); // never before the start has returned
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 10000);
        QCOMPARE(told.first(), failed);
        // A real pid is needed before Exists is asked: kill() with pid 0 addresses the test's own
        // process group, so Exists(0) would be true.
        QTRY_VERIFY(opener.pid() > 0);
        // A program that has ended must already be reaped when its ending is told; only the row
        // that runs on still has a process here.
        QCOMPARE(Exists(opener.pid()), runsOn);
        if (runsOn)
            opener.release();
        QTRY_VERIFY_WITH_TIMEOUT(!Exists(opener.pid()), 10000);
        // Leaves time for a second, wrong report before the count is checked again.
        QTest::qWait(200);
        QCOMPARE(told.size(), 1);
    }

    void notToldOnceTheContextIsGone()
    {
        StandInOpener opener("exit 3"_ba);
        QVERIFY(opener.isValid());
        ProcessBrowserStarter starter(opener.program(), Watch);
        auto context = std::make_unique<QObject>();
        int told = 0;

        QCOMPARE(starter.start(u"http://h/x"_s, nullptr, context.get(), [&](bool) { ++told; }),
            BrowserStarter::Outcome::Started);
        // The context goes before the event loop has run again, so the ending cannot have been
        // told yet. The process must be reaped all the same.
        context.reset();
        QTRY_VERIFY(opener.pid() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!Exists(opener.pid()), 10000);
        QTest::qWait(200);
        QCOMPARE(told, 0);
    }

private:
    // Longer than the 0.3 s sleep, which has to end within the watch, and well below the 10 s
    // allowed for the report.
    static constexpr std::chrono::milliseconds Watch { 2000 };

    // True while the process exists, a zombie too: false once it has been reaped.
    static bool Exists(qint64 pid) { return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH; }
    static QString recordBrowser() { return QString::fromUtf8(MURRELIN_BIN_DIR "/record_browser"); }
    // A script named like a browser program that records its own name before its arguments.
    static bool writeStandIn(const QString &path, const QString &name)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("#!/bin/sh\nexec '" + QFile::encodeName(recordBrowser()) + "' '" + name.toUtf8()
            + "' \"$@\"\n");
        // Closing writes out the buffered text; besides, Linux refuses to execute a file that is
        // still open for writing.
        file.close();
        return file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    QString readRecord() const
    {
        // A missing file gives a null string instead of a failure, so polling simply goes on until
        // the program has written it.
        QFile file(m_record);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    QTemporaryDir m_dir;
    QString m_record;
    QByteArray m_path;
};

QTEST_GUILESS_MAIN(TestBrowserStart)
#include "tst_browserstart.moc"
