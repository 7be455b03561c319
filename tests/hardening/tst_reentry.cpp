// Re-entry under load. While a search's reply is held back by the sandbox, a burst of
// clicks, key presses, tree clicks, page and sort changes, link clicks and timer ticks
// hits both windows, sent as the window system sends a person's input. The widgets take
// the input at once, but every handler it asks for waits as a command until the flow is
// done: while the reply is held no window's state changes, no page is written and no link
// is acted on. After the release the commands run, each as at rest. Nothing may crash or
// hang, every press reaches its widget once, and after every burst each view shows the
// page that was written last.
#include "desktop/webhtmlview.h"
#include "platform/commandqueue.h"
#include "platform/connectivitymonitor.h"
#include "session.h"
#include "startup/mdiform1.h"
#include "windows/frmain.h"
#include "windows/frsearch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QInputEvent>
#include <QJsonDocument>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <set>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int Bursts = 8;
constexpr int ActionsPerBurst = 40;
// However many commands a burst queued, they have all run within this.
constexpr int SettleMs = 240000;

const QStringList Keywords = { u"韩版"_s, u"休闲"_s, u"T恤"_s, u"连衣裙"_s, u"蕾丝"_s, u"毛衣"_s };

} // namespace

class TestReentry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void burstsOfInputWhileRepliesAreSlow();

protected:
    // Watches what reaches the widgets: clicks arrive once each.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One input chosen at random for the window that takes input now.
    void act();
    bool advancedShown() const;
    void switchWindows();
    // One input at the search panel both windows share; false when choice is none of them.
    bool actOnPanel(QWidget *window, int choice);
    void actOnMain();
    void actOnAdvanced();
    void clickLink(WebHtmlView *view, const QString &selector);
    void click(QWidget *widget, QPoint pos = QPoint());
    void key(QWidget *widget, Qt::Key key);
    void button(QWidget *window, const QString &name);
    void chooseFromList(QComboBox *list, Qt::Key key);

    // Starts a search in the window in front with its reply held, fires a burst of inputs
    // while it waits, releases the reply and waits until every command has run.
    bool burst(int actions, const std::function<void()> &first = {});
    // The windows' states and the pages written, one text: what a handler would change.
    QString handled();
    void expectLastWrittenPageShown(WebHtmlView *view, const WriteRecorder &recorder);

    Session m_session;
    QRandomGenerator m_random { 20091111u };
    int m_running = 0; // inputs whose making has not returned yet
    int m_fired = 0;
    int m_madeWhileFetching = 0;
    int m_opened = 0;
    int m_clicks = 0; // presses made
    std::set<quint64> m_pressesSeen; // presses that reached a widget, by time stamp
    QStringList m_handledWhileHeld; // what changed while a reply was held, one per burst
    int m_mainInputs = 0;
    int m_advancedInputs = 0;
};

void TestReentry::initTestCase()
{
    m_session.recordWrites();
    QVERIFY2(m_session.start(), qPrintable(m_session.error()));
    // A page to click in from the start.
    m_session.searchMain(Keywords.first());
    QVERIFY(Probe::ShownPage(m_session.mainView()));
}

void TestReentry::cleanupTestCase()
{
    m_session.stop();
}

bool TestReentry::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    // The type first: other events also reach objects that are being built or torn down.
    if ((press || type == QEvent::MouseButtonRelease || type == QEvent::KeyPress)
        && event->spontaneous() && watched->isWidgetType()) {
        // Two clicks on one spot in quick succession come as a press and a double click.
        if (press)
            m_pressesSeen.insert(static_cast<QInputEvent *>(event)->timestamp());
    }
    return false;
}

void TestReentry::click(QWidget *widget, QPoint pos)
{
    ++m_clicks;
    Hands::Click(widget, pos);
}

// Into the widget first, so that the key goes there when it is handled.
void TestReentry::key(QWidget *widget, Qt::Key key)
{
    click(widget);
    Hands::Key(widget, key);
}

void TestReentry::button(QWidget *window, const QString &name)
{
    click(window->findChild<QPushButton *>(name));
}

// The list drops down and an entry is taken with the keyboard.
void TestReentry::chooseFromList(QComboBox *list, Qt::Key key)
{
    click(list);
    Hands::Key(list, key);
    Hands::Key(list, Qt::Key_Return);
}

// A click in the page: the mouse's, or one the page raises by itself and reports through
// its channel, sent without waiting for the page to answer.
void TestReentry::clickLink(WebHtmlView *view, const QString &selector)
{
    if (m_random.bounded(2)) {
        if (Hands::ClickInPage(view, selector))
            ++m_clicks;
        return;
    }
    const QString script
        = u"(function () { var all = document.querySelectorAll('%1'); if (!all.length) return;"
          " all[%2 % all.length].dispatchEvent(new MouseEvent('click', { bubbles: true,"
          " cancelable: true, view: window, button: 0 })); })()"_s.arg(selector)
              .arg(m_random.bounded(20));
    view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld);
}

void TestReentry::act()
{
    ++m_fired;
    ++m_running;
    if (CommandQueue::waiting())
        ++m_madeWhileFetching;
    if (m_random.bounded(30) == 0)
        switchWindows();
    else if (advancedShown())
        actOnAdvanced();
    else
        actOnMain();
    --m_running;
}

bool TestReentry::advancedShown() const
{
    FrSearch *advanced = m_session.frame()->frSearch();
    return advanced && advanced->isVisible();
}

// Opens the advanced window with the main window's button, or closes it with its close
// box, whatever is running at the time.
void TestReentry::switchWindows()
{
    if (advancedShown()) {
        m_session.frame()->frSearch()->parentWidget()->close();
    } else {
        button(m_session.main(), u"Command1"_s);
        ++m_opened;
    }
}

bool TestReentry::actOnPanel(QWidget *window, int choice)
{
    // The controls both windows have.
    auto *search = window->findChild<QLineEdit *>(u"TB_Search"_s);
    switch (choice) {
    case 0:
        search->setText(Keywords.at(m_random.bounded(int(Keywords.size()))));
        button(window, u"Cmd_Search"_s);
        return true;
    case 1:
        search->setText(Keywords.at(m_random.bounded(int(Keywords.size()))));
        key(search, Qt::Key_Return);
        return true;
    case 2:
        chooseFromList(window->findChild<QComboBox *>(u"CB_page"_s),
            m_random.bounded(3) ? Qt::Key_Down : Qt::Key_Up);
        return true;
    case 3:
        chooseFromList(window->findChild<QComboBox *>(u"CB_Sort"_s),
            m_random.bounded(2) ? Qt::Key_Down : Qt::Key_Up);
        return true;
    case 4:
        button(window, m_random.bounded(2) ? u"Cmd_DownPage"_s : u"Cmd_UpPage"_s);
        return true;
    case 5:
        search->clear();
        button(window, u"Cmd_Search"_s);
        return true;
    }
    return false;
}

void TestReentry::actOnMain()
{
    ++m_mainInputs;
    FrMain *window = m_session.main();
    const int choice = m_random.bounded(11);
    if (actOnPanel(window, choice))
        return;
    switch (choice) {
    case 6:
    case 7: {
        auto *tree = window->findChild<QTreeWidget *>(u"TreeView1"_s);
        QTreeWidgetItem *root = tree->topLevelItem(0);
        QTreeWidgetItem *node = root->child(m_random.bounded(qMin(root->childCount(), 12)));
        if (node->childCount() > 0 && m_random.bounded(2))
            node = node->child(m_random.bounded(node->childCount()));
        tree->scrollToItem(node);
        click(tree->viewport(), tree->visualItemRect(node).center());
        break;
    }
    case 8:
        window->monitor()->Tick();
        break;
    case 9:
        clickLink(m_session.mainView(), m_random.bounded(2) ? u"dt span a"_s : u"[id=tkshop] a"_s);
        break;
    case 10:
        // Another window's timer ticks as well.
        if (FrSearch *advanced = m_session.frame()->frSearch())
            advanced->monitor()->Tick();
        break;
    }
}

void TestReentry::actOnAdvanced()
{
    ++m_advancedInputs;
    FrSearch *window = m_session.frame()->frSearch();
    const int choice = m_random.bounded(12);
    if (actOnPanel(window, choice))
        return;
    switch (choice) {
    case 6: {
        auto *price = window->findChild<QLineEdit *>(
            m_random.bounded(2) ? u"TB_StartPrice"_s : u"TB_EndPrice"_s);
        click(price);
        QTest::keyClick(price->window()->windowHandle(), Qt::Key_A, Qt::ControlModifier);
        Hands::Type(price, QString::number(m_random.bounded(300)));
        break;
    }
    case 7:
        chooseFromList(
            window->findChild<QComboBox *>(m_random.bounded(2) ? u"CB_Sub"_s : u"CB_area"_s),
            Qt::Key_Down);
        break;
    case 8:
        click(window->findChild<QCheckBox *>(
            m_random.bounded(2) ? u"CK_is_guarantee"_s : u"CK_AotoSend"_s));
        break;
    case 9:
        window->monitor()->Tick();
        m_session.main()->monitor()->Tick();
        break;
    case 10:
        clickLink(m_session.advancedView(),
            m_random.bounded(2) ? u"[id=tkshop] a"_s : u"[id=tkname] a"_s);
        break;
    case 11:
        // Where the main window's button is: the main window is disabled meanwhile and
        // takes nothing; what of this window lies there may.
        button(m_session.main(), u"Cmd_Search"_s);
        break;
    }
}

QString TestReentry::handled()
{
    const FrMainState &main = m_session.main()->state();
    QStringList fields { main.searchCatId, main.searchKeyword, main.pageNo, main.sortCode,
        main.searchMode, main.selectedNodeKey, main.savedCatId };
    if (FrSearch *advanced = m_session.frame()->frSearch()) {
        const FrSearchState &state = advanced->state();
        fields << QString::number(state.searchRequested) << state.searchKeyword << state.searchCatId
               << state.pageNo << state.sortCode << state.startPrice << state.endPrice
               << state.areaCode;
    }
    for (const auto &recorder : m_session.parts().recorders)
        fields << QString::number(recorder->writes);
    fields << QString::number(m_session.parts().browser.addresses.size());
    return fields.join(u'|');
}

bool TestReentry::burst(int actions, const std::function<void()> &first)
{
    const bool advanced = advancedShown();
    QWidget *window = advanced ? static_cast<QWidget *>(m_session.frame()->frSearch())
                               : static_cast<QWidget *>(m_session.main());
    const QString route = advanced ? Routes::Gateway : Routes::Search;
    const QString method = advanced ? Routes::ItemsGet : QString();
    m_session.reset();
    if (!m_session.queue({ Faults::Make(route, u"hold"_s, 1, {}, method) }))
        return false;

    // The burst comes from inside the search's wait, once its request is in.
    bool fired = false;
    const auto asking = std::make_shared<bool>(false);
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&, asking] {
        if (fired || *asking || !CommandQueue::waiting())
            return;
        *asking = true;
        SandboxProcess &sandbox = m_session.sandbox();
        QNetworkRequest request(sandbox.url("/__admin/log?path=" + QUrl::toPercentEncoding(route)));
        request.setRawHeader(SandboxProcess::AdminHeader, sandbox.adminSecret());
        QNetworkReply *reply = sandbox.network().get(request);
        connect(reply, &QNetworkReply::finished, &poll, [&, reply, asking] {
            reply->deleteLater();
            *asking = false;
            bool arrived = false;
            for (const QByteArray &line : reply->readAll().split('\n')) {
                const QJsonObject entry = QJsonDocument::fromJson(line).object();
                if (!entry.isEmpty()
                    && (method.isEmpty() || Probe::Param(entry, u"method"_s) == method))
                    arrived = true;
            }
            if (fired || !arrived)
                return;
            fired = true;
            poll.stop();
            const QString before = handled();
            if (first) {
                ++m_fired;
                first();
            }
            for (int i = 0; i < actions; ++i)
                act();
            if (handled() != before)
                m_handledWhileHeld << before + u" became "_s + handled();
            m_session.release();
        });
    });
    poll.start(10);
    QTimer::singleShot(0, this, [this, window] {
        ++m_fired;
        ++m_running;
        // Prices typed by an earlier burst could be refused, and then nothing would wait.
        for (QLineEdit *price : window->findChildren<QLineEdit *>()) {
            if (price->objectName().endsWith(u"Price"))
                price->clear();
        }
        window->findChild<QLineEdit *>(u"TB_Search"_s)
            ->setText(Keywords.at(m_random.bounded(int(Keywords.size()))));
        button(window, u"Cmd_Search"_s);
        --m_running;
    });
    if (!QTest::qWaitFor([&] { return fired; }, 30000)) {
        qWarning("the burst's search never waited for its reply");
        return false;
    }

    // Settled: every command run, and no search or link still being worked on (both keep a
    // busy cursor while they run), for a moment in which a page could still report a
    // click it was sent.
    QElapsedTimer quiet;
    const auto settled = [&] {
        const bool idle
            = m_running == 0 && !CommandQueue::pending() && !QGuiApplication::overrideCursor();
        if (!idle)
            quiet.invalidate();
        else if (!quiet.isValid())
            quiet.start();
        return idle && quiet.elapsed() > 1500;
    };
    return QTest::qWaitFor(settled, SettleMs);
}

void TestReentry::expectLastWrittenPageShown(WebHtmlView *view, const WriteRecorder &recorder)
{
    if (recorder.writes == 0)
        return; // nothing written yet: the start page is on show
    QString why;
    QVERIFY2(Probe::LastWrittenShown(view, recorder, &why), qPrintable(why));
    QCOMPARE(recorder.askedWhileFetching, 0);
}

void TestReentry::burstsOfInputWhileRepliesAreSlow()
{
    WriteRecorder &mainPages = *m_session.parts().recorders.at(0);
    qApp->installEventFilter(this);
    for (int i = 0; i < Bursts; ++i) {
        // Half way through, the advanced window opens at the start of a burst for sure.
        std::function<void()> first;
        if (i == Bursts / 2 && !advancedShown())
            first = [this] { switchWindows(); };
        QVERIFY2(burst(ActionsPerBurst, first), qPrintable(u"burst %1 never settled"_s.arg(i)));
        expectLastWrittenPageShown(m_session.mainView(), mainPages);
        if (m_session.parts().recorders.size() > 1)
            expectLastWrittenPageShown(
                m_session.advancedView(), *m_session.parts().recorders.at(1));
        if (QTest::currentTestFailed())
            return;
        // The main window takes input exactly when the advanced one is not shown.
        QCOMPARE(m_session.main()->isEnabled(), !advancedShown());
        // Every press reached its widget, once; no handler ran while the reply was held.
        QCOMPARE(int(m_pressesSeen.size()), m_clicks);
        QVERIFY2(m_handledWhileHeld.isEmpty(), qPrintable(m_handledWhileHeld.join(u"; "_s)));
    }
    qInfo("%d inputs (%d to the main window, %d to the advanced one, %d openings), %d made "
          "while a fetch waited",
        m_fired, m_mainInputs, m_advancedInputs, m_opened, m_madeWhileFetching);
    QVERIFY(m_fired >= 300);
    QVERIFY(m_mainInputs >= 50 && m_advancedInputs >= 50);
    QVERIFY(m_madeWhileFetching > m_fired / 4); // the inputs did come while fetches waited

    // Still working: a search shows its own page.
    if (advancedShown())
        switchWindows();
    m_session.main()->findChild<QComboBox *>(u"CB_Sub"_s)->setCurrentText(u"所有类目"_s);
    m_session.searchMain(u"韩版"_s);
    expectLastWrittenPageShown(m_session.mainView(), mainPages);
    QCOMPARE(Probe::WrittenSignature(mainPages.lastWritten).cells, 20);
}

QTEST_MAIN(TestReentry)
#include "tst_reentry.moc"
