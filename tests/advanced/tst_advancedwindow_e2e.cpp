// The real advanced search window against the real sandbox: a filtered, signed goods
// search, the seller lookup, and both kinds of links opening through the browser program.
#include "desktop/webhtmlview.h"
#include "doubles/accessprobe.h"
#include "doubles/webviewprobe.h"
#include "endtoend/endtoend.h"
#include "platform/httpfetch.h"
#include "requests/createurl.h"
#include "search/vocabularies.h"
#include "settings/settings.h"
#include "startup/mdiform1.h"
#include "startup/systemparts.h"
#include "windows/frmain.h"
#include "windows/frsearch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The log stores the parameters as an array of [name, value] arrays. A list of pairs keeps their
// order and any repeated name, both of which a map would lose and the check of the whole key list
// needs.
QList<QPair<QString, QString>> Params(const QJsonObject &entry)
{
    QList<QPair<QString, QString>> pairs;
    for (const QJsonValue &pair : entry.value(u"params"_s).toArray())
        pairs.append({ pair.toArray().at(0).toString(), pair.toArray().at(1).toString() });
    return pairs;
}

// Gives the first value under the name. The marker for a missing parameter differs from an empty
// string, so a parameter that was never sent cannot pass for one sent empty.
QString Param(const QJsonObject &entry, const QString &name)
{
    for (const auto &pair : Params(entry)) {
        if (pair.first == name)
            return pair.second;
    }
    return u"<absent>"_s;
}

// The sandbox records its verdict on a gateway request under check.ok. An entry without that
// verdict reads as false, so it counts as not accepted.
bool Accepted(const QJsonObject &entry)
{
    return entry.value(u"check"_s).toObject().value(u"ok"_s).toBool();
}

// Keeps the order of the log, and an entry without a method parameter never matches a real method
// name.
QList<QJsonObject> Calls(const QList<QJsonObject> &gatewayLog, const QString &method)
{
    QList<QJsonObject> calls;
    for (const QJsonObject &entry : gatewayLog) {
        if (Param(entry, u"method"_s) == method)
            calls << entry;
    }
    return calls;
}

} // namespace

// The tests share one sandbox process and one search window, and they run in the order declared.
// keyboardNamesAndZoom repeats the search with the filters that filteredSearchAndLinks left in the
// window, so it cannot come first or run alone unchanged.
class TestAdvancedWindowEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void filteredSearchAndLinks();
    void keyboardNamesAndZoom();

private:
    // A keyword and an area under which the sandbox sells goods passing the other
    // filters, so that the page has goods to click.
    QPair<QString, QString> KeywordAndAreaWithGoods(const QString &cid);

    // Holds the sandbox, the frame and the list of browser launches for the whole run. The
    // launches add up across the tests.
    EndToEnd m_e2e;
};

// Starts the sandbox before the frame, then opens the search window the way a user does, through a
// button of the main window. A failure here keeps the tests from running, since they need both.
void TestAdvancedWindowEndToEnd::initTestCase()
{
    QVERIFY2(m_e2e.startSandbox(), qPrintable(m_e2e.error()));
    QVERIFY2(m_e2e.showFrame(std::make_unique<SystemPartsFactory>(m_e2e.settings()), false),
        qPrintable(m_e2e.error()));
    QTest::mouseClick(
        m_e2e.frame()->frMain()->findChild<QPushButton *>(u"Command1"_s), Qt::LeftButton);
    QVERIFY(m_e2e.frame()->frSearch());
    // The window must report that it is online before any test searches; this can take a while,
    // hence the long limit.
    QTRY_VERIFY_WITH_TIMEOUT(m_e2e.frame()->frSearch()->state().isOnline, 15000);
}

void TestAdvancedWindowEndToEnd::cleanupTestCase()
{
    m_e2e.stop();
}

// Asks the sandbox directly, with the same filters that the test later sets in the window, and
// stops at the first keyword and area with a total above zero. The price, credit and check box
// values here must stay in step with those in filteredSearchAndLinks, or the page may come out
// empty. Gives an empty pair when nothing matches, which the caller reports as a failure.
QPair<QString, QString> TestAdvancedWindowEndToEnd::KeywordAndAreaWithGoods(const QString &cid)
{
    // Captures the digits of the total whether they stand plain or inside CDATA.
    static const QRegularExpression total(u"<totalResults>(?:<!\\[CDATA\\[)?([0-9]+)"_s);
    for (const QString &keyword : { u"裤"_s, u"衫"_s, u"裙"_s, u"外套"_s }) {
        for (const QString &entry : AreaEntries().mid(1)) {
            const RequestParams params { { u"nick"_s, AppSettings().affiliateNick },
                { u"keyword"_s, keyword }, { u"cid"_s, cid }, { u"start_price"_s, u"1"_s },
                { u"end_price"_s, u"100000"_s }, { u"start_credit"_s, u"1heart"_s },
                { u"end_credit"_s, u"5goldencrown"_s }, { u"is_guarantee"_s, u"true"_s },
                { u"auto_send"_s, u"true"_s }, { u"area"_s, CodeInBrackets(entry) } };
            // Signed anew for each attempt with the present time, because the gateway checks the
            // timestamp.
            const QString address = SignedRestUrlAt(
                u"taobao.taobaoke.items.get"_s, u"iid"_s, params, QDateTime::currentDateTime());
            const SandboxProcess::Reply reply = m_e2e.sandbox().get(RequestUrl(address));
            const QRegularExpressionMatch match = total.match(QString::fromUtf8(reply.body));
            if (match.hasMatch() && match.captured(1).toLongLong() > 0)
                return { keyword, entry };
        }
    }
    return {};
}

// Follows one search from the filters in the window to the signed requests in the sandbox log,
// then to the page and the two kinds of links on it.
void TestAdvancedWindowEndToEnd::filteredSearchAndLinks()
{
    FrSearch *window = m_e2e.frame()->frSearch();
    const QString categoryEntry = CategoryEntries().value(1); // the first real category
    const QString cid = CodeInBrackets(categoryEntry);
    const auto [keyword, areaEntry] = KeywordAndAreaWithGoods(cid);
    QVERIFY2(!areaEntry.isEmpty(), "the sandbox sells no matching goods in any area");

    window->findChild<QLineEdit *>(u"TB_Search"_s)->setText(keyword);
    window->findChild<QComboBox *>(u"CB_Sub"_s)->setCurrentText(categoryEntry);
    QTest::keyClicks(window->findChild<QLineEdit *>(u"TB_StartPrice"_s), u"1"_s);
    QTest::keyClicks(window->findChild<QLineEdit *>(u"TB_EndPrice"_s), u"100000"_s);
    // The indexes 1 and 20 are the lowest and highest credit grades, sent as 1heart and
    // 5goldencrown; the checks on the request below confirm it.
    window->findChild<QComboBox *>(u"CB_StartCredit"_s)->setCurrentIndex(1);
    window->findChild<QComboBox *>(u"CB_EndCredit"_s)->setCurrentIndex(20);
    window->findChild<QComboBox *>(u"CB_area"_s)->setCurrentText(areaEntry);
    window->findChild<QCheckBox *>(u"CK_is_guarantee"_s)->setChecked(true);
    window->findChild<QCheckBox *>(u"CK_AotoSend"_s)->setChecked(true);
    // The sort order is not changed by the test. It is read before the search so that the request
    // can be compared with what the window showed.
    const QString sort
        = CodeInBrackets(window->findChild<QComboBox *>(u"CB_Sort"_s)->currentText());
    // The helper above has made gateway requests of its own. The reset must come after them and
    // before the click, so that the counts below see only what the window sends.
    m_e2e.sandbox().reset();

    QTest::mouseClick(window->findChild<QPushButton *>(u"Cmd_Search"_s), Qt::LeftButton);

    // One items.get carrying exactly the filters, signed acceptably, then one users.get.
    QTRY_VERIFY_WITH_TIMEOUT(
        Calls(m_e2e.sandbox().log(u"/router/rest"_s), u"taobao.users.get"_s).size() == 1, 20000);
    // The seller lookup comes after the goods search, so once it is logged both requests can be
    // read, the goods search first.
    const QList<QJsonObject> gateway = m_e2e.sandbox().log(u"/router/rest"_s);
    QCOMPARE(gateway.size(), 2);
    const QJsonObject items = gateway.first();
    QCOMPARE(Param(items, u"method"_s), u"taobao.taobaoke.items.get"_s);
    // On failure the message shows the whole log entry, including the sandbox's verdict.
    QVERIFY2(Accepted(items), qPrintable(QString::fromUtf8(QJsonDocument(items).toJson())));
    QStringList keys;
    for (const auto &pair : Params(items))
        keys << pair.first;
    // The exact list catches extra parameters as well as missing ones. The names are in
    // alphabetical order except for sign, which comes last.
    QCOMPARE(keys,
        (QStringList { u"api_key"_s, u"area"_s, u"auto_send"_s, u"cid"_s, u"end_credit"_s,
            u"end_price"_s, u"fields"_s, u"format"_s, u"is_guarantee"_s, u"keyword"_s, u"method"_s,
            u"nick"_s, u"page_no"_s, u"page_size"_s, u"sort"_s, u"start_credit"_s, u"start_price"_s,
            u"timestamp"_s, u"v"_s, u"sign"_s }));
    QCOMPARE(Param(items, u"keyword"_s), keyword);
    QCOMPARE(Param(items, u"cid"_s), cid);
    QCOMPARE(Param(items, u"start_price"_s), u"1"_s);
    QCOMPARE(Param(items, u"end_price"_s), u"100000"_s);
    QCOMPARE(Param(items, u"start_credit"_s), u"1heart"_s);
    QCOMPARE(Param(items, u"end_credit"_s), u"5goldencrown"_s);
    QCOMPARE(Param(items, u"area"_s), CodeInBrackets(areaEntry));
    QCOMPARE(Param(items, u"is_guarantee"_s), u"true"_s);
    QCOMPARE(Param(items, u"auto_send"_s), u"true"_s);
    QCOMPARE(Param(items, u"sort"_s), sort);
    QCOMPARE(Param(items, u"page_no"_s), u"1"_s);
    QCOMPARE(Param(items, u"page_size"_s), u"20"_s);
    QCOMPARE(Param(items, u"nick"_s), AppSettings().affiliateNick);
    const QJsonObject users = gateway.at(1);
    QCOMPARE(Param(users, u"method"_s), u"taobao.users.get"_s);
    QVERIFY(Accepted(users));

    // The page shows the goods.
    auto *view = window->findChild<WebHtmlView *>(u"WebBrowser2"_s);
    // Stops here if the view is absent, since the lines below use the pointer.
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT(
        WebViewProbe::PlainText(view->page()).contains(u"淘宝网价格："_s), 15000);
    QVERIFY(WebViewProbe::PlainText(view->page()).contains(keyword));

    // A seller link: shop.get, then shops.convert, then the shop's click address.
    m_e2e.sandbox().reset();
    QVERIFY(WebViewProbe::Click(view->page(), u"#tkshop a"_s));
    // The browser opens only after both gateway answers are in, so waiting for the launch also
    // means that the log is complete.
    QTRY_COMPARE_WITH_TIMEOUT(m_e2e.browserLaunches().size(), 1, 15000);
    const QList<QJsonObject> shopCalls = m_e2e.sandbox().log(u"/router/rest"_s);
    // The first call finds the shop and the second turns it into a click address, so the order
    // matters as well as the number.
    QCOMPARE(shopCalls.size(), 2);
    QCOMPARE(Param(shopCalls.at(0), u"method"_s), u"taobao.shop.get"_s);
    QCOMPARE(Param(shopCalls.at(1), u"method"_s), u"taobao.taobaoke.shops.convert"_s);
    QVERIFY(Accepted(shopCalls.at(0)) && Accepted(shopCalls.at(1)));
    const QString shopAddress = m_e2e.browserLaunches().first();
    // The address must be the sandbox's click address with the publisher's id in it, not the
    // bracketed nick that the link in the page carries.
    QVERIFY2(
        shopAddress.startsWith(m_e2e.sandbox().base() + u"/click?"_s), qPrintable(shopAddress));
    QVERIFY(shopAddress.contains(AppSettings().publisherId));

    // A goods picture: its own click address, as written in the page.
    const QString goodsHref = WebViewProbe::RunScript(
        view->page(), u"document.querySelector('dt span a').getAttribute('href')"_s)
                                  .toString();
    // getAttribute gives the address as the page wrote it, not one resolved by the browser engine,
    // so it can be compared exactly with what is launched.
    QVERIFY(goodsHref.startsWith(m_e2e.sandbox().base() + u"/click?"_s));
    QVERIFY(WebViewProbe::Click(view->page(), u"dt span a"_s));
    // The seller link was the first launch, so the goods link is the second, at index 1. A goods
    // link needs no lookup and opens unchanged.
    QTRY_COMPARE_WITH_TIMEOUT(m_e2e.browserLaunches().size(), 2, 15000);
    QCOMPARE(m_e2e.browserLaunches().at(1), goodsHref);
}

// After a search started with Enter the keys are in the page: Tab reaches the first goods
// title, which says the goods whole, and Enter opens its address. Every control and every
// link the keyboard reaches has a name; the zoom outlives the next search.
void TestAdvancedWindowEndToEnd::keyboardNamesAndZoom()
{
    FrSearch *window = m_e2e.frame()->frSearch();
    auto *view = window->findChild<WebHtmlView *>(u"WebBrowser2"_s);
    auto *box = window->findChild<QLineEdit *>(u"TB_Search"_s);
    QVERIFY(view && box);
    m_e2e.frame()->activateWindow();
    // Keyboard focus needs an active window; without it there may be no focus widget for press to
    // send keys to.
    QVERIFY(QTest::qWaitForWindowActive(m_e2e.frame()));
    // Searches by Enter and waits for the new page. The old page shows the same price text, so
    // text alone cannot tell them apart. The marker is set on the old page's window object before
    // the search; a newly loaded page has its own window object without it, and the wait ends when
    // the marker is gone and the goods are there.
    const auto search = [&] {
        WebViewProbe::RunScript(view->page(), u"window.murrelinOld = true"_s);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(
            !WebViewProbe::RunScript(view->page(), u"window.murrelinOld === true"_s).toBool()
                && WebViewProbe::PlainText(view->page()).contains(u"淘宝网价格："_s),
            20000);
        QVERIFY(WebViewProbe::AwaitFirstPaint(view->page())); // the keys go there next
    };
    // Looks up the focus widget at each press, because the focus moves from the search box into
    // the page between the calls.
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QWidget *target = QApplication::focusWidget();
        QVERIFY(target);
        QTest::keyClick(target, key, modifiers);
    };

    search(); // with the filters of the search before
    // The focus is held by a widget inside the view and not by the view itself, hence the test for
    // an ancestor.
    QTRY_VERIFY(view->isAncestorOf(QApplication::focusWidget()));
    press(Qt::Key_Tab);
    // The picture link comes first in the page but has tabindex -1, so a single Tab passes over it
    // to the title link.
    QTRY_VERIFY(WebViewProbe::RunScript(
        view->page(), u"document.activeElement === document.querySelector('#tkname a')"_s)
            .toBool());
    const QString goodsHref
        = WebViewProbe::RunScript(view->page(), u"document.activeElement.getAttribute('href')"_s)
              .toString();
    QVERIFY2(goodsHref.contains(u"type=item"_s), qPrintable(goodsHref));
    // Launches from the earlier test are still in the list, so the count is compared with this
    // starting value.
    const int opened = m_e2e.browserLaunches().size();
    press(Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(m_e2e.browserLaunches().size(), opened + 1, 15000);
    QCOMPARE(m_e2e.browserLaunches().last(), goodsHref);
    // Leaves time for a second launch to show up, so that one Enter opening the address twice
    // would be caught.
    QTest::qWait(300);
    QCOMPARE(m_e2e.browserLaunches().size(), opened + 1);

    QCOMPARE(AccessProbe::UnnamedControls(window), QStringList());
    const QString names = WebViewProbe::KeyboardLinkNames(view->page());
    QVERIFY(!names.isEmpty());
    // These are the markers for a link without a name; neither may appear among the links that the
    // keyboard reaches.
    QVERIFY2(!names.contains(u"<none>"_s) && !names.contains(u"<unnamed>"_s), qPrintable(names));
    QVERIFY2(names.contains(u"，淘宝网价格："_s) && names.contains(u"，总销售量："_s),
        qPrintable(names));

    // Ctrl+Plus goes to the focus widget, so the focus has to be in the page before the key is
    // pressed.
    view->giveFocus();
    QTRY_VERIFY(view->isAncestorOf(QApplication::focusWidget()));
    press(Qt::Key_Plus, Qt::ControlModifier);
    // One step from the normal size of 1.0 gives 1.1. QCOMPARE allows for rounding when it
    // compares doubles.
    QCOMPARE(view->zoom(), 1.1);
    search();
    // The zoom might be reset shortly after the page has loaded, so the check waits a moment
    // before looking again.
    QTest::qWait(200);
    QCOMPARE(view->zoom(), 1.1);
    view->resetZoom();
}

// Unlike the test of the replies, this one shows real windows and waits for events, so it needs
// the application object that QTEST_MAIN creates.
QTEST_MAIN(TestAdvancedWindowEndToEnd)
#include "tst_advancedwindow_e2e.moc"
