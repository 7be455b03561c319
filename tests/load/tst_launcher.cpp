// The built launcher, run from a folder of its own, with stand-ins for main and the
// registration tool that record how they were started.
#include "launch.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct Record
{
    qint64 pid = 0;
    QString program;
    QStringList arguments;
};

// Kernel process ids grow with each process created and wrap once past the maximum; the
// launcher's starts are sequential, so their ids rise in start order, with one wrap at most.
bool RiseInOrder(const QList<qint64> &pids)
{
    int falls = 0;
    for (qsizetype i = 1; i < pids.size(); ++i) {
        if (pids.at(i) < pids.at(i - 1))
            ++falls;
    }
    return falls == 0 || (falls == 1 && pids.constLast() < pids.constFirst());
}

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

    void registersInOrderThenStartsMainWithoutWaiting_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::newRow("blanks") << u"Program Files/Murrelin 4.0"_s;
        QTest::newRow("shell characters") << u"Murrelin $HOME `id` 'q' \"d\" ;&|*"_s;
        QTest::newRow("Chinese") << u"购物 助手"_s;
    }
    void registersInOrderThenStartsMainWithoutWaiting()
    {
        QFETCH(QString, folderName);
        const QString folder = installFolder(folderName);
        QVERIFY(!folder.isEmpty());
        QVERIFY(writeStandIn(QDir(folder).filePath(u"main"_s)));
        QVERIFY(writeStandIn(QDir(m_tools).filePath(u"regsvr32"_s)));

        QProcess launcher;
        QVERIFY2(runLauncher(folder, true, &launcher), "the launcher waited for what it started");
        QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
        QCOMPARE(launcher.exitCode(), 0);
        QCOMPARE(launcher.readAllStandardError(), QByteArray());

        // Each stand-in records, then holds on until released: the launcher has ended
        // while all twelve were still running.
        QTRY_COMPARE_WITH_TIMEOUT(recordFiles(u"*.started"_s).size(), 12, 20000);
        QCOMPARE(recordFiles(u"*.done"_s), QStringList());
        QVERIFY(WriteFile(releaseFile(), {}, QFile::ReadOwner | QFile::WriteOwner));
        QTRY_COMPARE_WITH_TIMEOUT(recordFiles(u"*.done"_s).size(), 12, 20000);

        const QList<Record> records = readRecords();
        QList<qint64> pidsInLaunchOrder;
        for (const QString &file : ComponentFiles()) {
            const QStringList arguments = { u"/s"_s, QDir(folder).filePath(file) };
            QList<Record> matches;
            for (const Record &record : records) {
                if (record.program == u"regsvr32"_s && record.arguments == arguments)
                    matches.append(record);
            }
            QVERIFY2(matches.size() == 1, qPrintable(u"registration of "_s + file));
            pidsInLaunchOrder.append(matches.constFirst().pid);
        }
        QList<Record> mains;
        for (const Record &record : records) {
            if (record.program == u"main"_s)
                mains.append(record);
        }
        QCOMPARE(mains.size(), 1);
        QCOMPARE(mains.constFirst().arguments, QStringList());
        pidsInLaunchOrder.append(mains.constFirst().pid);
        QVERIFY2(RiseInOrder(pidsInLaunchOrder),
            qPrintable(u"process ids in expected order: "_s + pidList(pidsInLaunchOrder)));
    }

    void startsMainWithoutRegistrationTool()
    {
        if (!QStandardPaths::findExecutable(u"regsvr32"_s).isEmpty())
            QSKIP("this machine has a registration tool on its search path");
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

        // The registrations came first and are not held back by the failure.
        QTRY_COMPARE_WITH_TIMEOUT(recordFiles(u"*.started"_s).size(), 11, 20000);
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
            record.pid = name.section(u'.', 0, 0).toLongLong();
            record.program = lines.value(0);
            record.arguments = lines.mid(2);
            if (lines.value(1).toLongLong() != record.arguments.size())
                record.program = u"(garbled record)"_s;
            records.append(record);
        }
        return records;
    }

    static QString pidList(const QList<qint64> &pids)
    {
        QStringList texts;
        for (qint64 pid : pids)
            texts.append(QString::number(pid));
        return texts.join(u' ');
    }

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_records;
    QString m_tools;
};

QTEST_GUILESS_MAIN(TestLauncher)
#include "tst_launcher.moc"
