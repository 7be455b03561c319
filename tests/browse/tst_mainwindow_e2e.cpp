// The real main window against the real sandbox: network fetches, the WebEngine view,
// the category database and a recording stand-in for the browser program.
#include "desktop/webhtmlview.h"
#include "doubles/accessprobe.h"
#include "doubles/webviewprobe.h"
#include "endtoend/endtoend.h"
#include "settings/settings.h"
#include "startup/mdiform1.h"
#include "startup/systemparts.h"
#include "windows/frmain.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Looks a name up in the logged request, where params is a list of name and value pairs rather
// than an object. The first match wins. A name that was not sent gives a marker text, so a failed
// comparison tells a missing parameter from one sent empty. An entry without params gives the
// marker too, since the loop then has nothing to walk.
QString Param(const QJsonObject &entry, const QString &name)
{
    for (const QJsonValue &pair : entry.value(u"params"_s).toArray()) {
        if (pair.toArray().at(0).toString() == name)
            return pair.toArray().at(1).toString();
    }
    return u"<absent>"_s;
}

// Keeps the order of sending and any repeats, so comparing with a fixed list catches a parameter
// that is missing, extra, doubled or moved.
QStringList ParamNames(const QJsonObject &entry)
{
    QStringList names;
    for (const QJsonValue &pair : entry.value(u"params"_s).toArray())
        names << pair.toArray().at(0).toString();
    return names;
}

// False also when the entry has no check object or no ok value, because Qt's JSON conversions fall
// back to an empty object and to false.
bool Accepted(const QJsonObject &entry)
{
    return entry.value(u"check"_s).toObject().value(u"ok"_s).toBool();
}

} // namespace

// The test functions share one window, one sandbox and one list of browser launches, and Qt Test
// runs them in the order declared here. The first expects its launches to be numbers 1 and 2, so
// nothing may open the browser before it. The last starts no search and reads the result page that
// is already showing. Keep this in mind when adding or moving a slot.
class TestMainWindowEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void categoryClickSearchesAndLinksOpenAffiliateAddresses();
    void keyboardReachesTheGoodsAndZoomStays();
    void controlsAndLinksHaveNames();

private:
    EndToEnd m_e2e;
};

void TestMainWindowEndToEnd::initTestCase()
{
    // A failure in this slot keeps the test functions from running, so they use the frame and the
    // sandbox without checking for them again.
    QVERIFY2(m_e2e.startSandbox(), qPrintable(m_e2e.error()));
    QVERIFY2(m_e2e.showFrame(std::make_unique<SystemPartsFactory>(m_e2e.settings())),
        qPrintable(m_e2e.error()));
}

void TestMainWindowEndToEnd::cleanupTestCase()
{
    m_e2e.stop();
}

// Follows one mouse click through the whole program: the tree starts a search, the sellers are
// looked up, the page is shown, and two of its links end in browser launches. Each stage waits on
// its visible result before the log is read.
void TestMainWindowEndToEnd::categoryClickSearchesAndLinksOpenAffiliateAddresses()
{
    FrMain *window = m_e2e.frame()->frMain();
    auto *tree = window->findChild<QTreeWidget *>(u"TreeView1"_s);
    QTreeWidgetItem *women = nullptr;
    // The iterator walks nested items too, so the category is found at whatever depth it sits.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0) == u"女装/女士精品")
            women = *it;
    }
    QVERIFY(women);
    // Empties the request log, so that the counts below cover only what the click causes.
    m_e2e.sandbox().reset();

    // The click needs a point inside the visible area, so the item is scrolled into view first.
    // visualItemRect gives viewport coordinates, which is why the viewport gets the click and not
    // the tree.
    tree->scrollToItem(women);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(women).center());

    // Exactly one goods search with the category's parameters, then one signed users.get.
    QTRY_VERIFY_WITH_TIMEOUT(!m_e2e.sandbox().log(u"/router/rest"_s).isEmpty(), 15000);
    // The wait above was for the later of the two requests, so the search can be read here without
    // a wait of its own.
    const QList<QJsonObject> searches = m_e2e.sandbox().log(u"/rpc/searchAuctionByRpc.do"_s);
    QCOMPARE(searches.size(), 1);
    const QJsonObject &search = searches.first();
    QVERIFY(Accepted(search));
    QCOMPARE(ParamNames(search),
        (QStringList { u"pw"_s, u"catid"_s, u"rowoffset"_s, u"rowcount"_s, u"mid"_s, u"sr"_s }));
    QCOMPARE(Param(search, u"catid"_s), u"16"_s);
    QCOMPARE(Param(search, u"rowoffset"_s), u"0"_s);
    QCOMPARE(Param(search, u"rowcount"_s), u"20"_s);
    QCOMPARE(Param(search, u"mid"_s), u"0"_s);
    QCOMPARE(Param(search, u"sr"_s), u"9"_s);

    const QList<QJsonObject> lookups = m_e2e.sandbox().log(u"/router/rest"_s);
    QCOMPARE(lookups.size(), 1);
    QCOMPARE(Param(lookups.first(), u"method"_s), u"taobao.users.get"_s);
    QVERIFY2(Accepted(lookups.first()),
        qPrintable(QString::fromUtf8(QJsonDocument(lookups.first()).toJson())));
    QVERIFY(!Param(lookups.first(), u"nicks"_s).isEmpty());

    // The page shows the goods with their sellers' reputation.
    auto *view = window->findChild<WebHtmlView *>(u"WebBrowser1"_s);
    QVERIFY(view);
    // The page fills in some time after the answers arrive, so its text is polled for the sales
    // label. The other labels are then checked against one reading of the text.
    QTRY_VERIFY_WITH_TIMEOUT(WebViewProbe::PlainText(view->page()).contains(u"已售："_s), 15000);
    const QString text = WebViewProbe::PlainText(view->page());
    QVERIFY(text.contains(u"淘宝价："_s));
    QVERIFY(text.contains(u"好评："_s));
    QVERIFY(text.contains(u"所在地："_s));
    QVERIFY(window->state().isOnline);

    // The first goods picture opens the goods' affiliate address, crediting the publisher.
    m_e2e.sandbox().reset();
    // This path leads to the picture link; the title link sits in a paragraph outside the span.
    QVERIFY(WebViewProbe::Click(view->page(), u"dt span a"_s));
    QTRY_COMPARE_WITH_TIMEOUT(m_e2e.browserLaunches().size(), 1, 15000);
    const QList<QJsonObject> goodsCodes = m_e2e.sandbox().log(u"/rpc/genCodeByRpc.do"_s);
    QCOMPARE(goodsCodes.size(), 1);
    QCOMPARE(Param(goodsCodes.first(), u"mode"_s), u"13"_s);
    QCOMPARE(Param(goodsCodes.first(), u"pid"_s), AppSettings().publisherId);
    const QString goodsAddress = m_e2e.browserLaunches().first();
    // The address must come from the sandbox's answer to the code request, not from the link
    // written in the page.
    QVERIFY2(
        goodsAddress.startsWith(m_e2e.sandbox().base() + u"/click?"_s), qPrintable(goodsAddress));
    QVERIFY(goodsAddress.contains(AppSettings().publisherId));

    // The seller link does the same with the shop's mode.
    m_e2e.sandbox().reset();
    QVERIFY(WebViewProbe::Click(view->page(), u"#tkshop a"_s));
    // Resetting the sandbox clears its log but not the launches, so the count runs on from 1 to 2.
    QTRY_COMPARE_WITH_TIMEOUT(m_e2e.browserLaunches().size(), 2, 15000);
    const QList<QJsonObject> shopCodes = m_e2e.sandbox().log(u"/rpc/genCodeByRpc.do"_s);
    QCOMPARE(shopCodes.size(), 1);
    QCOMPARE(Param(shopCodes.first(), u"mode"_s), u"43"_s);
    const QString shopAddress = m_e2e.browserLaunches().at(1);
    QVERIFY2(
        shopAddress.startsWith(m_e2e.sandbox().base() + u"/click?"_s), qPrintable(shopAddress));
    QVERIFY(shopAddress.contains(AppSettings().publisherId));
    QVERIFY(shopAddress != goodsAddress);
}

// A search started with Enter leaves the keys in the page: Tab reaches the first goods
// title, which says the goods whole, then its seller (the picture link is no stop); Enter
// on the goods asks for its code once, as a click does. The zoom outlives a search.
void TestMainWindowEndToEnd::keyboardReachesTheGoodsAndZoomStays()
{
    FrMain *window = m_e2e.frame()->frMain();
    auto *view = window->findChild<WebHtmlView *>(u"WebBrowser1"_s);
    auto *box = window->findChild<QLineEdit *>(u"TB_Search"_s);
    QVERIFY(view && box);
    m_e2e.frame()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_e2e.frame()));
    // Returns nothing, as the check macros need, since they leave the function with a bare return.
    const auto search = [&](const QString &keyword) {
        // Marks the old document. A new page has a fresh window object without the mark; without
        // this test the old page's sales label would end the wait at once.
        WebViewProbe::RunScript(view->page(), u"window.murrelinOld = true"_s);
        box->setFocus();
        box->setText(keyword);
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(
            !WebViewProbe::RunScript(view->page(), u"window.murrelinOld === true"_s).toBool()
                && WebViewProbe::PlainText(view->page()).contains(u"已售："_s),
            15000);
        QVERIFY(WebViewProbe::AwaitFirstPaint(view->page())); // the keys go there next
    };
    // Asks for the focused widget at each press, because the keys must go to a widget inside the
    // view and not to the view itself.
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QWidget *target = QApplication::focusWidget();
        QVERIFY(target);
        QTest::keyClick(target, key, modifiers);
    };
    // Each cell repeats the id tkname, and querySelector takes the first in document order, which
    // is the first goods title.
    const auto onFirstGoods = [&] {
        return WebViewProbe::RunScript(
            view->page(), u"document.activeElement === document.querySelector('#tkname a')"_s)
            .toBool();
    };

    m_e2e.sandbox().reset();
    search(u"连衣裙"_s);
    // isAncestorOf is false for the view itself and for null, so this waits until a child of the
    // view has the focus.
    QTRY_VERIFY(view->isAncestorOf(QApplication::focusWidget()));
    const auto focusedName = [&] {
        return WebViewProbe::RunScript(
            view->page(), u"document.activeElement.getAttribute('aria-label') || ''"_s)
            .toString();
    };
    press(Qt::Key_Tab);
    QTRY_VERIFY(onFirstGoods());
    QVERIFY2(focusedName().contains(u"，淘宝价："_s) && focusedName().contains(u"元，已售："_s),
        qPrintable(focusedName()));
    press(Qt::Key_Tab);
    QTRY_VERIFY(!onFirstGoods());
    QVERIFY2(focusedName().startsWith(u"卖家："_s) && focusedName().contains(u"，好评："_s),
        qPrintable(focusedName()));
    press(Qt::Key_Tab, Qt::ShiftModifier);
    QTRY_VERIFY(onFirstGoods());

    m_e2e.sandbox().reset();
    // Earlier tests have left launches in the list, so the expected count is relative.
    const int opened = m_e2e.browserLaunches().size();
    press(Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(m_e2e.browserLaunches().size(), opened + 1, 15000);
    // Leaves time for a second request to arrive, so that the count of 1 below would notice a
    // doubled Enter.
    QTest::qWait(300);
    const QList<QJsonObject> codes = m_e2e.sandbox().log(u"/rpc/genCodeByRpc.do"_s);
    QCOMPARE(codes.size(), 1);
    QCOMPARE(Param(codes.first(), u"mode"_s), u"13"_s);

    view->giveFocus();
    QTRY_VERIFY(view->isAncestorOf(QApplication::focusWidget()));
    press(Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(view->zoom(), 1.1);
    search(u"雪纺连衣裙"_s);
    // A zoom that changed only after the first paint would show within this pause.
    QTest::qWait(200);
    QCOMPARE(view->zoom(), 1.1);
    // The window is shared, so the zoom is put back for the test that follows.
    view->resetZoom();
}

void TestMainWindowEndToEnd::controlsAndLinksHaveNames()
{
    FrMain *window = m_e2e.frame()->frMain();
    QCOMPARE(AccessProbe::UnnamedControls(window), QStringList());
    auto *view = window->findChild<WebHtmlView *>(u"WebBrowser1"_s);
    QCOMPARE(QAccessible::queryAccessibleInterface(view)->text(QAccessible::Name), u"搜索结果"_s);

    // The tree's items say their own text.
    auto *tree = window->findChild<QTreeWidget *>(u"TreeView1"_s);
    QCOMPARE(QAccessible::queryAccessibleInterface(tree)->text(QAccessible::Name), u"所有分类"_s);
    QAccessibleInterface *treeFace = QAccessible::queryAccessibleInterface(tree);
    QStringList itemTexts;
    for (int i = 0; i < treeFace->childCount(); ++i)
        itemTexts << treeFace->child(i)->text(QAccessible::Name);
    QVERIFY2(itemTexts.contains(u"女装/女士精品"_s), qPrintable(itemTexts.join(u',')));

    // Every link of the result page that the keyboard reaches says its whole cell; the
    // picture links are not reached.
    QTRY_VERIFY_WITH_TIMEOUT(WebViewProbe::PlainText(view->page()).contains(u"已售："_s), 15000);
    const QString names = WebViewProbe::KeyboardLinkNames(view->page());
    // Comes first because the two checks for markers below would pass on an empty text without
    // having tested a link.
    QVERIFY(!names.isEmpty());
    QVERIFY2(!names.contains(u"<none>"_s) && !names.contains(u"<unnamed>"_s), qPrintable(names));
    QVERIFY2(names.contains(u"，淘宝价："_s) && names.contains(u"，好评："_s), qPrintable(names));
}

// Builds a full QApplication, which the widgets and the web view need. The moc include below
// belongs to it: the Q_OBJECT class is defined in a source file, so its generated code has to be
// compiled in here.
QTEST_MAIN(TestMainWindowEndToEnd)
#include "tst_mainwindow_e2e.moc"
