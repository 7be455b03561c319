/*
 * Checks the step from a settings file to the program-wide settings: LoadSettings reads a file,
 * AdoptSettings puts the result in force or reports a refusal through the presenter, and
 * AppSettings shows what then holds.
 */
#include "doubles/recordingmessagepresenter.h"
#include "settings/settings.h"
#include "startup/mainload.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestStartUp : public QObject
{
    Q_OBJECT

private slots:
    void unusableSettingsAreRefusedWithAMessage();
    void usableSettingsBecomeTheProgramsOwn();
};

void TestStartUp::unusableSettingsAreRefusedWithAMessage()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"murrelin.ini"_s);
    QFile ini(file);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nappKey=123\n");
    // Closing flushes QFile's buffer, so LoadSettings finds the text on disk.
    ini.close();

    // Installed settings are shared by the whole process; emptying them keeps earlier values out
    // of the appKey check.
    InstallAppSettings({});
    RecordingMessagePresenter messages;
    QVERIFY(!AdoptSettings(LoadSettings(file, {}), messages));
    QCOMPARE(messages.messages.size(), 1);
    QVERIFY(messages.messages.first().text.contains(file));
    QCOMPARE(messages.messages.first().title, u"MurrelinV4.0"_s);
    QVERIFY(AppSettings().appKey.isEmpty()); // nothing of a refused file is used

    // Without this, first() would still be the previous refusal's message.
    messages.messages.clear();
    QVERIFY(!AdoptSettings(LoadSettings(dir.filePath(u"absent.ini"_s), {}), messages));
    QVERIFY(messages.messages.first().text.contains(u"absent.ini"_s));
}

void TestStartUp::usableSettingsBecomeTheProgramsOwn()
{
    RecordingMessagePresenter messages;
    // MURRELIN_SOURCE_DIR must be a string literal, as it is joined to the path at compile time.
    QVERIFY(AdoptSettings(
        LoadSettings(QStringLiteral(MURRELIN_SOURCE_DIR "/data/murrelin.ini"), {}), messages));
    QVERIFY(messages.messages.isEmpty());
    QCOMPARE(AppSettings().tokenPool.size(), 54);
}

QTEST_MAIN(TestStartUp)
#include "tst_startup.moc"
