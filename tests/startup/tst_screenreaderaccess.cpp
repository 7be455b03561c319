// Start-up lets screen readers into the pages unless the person's environment decided.
#include "settings/screenreaderaccess.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The first test feeds made-up environments to ScreenReaderSetting and looks only at what it
// returns; the second runs OpenPagesToScreenReaders on the real process environment.
class TestScreenReaderAccess : public QObject
{
    Q_OBJECT

private slots:
    void environmentDecides_data()
    {
        QTest::addColumn<QStringList>("environment"); // NAME=value entries
        QTest::addColumn<bool>("setsVariable");

        const QString flags = u"QTWEBENGINE_CHROMIUM_FLAGS="_s;
        const QString variable = u"QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY="_s;
        QTest::newRow("nothing said") << QStringList { u"HOME=/home/someone"_s } << true;
        QTest::newRow("other engine flags")
            << QStringList { flags + u"--disable-gpu --no-sandbox"_s } << true;
        // Flags have to match as whole words: the extra "-x" makes this a different flag, so the
        // variable is still set.
        QTest::newRow("a flag that only starts like one")
            << QStringList { flags + u"--disable-renderer-accessibility-x"_s } << true;
        QTest::newRow("variable on") << QStringList { variable + u"1"_s } << false;
        QTest::newRow("variable off") << QStringList { variable + u"0"_s } << false;
        // Present but empty still counts as the person's decision, unlike a variable that is
        // absent.
        QTest::newRow("variable empty") << QStringList { variable } << false;
        QTest::newRow("forced by flag")
            << QStringList { flags + u"--no-sandbox --force-renderer-accessibility"_s } << false;
        QTest::newRow("refused by flag")
            << QStringList { flags + u"--disable-renderer-accessibility --disable-gpu"_s } << false;
        QTest::newRow("flag with a value")
            << QStringList { flags + u"--force-renderer-accessibility=complete"_s } << false;
    }
    void environmentDecides()
    {
        QFETCH(QStringList, environment);
        QFETCH(bool, setsVariable);
        QProcessEnvironment given(QProcessEnvironment::InheritFromParent);
        given.clear();
        // Only the first "=" splits an entry. The "flag with a value" row thus keeps
        // "--force-renderer-accessibility=complete" whole as the value of the flags variable.
        for (const QString &entry : environment)
            given.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));

        const std::optional<EnvironmentSetting> setting = ScreenReaderSetting(given);
        QCOMPARE(setting.has_value(), setsVariable);
        if (setting) {
            QCOMPARE(setting->name, "QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"_ba);
            QCOMPARE(setting->value, "1"_ba);
        }
    }

    // The process's own environment, as main() leaves it for the engine.
    void appliedToTheProcess()
    {
        // Cleared first, because a value inherited from the shell running the test would count as
        // a decision and nothing would be set.
        qunsetenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        OpenPagesToScreenReaders();
        QCOMPARE(qgetenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"), "1"_ba);

        // The "1" from the first call is overwritten with "0", which the second call must leave
        // alone.
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "0");
        OpenPagesToScreenReaders();
        QCOMPARE(qgetenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"), "0"_ba);
    }
};

// No application object is created; these tests need only the environment.
QTEST_APPLESS_MAIN(TestScreenReaderAccess)
#include "tst_screenreaderaccess.moc"
