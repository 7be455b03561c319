// The built launcher, run from a folder of its own, with stand-ins for main and for a
// registration tool on the search path that record how they were started.
#include "launch.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct Record
{
    QString program;
    QStringList arguments;
};

} // namespace

class TestLauncher : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        // The stand-in script quotes this path in single quotes.
        QVERIFY(!m_root->path().contains(u'\''));
        m_records = m_root->filePath(u"records"_s);
        m_tools = m_root->filePath(u"tools"_s);
        QVERIFY(QDir().mkpath(m_records));
        QVERIFY(QDir().mkpath(m_tools));
    }
    void cleanup()
    {
        // Let stand-ins of a failed test go.
        WriteFile(releaseFile(), {}, QFile::ReadOwner | QFile::WriteOwner);
        QTRY_COMPARE(recordFiles(u"*.started"_s).size(), recordFiles(u"*.done"_s).size());
        m_root.reset();
    }

    // The component registrations are Windows' (tst_launch has them, through the injected
    // starter); a regsvr32 first on the search path here is some other program and never runs.
    void startsMainWithoutWaitingAndNoToolFromThePath_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::newRow("blanks") << u"Program Files/Murrelin 4.0"_s;
        QTest::newRow("shell characters") << u"Murrelin $HOME `id` 'q' \"d\" ;&|*"_s;
        QTest::newRow("Chinese") << u"购物 助手"_s;
    }
    void startsMainWithoutWaitingAndNoToolFromThePath()
    {
        QFETCH(QString, folderName);
        const QString folder = installFolder(folderName);
        QVERIFY(!folder.isEmpty());
        QVERIFY(writeStandIn(QDir(folder).filePath(u"main"_s)));
        QVERIFY(writeStandIn(QDir(m_tools).filePath(u"regsvr32"_s)));

        QProcess launcher;
        QVERIFY2(runLauncher(folder, true, &launcher), "the launcher waited for main");
        QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
        QCOMPARE(launcher.exitCode(), 0);
        QCOMPARE(launcher.readAllStandardError(), QByteArray());

        // main records, then holds on until released: the launcher has ended while it ran.
        // Registrations would have been started before it.
        QTRY_COMPARE_WITH_TIMEOUT(recordFiles(u"*.started"_s).size(), 1, 20000);
        QCOMPARE(recordFiles(u"*.done"_s), QStringList());
        QVERIFY(WriteFile(releaseFile(), {}, QFile::ReadOwner | QFile::WriteOwner));
        QTRY_COMPARE_WITH_TIMEOUT(recordFiles(u"*.done"_s).size(), 1, 20000);

        const QList<Record> records = readRecords();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.constFirst().program, u"main"_s);
        QCOMPARE(records.constFirst().arguments, QStringList());
    }

    void startsMainWithoutRegistrationTool()
    {
        const QString folder = installFolder(u"Murrelin"_s);
        QVERIFY(!folder.isEmpty());
        QVERIFY(writeStandIn(QDir(folder).filePath(u"main"_s)));

        QProcess launcher;
        QVERIFY2(runLauncher(folder, false, &launcher), "the launcher waited for main");
        QCOMPARE(launcher.exitCode(), 0);
        QVERIFY(WriteFile(releaseFile(), {}, QFile::ReadOwner | QFile::WriteOwner));
        QTRY_COMPARE_WITH_TIMEOUT(recordFiles(u"*.done"_s).size(), 1, 20000);
        const QList<Record> records = readRecords();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.constFirst().program, u"main"_s);
        QCOMPARE(records.constFirst().arguments, QStringList());
    }

    void reportsMainThatCannotStart_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("windowSystemNamed");
        QTest::newRow("missing") << u"missing"_s << true;
        QTest::newRow("not executable") << u"not executable"_s << true;
        QTest::newRow("a folder") << u"folder"_s << true;
        QTest::newRow("missing, no display named") << u"missing"_s << false;
    }
    void reportsMainThatCannotStart()
    {
        QFETCH(QString, kind);
        QFETCH(bool, windowSystemNamed);
        const QString folder = installFolder(u"Program Files/Murrelin"_s);
        QVERIFY(!folder.isEmpty());
        const QString mainPath = QDir(folder).filePath(u"main"_s);
        if (kind == u"not executable"_s)
            QVERIFY(WriteFile(mainPath, "#!/bin/sh\n", QFile::ReadOwner | QFile::WriteOwner));
        else if (kind == u"folder"_s)
            QVERIFY(QDir().mkpath(mainPath));
        QVERIFY(writeStandIn(QDir(m_tools).filePath(u"regsvr32"_s)));

        // Offscreen nobody could answer a box, and without a display none can be shown:
        // the launcher must end with its report.
        QProcess launcher;
        QVERIFY2(
            runLauncher(folder, true, &launcher, windowSystemNamed), "the launcher did not end");
        QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
        QCOMPARE(launcher.exitCode(), 1);
        const QString error = QString::fromUtf8(launcher.readAllStandardError());
        QVERIFY2(
            error.contains(u"launcher: 无法启动主程序 "_s + mainPath + u'：'), qPrintable(error));

        // Nothing else was started, the tool on the search path least of all.
        QCOMPARE(recordFiles(u"*.started"_s), QStringList());
    }

private:
    // A folder holding a copy of the built launcher; empty when it cannot be made.
    QString installFolder(const QString &name) const
    {
        const QString folder = m_root->filePath(name);
        if (!QDir().mkpath(folder)
            || !QFile::copy(QStringLiteral(LAUNCHER), QDir(folder).filePath(u"launcher"_s)))
            return QString();
        return folder;
    }

    // A stand-in records its name, its process id and its arguments, one to a line, then
    // waits until the test releases it (or its folder goes away).
    bool writeStandIn(const QString &path) const
    {
        QByteArray script = R"(#!/bin/sh
dir='@records@'
{ basename "$0"; echo "$#"; for a in "$@"; do printf '%s\n' "$a"; done; } > "$dir/.$$"
mv "$dir/.$$" "$dir/$$.started"
n=0
while [ -d "$dir" ] && [ ! -e "$dir/release" ] && [ $n -lt 600 ]; do
    sleep 0.1; n=$((n + 1))
done
: 2>/dev/null > "$dir/$$.done"
)";
        script.replace("@records@", QFile::encodeName(m_records));
        return WriteFile(path, script,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                | QFile::ExeGroup);
    }

    // Runs the launcher and waits for it to end. False when it has not ended in time.
    // Offscreen, or with neither a display nor a platform plugin named.
    bool runLauncher(const QString &folder, bool withTool, QProcess *launcher,
        bool windowSystemNamed = true) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (withTool) {
            environment.insert(
                u"PATH"_s, m_tools + QDir::listSeparator() + environment.value(u"PATH"_s));
        }
        if (windowSystemNamed) {
            environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        } else {
            for (const QString &name : { u"QT_QPA_PLATFORM"_s, u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s })
                environment.remove(name);
        }
        launcher->setProcessEnvironment(environment);
        launcher->setProgram(QDir(folder).filePath(u"launcher"_s));
        launcher->start();
        // A guard against a launcher that waits for the stand-ins, which never end on their own.
        if (launcher->waitForFinished(30000))
            return true;
        launcher->kill();
        launcher->waitForFinished();
        return false;
    }

    QString releaseFile() const { return QDir(m_records).filePath(u"release"_s); }

    QStringList recordFiles(const QString &pattern) const
    {
        return QDir(m_records).entryList({ pattern }, QDir::Files);
    }

    QList<Record> readRecords() const
    {
        QList<Record> records;
        for (const QString &name : recordFiles(u"*.started"_s)) {
            QFile file(QDir(m_records).filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
            lines.removeLast(); // after the final line break
            Record record;
            record.program = lines.value(0);
            record.arguments = lines.mid(2);
            if (lines.value(1).toLongLong() != record.arguments.size())
                record.program = u"(garbled record)"_s;
            records.append(record);
        }
        return records;
    }

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_records;
    QString m_tools;
};

QTEST_GUILESS_MAIN(TestLauncher)
#include "tst_launcher.moc"
