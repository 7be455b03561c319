/*
 * Checks which programs the launch code starts, in what order and with what window, and what the
 * failure box shows. Launch is given a RecordingStarter, so no process is made: each start becomes
 * a list of strings, which the tests compare with the lists built by Registrations and mainStart.
 * The box test works differently: it shows a real message box, which blocks the test until a timer
 * clicks its button.
 */
#include "failurebox.h"
#include "launch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Records every start instead of making it; starts of the programs in `failing` fail.
class RecordingStarter final : public ProcessStarter
{
public:
    QString tool;
    QStringList failing;
    // One entry per start: program, window, then the arguments.
    QList<QStringList> starts;

    QString registrationTool() const override { return tool; }
    bool startDetached(const QString &program, const QStringList &arguments, Window window,
        QString *error) override
    {
        // The window goes in as text so that one list comparison also catches a registration shown
        // in a normal window or a hidden main.
        starts.append(QStringList { program, window == Window::Hidden ? u"hidden"_s : u"normal"_s }
            + arguments);
        // A failing start has already been recorded by now, so the lists hold attempts, not
        // successes; error is written on failure alone.
        if (!failing.contains(program))
            return true;
        *error = u"No such file or directory"_s;
        return false;
    }
};

const QString folder = u"/opt/Murrelin Files"_s;
const QString tool = u"/usr/bin/regsvr32"_s;

QList<QStringList> Registrations()
{
    QList<QStringList> starts;
    // The order comes from ComponentFiles() itself, so a wrong order there would pass here;
    // componentFilesInRegistrationOrder pins the names literally.
    for (const QString &file : ComponentFiles())
        starts.append({ tool, u"hidden"_s, u"/s"_s, folder + u'/' + file });
    return starts;
}

const QStringList mainStart = { folder + u"/main"_s, u"normal"_s };

} // namespace

class TestLaunch : public QObject
{
    Q_OBJECT

private slots:
    void componentFilesInRegistrationOrder()
    {
#ifdef Q_OS_WIN
        const QString runtime = u"Qt6Core.dll"_s;
#else
        const QString runtime = u"libQt6Core.so.6"_s;
#endif
        const QStringList expected = { u"ComCat.dll"_s, u"msado25.tlb"_s, u"mscomctl.ocx"_s,
            u"MSDATGRD.OCX"_s, u"MSInet.ocx"_s, u"mshtml.tlb"_s, u"MSStdFmt.dll"_s, u"msxml.dll"_s,
            u"shdocvw.dll"_s, runtime, u"secur32.dll"_s };
        QCOMPARE(ComponentFiles(), expected);
    }

    void registersEachComponentThenStartsMain_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<QList<QStringList>>("expected");

        QTest::newRow("a registration tool")
            << tool << QStringList() << (Registrations() << mainStart);
        QTest::newRow("no registration tool")
            << QString() << QStringList() << QList<QStringList> { mainStart };
        // The expected list is the same as with a working tool: each registration is still tried,
        // and main still starts after the last.
        QTest::newRow("registrations that cannot start")
            << tool << QStringList { tool } << (Registrations() << mainStart);
    }
    void registersEachComponentThenStartsMain()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, failing);
        QFETCH(QList<QStringList>, expected);
        RecordingStarter starter;
        starter.tool = tool;
        starter.failing = failing;

        QString failure;
        QVERIFY(Launch(folder, starter, &failure));
        QCOMPARE(starter.starts, expected);
        // Holds for the failing registrations too: they are not reported.
        QVERIFY(failure.isEmpty());
    }

    void mainThatCannotStartIsReported()
    {
        RecordingStarter starter;
        starter.tool = tool;
        starter.failing = { mainStart.first() };

        QString failure;
        QVERIFY(!Launch(folder, starter, &failure));
        // The 11 registrations come before main, so its failure is the 12th start.
        QCOMPARE(starter.starts.size(), ComponentFiles().size() + 1);
        QCOMPARE(failure, u"无法启动主程序 /opt/Murrelin Files/main：No such file or directory"_s);
    }

    void failureBoxHasStopIconAndOneButton()
    {
        QString title, text;
        // No icon has the value -1, so a box that was never read cannot pass.
        int icon = -1;
        qsizetype buttons = 0;
        // The box is modal: read it from a timer while it waits, then answer it.
        QTimer answer;
        answer.setInterval(20);
        connect(&answer, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // The timer may fire before the box is up; it then simply tries again 20 ms later.
            if (!box)
                return;
            // Stopping here also lets the check after the box tell that it was found.
            answer.stop();
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->buttons().size();
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        answer.start();

        ShowFailureBox(u"无法启动主程序 /x/main：gone"_s);

        QVERIFY(!answer.isActive());
        QCOMPARE(title, u"Murrelin"_s);
        QCOMPARE(text, u"无法启动主程序 /x/main：gone"_s);
        QCOMPARE(icon, int(QMessageBox::Critical));
        QCOMPARE(buttons, 1);
    }
};

QTEST_MAIN(TestLaunch)
#include "tst_launch.moc"
