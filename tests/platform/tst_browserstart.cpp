#include "platform/browserstart.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestBrowserStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_record = m_dir.filePath(u"record.txt"_s);
        qputenv("MURRELIN_BROWSER_RECORD", QFile::encodeName(m_record));
    }
    void init() { QFile::remove(m_record); }

    void addressIsTheOnlyArgument_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("recorded");

        QTest::newRow("plain") << u"http://s.click.example/t?e=abc"_s
                               << u"http://s.click.example/t?e=abc\n"_s;
        QTest::newRow("blanks, ampersands and shell characters")
            << u"http://h/a b?x=1&y=2;echo $HOME `id` | cat"_s
            << u"http://h/a b?x=1&y=2;echo $HOME `id` | cat\n"_s;
        QTest::newRow("Chinese") << u"https://h/店铺?nick=张三"_s
                                 << u"https://h/店铺?nick=张三\n"_s;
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
        // Detached: the stand-in leaves its file when it is done.
        QTRY_VERIFY(QFile::exists(m_record) || recorded.isEmpty());
        if (recorded.isEmpty()) {
            QTest::qWait(200);
            QCOMPARE(readRecord(), QString());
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
        QTest::newRow("leading blank") << u" http://h/"_s;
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

private:
    static QString recordBrowser() { return QString::fromUtf8(MURRELIN_BIN_DIR "/record_browser"); }
    QString readRecord() const
    {
        QFile file(m_record);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    QTemporaryDir m_dir;
    QString m_record;
};

QTEST_GUILESS_MAIN(TestBrowserStart)
#include "tst_browserstart.moc"
