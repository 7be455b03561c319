/*
 * Drives the MDI frame and its main and search windows under a real QApplication, with message
 * doubles in place of real ones, so that texts shown to the user can be read back. The settings
 * and the category database folder are process-wide and set once before the tests. Each test then
 * makes a FakeParts, builds a frame on it, calls Load() and show() in that order, and waits for
 * the window before sending input. The search window comes into being on the first click of
 * Command1, so tests that need it go through that button.
 */
#include "doubles/fakewindowparts.h"
#include "settings/apptitle.h"
#include "settings/categorydb.h"
#include "settings/settings.h"
#include "startup/mdiform1.h"
#include "windows/frmain.h"
#include "windows/frsearch.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Doubles for every window the frame makes; the messages of all go to one presenter.
class FakeParts final : public WindowPartsFactory
{
public:
    // Ignores the parent it is given: the factory itself keeps each double. Tests declare the
    // factory before the frame, and as locals die in reverse order the doubles outlast the
    // windows.
    WindowParts MakeParts(QObject *) override
    {
        m_windows.push_back(std::make_unique<FakeWindowParts>());
        return m_windows.back()->parts(&messages);
    }

    // Declared before m_windows, so it is destroyed after the doubles that were given its address.
    RecordingMessagePresenter messages;

private:
    // Held by pointer so that a double keeps its address when the vector grows for the next
    // window.
    std::vector<std::unique_ptr<FakeWindowParts>> m_windows;
};

} // namespace

class TestFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void frameShowsMainWindowMaximised();
    void startsWithoutCategoryDatabase_data();
    void startsWithoutCategoryDatabase();
    void advancedSearchTakesTurnsWithMainWindow();
    void keyboardBackInTheMainWindow_data();
    void keyboardBackInTheMainWindow();
    void closingTheFrameEndsTheProgram();
    void advancedWindowFitsTheWorkspace_data();
    void advancedWindowFitsTheWorkspace();
};

// Qt Test runs this before the other slots. The empty second path means no user file, so results
// don't depend on the settings of whoever runs the tests.
void TestFrame::initTestCase()
{
    const SettingsResult settings
        = LoadSettings(QStringLiteral(MURRELIN_SOURCE_DIR "/data/murrelin.ini"), {});
    QVERIFY(settings.ok());
    InstallAppSettings(settings.settings);
    SetCategoryDbFolder(QStringLiteral(MURRELIN_BIN_DIR));
}

void TestFrame::frameShowsMainWindowMaximised()
{
    FakeParts parts;
    MDIForm1 frame(parts);
    frame.Load();
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QCOMPARE(frame.windowTitle(), u"MurrelinV4.0"_s);
    QVERIFY(!frame.windowIcon().isNull());
    // value(0) gives null for an empty list, so a missing window fails the next check instead of
    // crashing.
    QMdiSubWindow *main = frame.workspace()->subWindowList().value(0);
    QVERIFY(main);
    QCOMPARE(main->widget(), frame.frMain());
    QVERIFY(main->isMaximized());
    QVERIFY(main->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(!frame.frSearch());
}

void TestFrame::startsWithoutCategoryDatabase_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no date.dll at all

    QTest::newRow("missing") << QByteArray();
    // The _ba literal takes its length from the literal, so the zero bytes inside are kept; a
    // QByteArray made from a plain char pointer would end at the first one.
    QTest::newRow("not a database") << "Standard Jet DB\0\0\0 not a database"_ba;
    QFile shipped(QStringLiteral(MURRELIN_BIN_DIR "/date.dll"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QTest::newRow("cut short") << shipped.read(2048);
}

void TestFrame::startsWithoutCategoryDatabase()
{
    QFETCH(QByteArray, file);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Null, not empty, is the mark for "no file", which is why the first row passes a default-made
    // QByteArray.
    if (!file.isNull()) {
        // Lives only in this block: closing it at the brace flushes the bytes to disk before the
        // frame looks for the file.
        QFile damaged(folder.filePath(u"date.dll"_s));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        QCOMPARE(damaged.write(file), file.size());
    }
    SetCategoryDbFolder(folder.path());
    // A failed check returns early, so the shared folder is put back by a guard. It is declared
    // after the temporary folder and therefore runs before that folder is deleted.
    const auto restore = qScopeGuard([] { SetCategoryDbFolder(QStringLiteral(MURRELIN_BIN_DIR)); });

    FakeParts parts;
    MDIForm1 frame(parts);
    frame.Load();
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QMdiSubWindow *main = frame.workspace()->subWindowList().value(0);
    QVERIFY(main);
    QCOMPARE(main->widget(), frame.frMain());
    QVERIFY(main->isVisible());
    QVERIFY(main->isMaximized());

    // Told once, while the main window loaded, under the application's title.
    QCOMPARE(parts.messages.messages.size(), 1);
    QCOMPARE(parts.messages.messages[0].text,
        u"文件丢失或损坏，请到官方网站（"_s + AppSettings().makerSiteAddress
            + u"）下载完整版安装！"_s);
    QCOMPARE(parts.messages.messages[0].title, ApplicationTitle());
    QCOMPARE(parts.messages.messages[0].icon, MessagePresenter::Icon::None);

    auto *tree = frame.frMain()->findChild<QTreeWidget *>(u"TreeView1"_s);
    QVERIFY(tree);
    // Only the root item stands, without children: the tree is still set up when there are no
    // categories to fill it.
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->data(0, Qt::UserRole).toString(), u"root"_s);
    QCOMPARE(tree->topLevelItem(0)->childCount(), 0);
    if (!file.isNull())
        QCOMPARE(QFile(folder.filePath(u"date.dll"_s)).size(), file.size()); // left as it was
    else
        QVERIFY(!QFile::exists(folder.filePath(u"date.dll"_s))); // not created either

    // The program goes on: the advanced search still opens.
    QTest::mouseClick(frame.frMain()->findChild<QPushButton *>(u"Command1"_s), Qt::LeftButton);
    // The pointer is tested first because it stays null until the search window has been made; the
    // macro runs the event loop between tries.
    QTRY_VERIFY(frame.frSearch() && frame.frSearch()->isVisible());
}

void TestFrame::advancedSearchTakesTurnsWithMainWindow()
{
    FakeParts parts;
    MDIForm1 frame(parts);
    frame.Load();
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));

    QTest::mouseClick(frame.frMain()->findChild<QPushButton *>(u"Command1"_s), Qt::LeftButton);
    // Kept to compare with the pointer after the second opening, which shows that the window was
    // hidden and not made anew.
    FrSearch *search = frame.frSearch();
    QVERIFY(search);
    QTRY_VERIFY(search->isVisible());
    QVERIFY(!frame.frMain()->isEnabled());

    // Its close box only hides it and gives the main window back, maximised.
    QMdiSubWindow *searchWindow = nullptr;
    for (QMdiSubWindow *window : frame.workspace()->subWindowList()) {
        if (window->widget() == search)
            searchWindow = window;
    }
    QVERIFY(searchWindow);
    searchWindow->close();
    QTRY_VERIFY(!searchWindow->isVisible());
    QVERIFY(frame.frMain()->isEnabled());
    // subWindowList() is in creation order by default, so the first entry is the main window
    // whichever one is active.
    QVERIFY(frame.workspace()->subWindowList().first()->isMaximized());

    // Opened again: the same window, as it was left.
    QTest::mouseClick(frame.frMain()->findChild<QPushButton *>(u"Command1"_s), Qt::LeftButton);
    QCOMPARE(frame.frSearch(), search);
    QTRY_VERIFY(searchWindow->isVisible());
    QVERIFY(!frame.frMain()->isEnabled());
}

void TestFrame::keyboardBackInTheMainWindow_data()
{
    QTest::addColumn<QString>("before"); // the main window's control with the keyboard
    QTest::newRow("the button") << u"Command1"_s;
    QTest::newRow("the keyword box") << u"TB_Search"_s;
}

// Opened and closed by keys alone, the advanced window gives the keyboard back to the
// control that had it; what is typed then never reaches the hidden window.
void TestFrame::keyboardBackInTheMainWindow()
{
    QFETCH(QString, before);
    FakeParts parts;
    MDIForm1 frame(parts);
    frame.Load();
    frame.show();
    // Waits for the active window, not just an exposed one, since hasFocus() is true only in an
    // active window.
    QVERIFY(QTest::qWaitForWindowActive(&frame));
    auto *button = frame.frMain()->findChild<QPushButton *>(u"Command1"_s);
    QWidget *control = frame.frMain()->findChild<QWidget *>(before);
    control->setFocus();
    QTRY_VERIFY(control->hasFocus());
    if (control == button)
        QTest::keyClick(button, Qt::Key_Space);
    else
        button->click(); // as a shortcut would, the keyboard staying where it is
    FrSearch *search = frame.frSearch();
    QVERIFY(search);
    QTRY_VERIFY(search->isVisible());
    // focusWidget() may be null while focus moves; isAncestorOf() is then false and the check is
    // tried again.
    QTRY_VERIFY(search->isAncestorOf(QApplication::focusWidget()));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!search->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), control);
    // Sent to whatever holds the keyboard now. Had focus stayed in the search window, the digit
    // could land in its price box, which is checked to be empty.
    QTest::keyClicks(QApplication::focusWidget(), u"5"_s);
    auto *lowest = search->findChild<QLineEdit *>(u"TB_StartPrice"_s);
    QVERIFY(lowest->text().isEmpty());
    QVERIFY(frame.frMain()->isEnabled());
}

void TestFrame::closingTheFrameEndsTheProgram()
{
    FakeParts parts;
    MDIForm1 frame(parts);
    frame.Load();
    frame.show();
    QTest::mouseClick(frame.frMain()->findChild<QPushButton *>(u"Command1"_s), Qt::LeftButton);
    QTRY_VERIFY(frame.frSearch() && frame.frSearch()->isVisible());

    // Queued so that the close happens once exec() is running; a quit asked for before the loop
    // starts would have no effect on it.
    QTimer::singleShot(0, &frame, [&frame] { frame.close(); });
    // Turns a loop that never ends into a return value of 1, which the comparison with 0 reports
    // as a failure.
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); }); // would be a hang
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!frame.isVisible());
}

void TestFrame::advancedWindowFitsTheWorkspace_data()
{
    QTest::addColumn<QSize>("frameSize"); // empty: the frame's design size
    QTest::addColumn<bool>("atItsPlace");

    // A default QSize is invalid, so isValid() in the test skips the resize.
    QTest::newRow("design size") << QSize() << false;
    QTest::newRow("large") << QSize(1600, 1200) << true;
    QTest::newRow("smaller") << QSize(860, 720) << false;
    QTest::newRow("smaller than the window") << QSize(500, 400) << false;
}

// The advanced window's whole frame, close box included, lies in the workspace or can be
// scrolled to; it keeps its designed place where that fits.
void TestFrame::advancedWindowFitsTheWorkspace()
{
    QFETCH(QSize, frameSize);
    QFETCH(bool, atItsPlace);
    FakeParts parts;
    MDIForm1 frame(parts);
    if (frameSize.isValid())
        frame.resize(frameSize);
    frame.Load();
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QTest::mouseClick(frame.frMain()->findChild<QPushButton *>(u"Command1"_s), Qt::LeftButton);
    QTRY_VERIFY(frame.frSearch() && frame.frSearch()->isVisible());
    QMdiArea *workspace = frame.workspace();
    QMdiSubWindow *window = frame.workspace()->findChild<QMdiSubWindow *>(u"FrSearchWindow"_s);
    QVERIFY(window);
    QTest::qWait(50); // scroll bars follow the child windows from the event loop

    const QRect room = workspace->viewport()->rect();
    const QRect outer = window->frameGeometry();
    const qreal dpi = workspace->logicalDpiY();
    // The designed place scales with the screen's resolution: at 96 dpi it is 3045 * 96 / 1440 =
    // 203 across and 1710 * 96 / 1440 = 114 down.
    const QPoint place(qRound(3045 * dpi / 1440), qRound(1710 * dpi / 1440));
    if (atItsPlace)
        QCOMPARE(outer.topLeft(), place);
    QVERIFY(outer.left() >= 0 && outer.top() >= 0);
    // The window may be moved left or up from its place to fit, but not right or down; one pixel
    // is allowed for rounding.
    QVERIFY(outer.left() <= place.x() + 1 && outer.top() <= place.y() + 1);
    // QRect::right() is left + width - 1 for both rectangles, so a window of 400 at 0 in a room of
    // 400 gives 399 <= 399 and passes.
    if (outer.width() <= room.width()) {
        QVERIFY2(outer.right() <= room.right(),
            qPrintable(u"%1 > %2"_s.arg(outer.right()).arg(room.right())));
    } else {
        QCOMPARE(outer.left(), 0);
        // The scroll range must cover what sticks out: a window 600 wide in a room of 500 needs a
        // maximum of at least 100.
        QTRY_VERIFY(workspace->horizontalScrollBar()->maximum() >= outer.width() - room.width());
    }
    if (outer.height() <= room.height()) {
        QVERIFY(outer.bottom() <= room.bottom());
    } else {
        QCOMPARE(outer.top(), 0);
        QTRY_VERIFY(workspace->verticalScrollBar()->maximum() >= outer.height() - room.height());
    }

    // Closed, it gives the main window back maximised.
    window->close();
    QTRY_VERIFY(frame.workspace()->subWindowList().first()->isMaximized());
}

// Makes a QApplication, which widgets need.
QTEST_MAIN(TestFrame)
#include "tst_frame.moc"
