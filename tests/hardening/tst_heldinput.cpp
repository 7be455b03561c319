// Input made while a fetch waits, in both windows against the sandbox. One reply of each
// flow is held back; while the program waits for it a person clicks, types or turns a
// page (sent as the window system sends input). The window takes that input at once and
// makes it a command of what was pointed at then; the command runs once the flow is done,
// in its order, once: the sandbox sees the second flow's requests after the first flow's
// last, and the page on show, the window's state and the next page agree. Where the
// category or the list entry pointed at moves before its turn, it is still the one that
// runs.
#include "desktop/webhtmlview.h"
#include "doubles/webviewprobe.h"
#include "platform/commandqueue.h"
#include "platform/connectivitymonitor.h"
#include "session.h"
#include "startup/mdiform1.h"
#include "windows/frmain.h"
#include "windows/frsearch.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString Women = u"女装/女士精品"_s; // category 16
const QString Men = u"男装"_s; // category 30
// Clicked in one case only: its children are read after its first search, and push the
// category below it down.
const QString Shoes = u"女鞋"_s; // category 50006843
const QString SportShoes = u"运动鞋"_s; // category 50010388, right below it

// The service requests in a log, one line each, in the order they arrived.
// A service request of the log in one line; empty for anything else (pages, pictures).
QString Request(const QJsonObject &entry)
{
    const QString path = entry.value(u"path"_s).toString();
    const auto p = [&entry](const QString &name) { return Probe::Param(entry, name); };
    if (path == Routes::Search) {
        QString line = u"search %1 from %2"_s.arg(p(u"catid"_s), p(u"rowoffset"_s));
        if (p(u"keyword"_s) != u"<absent>")
            line += u" for "_s + p(u"keyword"_s);
        if (p(u"sr"_s) != u"9")
            line += u" by "_s + p(u"sr"_s);
        return line;
    }
    if (path == Routes::GenCode)
        return u"click code "_s + p(u"mode"_s);
    if (path != Routes::Gateway)
        return {};
    const QString method = p(u"method"_s);
    if (method != Routes::ItemsGet)
        return method.section(u'.', -2);
    QString line = u"items %1 page %2"_s.arg(p(u"keyword"_s), p(u"page_no"_s));
    if (p(u"sort"_s) != u"credit_desc")
        line += u" by "_s + p(u"sort"_s);
    return line;
}

// The service requests in a log, in the order they arrived.
QStringList Requests(const QList<QJsonObject> &log)
{
    QStringList lines;
    for (const QJsonObject &entry : log) {
        if (const QString line = Request(entry); !line.isEmpty())
            lines << line;
    }
    return lines;
}

// The log's sequence number of the first service request after the held-back one; -1
// when none came. A flow that waited for the held-back reply sends it only after the
// release; a handler run during the hold would have sent it before.
qint64 NextAfterHeld(const QList<QJsonObject> &log, const QString &route, const QString &method)
{
    bool held = false;
    for (const QJsonObject &entry : log) {
        if (Request(entry).isEmpty())
            continue;
        if (held)
            return entry.value(u"seq"_s).toInteger();
        held = entry.value(u"path"_s).toString() == route
            && (method.isEmpty() || Probe::Param(entry, u"method"_s) == method);
    }
    return -1;
}

// The page written last is on show with its pictures, so nothing moves under a click,
// and its first frame is on screen, so the click is not dropped.
bool PageSettled(WebHtmlView *view, const WriteRecorder &recorder)
{
    QString why;
    return Probe::LastWrittenShown(view, recorder, &why)
        && WebViewProbe::AwaitFirstPaint(view->page())
        && QTest::qWaitFor(
            [view] {
                return Probe::Evaluate(view,
                    u"Array.prototype.every.call(document.images, function (i) { return i.complete; })"_s)
                    .toBool();
            },
            15000);
}

QStringList GoodsIds(const QString &text, const QString &pattern)
{
    QStringList ids;
    const QRegularExpression id(pattern);
    for (auto match = id.globalMatch(text); match.hasNext();)
        ids << match.next().captured(1);
    return ids;
}

} // namespace

class TestHeldInput : public QObject
{
    Q_OBJECT

public:
    enum class Step {
        ClickWomen,
        ClickMen,
        ClickShoes,
        ClickSportShoes,
        NextPage,
        PageList,
        SearchButton,
        EnterKey,
        SortList,
        GoodsLink,
        SellerLink,
        ShopLink,
        AdvancedGoodsLink,
        ZoomIn, // Ctrl+plus
        CloseFrame,
    };
    Q_ENUM(Step)

private slots:
    void treeClickWhileTheProbeWaits();
    void mainWindow_data();
    void mainWindow();
    void advancedWindow_data();
    void advancedWindow();
    void closingTheFrameDuringAFetchEndsTheProgram();
    void closingTheFrameDuringALinkOpensNothing_data();
    void closingTheFrameDuringALinkOpensNothing();
    void cleanup();
    void cleanupTestCase();

private:
    void take(Step step, QWidget *window);
    void clickCategory(const QString &name);
    // Takes the step in the window (the main window when none) while the program waits
    // for the first request on the route (of the method, for the gateway) to be answered:
    // the sandbox logs a request as it arrives, and a fault keeps its reply back. After
    // holdNextReply the reply is released once the step is taken: the window has made the
    // step's command by then, as the window system's input reaches it at once.
    void takeWhileWaitingFor(const QString &route, const QString &method, Step step,
        QWidget *window, const std::function<bool()> &stillWaiting = {});
    bool quiet() const;
    // The session the probe's case left, or a new one when that case did not run.
    bool started();
    void expectNextPageAgrees(QWidget *window, const QString &expectedRequest);
    // The next reply of the route (and gateway method) is held until the step is taken,
    // on a fresh log.
    bool holdNextReply(const QString &route, const QString &method);
    // The first flow's next request, and with it the second flow, came after the release.
    void expectNextAfterRelease(const QString &route, const QString &method);
    // Both steps were taken, the second while the first waited, and the sandbox saw the
    // requests expected; the browser started as often as expected.
    void expectBothServed(const QStringList &requests, int browserStarts);
    // The two addresses the browser got, in the order clicked.
    void expectOpenedInOrder(const QString &first, const QString &second);
    // The columns of both windows' cases; the advanced window's slow route is the gateway.
    static void AddCaseColumns(bool withSlowRoute);

    Session m_session;
    QPointer<QTimer> m_poll;
    bool m_taken = false;
    bool m_busyWhileTaken = false;
    bool m_releaseWhenTaken = false;
    std::optional<qint64> m_released; // the log's last sequence number at the release
    qreal m_zoomAtStep = 0; // the page's zoom right after a zoom key, the reply still held
};

void TestHeldInput::cleanup()
{
    delete m_poll;
    m_releaseWhenTaken = false;
}

void TestHeldInput::cleanupTestCase()
{
    m_session.stop();
}

bool TestHeldInput::started()
{
    if (m_session.frame())
        return true;
    m_session.recordWrites();
    return m_session.start();
}

bool TestHeldInput::quiet() const
{
    return !CommandQueue::pending() && !QGuiApplication::overrideCursor();
}

void TestHeldInput::clickCategory(const QString &name)
{
    auto *tree = m_session.main()->findChild<QTreeWidget *>(u"TreeView1"_s);
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0) == name) {
            tree->scrollToItem(*it);
            Hands::Click(tree->viewport(), tree->visualItemRect(*it).center());
            return;
        }
    }
    QFAIL(qPrintable(u"no category "_s + name));
}

void TestHeldInput::take(Step step, QWidget *window)
{
    const auto child = [window](const QString &name) { return window->findChild<QWidget *>(name); };
    WebHtmlView *view = window->findChild<WebHtmlView *>();
    switch (step) {
    case Step::ClickWomen:
        clickCategory(Women);
        break;
    case Step::ClickMen:
        clickCategory(Men);
        break;
    case Step::ClickShoes:
        clickCategory(Shoes);
        break;
    case Step::ClickSportShoes:
        clickCategory(SportShoes);
        break;
    case Step::NextPage:
        Hands::Click(child(u"Cmd_DownPage"_s));
        break;
    case Step::SearchButton:
    case Step::EnterKey: {
        // Into the box, everything in it replaced by a keyword, then off.
        QWidget *box = child(u"TB_Search"_s);
        Hands::Click(box);
        QTest::keyClick(box->window()->windowHandle(), Qt::Key_A, Qt::ControlModifier);
        Hands::Type(box, window == m_session.main() ? u"韩版"_s : u"休闲"_s);
        if (step == Step::EnterKey)
            Hands::Key(box, Qt::Key_Return);
        else
            Hands::Click(child(u"Cmd_Search"_s));
        break;
    }
    case Step::PageList:
        // The page list drops down, the page after the one it shows is chosen.
        Hands::Click(child(u"CB_page"_s));
        Hands::Key(window, Qt::Key_Down);
        Hands::Key(window, Qt::Key_Return);
        break;
    case Step::SortList:
        // The list drops down, the next entry is chosen.
        Hands::Click(child(u"CB_Sort"_s));
        Hands::Key(window, Qt::Key_Down);
        Hands::Key(window, Qt::Key_Return);
        break;
    case Step::GoodsLink:
        QVERIFY(Hands::ClickInPage(view, u"dt span a"_s));
        break;
    case Step::SellerLink:
    case Step::ShopLink:
        QVERIFY(Hands::ClickInPage(view, u"[id=tkshop] a"_s));
        break;
    case Step::AdvancedGoodsLink:
        QVERIFY(Hands::ClickInPage(view, u"dt span a"_s));
        break;
    case Step::ZoomIn:
        // Keys go to the active window; a list's popup may have taken that from the frame.
        window->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window->window()));
        view->giveFocus();
        QTest::keyClick(window->window()->windowHandle(), Qt::Key_Plus, Qt::ControlModifier);
        m_zoomAtStep = view->zoom();
        break;
    case Step::CloseFrame:
        m_session.frame()->windowHandle()->close();
        break;
    }
}

void TestHeldInput::takeWhileWaitingFor(const QString &route, const QString &method, Step step,
    QWidget *window, const std::function<bool()> &stillWaiting)
{
    m_taken = false;
    delete m_poll;
    m_poll = new QTimer(this);
    // The log is asked for without waiting: a wait would run the event loop, and the fetch
    // could begin and end inside it.
    auto asking = std::make_shared<bool>(false);
    connect(m_poll, &QTimer::timeout, this, [=] {
        if (m_taken || *asking)
            return;
        *asking = true;
        SandboxProcess &sandbox = m_session.sandbox();
        QNetworkRequest request(sandbox.url("/__admin/log?path=" + QUrl::toPercentEncoding(route)));
        request.setRawHeader(SandboxProcess::AdminHeader, sandbox.adminSecret());
        QNetworkReply *reply = sandbox.network().get(request);
        connect(reply, &QNetworkReply::finished, m_poll, [=] {
            reply->deleteLater();
            *asking = false;
            bool arrived = false;
            for (const QByteArray &line : reply->readAll().split('\n')) {
                const QJsonObject entry = QJsonDocument::fromJson(line).object();
                if (!entry.isEmpty()
                    && (method.isEmpty() || Probe::Param(entry, u"method"_s) == method))
                    arrived = true;
            }
            if (m_taken || !arrived || (stillWaiting && !stillWaiting()))
                return;
            m_poll->deleteLater();
            const QCursor *cursor = QGuiApplication::overrideCursor();
            m_busyWhileTaken = cursor && cursor->shape() == Qt::BusyCursor;
            m_taken = true;
            take(step, window ? window : m_session.main());
            if (m_releaseWhenTaken)
                m_released = m_session.release();
        });
    });
    m_poll->start(25);
}

// A probe page that does not answer until the case lets it go. The probe is a check
// nobody asked for: while it waits, input is handled at once. The window is offline until
// a probe succeeds, so a tree click says so at once and typed text shows at once, and
// nothing is searched.
void TestHeldInput::treeClickWhileTheProbeWaits()
{
    m_session.recordWrites();
    QVERIFY2(m_session.startSandbox(), qPrintable(m_session.error()));
    // Held longer than the probe's own time-out: every probe waits until it gives up, or
    // until the case releases its page.
    QVERIFY(m_session.queue({ Faults::Make(u"/probe/"_s, u"hold"_s, 1000) }));
    // The message notes whether the probe still waited when it came.
    bool messageWhileProbing = false;
    takeWhileWaitingFor(u"/probe/"_s, {}, Step::ClickWomen, nullptr, [this, &messageWhileProbing] {
        if (!m_session.frame() || !m_session.main()->monitor()->probing())
            return false;
        m_session.parts().messages.onMessage = [this, &messageWhileProbing](const auto &) {
            messageWhileProbing = m_session.main()->monitor()->probing();
        };
        return true;
    });
    // Typing too, after the click: the text is there while the probe still waits. The probe
    // waits inside a tick, so the typing comes from a timer that runs during that wait, and
    // so does the release of the probe's page, once the typing is done.
    bool typedWhileProbing = false;
    QTimer typing;
    connect(&typing, &QTimer::timeout, this, [&] {
        if (!m_taken || !m_session.main()->monitor()->probing())
            return;
        typing.stop();
        auto *box = m_session.main()->findChild<QLineEdit *>(u"TB_Search"_s);
        Hands::Click(box);
        Hands::Type(box, u"韩版"_s);
        typedWhileProbing = box->text() == u"韩版" && m_session.main()->monitor()->probing()
            && !m_session.main()->state().isOnline;
        m_session.release();
    });
    typing.start(25);
    QVERIFY2(m_session.loadFrame(false), qPrintable(m_session.error()));

    QTRY_VERIFY_WITH_TIMEOUT(m_taken, 10000);
    QVERIFY(!m_busyWhileTaken);
    QTRY_VERIFY_WITH_TIMEOUT(
        m_session.parts().messages.texts().contains(u"请检查网络连接！"_s), 10000);
    m_session.parts().messages.onMessage = nullptr;
    QVERIFY(messageWhileProbing);
    QTRY_VERIFY_WITH_TIMEOUT(!typing.isActive(), 15000);
    QVERIFY(typedWhileProbing);
    QCOMPARE(Requests(m_session.sandbox().log()), QStringList());

    // Once its page comes, the probe finds the service; the same click searches.
    m_session.reset();
    QTRY_VERIFY_WITH_TIMEOUT(m_session.main()->state().isOnline, 30000);
    clickCategory(Women);
    QTRY_COMPARE_WITH_TIMEOUT(Requests(m_session.sandbox().log()),
        (QStringList { u"search 16 from 0"_s, u"users.get"_s }), 15000);
    QTRY_VERIFY(quiet());
    m_session.main()->findChild<QLineEdit *>(u"TB_Search"_s)->clear();
}

void TestHeldInput::AddCaseColumns(bool withSlowRoute)
{
    QTest::addColumn<Step>("first");
    if (withSlowRoute)
        QTest::addColumn<QString>("slowRoute");
    QTest::addColumn<QString>("slowMethod");
    QTest::addColumn<Step>("second");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<int>("browserStarts");
}

bool TestHeldInput::holdNextReply(const QString &route, const QString &method)
{
    m_session.reset();
    m_releaseWhenTaken = true;
    m_released.reset();
    return m_session.queue({ Faults::Make(route, u"hold"_s, 1, {}, method) });
}

void TestHeldInput::expectNextAfterRelease(const QString &route, const QString &method)
{
    QVERIFY(m_released);
    const qint64 next = NextAfterHeld(m_session.sandbox().log(), route, method);
    QVERIFY2(next > *m_released,
        qPrintable(u"the next request is number %1, the release came after %2"_s.arg(next).arg(
            *m_released)));
}

void TestHeldInput::expectBothServed(const QStringList &requests, int browserStarts)
{
    QTRY_VERIFY_WITH_TIMEOUT(m_taken, 15000);
    QVERIFY(m_busyWhileTaken);
    QTRY_COMPARE_WITH_TIMEOUT(Requests(m_session.sandbox().log()), requests, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(quiet(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(m_session.parts().browser.addresses.size(), browserStarts, 10000);
    QCOMPARE(Requests(m_session.sandbox().log()), requests);
}

void TestHeldInput::expectOpenedInOrder(const QString &first, const QString &second)
{
    const QStringList opened = m_session.parts().browser.addresses;
    QVERIFY2(opened.at(0).contains(first), qPrintable(opened.at(0)));
    QVERIFY2(opened.at(1).contains(second), qPrintable(opened.at(1)));
}

void TestHeldInput::mainWindow_data()
{
    AddCaseColumns(true);

    const QStringList women = { u"search 16 from 0"_s, u"users.get"_s };
    QTest::newRow("another category")
        << Step::ClickWomen << Routes::Gateway << Routes::UsersGet << Step::ClickMen
        << women + QStringList { u"search 30 from 0"_s, u"users.get"_s } << 0;
    QTest::newRow("next page") << Step::ClickMen << Routes::Gateway << Routes::UsersGet
                               << Step::NextPage
                               << QStringList { u"search 30 from 0"_s, u"users.get"_s,
                                      u"search 30 from 20"_s, u"users.get"_s }
                               << 0;
    QTest::newRow("keyword and search button")
        << Step::ClickWomen << Routes::Gateway << Routes::UsersGet << Step::SearchButton
        << women + QStringList { u"search 16 from 0 for 韩版"_s, u"users.get"_s } << 0;
    QTest::newRow("sort list") << Step::ClickMen << Routes::Gateway << Routes::UsersGet
                               << Step::SortList
                               << QStringList { u"search 30 from 0"_s, u"users.get"_s,
                                      u"search 30 from 0 by 10"_s, u"users.get"_s }
                               << 0;
    QTest::newRow("seller link during a goods link")
        << Step::GoodsLink << Routes::GenCode << QString() << Step::SellerLink
        << QStringList { u"click code 13"_s, u"click code 43"_s } << 2;
    QTest::newRow("category during a goods link")
        << Step::GoodsLink << Routes::GenCode << QString() << Step::ClickWomen
        << QStringList { u"click code 13"_s, u"search 16 from 0"_s, u"users.get"_s } << 1;

    // The second input comes during the first flow's goods fetch, so the pause before its
    // seller lookup is still ahead of it. A held click lands where it was made once the
    // flow is done: the category clicked second lies above the first, whose children
    // appear after its search.
    QTest::newRow("another category during the goods fetch")
        << Step::ClickMen << Routes::Search << QString() << Step::ClickWomen
        << QStringList { u"search 30 from 0"_s, u"users.get"_s } + women << 0;
    QTest::newRow("next page during the goods fetch")
        << Step::ClickMen << Routes::Search << QString() << Step::NextPage
        << QStringList { u"search 30 from 0"_s, u"users.get"_s, u"search 30 from 20"_s,
               u"users.get"_s }
        << 0;
    // The category pointed at runs, though the children of the one clicked first, read
    // after its search, push it down before its turn.
    QTest::newRow("a category below one whose children are read first")
        << Step::ClickShoes << Routes::Search << QString() << Step::ClickSportShoes
        << QStringList { u"search 50006843 from 0"_s, u"users.get"_s, u"search 50010388 from 0"_s,
               u"users.get"_s }
        << 0;
    // A shortcut is no command: it does what it does at once, while the reply is still
    // held; the page zooms in.
    QTest::newRow("zoom key during the goods fetch")
        << Step::ClickMen << Routes::Search << QString() << Step::ZoomIn
        << QStringList { u"search 30 from 0"_s, u"users.get"_s } << 0;
    QTest::newRow("keyword and Enter during the goods fetch")
        << Step::ClickWomen << Routes::Search << QString() << Step::EnterKey
        << women + QStringList { u"search 16 from 0 for 韩版"_s, u"users.get"_s } << 0;
}

void TestHeldInput::mainWindow()
{
    QFETCH(Step, first);
    QFETCH(QString, slowRoute);
    QFETCH(QString, slowMethod);
    QFETCH(Step, second);
    QFETCH(QStringList, requests);
    QFETCH(int, browserStarts);

    QVERIFY2(started(), qPrintable(m_session.error()));
    FrMain *window = m_session.main();
    QTRY_VERIFY(quiet());
    if (first == Step::GoodsLink && !Probe::ShownSignature(m_session.mainView())) {
        clickCategory(Men);
        QTRY_VERIFY(quiet());
    }
    // Another category than the one in force, or the first click would search nothing.
    if (first == Step::ClickWomen && window->state().searchCatId == u"16") {
        clickCategory(Men);
        QTRY_VERIFY(quiet());
    }
    if (first == Step::ClickMen && window->state().searchCatId == u"30") {
        clickCategory(Women);
        QTRY_VERIFY(quiet());
    }
    if (first == Step::GoodsLink)
        QVERIFY(PageSettled(m_session.mainView(), *m_session.parts().recorders.at(0)));
    // The page on show so far, should the case search nothing.
    QList<QJsonObject> searches = m_session.sandbox().log(Routes::Search);
    QVERIFY(holdNextReply(slowRoute, slowMethod));
    m_session.mainView()->resetZoom();

    takeWhileWaitingFor(slowRoute, slowMethod, second, window);
    take(first, window);
    expectBothServed(requests, browserStarts);
    if (QTest::currentTestFailed())
        return;
    if (second == Step::ZoomIn) {
        QCOMPARE(m_zoomAtStep, 1.1);
        m_session.mainView()->resetZoom();
    }
    expectNextAfterRelease(slowRoute, slowMethod);
    if (QTest::currentTestFailed())
        return;
    if (browserStarts == 2)
        expectOpenedInOrder(u"type=item"_s, u"type=shop"_s);

    // The page on show is the one written last, with the goods of the last search, and
    // the window's state, its marked category and its next page go with that search.
    QString why;
    const WriteRecorder &pages = *m_session.parts().recorders.at(0);
    QVERIFY2(Probe::LastWrittenShown(m_session.mainView(), pages, &why), qPrintable(why));
    searches += m_session.sandbox().log(Routes::Search);
    QVERIFY(!searches.isEmpty());
    const QJsonObject &last = searches.last();
    const SandboxProcess::Reply reply = m_session.sandbox().get(
        (last.value(u"path"_s).toString() + u'?' + last.value(u"query"_s).toString()).toUtf8());
    QStringList shownGoods = GoodsIds(
        Probe::WrittenSignature(pages.lastWritten).links.join(u' '), uR"(\[catid=(\d+)\])"_s);
    shownGoods.removeDuplicates(); // picture and title
    QVERIFY(!shownGoods.isEmpty());
    QCOMPARE(
        shownGoods, GoodsIds(QString::fromLatin1(reply.body), u"<ORIOBJID>(\\d+)</ORIOBJID>"_s));

    const FrMainState &state = window->state();
    QCOMPARE(state.searchCatId, Probe::Param(last, u"catid"_s));
    QCOMPARE(state.sortCode, Probe::Param(last, u"sr"_s));
    const int page = Probe::Param(last, u"rowoffset"_s).toInt() / 20 + 1;
    QCOMPARE(state.pageNo, QString::number(page));
    QCOMPARE(window->findChild<QComboBox *>(u"CB_page"_s)->currentText(), state.pageNo);
    auto *tree = window->findChild<QTreeWidget *>(u"TreeView1"_s);
    QStringList red;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->foreground(0).color() == QColor(255, 0, 0))
            red << (*it)->data(0, Qt::UserRole).toString();
    }
    QCOMPARE(red, QStringList { u"id"_s + state.searchCatId });

    expectNextPageAgrees(window,
        u"search %1 from %2"_s.arg(state.searchCatId).arg(page * 20)
            + (state.searchKeyword.isEmpty() ? QString() : u" for "_s + state.searchKeyword)
            + (state.sortCode == u"9" ? QString() : u" by "_s + state.sortCode));
}

void TestHeldInput::expectNextPageAgrees(QWidget *window, const QString &expectedRequest)
{
    m_session.reset();
    Hands::Click(window->findChild<QPushButton *>(u"Cmd_DownPage"_s));
    QTRY_VERIFY_WITH_TIMEOUT(Requests(m_session.sandbox().log()).contains(u"users.get"_s), 15000);
    QCOMPARE(Requests(m_session.sandbox().log()).value(0), expectedRequest);
    QTRY_VERIFY_WITH_TIMEOUT(quiet(), 15000);
}

void TestHeldInput::advancedWindow_data()
{
    AddCaseColumns(false);

    const QStringList first = { u"items 韩版 page 1"_s, u"users.get"_s };
    QTest::newRow("search button")
        << Step::SearchButton << Routes::UsersGet << Step::SearchButton
        << first + QStringList { u"items 休闲 page 1"_s, u"users.get"_s } << 0;
    QTest::newRow("enter") << Step::SearchButton << Routes::UsersGet << Step::EnterKey
                           << first + QStringList { u"items 休闲 page 1"_s, u"users.get"_s } << 0;
    QTest::newRow("next page") << Step::SearchButton << Routes::UsersGet << Step::NextPage
                               << first + QStringList { u"items 韩版 page 2"_s, u"users.get"_s }
                               << 0;
    // The second input comes during the goods fetch, before the seller lookup's pause.
    QTest::newRow("search button during the goods fetch")
        << Step::SearchButton << Routes::ItemsGet << Step::SearchButton
        << first + QStringList { u"items 休闲 page 1"_s, u"users.get"_s } << 0;
    QTest::newRow("next page during the goods fetch")
        << Step::SearchButton << Routes::ItemsGet << Step::NextPage
        << first + QStringList { u"items 韩版 page 2"_s, u"users.get"_s } << 0;
    QTest::newRow("zoom key during the goods fetch")
        << Step::SearchButton << Routes::ItemsGet << Step::ZoomIn << first << 0;
    // The list still shows page 2 of the search before when the page after it is chosen;
    // the search under way then sets the list back to page 1 before the choice has its
    // turn. The page chosen is the one that runs.
    QTest::newRow("page list while a new search waits")
        << Step::SearchButton << Routes::ItemsGet << Step::PageList
        << first + QStringList { u"items 韩版 page 3"_s, u"users.get"_s } << 0;
    QTest::newRow("sort list") << Step::SearchButton << Routes::UsersGet << Step::SortList
                               << first
            + QStringList { u"items 韩版 page 1 by commissionNum_desc"_s, u"users.get"_s }
                               << 0;
    QTest::newRow("goods link during a shop link")
        << Step::ShopLink << Routes::ShopsConvert << Step::AdvancedGoodsLink
        << QStringList { u"shop.get"_s, u"shops.convert"_s } << 2;
}

void TestHeldInput::advancedWindow()
{
    QFETCH(Step, first);
    QFETCH(QString, slowMethod);
    QFETCH(Step, second);
    QFETCH(QStringList, requests);
    QFETCH(int, browserStarts);

    QVERIFY2(started(), qPrintable(m_session.error()));
    FrSearch *window = m_session.advanced();
    QVERIFY(window);
    WebHtmlView *view = m_session.advancedView();
    QTRY_VERIFY(quiet());
    // The first search of each case is for 韩版, in every category.
    auto *keyword = window->findChild<QLineEdit *>(u"TB_Search"_s);
    keyword->clear();
    if (first == Step::ShopLink && !Probe::ShownSignature(view)) {
        keyword->setText(u"韩版"_s);
        Hands::Click(window->findChild<QPushButton *>(u"Cmd_Search"_s));
    }
    QTRY_VERIFY(quiet());
    if (second == Step::PageList) {
        keyword->setText(u"韩版"_s);
        Hands::Click(window->findChild<QPushButton *>(u"Cmd_Search"_s));
        QTRY_VERIFY(quiet());
        Hands::Click(window->findChild<QPushButton *>(u"Cmd_DownPage"_s));
        QTRY_VERIFY(quiet());
        QCOMPARE(window->findChild<QComboBox *>(u"CB_page"_s)->currentText(), u"2"_s);
        keyword->clear();
    }
    if (first == Step::ShopLink)
        QVERIFY(PageSettled(view, *m_session.parts().recorders.at(1)));
    QList<QJsonObject> searches
        = Probe::Calls(m_session.sandbox().log(Routes::Gateway), Routes::ItemsGet);
    QVERIFY(holdNextReply(Routes::Gateway, slowMethod));
    view->resetZoom();

    takeWhileWaitingFor(Routes::Gateway, slowMethod, second, window);
    if (first == Step::SearchButton) {
        keyword->setText(u"韩版"_s);
        Hands::Click(window->findChild<QPushButton *>(u"Cmd_Search"_s));
    } else {
        take(first, window);
    }
    expectBothServed(requests, browserStarts);
    if (QTest::currentTestFailed())
        return;
    if (second == Step::ZoomIn) {
        QCOMPARE(m_zoomAtStep, 1.1);
        view->resetZoom();
    }
    // The goods link sends nothing: the order it opened in tells.
    if (browserStarts < 2)
        expectNextAfterRelease(Routes::Gateway, slowMethod);
    if (QTest::currentTestFailed())
        return;
    if (browserStarts == 2)
        expectOpenedInOrder(u"type=shop"_s, u"type=item"_s);

    // The page on show is the one written last, and the window's query and next page go
    // with the last search.
    QString why;
    QVERIFY2(
        Probe::LastWrittenShown(view, *m_session.parts().recorders.at(1), &why), qPrintable(why));
    searches += Probe::Calls(m_session.sandbox().log(Routes::Gateway), Routes::ItemsGet);
    QVERIFY(!searches.isEmpty());
    const QJsonObject &last = searches.last();
    const FrSearchState &state = window->state();
    QCOMPARE(state.searchKeyword, Probe::Param(last, u"keyword"_s));
    QCOMPARE(state.pageNo, Probe::Param(last, u"page_no"_s));
    QCOMPARE(window->findChild<QComboBox *>(u"CB_page"_s)->currentText(), state.pageNo);
    const QString sort = Probe::Param(last, u"sort"_s);
    expectNextPageAgrees(window,
        u"items %1 page %2"_s.arg(state.searchKeyword).arg(state.pageNo.toInt() + 1)
            + (sort == u"credit_desc" ? QString() : u" by "_s + sort));
}

// The window system's close reaches the frame while a fetch waits, and the frame ends the
// program at once instead of after the fetch.
void TestHeldInput::closingTheFrameDuringAFetchEndsTheProgram()
{
    QVERIFY2(started(), qPrintable(m_session.error()));
    MDIForm1 *frame = m_session.frame();
    if (m_session.frame()->frSearch() && m_session.frame()->frSearch()->isVisible())
        m_session.frame()->frSearch()->parentWidget()->close();
    QTRY_VERIFY(m_session.main()->isEnabled());
    QTRY_VERIFY(quiet());
    m_session.reset();
    // Longer than the fetch's own time-out: only the close can end the wait early.
    QVERIFY(m_session.delayReplies(30000));

    bool closedWhileFetching = false;
    QTimer::singleShot(0, this, [&] {
        QTimer::singleShot(500, this, [&] {
            closedWhileFetching = CommandQueue::waiting();
            frame->windowHandle()->close();
        });
        clickCategory(Men);
    });
    // Would the close wait for the fetch, the fetch's 10 s time-out would come first.
    QTimer hang;
    hang.setSingleShot(true);
    connect(&hang, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    hang.start(8000);
    QCOMPARE(QCoreApplication::exec(), 0);
    hang.stop();
    QVERIFY(closedWhileFetching);
    QVERIFY(!frame->isVisible());
    QVERIFY(m_session.delayReplies(0));
}

void TestHeldInput::closingTheFrameDuringALinkOpensNothing_data()
{
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<QString>("slowRoute");
    QTest::addColumn<QString>("slowMethod");

    QTest::newRow("goods link") << false << Routes::GenCode << QString();
    QTest::newRow("shop link") << true << Routes::Gateway << Routes::ShopGet;
}

// The frame closes while a link's address is fetched: the program ends at once, and the
// link's flow on its way back asks nothing more and starts no browser.
void TestHeldInput::closingTheFrameDuringALinkOpensNothing()
{
    QFETCH(bool, advanced);
    QFETCH(QString, slowRoute);
    QFETCH(QString, slowMethod);

    // A closed frame is gone for good: a new one for each case.
    if (m_session.frame() && !m_session.frame()->isVisible())
        m_session.stop();
    QVERIFY2(started(), qPrintable(m_session.error()));
    QWidget *window = m_session.main();
    WebHtmlView *view = m_session.mainView();
    if (advanced) {
        window = m_session.advanced();
        QVERIFY(window);
        view = m_session.advancedView();
        m_session.searchAdvanced(u"韩版"_s);
    } else {
        clickCategory(Men);
    }
    QTRY_VERIFY_WITH_TIMEOUT(quiet(), 15000);
    QVERIFY(PageSettled(view, *m_session.parts().recorders.at(advanced ? 1 : 0)));
    m_session.reset();
    // Longer than the fetch's own time-out: only the close can end the wait early.
    QVERIFY(m_session.queue(
        { Faults::Make(slowRoute, u"delay"_s, 1, { { u"ms"_s, 30000 } }, slowMethod) }));

    QTimer::singleShot(0, this, [&] {
        takeWhileWaitingFor(slowRoute, slowMethod, Step::CloseFrame, window);
        take(advanced ? Step::ShopLink : Step::GoodsLink, window);
    });
    QTimer hang;
    hang.setSingleShot(true);
    connect(&hang, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    hang.start(20000);
    QCOMPARE(QCoreApplication::exec(), 0);
    hang.stop();
    QVERIFY(m_taken);
    QVERIFY(!m_session.frame()->isVisible());
    QCOMPARE(m_session.parts().browser.addresses, QStringList());
    QCOMPARE(Requests(m_session.sandbox().log()),
        QStringList { advanced ? u"shop.get"_s : u"click code 13"_s });
}

QTEST_MAIN(TestHeldInput)
#include "tst_heldinput.moc"
