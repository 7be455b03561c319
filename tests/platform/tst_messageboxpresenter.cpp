/*
 * Checks the desktop message box while it is on screen, and the recording double by what it
 * stores. For the box, each data row makes one presenter call; a timer copies title, text, icon
 * and buttons while that call is blocked, then clicks OK, and the comparisons run after the call
 * has returned. The double's test makes two calls and reads the stored messages directly.
 */
#include "desktop/messageboxpresenter.h"
#include "doubles/recordingmessagepresenter.h"
#include "settings/apptitle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

class TestMessageBoxPresenter : public QObject
{
    Q_OBJECT

private slots:
    void boxShowsTextTitleIconAndOneButton_data()
    {
        QTest::addColumn<bool>("critical");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expectedTitle");
        QTest::addColumn<int>("icon");

        QTest::newRow("information, application title")
            << false << QString() << ApplicationTitle() << int(QMessageBox::NoIcon);
        QTest::newRow("information, own title")
            << false << u"提示"_s << u"提示"_s << int(QMessageBox::NoIcon);
        QTest::newRow("critical") << true << u"错误："_s << u"错误："_s
                                  << int(QMessageBox::Critical);
    }
    void boxShowsTextTitleIconAndOneButton()
    {
        QFETCH(bool, critical);
        QFETCH(QString, title);
        QFETCH(QString, expectedTitle);
        QFETCH(int, icon);
        const QString text = u"调用浏览器错误！系统没有安装IE浏览器！"_s;

        QPointer<QMessageBox> seen;
        QString seenTitle, seenText;
        // No message box icon has the value -1, so a box that was never looked at cannot pass the
        // icon comparison.
        int seenIcon = -1;
        QList<QAbstractButton *> buttons;
        // The box is modal: look at it from a timer while it waits, then answer it.
        QTimer answer;
        answer.setInterval(20);
        connect(&answer, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // The timer can fire before the box is up. Returning without stopping it means another
            // look 20 ms later.
            if (!box)
                return;
            answer.stop();
            seen = box;
            seenTitle = box->windowTitle();
            seenText = box->text();
            seenIcon = box->icon();
            // Only the size of this list is used later: the button pointers need not outlive the
            // box.
            buttons = box->buttons();
            // The click ends the modal wait; without it the presenter call below would not return.
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        answer.start();

        MessageBoxPresenter presenter;
        if (critical)
            presenter.critical(text, title);
        else if (title.isEmpty())
            presenter.information(text);
        else
            presenter.information(text, title);

        // A timer still running here means that the call came back without a message box having
        // been found.
        QVERIFY(!answer.isActive());
        QCOMPARE(seenTitle, expectedTitle);
        QCOMPARE(seenText, text);
        QCOMPARE(seenIcon, icon);
        QCOMPARE(buttons.size(), 1);
    }

    void doubleRecordsTheTitleUsed()
    {
        RecordingMessagePresenter presenter;
        presenter.information(u"a"_s);
        presenter.critical(u"b"_s, u"错误："_s);
        QCOMPARE(presenter.messages.size(), 2);
        QCOMPARE(presenter.messages.at(0).title, ApplicationTitle());
        QCOMPARE(presenter.messages.at(0).icon, MessagePresenter::Icon::None);
        QCOMPARE(presenter.messages.at(1).title, u"错误："_s);
        QCOMPARE(presenter.messages.at(1).icon, MessagePresenter::Icon::Critical);
    }
};

QTEST_MAIN(TestMessageBoxPresenter)
#include "tst_messageboxpresenter.moc"
