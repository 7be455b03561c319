// Re-entry under load. While every reply of the sandbox is held back, bursts of clicks,
// key presses, tree clicks, page and sort changes, link clicks and timer ticks hit both
// windows; they arrive while searches wait for their fetches and signing pauses, so
// handlers run inside one another. Nothing may crash or hang, and after every burst each
// view shows the page that was written last.
#include "advanced/frsearch.h"
#include "browse/connectivitymonitor.h"
#include "browse/frmain.h"
#include "platform/webhtmlview.h"
#include "session.h"
#include "startup/mdiform1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int DelayMs = 300;
constexpr int Bursts = 8;
constexpr int ActionsPerBurst = 40;
constexpr int ActionIntervalMs = 20;
// However deep the handlers nest, a burst ends within this.
constexpr int SettleMs = 240000;

const QStringList Keywords = { u"韩版"_s, u"休闲"_s, u"T恤"_s, u"连衣裙"_s, u"蕾丝"_s, u"毛衣"_s };

// What a page is made of, both from the written text and from the view's document: the
// addresses of its links in order, its cells, and its text when it has no cells.
struct Signature
{
    QStringList links;
    int cells = 0;
    QString text;
    bool operator==(const Signature &other) const
    {
        return links == other.links && cells == other.cells && text == other.text;
    }
};

QString Unescape(QString text)
{
    return text.replace(u"&lt;"_s, u"<"_s)
        .replace(u"&gt;"_s, u">"_s)
        .replace(u"&quot;"_s, u"\""_s)
        .replace(u"&#39;"_s, u"'"_s)
        .replace(u"&amp;"_s, u"&"_s);
}

// The page markup quotes every link address with apostrophes.
Signature WrittenSignature(const QString &html)
{
    Signature signature;
    static const QRegularExpression link(u"<a href='([^']*)'"_s);
    for (auto match = link.globalMatch(html); match.hasNext();)
        signature.links << Unescape(match.next().captured(1));
    signature.cells = int(html.count(u"<dt>"_s));
    if (signature.cells == 0 && !html.contains(u'<'))
        signature.text = html;
    return signature;
}

std::optional<Signature> ShownSignature(WebHtmlView *view)
{
    const QVariantMap facts = Probe::Evaluate(view, uR"JS((function () {
        if (document.readyState !== 'complete' || location.protocol !== 'murrelin-page:')
            return null;
        var cells = document.querySelectorAll('dt').length;
        return {
            links: Array.prototype.map.call(document.querySelectorAll('a'), function (a) { return a.getAttribute('href'); }),
            cells: cells,
            text: cells === 0 && document.querySelectorAll('a').length === 0 ? document.body.innerText : ''
        };
    })())JS"_s)
                                  .toMap();
    if (facts.isEmpty())
        return std::nullopt;
    return Signature { facts.value(u"links"_s).toStringList(), facts.value(u"cells"_s).toInt(),
        facts.value(u"text"_s).toString() };
}

} // namespace

class TestReentry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void burstsOfInputWhileRepliesAreSlow();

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
    void key(QWidget *widget, Qt::Key key);
    void button(QWidget *window, const QString &name);

    // Fires a burst of inputs and waits until every handler has returned.
    bool burst(int actions, const std::function<void()> &first = {});
    void expectLastWrittenPageShown(WebHtmlView *view, const WriteRecorder &recorder);

    Session m_session;
    QRandomGenerator m_random { 20091111u };
    int m_running = 0; // inputs whose handling has not returned yet
    int m_fired = 0;
    int m_deepest = 0;
    int m_opened = 0;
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
    QVERIFY(m_session.delayReplies(DelayMs));
}

void TestReentry::cleanupTestCase()
{
    m_session.stop();
}

void TestReentry::key(QWidget *widget, Qt::Key key)
{
    QTest::keyClick(widget, key);
}

void TestReentry::button(QWidget *window, const QString &name)
{
    QTest::mouseClick(window->findChild<QPushButton *>(name), Qt::LeftButton);
}

// A click in the page, sent without waiting for the page to answer.
void TestReentry::clickLink(WebHtmlView *view, const QString &selector)
{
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
    m_deepest = qMax(m_deepest, m_running);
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
        key(window->findChild<QComboBox *>(u"CB_page"_s),
            m_random.bounded(3) ? Qt::Key_Down : Qt::Key_Up);
        return true;
    case 3:
        key(window->findChild<QComboBox *>(u"CB_Sort"_s),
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
        QTest::mouseClick(
            tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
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
        price->clear();
        QTest::keyClicks(price, QString::number(m_random.bounded(300)));
        break;
    }
    case 7:
        key(window->findChild<QComboBox *>(m_random.bounded(2) ? u"CB_Sub"_s : u"CB_area"_s),
            Qt::Key_Down);
        break;
    case 8:
        window
            ->findChild<QCheckBox *>(m_random.bounded(2) ? u"CK_is_guarantee"_s : u"CK_AotoSend"_s)
            ->click();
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
        // The main window is disabled meanwhile: its controls take nothing.
        button(m_session.main(), u"Cmd_Search"_s);
        key(m_session.main()->findChild<QComboBox *>(u"CB_Sort"_s), Qt::Key_Down);
        break;
    }
}

bool TestReentry::burst(int actions, const std::function<void()> &first)
{
    // One timer per input: a timer does not fire again while its own handling runs, so a
    // single repeating one would never reach into a running handler.
    const auto left = std::make_shared<int>(actions);
    for (int i = 0; i < actions; ++i) {
        QTimer::singleShot(i * ActionIntervalMs, this, [this, i, left, first] {
            --*left;
            if (i == 0 && first) {
                ++m_fired;
                ++m_running;
                first();
                --m_running;
            } else {
                act();
            }
        });
    }
    // Settled: every input fired and handled, and no search or link is still being worked
    // on (both keep a busy cursor while they run), for a moment.
    QElapsedTimer quiet;
    const auto settled = [&] {
        const bool idle = *left <= 0 && m_running == 0 && !QGuiApplication::overrideCursor();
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
    QVERIFY(recorder.writes > 0);
    const Signature written = WrittenSignature(recorder.lastWritten);
    std::optional<Signature> shown;
    const bool same = QTest::qWaitFor(
        [&] { return (shown = ShownSignature(view)) && *shown == written; }, 30000);
    const auto describe = [](const Signature &page) {
        return u"%1 cells, %2 links (first %3), text \"%4\""_s.arg(page.cells)
            .arg(page.links.size())
            .arg(page.links.value(0), page.text.left(40));
    };
    QVERIFY2(same,
        qPrintable(u"written last (of %1 writes): %2; shown at %3: %4"_s.arg(recorder.writes)
                       .arg(describe(written), view->page()->url().toString(),
                           shown ? describe(*shown) : u"no finished page"_s)));
}

void TestReentry::burstsOfInputWhileRepliesAreSlow()
{
    WriteRecorder &mainPages = *m_session.parts().recorders.at(0);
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
        // The main window takes input exactly when the advanced one is not shown.
        QCOMPARE(m_session.main()->isEnabled(), !advancedShown());
    }
    qInfo("%d inputs (%d to the main window, %d to the advanced one, %d openings); handlers "
          "nested up to %d deep",
        m_fired, m_mainInputs, m_advancedInputs, m_opened, m_deepest);
    QVERIFY(m_fired >= 300);
    QVERIFY(m_mainInputs >= 50 && m_advancedInputs >= 50);
    QVERIFY(m_deepest > 5); // the inputs did arrive inside running handlers

    // Still working: with prompt replies a search shows its own page.
    QVERIFY(m_session.delayReplies(0));
    if (advancedShown())
        switchWindows();
    m_session.main()->findChild<QComboBox *>(u"CB_Sub"_s)->setCurrentText(u"所有类目"_s);
    m_session.searchMain(u"韩版"_s);
    expectLastWrittenPageShown(m_session.mainView(), mainPages);
    QCOMPARE(WrittenSignature(mainPages.lastWritten).cells, 20);
}

QTEST_MAIN(TestReentry)
#include "tst_reentry.moc"
