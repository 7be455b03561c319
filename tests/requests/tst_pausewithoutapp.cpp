/*
 * Runs PauseMs under a main that creates no application object, and times it for a negative, a
 * zero and a positive duration.
 */
#include "requests/pause.h"

#include <QElapsedTimer>
#include <QtTest>

// PauseMs before any application object exists: no crash, the wait still lasts.
class TestPauseWithoutApp : public QObject
{
    Q_OBJECT

private slots:
    void waitsWithoutApplication_data()
    {
        QTest::addColumn<int>("ms");
        QTest::newRow("negative") << -1;
        QTest::newRow("zero") << 0;
        QTest::newRow("30 ms") << 30;
    }

    void waitsWithoutApplication()
    {
        QFETCH(int, ms);
        // With an application present the timing would say nothing about this case.
        QVERIFY(!QCoreApplication::instance());
        QElapsedTimer clock;
        clock.start();
        PauseMs(ms);
        QVERIFY(clock.elapsed() >= ms);
    }
};

QTEST_APPLESS_MAIN(TestPauseWithoutApp)
#include "tst_pausewithoutapp.moc"
