/*
 * Drives one FrSearch window through its own controls and compares what comes out: the signed
 * calls recorded by the HTTP double, the operations and document of the browser double, the
 * messages shown and the state of the controls. Before every test init() builds fresh doubles and
 * then a loaded window on top of them, while the settings are installed once beforehand. A fetch
 * is answered at the moment it is made, from the replies a test has put in m_gateway, so replies
 * must be set before the action that needs them. The window starts offline, and tests that expect
 * gateway calls run goOnline() first. Searches are read back as name-to-value maps and compared
 * whole, so an extra or a missing filter fails a test as surely as a wrong one.
 */
#include "doubles/fakewindowparts.h"
#include "doubles/querypairs.h"
#include "platform/connectivitymonitor.h"
#include "requests/createurl.h"
#include "search/resultpage.h"
#include "settings/apptitle.h"
#include "settings/settings.h"
#include "windows/frsearch.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The gateway's method names serve twice: as keys of the scripted replies in m_gateway and as the
// expected entries of gatewayMethods().
const QString ItemsGet = u"taobao.taobaoke.items.get"_s;
const QString UsersGet = u"taobao.users.get"_s;
const QString ShopGet = u"taobao.shop.get"_s;
const QString ShopsConvert = u"taobao.taobaoke.shops.convert"_s;

// The parameters every signed call carries; the rest is what the window asked for.
const QStringList CommonKeys
    = { u"api_key"_s, u"method"_s, u"format"_s, u"v"_s, u"timestamp"_s, u"fields"_s, u"sign"_s };

using Query = QMap<QString, QString>;

// Decoded, to compare with what the window was given.
Query QueryOf(const QString &address)
{
    // A QMap keeps one value per name, so if an address repeated a name the later value would win.
    // The values are percent-decoded as UTF-8; a plus sign stays a plus sign and does not become a
    // blank.
    Query query;
    for (const auto &[name, value] : QueryPairs(address))
        query.insert(name, QUrl::fromPercentEncoding(value.toUtf8()));
    return query;
}

// What the window chose to send, without the signing frame around it.
Query FiltersOf(const QString &address)
{
    Query query = QueryOf(address);
    // Removing a key that is absent does nothing, so this works for a call without the full frame
    // too. Whatever is not in CommonKeys stays in, which makes an unexpected parameter show up in
    // a comparison with the expected filters.
    for (const QString &key : CommonKeys)
        query.remove(key);
    return query;
}

// Four items: two of one seller, one without a title (no cell, but its seller is looked up).
const QByteArray ItemsReplyXml = R"(<?xml version="1.0" encoding="utf-8"?>
<rsp><totalResults>4000</totalResults>
<taobaokeItem><title>连衣裙一</title><pic_url>http://img.example/1.jpg</pic_url><price>128.00</price>
<click_url>http://click.example/t?e=1&amp;u=2</click_url><commission_num>31</commission_num><nick>店A</nick></taobaokeItem>
<taobaokeItem><title></title><pic_url>http://img.example/2.jpg</pic_url><price>5</price>
<click_url>http://click.example/t?e=2</click_url><commission_num>0</commission_num><nick>店C</nick></taobaokeItem>
<taobaokeItem><title>连衣裙二</title><pic_url>http://img.example/3.jpg</pic_url><price>99.50</price>
<click_url>http://click.example/t?e=3</click_url><commission_num>2</commission_num><nick>店B</nick></taobaokeItem>
<taobaokeItem><title>连衣裙三</title><pic_url>http://img.example/4.jpg</pic_url><price>7.00</price>
<click_url>http://click.example/t?e=4</click_url><commission_num>1</commission_num><nick>店A</nick></taobaokeItem>
</rsp>)";

// The two sellers cover both sides of the rating share: 店A has 7 good of 8, which is 87.50%, and
// 店B has 0 of 0, which must come out as 0% without a division. 店C is asked for but missing from
// this reply.
const QByteArray UsersReplyXml = R"(<?xml version="1.0" encoding="utf-8"?>
<rsp><user><nick>店A</nick><location><state>上海</state><city>上海</city></location>
<seller_credit><level>7</level><score>300</score><total_num>8</total_num><good_num>7</good_num></seller_credit></user>
<user><nick>店B</nick><location><state>浙江</state><city>杭州</city></location>
<seller_credit><level>0</level><score>2</score><total_num>0</total_num><good_num>0</good_num></seller_credit></user>
</rsp>)";

// A reply with a count and no items: it sets the number of pages without leading to a seller
// lookup. At 20 items a page a total of 40 gives 2 pages and 41 gives 3, while 4000 would give 200
// and is cut to the list's 99.
QByteArray ItemsReplyWithTotal(const QString &total)
{
    return u"<?xml version=\"1.0\" encoding=\"utf-8\"?><rsp><totalResults>%1</totalResults></rsp>"_s
        .arg(total)
        .toUtf8();
}

// The decoded form of the address in the convert reply of sellerClickOpensShop(), where the
// ampersand is written as an XML entity.
const QString ShopClickUrl = u"http://click.example/shop?s=123&u=9"_s;

// Returns the first entry whose code matches, or -1. Passing that -1 on to setCurrentIndex()
// clears the selection instead of failing, so a mistyped code shows up later as a missing filter.
int IndexOfCode(const QComboBox *list, const QString &code)
{
    for (int i = 0; i < list->count(); ++i) {
        if (CodeInBrackets(list->itemText(i)) == code)
            return i;
    }
    return -1;
}

// An entry's text before its code, blanks dropped: what a person is to hear of it.
QString TrimmedLabel(const QString &entry)
{
    // An entry such as "杭州          [杭州]" gives "杭州": the text is cut at the bracket and the
    // padding trimmed. An entry without a bracket is taken whole.
    const qsizetype open = entry.indexOf(u'[');
    return (open < 0 ? entry : entry.left(open)).trimmed();
}

// A user's choice in a drop-down list.
void Choose(QComboBox *list, int index)
{
    // QComboBox emits activated() for a user's choice but not for setCurrentIndex(), so the signal
    // is sent by hand. It also goes out when the index is already current, where setCurrentIndex()
    // itself does nothing; repeatedChoiceDoesNothing() depends on that.
    list->setCurrentIndex(index);
    emit list->activated(index);
}

// The filters enterQuery() sends for its first page.
Query EnteredQuery()
{
    // Must be kept in step with enterQuery(). The keyword is expected without the blanks typed
    // around it, and auto_send is "false" because that box is left unchecked: after an accepted
    // search both check boxes are sent whatever their state. The nick comes from the installed
    // settings, so this can be called only after initTestCase().
    return {
        { u"nick"_s, AppSettings().affiliateNick },
        { u"cid"_s, u"16"_s },
        { u"keyword"_s, u"连衣裙"_s },
        { u"page_no"_s, u"1"_s },
        { u"page_size"_s, u"20"_s },
        { u"start_price"_s, u"10"_s },
        { u"end_price"_s, u"200.5"_s },
        { u"start_credit"_s, u"3heart"_s },
        { u"end_credit"_s, u"5diamond"_s },
        { u"sort"_s, u"price_asc"_s },
        { u"is_guarantee"_s, u"true"_s },
        { u"auto_send"_s, u"false"_s },
        { u"area"_s, u"上海"_s },
    };
}

// The frame's wiring, with a plain widget standing in for the main window: maximised and
// disabled, as the main window's "高级搜索" leaves it, and given back when the advanced
// window closes.
struct FrameFixture
{
    explicit FrameFixture(FrSearch *window)
    {
        workspace.resize(1200, 900);
        mainChild = workspace.addSubWindow(mainWindow, Qt::FramelessWindowHint);
        searchChild = AddToWorkspace(&workspace, window);
        // The main widget is the context object of this connection, so the connection ends when
        // that widget is destroyed and the lambda can't run on it afterwards while the fixture is
        // being taken down.
        QObject::connect(window, &FrSearch::closed, mainWindow, [this] {
            mainWindow->setEnabled(true);
            mainChild->showMaximized();
        });
        workspace.show();
        mainChild->showMaximized();
        // Disabled last, so that a test can tell from isEnabled() whether the closed signal has
        // arrived.
        mainWindow->setEnabled(false);
    }

    // Owns both sub-windows and the widgets inside them, so nothing here is deleted by hand. When
    // a fixture goes out of scope the search window goes with it, and the test's m_window turns
    // null before cleanup() runs.
    QMdiArea workspace;
    QWidget *mainWindow = new QWidget;
    QMdiSubWindow *mainChild = nullptr;
    QMdiSubWindow *searchChild = nullptr;
};

} // namespace

// Qt Test runs the private slots as tests in the order they are declared, with init() and
// cleanup() around every data row, and pairs a slot with the one of the same name ending in _data.
// Helpers therefore belong in the plain private section: as a slot, one without parameters would
// be run as a test.
class TestFrSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loadShowsStartPageAndDefaults();
    void colours_data();
    void colours();
    void panelBackground();
    void checkUsesTheControls_data();
    void checkUsesTheControls();
    void priceBoxTakesDigitsAndPoint_data();
    void priceBoxTakesDigitsAndPoint();
    void priceBoxRefusesPaste();
    void priceBoxKeepsEditingKeys();
    void enterInKeywordBox_data();
    void enterInKeywordBox();

    void searchSendsTheQueryAndShowsThePage();
    void pageShowsNoMoreThanItsSize();
    void pagingAndSortingRerunTheStoredQuery_data();
    void pagingAndSortingRerunTheStoredQuery();
    void repeatedChoiceDoesNothing_data();
    void repeatedChoiceDoesNothing();
    void pagingButtons_data();
    void pagingButtons();
    void pagingButtonsKeptUntilPageChange_data();
    void pagingButtonsKeptUntilPageChange();
    void pageMissingFromNewListIsNotSelected();
    void refusedFirstSearchStillAllowsSorting();
    void shownWindowFocusesTheBrowser_data();
    void shownWindowFocusesTheBrowser();
    void nothingBeforeTheFirstSearch();
    void offlineSearchShowsMessage();
    void failedSearchShowsEmptyPage();
    void monitorRunsWhileHidden();

    void sellerClickOpensShop();
    void shopWithoutIdStillConverts();
    void goodsClickOpensClickAddress();
    void navigationWithoutAction_data();
    void navigationWithoutAction();
    void browserStartFailureIsReported_data();
    void browserStartFailureIsReported();

    void closeHidesAndGivesMainWindowBack();
    void closeKeys_data();
    void closeKeys();
    void escapeInAnOpenedListClosesTheListOnly();
    void listsNamedByTheirLabels();
    void closedListsOpenOnKeys_data();
    void closedListsOpenOnKeys();
    void frameClosesWhileOpen();

private:
    // A user's view of the window's controls, by design name.
    template<typename T> T *control(const char *name) const
    {
        // The search goes through all descendants and matches both the object name and the type,
        // so a control of another class counts as missing. qFatal() ends the program there, which
        // is why callers use the result without a null check; QVERIFY can't be used in a function
        // that returns a value.
        T *found = m_window->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    QLineEdit *textBox(const char *name) const { return control<QLineEdit>(name); }
    QComboBox *dropDownList(const char *name) const { return control<QComboBox>(name); }
    QPushButton *commandButton(const char *name) const { return control<QPushButton>(name); }

    void goOnline();
    // The signed gateway calls made so far, in order (probes left out).
    QList<FakeHttpFetch::Request> gatewayCalls() const;
    QStringList gatewayMethods() const;
    // The filters of the latest item search, without the signing frame, or an empty map if there
    // was none.
    Query lastItemsFilters() const;
    // The query most tests start from, through the controls as a user sets them.
    void enterQuery();

    // One advanced window over test doubles, loaded, made anew for each test, with a
    // scripted gateway: each signed call is answered with the reply set for its method; a
    // method without one fails.
    std::unique_ptr<FakeWindowParts> m_doubles;
    // Method name to raw reply body. It is read anew at each fetch, so a test may replace or
    // remove a reply halfway to make the service change its answer or stop answering.
    QHash<QString, QByteArray> m_gateway;
    // Becomes null by itself when a workspace or frame that has adopted the window destroys it, so
    // cleanup() can't delete it twice. Tests also check it to prove that closing hides the window
    // and does not delete it.
    QPointer<FrSearch> m_window;
};

void TestFrSearch::initTestCase()
{
    // Loads the settings from the source tree, so the expected nick, probe address and start page
    // are read from the same place as the window's own. If this fails, Qt Test runs none of the
    // test functions.
    const SettingsResult loaded
        = LoadSettings(QStringLiteral(MURRELIN_SOURCE_DIR "/data/murrelin.ini"), {});
    QVERIFY2(loaded.ok(), qPrintable(loaded.error));
    InstallAppSettings(loaded.settings);
}

void TestFrSearch::init()
{
    m_doubles = std::make_unique<FakeWindowParts>();
    m_gateway.clear();
    FakeHttpFetch &inet = m_doubles->inet;
    // The reply is registered under the exact address being fetched, since a signed address
    // carries a timestamp and a signature and can't be known beforehand. The captured reference
    // stays valid because the double that holds this handler lives in m_doubles until cleanup().
    inet.onFetch = [this, &inet](const FakeHttpFetch::Request &request) {
        // An address without a scripted method is left alone. That covers the probe, whose answer
        // goOnline() registers itself, and a gateway method meant to fail.
        const QString method = QueryOf(request.address).value(u"method"_s);
        if (!m_gateway.contains(method))
            return;
        if (request.asText)
            inet.addText(request.address, QString::fromUtf8(m_gateway.value(method)));
        else
            inet.addBytes(request.address, m_gateway.value(method));
    };
    m_doubles->connectivity.connected = false; // no probes until a test goes online
    // The window is built on parts that belong to m_doubles, so the doubles have to exist first
    // and must outlive it.
    m_window = new FrSearch(m_doubles->parts());
    m_window->Load();
}

void TestFrSearch::cleanup()
{
    // The window goes before the doubles it was built on; the other order would leave it with
    // parts that are already destroyed.
    delete m_window; // a workspace may have taken it already
    m_doubles.reset();
}

void TestFrSearch::goOnline()
{
    // The connection and the probe's answer must both be in place before the tick, which is run by
    // hand so that a test need not wait for the timer. A failed check here marks the test as
    // failed but returns from this helper only, not from the test that called it.
    m_doubles->connectivity.connected = true;
    m_doubles->inet.addText(AppSettings().probeUrl, u"<html><title>百度一下</title></html>"_s);
    m_window->monitor()->Tick();
    QVERIFY(m_window->state().isOnline);
}

QList<FakeHttpFetch::Request> TestFrSearch::gatewayCalls() const
{
    QList<FakeHttpFetch::Request> list;
    // Recognises gateway calls by the path in their address, so probes recorded in the same list
    // don't disturb counts and positions.
    for (const FakeHttpFetch::Request &request : m_doubles->inet.requests) {
        if (request.address.contains(u"/router/rest?"_s))
            list.append(request);
    }
    return list;
}

QStringList TestFrSearch::gatewayMethods() const
{
    QStringList list;
    for (const FakeHttpFetch::Request &request : gatewayCalls())
        list << QueryOf(request.address).value(u"method"_s);
    return list;
}

Query TestFrSearch::lastItemsFilters() const
{
    const QList<FakeHttpFetch::Request> all = gatewayCalls();
    // Walks back from the newest call, because a seller lookup may have followed the search. A
    // search that was never sent gives an empty map, which can't equal an expected query since
    // those hold at least the nick and the page.
    for (qsizetype i = all.size() - 1; i >= 0; --i) {
        if (QueryOf(all[i].address).value(u"method"_s) == ItemsGet)
            return FiltersOf(all[i].address);
    }
    return {};
}

void TestFrSearch::enterQuery()
{
    // The blanks around the keyword are deliberate: EnteredQuery() expects the word without them,
    // so each test that compares the two also checks the trimming.
    textBox("TB_Search")->setText(u" 连衣裙 "_s);
    dropDownList("CB_Sub")->setCurrentIndex(IndexOfCode(dropDownList("CB_Sub"), u"16"_s));
    textBox("TB_StartPrice")->setText(u"10"_s);
    textBox("TB_EndPrice")->setText(u"200.5"_s);
    // The filter lists are just set, without the activated() signal, because the window reads them
    // when the search button is pressed. The sort list goes through Choose(), as its choice is
    // handled at once. After a first search that same step would run a search, so this helper is
    // meant for the time before one.
    dropDownList("CB_StartCredit")
        ->setCurrentIndex(IndexOfCode(dropDownList("CB_StartCredit"), u"3heart"_s));
    dropDownList("CB_EndCredit")
        ->setCurrentIndex(IndexOfCode(dropDownList("CB_EndCredit"), u"5diamond"_s));
    dropDownList("CB_area")->setCurrentIndex(IndexOfCode(dropDownList("CB_area"), u"上海"_s));
    control<QCheckBox>("CK_is_guarantee")->setChecked(true);
    // Before any search the sort list's handling searches nothing.
    Choose(dropDownList("CB_Sort"), IndexOfCode(dropDownList("CB_Sort"), u"price_asc"_s));
}

void TestFrSearch::loadShowsStartPageAndDefaults()
{
    const FrSearch &window = *m_window;
    QCOMPARE(window.windowTitle(), u"Murrelin高级搜索"_s);
    // Equal minimum and maximum sizes mean that the window can't be resized.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    // The other tests find their controls by these object names, so renaming one breaks more than
    // this check.
    const char *const designNames[]
        = { "Picture1", "Label5", "TB_Search", "CB_Sub", "Cmd_Search", "Label10", "TB_StartPrice",
              "Label11", "TB_EndPrice", "Label12", "CB_StartCredit", "Label13", "CB_EndCredit",
              "Label14", "CB_area", "CK_AotoSend", "CK_is_guarantee", "LB_Total2", "Cmd_UpPage",
              "Cmd_DownPage", "Label3", "CB_page", "Label9", "Label2", "CB_Sort" };
    for (const char *name : designNames)
        QVERIFY2(window.findChild<QWidget *>(QLatin1String(name)), name);

    // The start page was let through: the navigation came before cancelNavigation went up.
    QCOMPARE(m_doubles->browser.operations,
        QStringList { u"navigate "_s + AppSettings().advancedStartPage });
    QVERIFY(window.state().cancelNavigation);
    QCOMPARE(m_doubles->inet.requestTimeout(), 10);

    // The last index is one less than a count: the 21 credit entries end at index 20, which
    // pagingAndSortingRerunTheStoredQuery() uses.
    QCOMPARE(dropDownList("CB_Sub")->count(), 49);
    QCOMPARE(dropDownList("CB_Sub")->currentText(), u"所有类目"_s);
    QCOMPARE(dropDownList("CB_area")->count(), 58);
    QCOMPARE(dropDownList("CB_area")->currentText(), u"所有地区"_s);
    QCOMPARE(dropDownList("CB_StartCredit")->count(), 21);
    // Unlike the category and area lists, the credit lists start with nothing selected, and a
    // credit that isn't chosen is left out of the query.
    QCOMPARE(dropDownList("CB_StartCredit")->currentIndex(), -1);
    QCOMPARE(dropDownList("CB_EndCredit")->currentIndex(), -1);
    QCOMPARE(CodeInBrackets(dropDownList("CB_Sort")->currentText()), u"credit_desc"_s);
    QCOMPARE(dropDownList("CB_page")->count(), 1);
    QCOMPARE(dropDownList("CB_page")->currentText(), u"1"_s);
    QVERIFY(textBox("TB_Search")->text().isEmpty());
    QCOMPARE(control<QLabel>("LB_Total2")->text(), u"高级搜索帮你找到皇冠卖家"_s);
    QVERIFY(!commandButton("Cmd_UpPage")->isEnabled());
    QVERIFY(!commandButton("Cmd_DownPage")->isEnabled());

    // The selection handling ran during the fill.
    QCOMPARE(window.state().pageNo, u"1"_s);
    QCOMPARE(window.state().sortCode, u"credit_desc"_s);
    QVERIFY(!window.state().searchRequested);
    QVERIFY(gatewayCalls().isEmpty());

    // Already running after the load although the window has not been shown. The interval is in
    // milliseconds.
    QTimer *timer = window.findChild<QTimer *>(u"Timer1"_s);
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 300);

    // A second load changes nothing.
    m_window->Load();
    // A list filled twice would show a higher count here, and a repeated start page would be a
    // second browser operation.
    QCOMPARE(dropDownList("CB_Sub")->count(), 49);
    QCOMPARE(m_doubles->browser.operations.size(), 1);
}

void TestFrSearch::colours_data()
{
    QTest::addColumn<QString>("name");
    // A palette role travels through the table as an int and is turned back in colours(). The rows
    // come to 25: seven with a fixed colour, and six controls with three roles each that must keep
    // their default.
    QTest::addColumn<int>("role");
    QTest::addColumn<QColor>("colour"); // invalid: the style's own for that control

    const QColor white(255, 255, 255);
    const QColor cream(255, 243, 230);
    const QColor orange(255, 192, 128);
    QTest::newRow("CB_Sub field") << u"CB_Sub"_s << int(QPalette::Base) << white;
    QTest::newRow("CB_Sub face") << u"CB_Sub"_s << int(QPalette::Button) << white;
    for (const char *box : { "CK_AotoSend", "CK_is_guarantee" })
        QTest::addRow("%s", box) << QString::fromLatin1(box) << int(QPalette::Window) << cream;
    for (const char *button : { "Cmd_Search", "Cmd_UpPage", "Cmd_DownPage" })
        QTest::addRow("%s", button)
            << QString::fromLatin1(button) << int(QPalette::Button) << orange;
    // The panel's cream reaches none of the controls with a default background.
    const QList<QPair<const char *, QPalette::ColorRole>> roles = { { "window", QPalette::Window },
        { "face", QPalette::Button }, { "field", QPalette::Base } };
    for (const char *control :
        { "TB_Search", "TB_StartPrice", "CB_StartCredit", "CB_area", "CB_page", "CB_Sort" }) {
        for (const auto &[label, role] : roles)
            QTest::addRow("%s %s, default", control, label)
                << QString::fromLatin1(control) << int(role) << QColor();
    }
}

void TestFrSearch::colours()
{
    QFETCH(QString, name);
    QFETCH(int, role);
    QFETCH(QColor, colour);

    QWidget *control = m_window->findChild<QWidget *>(name);
    QVERIFY(control);
    const auto paletteRole = QPalette::ColorRole(role);
    // For a row without a colour the expected one is what the application gives to that control's
    // class. A palette inherited from the cream panel would differ from it, which is the mistake
    // these rows are there to catch.
    const QColor expected
        = colour.isValid() ? colour : QApplication::palette(control).color(paletteRole);
    QCOMPARE(control->palette().color(paletteRole), expected);
}

void TestFrSearch::panelBackground()
{
    // Drawn by the panel itself, at spots no control covers.
    const QImage panel = control<QWidget>("Picture1")->grab().toImage();
    // One pixel in from the top left and bottom right corners. The grab draws child controls too,
    // so a control moved over either spot would be measured instead of the panel.
    QCOMPARE(panel.pixelColor(1, 1), QColor(255, 243, 230));
    QCOMPARE(panel.pixelColor(panel.width() - 2, panel.height() - 2), QColor(255, 243, 230));
}

void TestFrSearch::checkUsesTheControls_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("startPrice");
    QTest::addColumn<QString>("endPrice");
    QTest::addColumn<QString>("startCredit");
    QTest::addColumn<QString>("endCredit");
    QTest::addColumn<QString>("message"); // empty: the search runs
    QTest::addColumn<Query>("sent"); // filters besides nick, page and sort

    // Three blanks count as no keyword. Without a category either, the query is refused before
    // anything is sent.
    QTest::newRow("keyword of blanks, all categories")
        << u"   "_s << QString() << QString() << QString() << QString() << QString()
        << u"搜索关键词和类目不能都为空！\r\n"_s << Query();
    QTest::newRow("category without keyword")
        << QString() << u"16"_s << QString() << QString() << QString() << QString() << QString()
        << Query { { u"cid"_s, u"16"_s } };
    // An empty end price does not mean "no upper limit": with a start price of 10 and no end the
    // query is refused with the same words as for a start above the end.
    QTest::newRow("start price without end price")
        << u"a"_s << QString() << u"10"_s << QString() << QString() << QString()
        << u"商品开始价格不能大于结束价格！\r\n"_s << Query();
    // The same holds for the credits, but one way only: a lower bound needs an upper one, while
    // the next row sends an upper bound by itself and then no start_credit at all. The texts are
    // compared exactly, and this one has no line break at its end.
    QTest::newRow("lower credit without upper")
        << u"a"_s << QString() << QString() << QString() << u"3heart"_s << QString()
        << u"开始信用不能大于结束信用！"_s << Query();
    QTest::newRow("upper credit alone")
        << u"a"_s << QString() << QString() << QString() << QString() << u"5diamond"_s << QString()
        << Query { { u"keyword"_s, u"a"_s }, { u"end_credit"_s, u"5diamond"_s } };
}

void TestFrSearch::checkUsesTheControls()
{
    QFETCH(QString, keyword);
    QFETCH(QString, category);
    QFETCH(QString, startPrice);
    QFETCH(QString, endPrice);
    QFETCH(QString, startCredit);
    QFETCH(QString, endCredit);
    QFETCH(QString, message);
    QFETCH(Query, sent);

    goOnline();
    textBox("TB_Search")->setText(keyword);
    dropDownList("CB_Sub")->setCurrentIndex(IndexOfCode(dropDownList("CB_Sub"), category));
    textBox("TB_StartPrice")->setText(startPrice);
    textBox("TB_EndPrice")->setText(endPrice);
    // With an empty code the list is left at the -1 it has after the load, which is how a user
    // leaves a credit unchosen.
    if (!startCredit.isEmpty())
        dropDownList("CB_StartCredit")
            ->setCurrentIndex(IndexOfCode(dropDownList("CB_StartCredit"), startCredit));
    if (!endCredit.isEmpty())
        dropDownList("CB_EndCredit")
            ->setCurrentIndex(IndexOfCode(dropDownList("CB_EndCredit"), endCredit));
    commandButton("Cmd_Search")->click();

    // Set even when the query is refused. Sorting is allowed from then on, as
    // refusedFirstSearchStillAllowsSorting() shows.
    QVERIFY(m_window->state().searchRequested);
    if (!message.isEmpty()) {
        QCOMPARE(m_doubles->messages.messages.size(), 1);
        QCOMPARE(m_doubles->messages.messages[0].text, message);
        QCOMPARE(m_doubles->messages.messages[0].title, ApplicationTitle());
        QCOMPARE(m_doubles->messages.messages[0].icon, MessagePresenter::Icon::None);
        // A refused query changes nothing else.
        QVERIFY(gatewayCalls().isEmpty());
        QVERIFY(!commandButton("Cmd_DownPage")->isEnabled());
        // The rows that are refused for their prices or credits do have a keyword in the box, yet
        // the state's keyword stays empty: the controls are copied into the stored query only
        // after the check has passed.
        QVERIFY(m_window->state().searchKeyword.isEmpty());
        return;
    }
    QVERIFY(m_doubles->messages.messages.isEmpty());
    // No reply is scripted in this test, so the search itself fails. The request is recorded all
    // the same, and the next-page button is enabled whatever the search brought.
    QVERIFY(commandButton("Cmd_DownPage")->isEnabled());
    // The row gives the filters that differ; these six go with an accepted first search. Filters
    // left empty must be absent, not sent with an empty value.
    Query expected = sent;
    expected.insert(u"nick"_s, AppSettings().affiliateNick);
    expected.insert(u"page_no"_s, u"1"_s);
    expected.insert(u"page_size"_s, u"20"_s);
    expected.insert(u"sort"_s, u"credit_desc"_s);
    expected.insert(u"is_guarantee"_s, u"false"_s);
    expected.insert(u"auto_send"_s, u"false"_s);
    QCOMPARE(lastItemsFilters(), expected);
}

void TestFrSearch::priceBoxTakesDigitsAndPoint_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key"); // pressed after the typing with the modifiers; 0: none
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("text");

    const Qt::KeyboardModifiers none;
    QTest::newRow("letter between digits") << u"1a2.5"_s << 0 << none << u"12.5"_s;
    QTest::newRow("minus sign") << u"-"_s << 0 << none << u""_s;
    QTest::newRow("blanks and letters") << u" x7 y"_s << 0 << none << u"7"_s;
    QTest::newRow("points are not counted") << u"1..2."_s << 0 << none << u"1..2."_s;
    QTest::newRow("enter") << u"5\r"_s << 0 << none << u"5"_s;
    // The \b is typed as a plain Backspace, so the box has to let that character through besides
    // digits and points: "12" loses its last digit and "1" remains.
    QTest::newRow("backspace") << u"12\b"_s << 0 << none << u"1"_s;
    QTest::newRow("shift backspace") << u"125"_s << int(Qt::Key_Backspace)
                                     << Qt::KeyboardModifiers(Qt::ShiftModifier) << u"12"_s;
    // With a modifier Backspace types no character 8 (Ctrl makes it 127), so no word
    // deletion or undo gets through.
    QTest::newRow("ctrl backspace") << u"125"_s << int(Qt::Key_Backspace)
                                    << Qt::KeyboardModifiers(Qt::ControlModifier) << u"125"_s;
    QTest::newRow("alt backspace")
        << u"125"_s << int(Qt::Key_Backspace) << Qt::KeyboardModifiers(Qt::AltModifier) << u"125"_s;
    QTest::newRow("meta backspace") << u"125"_s << int(Qt::Key_Backspace)
                                    << Qt::KeyboardModifiers(Qt::MetaModifier) << u"125"_s;
    QTest::newRow("ctrl shift backspace") << u"125"_s << int(Qt::Key_Backspace)
                                          << (Qt::ControlModifier | Qt::ShiftModifier) << u"125"_s;
}

void TestFrSearch::priceBoxTakesDigitsAndPoint()
{
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, text);

    // Both boxes are empty after init(), so the same typing must leave the same text in each.
    for (const char *name : { "TB_StartPrice", "TB_EndPrice" }) {
        QLineEdit *box = textBox(name);
        QTest::keyClicks(box, typed);
        if (key != 0)
            QTest::keyClick(box, Qt::Key(key), modifiers);
        QCOMPARE(box->text(), text);
    }
}

void TestFrSearch::priceBoxRefusesPaste()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(u"7"_s);
    // Without a working clipboard the paste keys would bring nothing in any case, and the checks
    // below would pass without proving anything.
    if (clipboard->text() != u"7")
        QSKIP("this platform has no clipboard");

    // The clipboard holds a digit, which the box would accept if typed. If it stays empty, it is
    // the paste keys that were refused and not their content.
    QLineEdit *box = textBox("TB_StartPrice");
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
    QCOMPARE(box->text(), QString());

    // Whatever way a paste or a drop takes, nothing but digits and points gets in.
    clipboard->setText(u"1a"_s);
    // These calls go round the key handling. "1a" is refused whole and not cut down to its digit,
    // and so is "-3".
    box->paste();
    box->insert(u"-3"_s);
    QCOMPARE(box->text(), QString());
    // The standard context menu of a line edit offers paste as well, so the box shows none.
    QCOMPARE(box->contextMenuPolicy(), Qt::NoContextMenu);
}

void TestFrSearch::priceBoxKeepsEditingKeys()
{
    QLineEdit *box = textBox("TB_EndPrice");
    // Home and Delete turn "123" into "23"; End and Left put the cursor between the two digits,
    // where the point makes "2.3". A key filter that swallowed any of these keys would change the
    // result.
    QTest::keyClicks(box, u"123"_s);
    QTest::keyClick(box, Qt::Key_Home);
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClick(box, Qt::Key_End);
    QTest::keyClick(box, Qt::Key_Left);
    QTest::keyClick(box, Qt::Key_Period);
    QCOMPARE(box->text(), u"2.3"_s);
}

void TestFrSearch::enterInKeywordBox_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("searches");

    QTest::newRow("return") << u"连衣裙"_s << int(Qt::Key_Return) << Qt::KeyboardModifiers()
                            << true;
    QTest::newRow("keypad enter") << u"连衣裙"_s << int(Qt::Key_Enter)
                                  << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
    QTest::newRow("shift") << u"连衣裙"_s << int(Qt::Key_Return)
                           << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
    QTest::newRow("ctrl") << u"连衣裙"_s << int(Qt::Key_Return)
                          << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
    QTest::newRow("ctrl shift alt")
        << u"连衣裙"_s << int(Qt::Key_Return)
        << (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier) << true;
    // The button would search by category alone; Enter needs a keyword.
    QTest::newRow("blank keyword")
        << u"  "_s << int(Qt::Key_Return) << Qt::KeyboardModifiers() << false;
    QTest::newRow("other key") << u"连衣裙"_s << int(Qt::Key_Tab) << Qt::KeyboardModifiers()
                               << false;
}

void TestFrSearch::enterInKeywordBox()
{
    QFETCH(QString, keyword);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, searches);

    goOnline();
    // Some category is always chosen, so the row with a blank keyword depends on the keyword
    // alone: the button would accept this query.
    dropDownList("CB_Sub")->setCurrentIndex(1);
    textBox("TB_Search")->setText(keyword);
    QTest::keyClick(textBox("TB_Search"), Qt::Key(key), modifiers);

    // For the rows that don't search, the flag stays down and no message appears, so Enter is
    // ignored before the search handling starts, instead of being refused by its check.
    QCOMPARE(m_window->state().searchRequested, searches);
    QCOMPARE(gatewayMethods().contains(ItemsGet), searches);
    QVERIFY(m_doubles->messages.messages.isEmpty());
}

void TestFrSearch::searchSendsTheQueryAndShowsThePage()
{
    goOnline();
    m_gateway.insert(ItemsGet, ItemsReplyXml);
    m_gateway.insert(UsersGet, UsersReplyXml);
    enterQuery();
    // Drops the start page's navigation, so that the list below holds just what this search did.
    m_doubles->browser.operations.clear();
    commandButton("Cmd_Search")->click();

    // One search and one seller lookup, both read as bytes, within the searches' byte cap.
    QCOMPARE(gatewayMethods(), (QStringList { ItemsGet, UsersGet }));
    const QList<FakeHttpFetch::Request> calls = gatewayCalls();
    QVERIFY(!calls[0].asText);
    QVERIFY(!calls[1].asText);
    QCOMPARE(calls[0].maxBytes, HttpFetch::SearchReplyBytes);
    QCOMPARE(calls[1].maxBytes, HttpFetch::SearchReplyBytes);
    QCOMPARE(FiltersOf(calls[0].address), EnteredQuery());
    // The seller of the untitled item is looked up too; each seller once.
    QCOMPARE(QueryOf(calls[1].address).value(u"nicks"_s), u"店A,店C,店B"_s);

    // The blank page is asked for with its blank, and the window's own handler refuses it.
    QCOMPARE(m_doubles->browser.operations.size(), 5);
    QCOMPARE(m_doubles->browser.operations.mid(0, 4),
        (QStringList {
            u"stop"_s, u"navigate about: blank (cancelled)"_s, u"open"_s, u"refresh"_s }));
    // Named by what was found, for a screen reader to say when the keyboard comes to it.
    QVERIFY(m_doubles->browser.operations[4].startsWith(
        u"write <title>找到商品【4000】个，第1页</title><style"_s));
    const QString page = m_doubles->browser.document;
    // Three cells for four items, as the one without a title gets none.
    QCOMPARE(page.count(u"<dt><span>"_s), 3);
    QVERIFY(page.contains(u"淘宝网价格：<em>128.00</em>元"_s));
    // This made-up address is how a seller link tells the window whose shop to open;
    // sellerClickOpensShop() clicks one of the same form.
    QVERIFY(page.contains(u"href='http://[nick=店A]'"_s));
    QVERIFY(page.contains(u"<a href='http://click.example/t?e=3' target=_blank "
                          "aria-label='连衣裙二，淘宝网价格："_s));
    QVERIFY(page.contains(u"'>连衣裙二</a>"_s));
    // Both cells of 店A carry its profile; 店B has no ratings.
    QCOMPARE(page.count(u"好评：<em>87.50%</em>"_s), 2);
    QCOMPARE(page.count(u"好评：<em>0%</em>"_s), 1);

    QCOMPARE(control<QLabel>("LB_Total2")->text(), u"找到商品【4000】个"_s);
    // 4000 items at 20 a page would be 200 pages, but the list stops at 99. Its entries start from
    // page 1 at index 0, so index 98 is page 99.
    QCOMPARE(dropDownList("CB_page")->count(), 99);
    QCOMPARE(dropDownList("CB_page")->itemText(98), u"99"_s);
    QCOMPARE(dropDownList("CB_page")->currentText(), u"1"_s);
    QVERIFY(commandButton("Cmd_DownPage")->isEnabled());
    QVERIFY(!commandButton("Cmd_UpPage")->isEnabled());
}

// However many items a reply holds, the page shows the page size asked for, and only their
// sellers are looked up.
void TestFrSearch::pageShowsNoMoreThanItsSize()
{
    goOnline();
    QByteArray items;
    // Every item has a seller of its own, s0 to s499, so the number of nicks in the lookup shows
    // whether the items were cut before or after their sellers were gathered.
    for (int i = 0; i < 500; ++i)
        items += "<taobaokeItem><title>t</title><nick>s" + QByteArray::number(i)
            + "</nick></taobaokeItem>";
    m_gateway.insert(ItemsGet, "<rsp><totalResults>500</totalResults>" + items + "</rsp>");
    m_gateway.insert(UsersGet, UsersReplyXml);
    enterQuery();
    commandButton("Cmd_Search")->click();

    QCOMPARE(FiltersOf(gatewayCalls()[0].address).value(u"page_size"_s), u"20"_s);
    QCOMPARE(m_doubles->browser.document.count(u"<dt><span>"_s), 20);
    // The nicks travel in one parameter, joined by commas. Twenty parts mean that the sellers of
    // the 480 items not shown were left out.
    QCOMPARE(QueryOf(gatewayCalls()[1].address).value(u"nicks"_s).split(u',').size(), 20);
}

void TestFrSearch::pagingAndSortingRerunTheStoredQuery_data()
{
    // A small language of steps: "down" and "up" press the paging buttons, "page N" chooses from
    // the page list and "sort CODE" from the sort list. "page 5" followed by "up" ends on page 4,
    // and "page 3" followed by a sort ends on page 1.
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("pageNo");
    QTest::addColumn<QString>("sort");

    QTest::newRow("next page") << QStringList { u"down"_s } << u"2"_s << u"price_asc"_s;
    QTest::newRow("page chosen in the list")
        << QStringList { u"page 5"_s } << u"5"_s << u"price_asc"_s;
    QTest::newRow("previous page")
        << QStringList { u"page 5"_s, u"up"_s } << u"4"_s << u"price_asc"_s;
    QTest::newRow("sort change") << QStringList { u"sort price_desc"_s } << u"1"_s
                                 << u"price_desc"_s;
    QTest::newRow("sort change returns to page 1")
        << QStringList { u"page 3"_s, u"sort delistTime_asc"_s } << u"1"_s << u"delistTime_asc"_s;
}

void TestFrSearch::pagingAndSortingRerunTheStoredQuery()
{
    QFETCH(QStringList, actions);
    QFETCH(QString, pageNo);
    QFETCH(QString, sort);

    goOnline();
    // 4000 items fill the page list to 99 entries, so each page named in the rows can be found in
    // it.
    m_gateway.insert(ItemsGet, ItemsReplyWithTotal(u"4000"_s));
    enterQuery();
    commandButton("Cmd_Search")->click();

    // New values in every filter: only the search button would take them.
    textBox("TB_Search")->setText(u"衬衫"_s);
    dropDownList("CB_Sub")->setCurrentIndex(IndexOfCode(dropDownList("CB_Sub"), u"30"_s));
    textBox("TB_StartPrice")->setText(u"1"_s);
    textBox("TB_EndPrice")->setText(u"2"_s);
    dropDownList("CB_StartCredit")->setCurrentIndex(0);
    dropDownList("CB_EndCredit")->setCurrentIndex(20);
    dropDownList("CB_area")->setCurrentIndex(0);
    control<QCheckBox>("CK_is_guarantee")->setChecked(false);
    control<QCheckBox>("CK_AotoSend")->setChecked(true);

    for (const QString &action : actions) {
        const QStringList words = action.split(u' ');
        if (words[0] == u"down")
            commandButton("Cmd_DownPage")->click();
        else if (words[0] == u"up")
            commandButton("Cmd_UpPage")->click();
        else if (words[0] == u"page")
            Choose(dropDownList("CB_page"), dropDownList("CB_page")->findText(words[1]));
        else
            Choose(dropDownList("CB_Sort"), IndexOfCode(dropDownList("CB_Sort"), words[1]));
    }

    // Exactly one search for each step besides the first, so "page 5, up" makes three. A step that
    // set the list and also triggered its handler a second time would raise the count.
    QCOMPARE(gatewayMethods().count(ItemsGet), 1 + actions.size());
    // The query as first entered, with nothing but page and sort replaced: none of the new values
    // in the controls may have leaked in.
    Query expected = EnteredQuery();
    expected[u"page_no"_s] = pageNo;
    expected[u"sort"_s] = sort;
    QCOMPARE(lastItemsFilters(), expected);
    QCOMPARE(dropDownList("CB_page")->currentText(), pageNo);
}

void TestFrSearch::repeatedChoiceDoesNothing_data()
{
    QTest::addColumn<QString>("list");

    QTest::newRow("page shown") << u"CB_page"_s;
    QTest::newRow("sort in force") << u"CB_Sort"_s;
}

void TestFrSearch::repeatedChoiceDoesNothing()
{
    QFETCH(QString, list);

    goOnline();
    m_gateway.insert(ItemsGet, ItemsReplyWithTotal(u"100"_s));
    textBox("TB_Search")->setText(u"连衣裙"_s);
    commandButton("Cmd_Search")->click();
    const qsizetype before = gatewayCalls().size();
    // A copy, so later operations of the browser double don't change it. Comparing the list shows
    // that the page was neither written again nor given the focus.
    const QStringList operations = m_doubles->browser.operations;

    QComboBox *combo = dropDownList(list.toLatin1().constData());
    Choose(combo, combo->currentIndex());

    QCOMPARE(gatewayCalls().size(), before);
    QCOMPARE(m_doubles->browser.operations, operations);
}

void TestFrSearch::pagingButtons_data()
{
    // The totals sit on the edges of the page count: 40 is exactly two full pages, and 41 starts a
    // third, so "3 1" goes to the last page and back to the first.
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("page"); // chosen after the search; empty: none
    QTest::addColumn<bool>("upEnabled");
    QTest::addColumn<bool>("downEnabled");

    // A search enables the next-page button whatever it found.
    QTest::newRow("one page, none chosen") << u"5"_s << QString() << false << true;
    QTest::newRow("second of many") << u"4000"_s << u"2"_s << true << true;
    QTest::newRow("last of the capped list") << u"4000"_s << u"99"_s << true << false;
    QTest::newRow("last of two") << u"40"_s << u"2"_s << true << false;
    QTest::newRow("back to the first") << u"41"_s << u"3 1"_s << false << true;
}

void TestFrSearch::pagingButtons()
{
    QFETCH(QString, total);
    QFETCH(QString, page);
    QFETCH(bool, upEnabled);
    QFETCH(bool, downEnabled);

    goOnline();
    m_gateway.insert(ItemsGet, ItemsReplyWithTotal(total));
    textBox("TB_Search")->setText(u"连衣裙"_s);
    commandButton("Cmd_Search")->click();
    // Pages are chosen one after the other. An empty cell gives an empty list here, since a plain
    // split would give one empty page number.
    const QStringList pages = page.split(u' ', Qt::SkipEmptyParts);
    for (const QString &number : pages)
        Choose(dropDownList("CB_page"), dropDownList("CB_page")->findText(number));

    QCOMPARE(commandButton("Cmd_UpPage")->isEnabled(), upEnabled);
    QCOMPARE(commandButton("Cmd_DownPage")->isEnabled(), downEnabled);

    // The buttons never move past either end of the list.
    const qsizetype before = gatewayCalls().size();
    // click() on a disabled button does nothing, so the handlers are called directly to prove that
    // they keep to the range themselves.
    if (!downEnabled)
        m_window->Cmd_DownPage_Click();
    if (!upEnabled)
        m_window->Cmd_UpPage_Click();
    if (!downEnabled || !upEnabled)
        QCOMPARE(gatewayCalls().size(), before);
}

void TestFrSearch::pagingButtonsKeptUntilPageChange_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("downEnabled"); // after the action

    QTest::newRow("sort change") << u"sort"_s << false;
    QTest::newRow("new search") << u"search"_s << true; // a search enables the next page
}

void TestFrSearch::pagingButtonsKeptUntilPageChange()
{
    QFETCH(QString, action);
    QFETCH(bool, downEnabled);

    goOnline();
    m_gateway.insert(ItemsGet, ItemsReplyWithTotal(u"4000"_s));
    textBox("TB_Search")->setText(u"连衣裙"_s);
    commandButton("Cmd_Search")->click();
    // Page 99 is the last of the capped list, which leaves "previous" enabled and "next" disabled.
    // That is the opposite of what page 1 would call for, so a button set anew from the page would
    // be noticed below.
    Choose(dropDownList("CB_page"), dropDownList("CB_page")->findText(u"99"_s));
    QVERIFY(commandButton("Cmd_UpPage")->isEnabled());
    QVERIFY(!commandButton("Cmd_DownPage")->isEnabled());

    if (action == u"sort")
        Choose(dropDownList("CB_Sort"), IndexOfCode(dropDownList("CB_Sort"), u"price_desc"_s));
    else
        commandButton("Cmd_Search")->click();

    // Back on page 1, the buttons are left as the last page change set them.
    QCOMPARE(dropDownList("CB_page")->currentText(), u"1"_s);
    QCOMPARE(lastItemsFilters().value(u"page_no"_s), u"1"_s);
    QVERIFY(commandButton("Cmd_UpPage")->isEnabled());
    QCOMPARE(commandButton("Cmd_DownPage")->isEnabled(), downEnabled);

    // Pressing the previous page there does nothing.
    const qsizetype before = gatewayCalls().size();
    // The button is still enabled, so this click does reach the handler, which has to stop at page
    // 1 by itself.
    commandButton("Cmd_UpPage")->click();
    QCOMPARE(gatewayCalls().size(), before);
    QCOMPARE(dropDownList("CB_page")->currentText(), u"1"_s);
    QCOMPARE(m_window->state().pageNo, u"1"_s);
    QVERIFY(commandButton("Cmd_UpPage")->isEnabled());

    // The next page change sets both from the page again.
    Choose(dropDownList("CB_page"), dropDownList("CB_page")->findText(u"2"_s));
    QVERIFY(commandButton("Cmd_UpPage")->isEnabled());
    QVERIFY(commandButton("Cmd_DownPage")->isEnabled());
}

void TestFrSearch::pageMissingFromNewListIsNotSelected()
{
    goOnline();
    m_gateway.insert(ItemsGet, ItemsReplyWithTotal(u"4000"_s));
    textBox("TB_Search")->setText(u"连衣裙"_s);
    commandButton("Cmd_Search")->click();

    // Page 5 is asked for, but the total has shrunk to two pages meanwhile.
    m_gateway.insert(ItemsGet, ItemsReplyWithTotal(u"40"_s));
    Choose(dropDownList("CB_page"), dropDownList("CB_page")->findText(u"5"_s));

    // The page list is rebuilt from the new total: 40 items make two pages, and no entry says 5.
    // With nothing selected there is no page to step from, so both buttons go off, although a
    // first search enables "next".
    QCOMPARE(dropDownList("CB_page")->count(), 2);
    QCOMPARE(dropDownList("CB_page")->currentIndex(), -1);
    QVERIFY(!commandButton("Cmd_UpPage")->isEnabled());
    QVERIFY(!commandButton("Cmd_DownPage")->isEnabled());
}

void TestFrSearch::refusedFirstSearchStillAllowsSorting()
{
    goOnline();
    m_gateway.insert(ItemsGet, ItemsReplyWithTotal(u"3"_s));
    textBox("TB_Search")->setText(u"连衣裙"_s);
    // A start price without an end price is the simplest query that is refused while its keyword
    // is good.
    textBox("TB_StartPrice")->setText(u"10"_s);
    commandButton("Cmd_Search")->click();
    QCOMPARE(m_doubles->messages.texts(), QStringList { u"商品开始价格不能大于结束价格！\r\n"_s });
    QVERIFY(gatewayCalls().isEmpty());

    // The state holds only what the load and the sort set: every filter stays out.
    Choose(dropDownList("CB_Sort"), IndexOfCode(dropDownList("CB_Sort"), u"price_desc"_s));
    // The check boxes are missing here, not "false": they are sent after a query was accepted, and
    // this one never was. The keyword in the box is left out as well, because sorting uses the
    // stored query.
    const Query expected {
        { u"nick"_s, AppSettings().affiliateNick },
        { u"page_no"_s, u"1"_s },
        { u"page_size"_s, u"20"_s },
        { u"sort"_s, u"price_desc"_s },
    };
    QCOMPARE(lastItemsFilters(), expected);
}

void TestFrSearch::shownWindowFocusesTheBrowser_data()
{
    QTest::addColumn<QString>("action"); // after a first search
    QTest::addColumn<QStringList>("operations"); // writes without their text

    // The focus comes after the write, once the new page is in place. For paging and sorting one
    // more is put in front, so their lists have seven operations.
    const QStringList search { u"stop"_s, u"navigate about: blank (cancelled)"_s, u"open"_s,
        u"refresh"_s, u"write"_s, u"focus"_s };
    QTest::newRow("search") << QString() << search;
    // Paging and sorting hand the focus over before they search as well.
    QTest::newRow("page chosen") << u"page"_s << (QStringList { u"focus"_s } + search);
    QTest::newRow("next page") << u"down"_s << (QStringList { u"focus"_s } + search);
    QTest::newRow("sort change") << u"sort"_s << (QStringList { u"focus"_s } + search);
}

void TestFrSearch::shownWindowFocusesTheBrowser()
{
    QFETCH(QString, action);
    QFETCH(QStringList, operations);

    m_window->show();
    // The other search tests leave the window hidden and see no "focus"; here it must really be on
    // screen before the search.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    goOnline();
    m_gateway.insert(ItemsGet, ItemsReplyWithTotal(u"4000"_s));
    textBox("TB_Search")->setText(u"连衣裙"_s);
    m_doubles->browser.operations.clear();
    commandButton("Cmd_Search")->click();
    if (!action.isEmpty()) {
        m_doubles->browser.operations.clear();
        if (action == u"page")
            Choose(dropDownList("CB_page"), dropDownList("CB_page")->findText(u"3"_s));
        else if (action == u"down")
            commandButton("Cmd_DownPage")->click();
        else
            Choose(dropDownList("CB_Sort"), IndexOfCode(dropDownList("CB_Sort"), u"price_desc"_s));
    }

    QStringList seen = m_doubles->browser.operations;
    // A write carries the whole page as its text, so it is shortened to its name to compare just
    // the order of operations.
    for (QString &operation : seen) {
        if (operation.startsWith(u"write "_s))
            operation = u"write"_s;
    }
    QCOMPARE(seen, operations);
}

void TestFrSearch::nothingBeforeTheFirstSearch()
{
    goOnline();
    m_gateway.insert(ItemsGet, ItemsReplyWithTotal(u"3"_s));
    const QStringList operations = m_doubles->browser.operations;

    Choose(dropDownList("CB_Sort"), IndexOfCode(dropDownList("CB_Sort"), u"price_desc"_s));
    // Called directly to show that the routine itself refuses to run before a first search, and
    // not just the sort list's handler. The chosen sort is still remembered for later.
    m_window->SearchAndShow();

    QVERIFY(gatewayCalls().isEmpty());
    QCOMPARE(m_doubles->browser.operations, operations);
    QCOMPARE(m_window->state().sortCode, u"price_desc"_s);
}

void TestFrSearch::offlineSearchShowsMessage()
{
    // The reply is ready, so the lack of calls comes from the window being offline and not from a
    // silent gateway. goOnline() is left out on purpose.
    m_gateway.insert(ItemsGet, ItemsReplyWithTotal(u"3"_s));
    m_doubles->browser.operations.clear();
    textBox("TB_Search")->setText(u"连衣裙"_s);
    commandButton("Cmd_Search")->click();

    // No stop, blank navigation or refresh here: the offline path writes its text straight into a
    // newly opened document. The label and page list keep what the load gave them.
    QCOMPARE(
        m_doubles->browser.operations, (QStringList { u"open"_s, u"write 请检查网络连接！"_s }));
    QCOMPARE(m_doubles->browser.document, u"请检查网络连接！"_s);
    QVERIFY(gatewayCalls().isEmpty());
    QCOMPARE(control<QLabel>("LB_Total2")->text(), u"高级搜索帮你找到皇冠卖家"_s);
    QCOMPARE(dropDownList("CB_page")->count(), 1);
}

void TestFrSearch::failedSearchShowsEmptyPage()
{
    goOnline();
    m_gateway.insert(ItemsGet, ItemsReplyWithTotal(u"4000"_s));
    textBox("TB_Search")->setText(u"连衣裙"_s);
    commandButton("Cmd_Search")->click();
    QCOMPARE(dropDownList("CB_page")->count(), 99);

    // The service stops answering: one attempt, no seller lookup, nothing left of the old result.
    m_gateway.remove(ItemsGet);
    m_doubles->inet.requests.clear();
    // Index 1 is page 2, which is why the caption below names the second page although nothing was
    // found.
    Choose(dropDownList("CB_page"), 1);

    QCOMPARE(gatewayMethods(), QStringList { ItemsGet });
    QCOMPARE(m_doubles->browser.document,
        ResultPage({}, PageForm::Advanced, u"找到商品【0】个，第2页"_s));
    QCOMPARE(control<QLabel>("LB_Total2")->text(), u"找到商品【0】个"_s);
    // Empty, not reset: after the load the list holds one entry, but a failed search leaves none,
    // and so there is no page to step from.
    QCOMPARE(dropDownList("CB_page")->count(), 0);
    QVERIFY(!commandButton("Cmd_UpPage")->isEnabled());
    QVERIFY(!commandButton("Cmd_DownPage")->isEnabled());
}

void TestFrSearch::monitorRunsWhileHidden()
{
    m_window->show();
    m_window->close();
    QVERIFY(!m_window->isVisible());

    m_doubles->connectivity.connected = true;
    m_doubles->inet.addText(AppSettings().probeUrl, u"百度"_s);
    // Nobody calls Tick() here as goOnline() does. The waiting macro runs the event loop, so the
    // window's own timer has to notice the connection, and below its loss.
    QTRY_VERIFY(m_window->state().isOnline);
    m_doubles->connectivity.connected = false;
    QTRY_VERIFY(!m_window->state().isOnline);
    QVERIFY(!m_window->isVisible());
}

void TestFrSearch::sellerClickOpensShop()
{
    goOnline();
    // The way to a shop takes two calls: the nick gives a shop number, here 123, and the convert
    // call turns that number into a click address.
    m_gateway.insert(ShopGet, "<?xml version=\"1.0\"?><rsp><shop><sid>123</sid></shop></rsp>");
    m_gateway.insert(ShopsConvert,
        "<?xml "
        "version=\"1.0\"?><rsp><taobaokeShop><click_url>http://click.example/shop?s=123&amp;u=9"
        "</click_url></taobaokeShop></rsp>");

    // click() returns whether the navigation was cancelled. It must be, even though the shop
    // opens: the result page stays where it is and the address goes to the starter.
    QVERIFY(m_doubles->browser.click(u"http://[nick=淘气小店]"_s));

    QCOMPARE(gatewayMethods(), (QStringList { ShopGet, ShopsConvert }));
    const QList<FakeHttpFetch::Request> calls = gatewayCalls();
    QVERIFY(calls[0].asText);
    // Both replies are small by nature and fetched with the small cap.
    QCOMPARE(calls[0].maxBytes, HttpFetch::SmallReplyBytes);
    QCOMPARE(calls[1].maxBytes, HttpFetch::SmallReplyBytes);
    QCOMPARE(QueryOf(calls[0].address).value(u"nick"_s), u"淘气小店"_s);
    QCOMPARE(QueryOf(calls[1].address).value(u"sids"_s), u"123"_s);
    QCOMPARE(QueryOf(calls[1].address).value(u"nick"_s), AppSettings().affiliateNick);
    QCOMPARE(m_doubles->starter.addresses, QStringList { ShopClickUrl });
    QVERIFY(m_doubles->messages.messages.isEmpty());
}

void TestFrSearch::shopWithoutIdStillConverts()
{
    goOnline();
    m_gateway.insert(ShopGet, "<?xml version=\"1.0\"?><rsp><shop></shop></rsp>");
    m_gateway.insert(ShopsConvert, "<?xml version=\"1.0\"?><rsp></rsp>");

    QVERIFY(m_doubles->browser.click(u"http://[nick=店A]"_s));

    QCOMPARE(gatewayMethods(), (QStringList { ShopGet, ShopsConvert }));
    // The parameter is left out entirely when the shop reply has no number, rather than sent
    // empty.
    QVERIFY(!QueryOf(gatewayCalls()[1].address).contains(u"sids"_s));
    QCOMPARE(m_doubles->starter.addresses, QStringList { QString() }); // the browser starts bare
}

void TestFrSearch::goodsClickOpensClickAddress()
{
    goOnline();
    const QString clickUrl = u"http://click.example/t?e=1&u=2"_s;

    // The "_blank" target, which the result page gives its goods links, marks this as an item to
    // open. The address goes out as it is, without a gateway call; the same kind of link without a
    // target does nothing, as the "ordinary link" row of navigationWithoutAction() shows.
    QVERIFY(m_doubles->browser.click(clickUrl, u"_blank"_s));

    QCOMPARE(m_doubles->starter.addresses, QStringList { clickUrl });
    QVERIFY(gatewayCalls().isEmpty());
}

void TestFrSearch::navigationWithoutAction_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("target");

    QTest::newRow("seller link offline") << false << u"http://[nick=店A]"_s << 64 << QString();
    QTest::newRow("goods link offline")
        << false << u"http://click.example/t"_s << 64 << u"_blank"_s;
    QTest::newRow("local file offline") << false << u"file:///etc/hostname"_s << 64 << QString();
    QTest::newRow("unknown scheme offline") << false << u"x-foo:anything"_s << 64 << QString();
    QTest::newRow("seller link, not a click") << true << u"http://[nick=店A]"_s << 0 << QString();
    QTest::newRow("goods link, not a click")
        << true << u"http://click.example/t"_s << 0 << u"_blank"_s;
    // A web address clicked while online, but without the "_blank" target: this is the one thing
    // that keeps it from being opened.
    QTest::newRow("ordinary link") << true << u"http://www.example.com/"_s << 64 << QString();
    QTest::newRow("empty nick") << true << u"http://[nick=]"_s << 64 << QString();
    QTest::newRow("other key") << true << u"http://[catid=5]"_s << 64 << QString();
    // Only web addresses become the browser's argument.
    QTest::newRow("script link") << true << u"javascript:alert(1)"_s << 64 << u"_blank"_s;
    QTest::newRow("local file") << true << u"file:///etc/passwd"_s << 64 << u"_blank"_s;
    QTest::newRow("option-like") << true << u"--new-window"_s << 64 << u"_blank"_s;
}

void TestFrSearch::navigationWithoutAction()
{
    QFETCH(bool, online);
    QFETCH(QString, address);
    QFETCH(int, flags);
    QFETCH(QString, target);

    if (online)
        goOnline();
    m_gateway.insert(ShopGet, "<?xml version=\"1.0\"?><rsp><shop><sid>1</sid></shop></rsp>");

    // Rows with flags 64 are user clicks and go through click(); the others reach the same
    // handling as navigations of the page itself, with their flags passed on.
    const bool cancelled = flags == 64 ? m_doubles->browser.click(address, target)
                                       : m_doubles->browser.pageNavigation(address, flags);

    // Doing nothing still means cancelling: whatever the address, the result page must not be
    // navigated away.
    QVERIFY(cancelled);
    QVERIFY(gatewayCalls().isEmpty());
    QVERIFY(m_doubles->starter.addresses.isEmpty());
}

void TestFrSearch::browserStartFailureIsReported_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("started"); // and then ends with a failure soon

    QTest::newRow("seller, no opener") << u"http://[nick=店A]"_s << QString() << false;
    QTest::newRow("goods, no opener") << u"http://click.example/t?e=1"_s << u"_blank"_s << false;
    QTest::newRow("seller, opener finds no browser") << u"http://[nick=店A]"_s << QString() << true;
    QTest::newRow("goods, opener finds no browser")
        << u"http://click.example/t?e=1"_s << u"_blank"_s << true;
}

void TestFrSearch::browserStartFailureIsReported()
{
    QFETCH(QString, address);
    QFETCH(QString, target);
    QFETCH(bool, started);

    goOnline();
    m_gateway.insert(ShopGet, "<?xml version=\"1.0\"?><rsp><shop><sid>1</sid></shop></rsp>");
    // Two separate ways to fail: the opener does start and ends with a failure later, or it can't
    // be started at all. Both must lead to the same single message.
    if (started)
        m_doubles->starter.endsWithFailure = true;
    else
        m_doubles->starter.outcome = BrowserStarter::Outcome::NotStarted;

    QVERIFY(m_doubles->browser.click(address, target));

    QCOMPARE(m_doubles->starter.addresses.size(), 1);
    // The ending arrives through the event loop after click() has returned, hence the waiting
    // comparisons. An opener that never started has no ending.
    QTRY_COMPARE(m_doubles->starter.endings.size(), started ? 1 : 0);
    QTRY_COMPARE(m_doubles->messages.messages.size(), 1);
    // Gives a second report time to appear, so that the count of one below means one message and
    // not merely the first of two.
    QTest::qWait(50);
    QCOMPARE(m_doubles->messages.messages.size(), 1);
    QCOMPARE(m_doubles->messages.messages[0].text, u"调用浏览器错误！系统没有安装IE浏览器！"_s);
    QCOMPARE(m_doubles->messages.messages[0].title, u"错误："_s);
    QCOMPARE(m_doubles->messages.messages[0].icon, MessagePresenter::Icon::Critical);
}

void TestFrSearch::closeHidesAndGivesMainWindowBack()
{
    FrameFixture frame(m_window);
    QMdiSubWindow *searchChild = frame.searchChild;
    QSignalSpy closed(m_window.data(), &FrSearch::closed);
    m_window->Open();
    // Opened next to the maximised main window, it keeps its own size.
    QVERIFY(!searchChild->isMaximized());
    // Visible only after Open(); a shown workspace alone is not what brings the window up.
    QVERIFY(searchChild->isVisible());
    QCOMPARE(searchChild->minimumSize(), searchChild->maximumSize());
    QVERIFY(!(searchChild->windowFlags()
        & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    textBox("TB_Search")->setText(u"连衣裙"_s);
    // Closes the frame around the window, as a user does, and not the window itself.
    searchChild->close(); // the close box

    // The pointer would be null if closing had deleted the window. It is merely hidden, which is
    // what lets the next Open() find the keyword still in its box.
    QVERIFY(m_window);
    QVERIFY(!searchChild->isVisible());
    QCOMPARE(closed.size(), 1);
    QVERIFY(frame.mainWindow->isEnabled());
    QVERIFY(frame.mainChild->isMaximized());

    // Opening again shows the same window as it was left, without a second load.
    m_window->Open();
    QVERIFY(searchChild->isVisible());
    QVERIFY(m_window->isVisible());
    QCOMPARE(textBox("TB_Search")->text(), u"连衣裙"_s);
    // The one navigation is from the load in init(); opening twice adds none.
    QCOMPARE(
        m_doubles->browser.operations.count(u"navigate "_s + AppSettings().advancedStartPage), 1);
}

void TestFrSearch::closeKeys_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("focused"); // the control that has the keyboard

    const QList<std::pair<const char *, QKeySequence>> keys
        = { { "Escape", QKeySequence(Qt::Key_Escape) },
              { "Ctrl+W", QKeySequence(Qt::ControlModifier | Qt::Key_W) },
              { "Ctrl+F4", QKeySequence(Qt::ControlModifier | Qt::Key_F4) } };
    for (const auto &[name, sequence] : keys) {
        // Three keys in three kinds of control make nine rows. A line edit, a price box with its
        // own key filter and a drop-down list each handle keys in their own way and might swallow
        // one.
        for (const QString &control : { u"TB_Search"_s, u"TB_StartPrice"_s, u"CB_area"_s }) {
            QTest::addRow("%s in %s", name, qPrintable(control)) << sequence << control;
        }
    }
}

// Each key closes the window as its close box does, from any control, in the workspace.
void TestFrSearch::closeKeys()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, focused);
    FrameFixture frame(m_window);
    QSignalSpy closed(m_window.data(), &FrSearch::closed);
    m_window->Open();
    // A widget gets the keyboard focus only in an active window, so the workspace has to be active
    // before setFocus() can take effect.
    QVERIFY(QTest::qWaitForWindowActive(&frame.workspace));
    QWidget *control = m_window->findChild<QWidget *>(focused);
    control->setFocus();
    QTRY_VERIFY(control->hasFocus());

    QTest::keySequence(control, keys);
    // One signal and a hidden sub-window: the key closes the window once, and does not close both
    // it and its frame with a signal for each.
    QVERIFY(!frame.searchChild->isVisible());
    QCOMPARE(closed.size(), 1);
    QVERIFY(frame.mainWindow->isEnabled());
    QVERIFY(frame.mainChild->isMaximized());
    QVERIFY(m_window);
}

void TestFrSearch::escapeInAnOpenedListClosesTheListOnly()
{
    QMdiArea workspace;
    workspace.resize(1200, 900);
    QMdiSubWindow *searchChild = AddToWorkspace(&workspace, m_window);
    QSignalSpy closed(m_window.data(), &FrSearch::closed);
    workspace.show();
    m_window->Open();
    QVERIFY(QTest::qWaitForWindowActive(&workspace));
    QComboBox *area = dropDownList("CB_area");
    area->setFocus();
    // Down opens the closed list instead of changing its entry.
    QTest::keyClick(area, Qt::Key_Down);
    QTRY_VERIFY(area->view()->isVisible());
    // Moves the highlight to the second entry, so Escape has a pending change to drop; the first
    // entry must still be the current one at the end.
    QTest::keyClick(area->view(), Qt::Key_Down);

    // Sent to the open list, where it must be used up. If it went on to the window, the window's
    // own Escape would close it and the closed signal would be counted.
    QTest::keyClick(area->view(), Qt::Key_Escape);
    QTRY_VERIFY(!area->view()->isVisible());
    QVERIFY(searchChild->isVisible());
    QCOMPARE(closed.size(), 0);
    QCOMPARE(area->currentText(), u"所有地区"_s);
}

void TestFrSearch::listsNamedByTheirLabels()
{
    const QList<std::pair<const char *, QString>> lists = { { "CB_Sub", u"类目"_s },
        { "CB_StartCredit", u"最低信用"_s }, { "CB_EndCredit", u"最高信用"_s },
        { "CB_area", u"所在地"_s }, { "CB_page", u"第…页"_s }, { "CB_Sort", u"排序"_s } };
    for (const auto &[name, label] : lists) {
        QComboBox *list = dropDownList(name);
        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(list);
        QVERIFY(reader);
        // A list has no caption of its own, so a screen reader needs the name of the label beside
        // it.
        QCOMPARE(reader->text(QAccessible::Name), label);
        QCOMPARE(reader->text(QAccessible::Value), TrimmedLabel(list->currentText()));
        for (int i = 0; i < list->count(); ++i) {
            const QString spoken = list->itemData(i, Qt::AccessibleTextRole).toString();
            // Neither the code in brackets nor the padding before it may be read out. The check
            // stands apart from the next comparison because that one uses the same cutting rule
            // and could share a mistake with it.
            QVERIFY2(!spoken.contains(u'[') && !spoken.contains(u' '), qPrintable(spoken));
            QCOMPARE(spoken, TrimmedLabel(list->itemText(i)));
        }
    }
    // A chosen entry is heard by its label; the list still holds it whole.
    QComboBox *area = dropDownList("CB_area");
    Choose(area, IndexOfCode(area, u"杭州"_s));
    QCOMPARE(QAccessible::queryAccessibleInterface(area)->text(QAccessible::Value), u"杭州"_s);
    // The full text has to stay, since the code sent in a query is read from its brackets.
    QCOMPARE(area->currentText(), u"杭州          [杭州]"_s);
    QComboBox *credit = dropDownList("CB_EndCredit");
    Choose(credit, IndexOfCode(credit, u"5goldencrown"_s));
    QCOMPARE(QAccessible::queryAccessibleInterface(credit)->text(QAccessible::Value), u"五黄冠"_s);
    QCOMPARE(QAccessible::queryAccessibleInterface(credit)->text(QAccessible::Name), u"最高信用"_s);
}

void TestFrSearch::closedListsOpenOnKeys_data()
{
    QTest::addColumn<QString>("list");
    // The filter lists are read at the next press of the search button and so add no search; the
    // page and sort lists add one.
    QTest::addColumn<int>("searches"); // searches after the choice

    QTest::newRow("category") << u"CB_Sub"_s << 0;
    QTest::newRow("area") << u"CB_area"_s << 0;
    QTest::newRow("credit") << u"CB_StartCredit"_s << 0;
    QTest::newRow("page") << u"CB_page"_s << 1;
    QTest::newRow("sort") << u"CB_Sort"_s << 1;
}

// Down on a closed list opens it at its entry; Down in it and Enter take the next entry,
// with one search where the list searches.
void TestFrSearch::closedListsOpenOnKeys()
{
    QFETCH(QString, list);
    QFETCH(int, searches);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    goOnline();
    m_gateway.insert(ItemsGet, ItemsReplyWithTotal(u"100"_s));
    // A first search is needed, as the page and sort lists search nothing before one. The total of
    // 100 gives five pages, so page 1 has a next entry to move to.
    enterQuery();
    commandButton("Cmd_Search")->click();
    QComboBox *box = dropDownList(list.toLatin1().constData());
    const int before = box->currentIndex();
    const qsizetype searched = gatewayMethods().count(ItemsGet);
    box->setFocus();

    QTest::keyClick(box, Qt::Key_Down);
    QTRY_VERIFY(box->view()->isVisible());
    // Opening the list must not move its entry as Down on a closed list often does, or the page
    // and sort lists would search at every key press.
    QCOMPARE(box->currentIndex(), before);
    QTest::keyClick(box->view(), Qt::Key_Down);
    // Moving the highlight is not a choice yet; the search waits for Enter.
    QCOMPARE(gatewayMethods().count(ItemsGet), searched);
    QTest::keyClick(box->view(), Qt::Key_Return);
    QTRY_VERIFY(!box->view()->isVisible());
    QCOMPARE(box->currentIndex(), before + 1);
    QCOMPARE(gatewayMethods().count(ItemsGet), searched + searches);
    // The search must carry the sort just chosen and not the one that was in force before.
    if (list == u"CB_Sort")
        QCOMPARE(lastItemsFilters().value(u"sort"_s), CodeInBrackets(box->currentText()));
}

void TestFrSearch::frameClosesWhileOpen()
{
    // The window refuses every close of its own; that must not hold the frame open.
    QMainWindow frame;
    auto *workspace = new QMdiArea;
    frame.setCentralWidget(workspace);
    AddToWorkspace(workspace, m_window);
    QSignalSpy closed(m_window.data(), &FrSearch::closed);
    frame.show();
    m_window->Open();

    // close() returns true only if the close event was accepted, so a refusal by the search window
    // inside would show here.
    QVERIFY(frame.close());
    QVERIFY(!frame.isVisible());
    // The signal tells the main window that the advanced window was closed by itself. When the
    // whole frame goes there is nothing to give back, so it must stay silent.
    QCOMPARE(closed.size(), 0);
}

// The class is declared in a source file, so the meta-object code that moc makes for it is
// included below, after the class is complete.
QTEST_MAIN(TestFrSearch)
#include "tst_frsearch.moc"
