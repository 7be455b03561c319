/*
 * Drives a real FrMain window through its controls and handlers while doubles stand in for the
 * network, browser view, message boxes, browser starter and connectivity check. init() builds new
 * doubles, sets the usual replies in m_answer, then creates and loads a window; cleanup() destroys
 * that window again. The window starts offline, so a test that searches first calls goOnline(),
 * which ticks the monitor and empties the request log. Tests then compare the window's state
 * record, the logged requests picked out by fetched(), and the operations and document recorded by
 * the browser double. Logs are cleared between steps so that counts belong to the step under test.
 */
#include "doubles/fakewindowparts.h"
#include "doubles/querypairs.h"
#include "doubles/silentmessagepresenter.h"
#include "doubles/standinopener.h"
#include "platform/connectivitymonitor.h"
#include "requests/createurl.h"
#include "settings/apptitle.h"
#include "settings/categorydb.h"
#include "settings/settings.h"
#include "settings/tokenpool.h"
#include "settings/twips.h"
#include "windows/frmain.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Returns the first value under that name exactly as the address carries it, so percent escapes
// stay: a keyword of H&M is compared as H%26M. A parameter that was not sent gives a marker
// instead of an empty string, which lets a test tell "left out" from "sent empty".
QString Param(const QString &address, const QString &name)
{
    for (const auto &pair : QueryPairs(address)) {
        if (pair.first == name)
            return pair.second;
    }
    return u"<absent>"_s;
}

// What a list entry stands for: its code, or the page number a page entry is.
QString CodeOrPage(const QString &entry)
{
    const QString code = CodeInBrackets(entry);
    // A sort entry ending in [9] gives 9. A page entry such as 3 has no brackets, so the code is
    // empty and the entry itself is returned, which lets one test handle both kinds of list.
    return code.isEmpty() ? entry : code;
}

// The total and the number of items are independent, so a reply can announce 900 goods and carry 3
// or 500. The total is text so that tests can pass an empty one or thirty digits. Nothing is
// escaped here: a prefix meant to contain markup must arrive already escaped for XML.
QString GoodsReplyXml(const QString &total, int items, const QString &titlePrefix = u"连衣裙"_s)
{
    QString xml = u"<?xml version=\"1.0\" encoding=\"GBK\"?><QUERYRESULT><PTOTAL>"_s + total
        + u"</PTOTAL><PRESULTS>"_s;
    for (int i = 0; i < items; ++i) {
        // Each arg() fills the lowest place marker left, so the order of the calls matters, and a
        // title prefix must not hold markers of its own. Item 1 gets the title ending in 1,
        // picture 1.jpg, ORIOBJID 9001, contact 卖家1 and MEMBERID 501. Contacts and members
        // alternate by i % 2, so however many items there are, they name at most two sellers.
        xml += u"<PRESULT><TITLE>%1 %2</TITLE>"
               "<RESOURCEPATH>http://pics.example/%2.jpg</RESOURCEPATH>"
               "<PRICE>12850</PRICE><ORIOBJID>%3</ORIOBJID><TOTALACTION>7</TOTALACTION>"
               "<CONTACT>卖家%4</CONTACT><MEMBERID>%5</MEMBERID></PRESULT>"_s.arg(titlePrefix)
                   .arg(i)
                   .arg(9000 + i)
                   .arg(i % 2)
                   .arg(500 + i % 2);
    }
    return xml + u"</PRESULTS></QUERYRESULT>"_s;
}

// Describes 卖家0 only, so 卖家1 has no reputation data in the reply. Seven good out of a total of
// eight is the 87.50% that the first category test looks for on the page. init() hands this over
// as UTF-8 bytes, because the seller lookup reads bytes and not text.
const QString UsersReplyXml
    = u"<?xml version=\"1.0\" encoding=\"utf-8\" ?><rsp><user><nick><![CDATA[卖家0]]></nick>"
      "<location><state>浙江</state><city>杭州</city></location><seller_credit><level>7</level>"
      "<score>321</score><total_num>8</total_num><good_num>7</good_num></seller_credit></user>"
      "</rsp><!-- server -->"_s;

// The whole state record, one field a line, so that two records compare as lists.
QStringList StateFields(const FrMainState &state)
{
    // Labels are part of the strings so that a failed comparison names the field that changed. A
    // field added to FrMainState has to be added here too, or the tests that expect an unchanged
    // state will not notice it.
    return { u"cancelNavigation=%1"_s.arg(state.cancelNavigation),
        u"isOnline=%1"_s.arg(state.isOnline), u"searchCatId="_s + state.searchCatId,
        u"searchKeyword="_s + state.searchKeyword, u"rowCount="_s + state.rowCount,
        u"pageNo="_s + state.pageNo, u"sortCode="_s + state.sortCode,
        u"searchMode="_s + state.searchMode, u"selectedNodeKey="_s + state.selectedNodeKey,
        u"savedCatId="_s + state.savedCatId };
}

// A category file of the given (cat_id, cat_name, parent_id) rows, as the shipped one.
bool WriteCategoryFile(const QString &path, const QList<QStringList> &rows)
{
    // Stays false when the database cannot be opened, so callers wrap the call in QVERIFY.
    bool ok = false;
    {
        // The connection and its query live in this inner block so that both are gone before
        // removeDatabase() below; Qt complains about a connection still in use if a copy or a
        // query outlives it.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"fixture"_s);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            // "If not exists" lets a second call on the same path add rows to the table already
            // there. categoryWithoutChildren depends on this to make a subcategory appear later.
            ok = query.exec(
                u"create table if not exists 类目 (cat_id text, cat_name text, parent_id text)"_s);
            for (const QStringList &row : rows) {
                // Once a statement fails, the && keeps the remaining rows from being prepared or
                // run, and the failure is what gets returned. Each row must hold three values, one
                // for each placeholder.
                ok = ok && query.prepare(u"insert into 类目 values (?, ?, ?)"_s);
                for (const QString &value : row)
                    query.addBindValue(value);
                ok = ok && query.exec();
            }
            db.close();
        }
    }
    // Frees the connection name, so that the next call can register it again.
    QSqlDatabase::removeDatabase(u"fixture"_s);
    return ok;
}

// The kinds of request the tests tell apart. Other catches whatever matches none of the rest, and
// init() answers it with a failed fetch.
enum class Service { Goods, ClickCode, UsersGet, Probe, Other };

// Checked from top to bottom, the first match deciding. The first three look for a fragment
// anywhere in the address, while the probe must equal the configured address in full. That
// comparison reads AppSettings(), so the settings have to be installed before anything is
// classified.
Service Classify(const QString &address)
{
    if (address.contains(u"/rpc/searchAuctionByRpc.do?"))
        return Service::Goods;
    if (address.contains(u"/rpc/genCodeByRpc.do?"))
        return Service::ClickCode;
    if (address.contains(u"method=taobao.users.get"))
        return Service::UsersGet;
    if (address == AppSettings().probeUrl)
        return Service::Probe;
    return Service::Other;
}

} // namespace

// Qt Test runs each slot between init() and cleanup(), once for every row of its _data partner, so
// rows share no window and no logs. The order of the members matters: they are destroyed in
// reverse, which takes the window away before the silent presenter and the doubles it was built
// on.
class TestFrMain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loadLeavesWindowReadyButOffline();
    void treeClickOfflineOnlyWarns();
    void firstCategoryClickSearchesThenLoadsChildren();
    void secondClickAndGroupingNode();
    void selectionShownOnlyWhileTreeHasFocus();
    void treeKeysDoWhatAClickDoes_data();
    void treeKeysDoWhatAClickDoes();
    void rightReadsChildrenWithoutSearching();
    void doubleClickSearchesOnce();
    void listsNamedByTheirLabels();
    void closedListOpensOnKeys_data();
    void closedListOpensOnKeys();
    void clicksWhileCategoryDatabaseIsMissing();
    void searchButtonAndScope();
    void emptyKeyword();
    void searchBoxText_data();
    void searchBoxText();
    void treeClickResetsTheSearch();
    void categoryWithoutChildren();
    void unreadMessages_data();
    void unreadMessages();
    void pageShowsRowsAskedFor_data();
    void pageShowsRowsAskedFor();
    void goodsSearchRetries_data();
    void goodsSearchRetries();
    void pagingAndSorting();
    void pagingButtons_data();
    void pagingButtons();
    void pageListRebuilt_data();
    void pageListRebuilt();
    void pageWritingOrder();
    void resizeRule_data();
    void resizeRule();
    void colours_data();
    void colours();
    void panelBackgrounds();
    void hostileTitleStaysText();
    void linkHandling_data();
    void linkHandling();
    void clickCodeRetriesThenStartsAnyway();
    void missingBrowserIsSaidOnce_data();
    void missingBrowserIsSaidOnce();
    void onlyAClickActs_data();
    void onlyAClickActs();
    void linksOffline_data();
    void linksOffline();
    void connectivityMonitor();
    void probe_data();
    void probe();

private:
    // Finds a descendant by its object name and type, and gives null when there is none. Callers
    // use the result directly, so a control renamed in the window has to be renamed in these tests
    // as well.
    template<typename T> T *child(const char *name) const
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }
    // Messages go to the recording presenter unless another is given.
    void makeWindow(MessagePresenter *messages = nullptr);
    void goOnline();
    void answerGoodsTotal(const QString *total);
    void choosePage(int number);
    QTreeWidgetItem *node(const QString &key) const;
    QStringList fetched(Service service) const;
    // The service's replies get this text; the others answer as before.
    void answerText(Service service, const std::function<QString()> &text);
    // Every request gets this text.
    void answerAll(const QString &text);

    std::unique_ptr<FakeWindowParts> m_doubles; // made anew for each test
    // A member and not a local of the test that uses it, so that it outlives the window holding it
    // until cleanup().
    SilentMessagePresenter m_silent;
    std::unique_ptr<FrMain> m_window;
    // What each service answers; a test replaces these.
    std::function<FetchResult(const QString &address)> m_answer;
};

// Runs once before the other tests; Qt Test runs none of them if it fails. Settings and category
// folder must be in place before init() loads the first window, which reads its start page and
// tree from them.
void TestFrMain::initTestCase()
{
    const SettingsResult settings
        = LoadSettings(QStringLiteral(MURRELIN_SOURCE_DIR "/data/murrelin.ini"), {});
    QVERIFY2(settings.ok(), qPrintable(settings.error));
    InstallAppSettings(settings.settings);
    SetCategoryDbFolder(QStringLiteral(MURRELIN_BIN_DIR));
}

void TestFrMain::init()
{
    ResetRandom();
    m_doubles = std::make_unique<FakeWindowParts>();
    // The usual replies. A goods total of 45 at 20 a page makes three pages, the figure many tests
    // build on, although the reply carries just three items.
    m_answer = [](const QString &address) {
        FetchResult result;
        result.ok = true;
        switch (Classify(address)) {
        case Service::Goods:
            result.text = GoodsReplyXml(u"45"_s, 3);
            break;
        // Fills bytes and leaves text empty, matching a lookup that asks for its reply as bytes.
        case Service::UsersGet:
            result.bytes = UsersReplyXml.toUtf8();
            break;
        case Service::ClickCode:
            result.text
                = u"<?xml version=\"1.0\"?><r><RESULT>http://127.0.0.1:8930/click?aid=1</RESULT></r>"_s;
            break;
        case Service::Probe:
            result.text = u"<html>百度一下</html>"_s;
            break;
        // An address no one planned for fails, so it cannot pass for a good reply.
        case Service::Other:
            result.ok = false;
            break;
        }
        return result;
    };
    // The callback looks up m_answer at each request and does not copy it, so a test can replace
    // the replies after the window has been built.
    m_doubles->inet.answer
        = [this](const FakeHttpFetch::Request &request) { return m_answer(request.address); };

    makeWindow();
}

// init() calls this for each test. A test calls it again after switching the category folder,
// because the top level of the tree is read during Load(). The doubles are kept, so messages and
// requests logged by the previous window stay in the logs.
void TestFrMain::makeWindow(MessagePresenter *messages)
{
    // Destroys the old window first. Assigning the new one directly would construct it while the
    // old one was still alive and attached to the same doubles.
    m_window.reset();
    m_window = std::make_unique<FrMain>(m_doubles->parts(messages));
    m_window->Load();
}

// Runs after a failed test too. Several tests point the category folder at a temporary directory
// that is gone by now, so the built folder is put back here for the next window.
void TestFrMain::cleanup()
{
    m_window.reset();
    SetCategoryDbFolder(QStringLiteral(MURRELIN_BIN_DIR));
}

// One tick is enough: the usual probe reply contains the word the monitor looks for, so the window
// turns online. Call it before replacing the probe's reply. The probe's own request is dropped
// from the log, so later counts start at zero.
void TestFrMain::goOnline()
{
    m_window->monitor()->Tick();
    QVERIFY(m_window->state().isOnline);
    m_doubles->inet.requests.clear();
}

// Wraps the current replies, so calls can be stacked and the latest one for a service wins. The
// text function runs at each matching fetch, which lets the reply change between searches. Whether
// the fetch succeeded, and its bytes, stay as the earlier answer set them.
void TestFrMain::answerText(Service service, const std::function<QString()> &text)
{
    // The capture copies the old function before the assignment replaces it. Calling m_answer by
    // name inside the lambda would make it call itself without end.
    m_answer = [usual = m_answer, service, text](const QString &address) {
        FetchResult result = usual(address);
        if (Classify(address) == service)
            result.text = text();
        return result;
    };
}

// Replaces the usual replies instead of wrapping them, so even an address that would normally fail
// now succeeds with this text.
void TestFrMain::answerAll(const QString &text)
{
    m_answer = [text](const QString &) {
        FetchResult result;
        result.ok = true;
        result.text = text;
        return result;
    };
}

// Goods replies give whatever total the text holds at the time of the fetch.
void TestFrMain::answerGoodsTotal(const QString *total)
{
    // Keeps the pointer, not the text, so the caller's string must live as long as searches are
    // made. In return a test can change the string between two searches and get a different total.
    answerText(Service::Goods, [total] { return GoodsReplyXml(*total, 2); });
}

// The user picks a page in the list.
void TestFrMain::choosePage(int number)
{
    QComboBox *pages = child<QComboBox>("CB_page");
    // findText() compares whole entries by default, so looking for 1 does not stop at 10.
    const int index = pages->findText(QString::number(number));
    QVERIFY(index >= 0);
    // Two steps make up a user's pick: Qt emits activated() for a choice by the user, not for
    // setCurrentIndex(), so the signal is sent by hand once the index is in place. Handlers that
    // read the current entry then see the new page.
    pages->setCurrentIndex(index);
    emit pages->activated(index);
}

// Walks the whole tree and compares the key stored with column 0: "root", "id16" for category 16,
// "idx1" for a grouping node. Gives null for a category whose parent has not been read yet, since
// children enter the tree on demand. The tree owns the result, so a pointer is no longer valid
// after makeWindow().
QTreeWidgetItem *TestFrMain::node(const QString &key) const
{
    QTreeWidgetItemIterator it(child<QTreeWidget>("TreeView1"));
    for (; *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toString() == key)
            return *it;
    }
    return nullptr;
}

// Lists addresses in the order they were asked for since the log was last cleared. Each retry
// counts as a request of its own, which is how the tests count attempts.
QStringList TestFrMain::fetched(Service service) const
{
    QStringList list;
    for (const FakeHttpFetch::Request &request : m_doubles->inet.requests) {
        if (Classify(request.address) == service)
            list << request.address;
    }
    return list;
}

void TestFrMain::loadLeavesWindowReadyButOffline()
{
    const FrMainState &state = m_window->state();
    QVERIFY(state.cancelNavigation);
    QVERIFY(!state.isOnline);
    QCOMPARE(state.pageNo, u"1"_s);
    // The same code stands in brackets at the end of the sort entry checked below; record and list
    // have to start in agreement.
    QCOMPARE(state.sortCode, u"9"_s);
    QVERIFY(!state.HasSearchCriteria());
    QVERIFY(m_doubles->inet.requests.isEmpty()); // the fills asked for searches that did nothing
    QCOMPARE(m_doubles->inet.requestTimeout(), 10);
    // value(0) gives an empty string when nothing was recorded, so a missing navigation shows up
    // as a failed comparison and not as an index out of range.
    QCOMPARE(m_doubles->browser.operations.value(0), u"navigate "_s + AppSettings().mainStartPage);

    QCOMPARE(child<QComboBox>("CB_Select")->currentText(), u"按宝贝搜索"_s);
    QCOMPARE(child<QComboBox>("CB_Sub")->currentText(), u"当前类目"_s);
    QCOMPARE(child<QComboBox>("CB_page")->currentText(), u"1"_s);
    QCOMPARE(child<QComboBox>("CB_Sort")->count(), 6);
    QCOMPARE(child<QComboBox>("CB_Sort")->currentText(), u"成交量成高到低                  [9]"_s);
    // With no search made yet there is no page to turn to, so both buttons start off.
    QVERIFY(!child<QPushButton>("Cmd_UpPage")->isEnabled());
    QVERIFY(!child<QPushButton>("Cmd_DownPage")->isEnabled());
    QCOMPARE(child<QLabel>("LB_Total2")->text(), u"欢迎使用Murrelin"_s);

    // The root and, under it, the top level from the shipped database in blue.
    QTreeWidget *tree = child<QTreeWidget>("TreeView1");
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem *root = tree->topLevelItem(0);
    QCOMPARE(root->childCount(), 49);
    QCOMPARE(root->child(0)->text(0), u"女装/女士精品"_s);
    QCOMPARE(root->child(0)->data(0, Qt::UserRole).toString(), u"id16"_s);
    QCOMPARE(root->child(0)->foreground(0).color(), QColor(0, 60, 255));
    // The last of the 49 entries is a grouping node, not a category; its key starts with idx and
    // clicking it does not search.
    QCOMPARE(root->child(48)->data(0, Qt::UserRole).toString(), u"idx1"_s);
}

void TestFrMain::treeClickOfflineOnlyWarns()
{
    QTreeWidgetItem *women = node(u"id16"_s);
    // Emits the tree's own signal, so this also covers the connection to the handler, which tests
    // calling TreeView1_NodeClick() directly bypass.
    child<QTreeWidget>("TreeView1")->itemClicked(women, 0);
    QCOMPARE(m_doubles->messages.texts(), QStringList { u"请检查网络连接！"_s });
    // Being offline stops the whole click: the children are not read either, although they come
    // from a local database.
    QCOMPARE(women->childCount(), 0);
    QVERIFY(!women->isExpanded());
    QVERIFY(m_doubles->inet.requests.isEmpty());
}

void TestFrMain::firstCategoryClickSearchesThenLoadsChildren()
{
    goOnline();
    // Moved off the entry that the click is expected to restore. Left alone, the check of this
    // list further down would pass even if the click reset nothing.
    child<QComboBox>("CB_Select")->setCurrentIndex(1);
    QTreeWidgetItem *women = node(u"id16"_s);
    m_window->TreeView1_NodeClick(women);

    const FrMainState &state = m_window->state();
    QCOMPARE(state.searchCatId, u"16"_s);
    QCOMPARE(state.searchKeyword, QString());
    QCOMPARE(state.pageNo, u"1"_s);
    QCOMPARE(state.sortCode, u"9"_s);
    QCOMPARE(state.searchMode, u"0"_s);
    QCOMPARE(state.rowCount, u"20"_s);
    QCOMPARE(child<QComboBox>("CB_Select")->currentText(), u"按宝贝搜索"_s);

    const QStringList goods = fetched(Service::Goods);
    QCOMPARE(goods.size(), 1);
    // Cuts the address at its first ampersand. The comparison below therefore covers the exact
    // parameters and their order, but not the address or the parameter in front of them.
    const QString query = goods.first().mid(goods.first().indexOf(u'&'));
    QCOMPARE(query, u"&catid=16&rowoffset=0&rowcount=20&mid=0&sr=9"_s);
    const QStringList users = fetched(Service::UsersGet);
    QCOMPARE(users.size(), 1);
    // Three goods but two names: the third item repeats 卖家0, which is asked for once. Each name is
    // percent-encoded as UTF-8, while the comma between them stays bare.
    QCOMPARE(Param(users.first(), u"nicks"_s), u"%E5%8D%96%E5%AE%B60,%E5%8D%96%E5%AE%B61"_s);
    // Being last in the log also shows that the lookup follows the goods search, whose reply
    // supplies the names.
    QVERIFY(!m_doubles->inet.requests.last().asText); // the seller lookup is read as bytes
    for (const FakeHttpFetch::Request &request : m_doubles->inet.requests)
        QCOMPARE(request.maxBytes, HttpFetch::SearchReplyBytes); // the searches' cap

    // Page written once, with the seller's reputation on the first goods.
    QCOMPARE(m_doubles->browser.operations.filter(u"write "_s).size(), 1);
    // Links on the page carry the goods id in brackets; 9000 is the ORIOBJID of the first item.
    QVERIFY(m_doubles->browser.document.contains(u"http://[catid=9000]"_s));
    QVERIFY(m_doubles->browser.document.contains(u"87.50%"_s));
    QVERIFY(m_doubles->browser.document.contains(u"/newrank/s_blue_2.gif"_s));
    QCOMPARE(child<QLabel>("LB_Total2")->text(), u"找到商品【45】个"_s);
    // 45 goods at 20 a page fill two pages and leave 5 for a third.
    QCOMPARE(child<QComboBox>("CB_page")->count(), 3);
    QVERIFY(!child<QPushButton>("Cmd_UpPage")->isEnabled());
    QVERIFY(child<QPushButton>("Cmd_DownPage")->isEnabled());

    QCOMPARE(women->foreground(0).color(), QColor(255, 0, 0));
    // The key keeps its id prefix, while searchCatId above holds the bare number that goes into
    // the request.
    QCOMPARE(state.selectedNodeKey, u"id16"_s);
    QVERIFY(women->childCount() > 0);
    QVERIFY(women->isExpanded());
}

// Follows the red mark through repeated clicks. What decides whether a click searches is
// selectedNodeKey, not the colour: a grouping node takes the red away but leaves the key, so going
// back to the category repaints it without a new search.
void TestFrMain::secondClickAndGroupingNode()
{
    goOnline();
    QTreeWidgetItem *women = node(u"id16"_s);
    m_window->TreeView1_NodeClick(women);
    // Remembered so that the second click can be shown to add no duplicates.
    const int children = women->childCount();
    m_doubles->inet.requests.clear();

    m_window->TreeView1_NodeClick(women);
    QVERIFY(m_doubles->inet.requests.isEmpty());
    QCOMPARE(women->childCount(), children);
    QCOMPARE(women->foreground(0).color(), QColor(255, 0, 0));

    QTreeWidgetItem *more = node(u"idx1"_s);
    m_window->TreeView1_NodeClick(more);
    QVERIFY(m_doubles->inet.requests.isEmpty());
    // Black, not the blue it was loaded with: a category that has lost the mark does not return to
    // its first colour.
    QCOMPARE(women->foreground(0).color(), QColor(0, 0, 0));
    QCOMPARE(m_window->state().selectedNodeKey, u"id16"_s);
    QVERIFY(more->childCount() > 0);

    // Back on the selected category: no search, red again.
    m_window->TreeView1_NodeClick(women);
    QVERIFY(m_doubles->inet.requests.isEmpty());
    QCOMPARE(women->foreground(0).color(), QColor(255, 0, 0));

    // The root neither searches nor changes anything.
    m_window->TreeView1_NodeClick(node(u"root"_s));
    QVERIFY(m_doubles->inet.requests.isEmpty());
    QCOMPARE(m_window->state().searchCatId, u"16"_s);
}

void TestFrMain::selectionShownOnlyWhileTreeHasFocus()
{
    m_window->show();
    // Widgets report focus only in an active window, so the focus checks below would fail without
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    goOnline();
    QTreeWidget *tree = child<QTreeWidget>("TreeView1");
    QTreeWidgetItem *women = node(u"id16"_s);
    // The row must be inside the visible part of the tree, or the click position computed from its
    // rectangle would miss it.
    tree->scrollToItem(women);
    // Item views take mouse events on their viewport, so the click goes there and uses viewport
    // coordinates.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(women).center());
    QCOMPARE(m_window->state().selectedNodeKey, u"id16"_s);
    QVERIFY(tree->hasFocus());
    QVERIFY(women->isSelected());

    // Once the focus moves on, the red of the category in force is what shows.
    child<QLineEdit>("TB_Search")->setFocus();
    QVERIFY(!women->isSelected());
    QCOMPARE(women->foreground(0).color(), QColor(255, 0, 0));
    // Losing the highlight must not lose the current item, otherwise the keyboard would no longer
    // continue from this category when the tree gets the focus back.
    QCOMPARE(tree->currentItem(), women);

    tree->setFocus(Qt::TabFocusReason);
    QVERIFY(women->isSelected());
}

void TestFrMain::treeKeysDoWhatAClickDoes_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("keypad");
    // The two Enter keys are different key codes in Qt, and the keypad one also arrives with a
    // modifier, so a handler that tests for one of them alone would fail a row here.
    QTest::newRow("Return") << int(Qt::Key_Return) << false;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
    QTest::newRow("Space") << int(Qt::Key_Space) << false;
}

// No mouse at all: the key on the current category runs the node click, state, search,
// mark and children alike; offline it says what a click says.
void TestFrMain::treeKeysDoWhatAClickDoes()
{
    QFETCH(int, key);
    QFETCH(bool, keypad);
    const Qt::KeyboardModifiers modifiers = keypad ? Qt::KeypadModifier : Qt::NoModifier;
    QTreeWidget *tree = child<QTreeWidget>("TreeView1");
    QTreeWidgetItem *women = node(u"id16"_s);
    // Makes the category current without clicking it. The key then acts on it, and this step by
    // itself must not search.
    tree->setCurrentItem(women);
    QTest::keyClick(tree, Qt::Key(key), modifiers);
    QCOMPARE(m_doubles->messages.texts(), QStringList { u"请检查网络连接！"_s });
    QCOMPARE(women->childCount(), 0);
    // Drops the offline warning, so that the later check for an empty list speaks of the online
    // key presses alone.
    m_doubles->messages.messages.clear();

    goOnline();
    QTest::keyClick(tree, Qt::Key(key), modifiers);
    const FrMainState &state = m_window->state();
    QCOMPARE(state.searchCatId, u"16"_s);
    QCOMPARE(state.rowCount, u"20"_s);
    QCOMPARE(fetched(Service::Goods).size(), 1);
    QCOMPARE(women->foreground(0).color(), QColor(255, 0, 0));
    QCOMPARE(state.selectedNodeKey, u"id16"_s);
    QVERIFY(women->childCount() > 0);
    QVERIFY(women->isExpanded());
    QVERIFY(m_doubles->messages.messages.isEmpty());

    // Again on the category in force: no second search, as with a second click.
    QTest::keyClick(tree, Qt::Key(key), modifiers);
    QCOMPARE(fetched(Service::Goods).size(), 1);
}

void TestFrMain::rightReadsChildrenWithoutSearching()
{
    goOnline();
    QTreeWidget *tree = child<QTreeWidget>("TreeView1");
    QTreeWidgetItem *women = node(u"id16"_s);
    // A copy of the fields, since state() returns a reference to the live record and comparing
    // that with itself afterwards would prove nothing.
    const QStringList before = StateFields(m_window->state());
    tree->setCurrentItem(women);

    // One press both reads the children and opens the node. In the tests of clicks and Enter the
    // children come with a search; here they come without.
    QTest::keyClick(tree, Qt::Key_Right);
    QVERIFY(women->childCount() > 0);
    QVERIFY(women->isExpanded());
    QVERIFY(m_doubles->inet.requests.isEmpty());
    QCOMPARE(StateFields(m_window->state()), before);
    QCOMPARE(women->foreground(0).color(), QColor(0, 60, 255)); // not marked
    const int children = women->childCount();

    // Left on an open node closes it and stays there; it does not move to the parent.
    QTest::keyClick(tree, Qt::Key_Left);
    QVERIFY(!women->isExpanded());
    QCOMPARE(tree->currentItem(), women);
    // Opens the node again from the children it already has. The count below would grow if they
    // were read a second time.
    QTest::keyClick(tree, Qt::Key_Right);
    QVERIFY(women->isExpanded());
    QCOMPARE(women->childCount(), children);

    // The category is still unsearched: Enter searches it, and reads nothing twice.
    QTest::keyClick(tree, Qt::Key_Return);
    QCOMPARE(fetched(Service::Goods).size(), 1);
    QCOMPARE(women->childCount(), children);
    QCOMPARE(women->foreground(0).color(), QColor(255, 0, 0));
}

void TestFrMain::doubleClickSearchesOnce()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    goOnline();
    QTreeWidget *tree = child<QTreeWidget>("TreeView1");
    QTreeWidgetItem *women = node(u"id16"_s);
    tree->scrollToItem(women);
    // A person's double click: a click, then a press that the system calls a double click,
    // and its release.
    const QPoint at = tree->visualItemRect(women).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
    // The pair amounts to two clicks on one category, and the second must be treated like any
    // later click on the category in force.
    QCOMPARE(fetched(Service::Goods).size(), 1);
    QCOMPARE(m_window->state().selectedNodeKey, u"id16"_s);
    QVERIFY(women->childCount() > 0);
}

// What a screen reader is told of each list: the label beside it, and of each entry its
// label alone; the lists themselves still hold the entries whole.
void TestFrMain::listsNamedByTheirLabels()
{
    const QList<std::pair<const char *, QString>> lists = { { "CB_Select", u"搜索类型"_s },
        { "CB_Sub", u"搜索范围"_s }, { "CB_page", u"第…页"_s }, { "CB_Sort", u"排序"_s } };
    for (const auto &[name, label] : lists) {
        QComboBox *list = child<QComboBox>(name);
        // Qt keeps and owns the interface, so it is not deleted here. Null would mean that no
        // accessible interface exists for the widget.
        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(list);
        QVERIFY(reader);
        QCOMPARE(reader->role(), QAccessible::ComboBox);
        QCOMPARE(reader->text(QAccessible::Name), label);
        // The first accessible child of a combo box is its drop-down list. It carries the label
        // too, so a reader names it when the list opens.
        QAccessibleInterface *entries = reader->child(0);
        QVERIFY(entries);
        QCOMPARE(entries->text(QAccessible::Name), label);
        for (int i = 0; i < list->count(); ++i) {
            // The spoken form must be a beginning of the visible entry with the padding and the
            // bracketed code left out: 成交量成高到低 for the entry that ends in [9]. Runs of two blanks
            // are refused because the visible text uses them to push the code to the right.
            const QString spoken = list->itemData(i, Qt::AccessibleTextRole).toString();
            QVERIFY2(!spoken.isEmpty() && !spoken.contains(u'[') && !spoken.contains(u"  "),
                qPrintable(list->itemText(i)));
            QVERIFY(list->itemText(i).startsWith(spoken));
        }
    }
    QComboBox *sort = child<QComboBox>("CB_Sort");
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(sort);
    QCOMPARE(reader->text(QAccessible::Value), u"成交量成高到低"_s);
    QCOMPARE(reader->textInterface()->text(0, -1), u"成交量成高到低"_s);
    // Checked on purpose: the text read aloud is shortened, but the entry itself must keep its
    // code, because searches take the sort code from it.
    QCOMPARE(sort->currentText(), u"成交量成高到低                  [9]"_s);
    QCOMPARE(sort->itemData(0, Qt::AccessibleTextRole).toString(), u"价格从高到低"_s);
}

void TestFrMain::closedListOpensOnKeys_data()
{
    // Each row names a list, the key that should open it, the character that key types, the Down
    // presses that follow, and the code or page expected in the end.
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("moves"); // Down presses in the opened list
    QTest::addColumn<QString>("chosen"); // "": Escape, nothing chosen

    QTest::newRow("sort: Down, two on, Enter")
        << u"CB_Sort"_s << int(Qt::Key_Down) << QString() << 2 << u"3"_s;
    QTest::newRow("sort: Up, Escape")
        << u"CB_Sort"_s << int(Qt::Key_Up) << QString() << 1 << QString();
    // End opens the list but is not passed on to it: with no moves, Enter picks the entry that was
    // current already, and no search follows.
    QTest::newRow("sort: End, the same entry")
        << u"CB_Sort"_s << int(Qt::Key_End) << QString() << 0 << u"9"_s;
    QTest::newRow("page: PageDown, one on")
        << u"CB_page"_s << int(Qt::Key_PageDown) << QString() << 1 << u"2"_s;
    // The digit both opens the list and finds the entry, so no Down press is needed to reach page
    // 3.
    QTest::newRow("page: typed 3") << u"CB_page"_s << int(Qt::Key_3) << u"3"_s << 0 << u"3"_s;
}

// Keys that would choose at every step on a closed list open it; one choice in it searches
// once, and its focus step runs.
void TestFrMain::closedListOpensOnKeys()
{
    QFETCH(QString, list);
    QFETCH(int, key);
    QFETCH(QString, typed);
    QFETCH(int, moves);
    QFETCH(QString, chosen);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    goOnline();
    m_window->TreeView1_NodeClick(node(u"id16"_s)); // 45 goods: three pages
    QComboBox *box = child<QComboBox>(list.toLatin1().constData());
    const QString before = box->currentText();
    // Clears what the category click caused, so everything logged from here on comes from the
    // keys.
    m_doubles->inet.requests.clear();
    m_doubles->browser.operations.clear();
    box->setFocus();

    // A digit key needs its character passed along for the search by typing; the other keys send
    // no text.
    QTest::keyClick(box, Qt::Key(key), {}, typed.isEmpty() ? char(0) : typed.front().toLatin1());
    // The drop-down opens through the event loop, so the test waits for it instead of checking at
    // once.
    QTRY_VERIFY(box->view()->isVisible());
    QCOMPARE(box->currentText(), before);
    QVERIFY(m_doubles->inet.requests.isEmpty());
    // Once open, the drop-down takes the keys, so these go to its view. Moving through it must not
    // search; only the choice does.
    for (int i = 0; i < moves; ++i)
        QTest::keyClick(box->view(), Qt::Key_Down);
    QVERIFY(m_doubles->inet.requests.isEmpty());
    QTest::keyClick(box->view(), chosen.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
    QTRY_VERIFY(!box->view()->isVisible());

    const QStringList goods = fetched(Service::Goods);
    // Two outcomes must leave everything as it was: Escape, and Enter on the entry in force.
    // Comparing codes instead of a flag in the row recognises the second case without another
    // column.
    if (chosen.isEmpty() || CodeOrPage(box->currentText()) == CodeOrPage(before)) {
        QCOMPARE(box->currentText(), before);
        QVERIFY(goods.isEmpty());
        return;
    }
    QCOMPARE(goods.size(), 1);
    QCOMPARE(CodeOrPage(box->currentText()), chosen);
    // A sort choice shows in sr, a page choice in rowoffset: page 2 starts at row 20 and page 3 at
    // row 40.
    if (list == u"CB_Sort")
        QCOMPARE(Param(goods.first(), u"sr"_s), chosen);
    else
        QCOMPARE(Param(goods.first(), u"rowoffset"_s), QString::number((chosen.toInt() - 1) * 20));
    QCOMPARE(m_doubles->browser.operations.value(0), u"focus"_s); // the focus step, first
}

void TestFrMain::clicksWhileCategoryDatabaseIsMissing()
{
    goOnline();
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    SetCategoryDbFolder(empty.path());
    // Restores the folder even when a failed check leaves the test early. Being declared after the
    // directory, the guard runs before the directory is removed.
    const auto restore = qScopeGuard([] { SetCategoryDbFolder(QStringLiteral(MURRELIN_BIN_DIR)); });
    const QString missing = u"文件丢失或损坏，请到官方网站（"_s + AppSettings().makerSiteAddress
        + u"）下载完整版安装！"_s;

    // The search runs first; then the children cannot be read.
    QTreeWidgetItem *women = node(u"id16"_s);
    m_window->TreeView1_NodeClick(women);
    // A failed read of the children does not undo the search: the page was fetched and the
    // category is marked all the same.
    QCOMPARE(fetched(Service::Goods).size(), 1);
    QCOMPARE(m_doubles->messages.texts(), QStringList { missing });
    QCOMPARE(m_doubles->messages.messages[0].title, ApplicationTitle());
    QCOMPARE(women->childCount(), 0);
    QCOMPARE(women->foreground(0).color(), QColor(255, 0, 0));

    // Every later click that needs children says it again, a grouping node's too.
    m_window->TreeView1_NodeClick(women);
    m_window->TreeView1_NodeClick(node(u"idx1"_s));
    // Two more clicks make three messages. With no children read, the node still counts as unread,
    // so each click tries again; that is also what lets the click below recover.
    QCOMPARE(m_doubles->messages.texts(), QStringList(3, missing));
    QCOMPARE(women->childCount(), 0);
    QCOMPARE(node(u"idx1"_s)->childCount(), 0);

    // The window goes on: once the file is back, the next click reads the children.
    SetCategoryDbFolder(QStringLiteral(MURRELIN_BIN_DIR));
    m_window->TreeView1_NodeClick(women);
    QVERIFY(women->childCount() > 0);
    QCOMPARE(m_doubles->messages.messages.size(), 3);
}

// Checks how the scope list chooses the category to send. A search in all categories empties
// searchCatId but keeps 16 in savedCatId, so switching back to the current category can send it
// again without another click in the tree.
void TestFrMain::searchButtonAndScope()
{
    goOnline();
    m_window->TreeView1_NodeClick(node(u"id16"_s));
    m_doubles->inet.requests.clear();

    child<QComboBox>("CB_Sub")->setCurrentText(u"所有类目"_s);
    // Outer blanks are trimmed and the inner one is kept. The ampersand has to go out as %26,
    // since a bare one would end the keyword and start a new parameter.
    child<QLineEdit>("TB_Search")->setText(u"  H&M 连衣裙 "_s);
    QTest::keyClick(child<QLineEdit>("TB_Search"), Qt::Key_Return);
    QCOMPARE(m_window->state().searchKeyword, u"H&M 连衣裙"_s);
    QCOMPARE(m_window->state().searchCatId, QString());
    QCOMPARE(m_window->state().savedCatId, u"16"_s);
    QStringList goods = fetched(Service::Goods);
    QCOMPARE(goods.size(), 1);
    QCOMPARE(Param(goods.first(), u"keyword"_s), u"H%26M 连衣裙"_s);
    QCOMPARE(Param(goods.first(), u"catid"_s), u"<absent>"_s);

    m_doubles->inet.requests.clear();
    child<QComboBox>("CB_Sub")->setCurrentText(u"当前类目"_s);
    child<QComboBox>("CB_Select")->setCurrentText(u"按掌柜搜索"_s);
    // The box still holds the same keyword, so the changes in this second request come from the
    // two lists.
    QTest::mouseClick(child<QPushButton>("Cmd_Search"), Qt::LeftButton);
    goods = fetched(Service::Goods);
    QCOMPARE(goods.size(), 1);
    QCOMPARE(Param(goods.first(), u"catid"_s), u"16"_s);
    QCOMPARE(Param(goods.first(), u"mid"_s), u"1"_s);
}

// The two ways to start a search differ on blank input: Enter does nothing at all, the button
// shows a message. Neither sends a request nor touches the stored keyword.
void TestFrMain::emptyKeyword()
{
    goOnline();
    QTest::keyClicks(child<QLineEdit>("TB_Search"), u"   "_s);
    QTest::keyClick(child<QLineEdit>("TB_Search"), Qt::Key_Return);
    QVERIFY(m_doubles->messages.messages.isEmpty());
    QTest::mouseClick(child<QPushButton>("Cmd_Search"), Qt::LeftButton);
    QCOMPARE(m_doubles->messages.texts(), QStringList { u"请输入关键词！"_s });
    QCOMPARE(m_doubles->messages.messages.first().title, u"MurrelinV4.0"_s);
    QVERIFY(m_doubles->inet.requests.isEmpty());
    QCOMPARE(m_window->state().searchKeyword, QString());

    // A keyword search before any tree click sends no rowcount but counts 20 a page.
    QTest::keyClicks(child<QLineEdit>("TB_Search"), u"abc"_s);
    // The three blanks typed earlier are still in the box in front of abc, and trimming takes them
    // away.
    QTest::mouseClick(child<QPushButton>("Cmd_Search"), Qt::LeftButton);
    const QString goods = fetched(Service::Goods).value(0);
    QCOMPARE(Param(goods, u"rowcount"_s), u"<absent>"_s);
    // This check also proves that a search was made. With no request the address would be empty,
    // and the rowcount check above would pass on the absence marker alone.
    QCOMPARE(Param(goods, u"sr"_s), u"9"_s);
}

void TestFrMain::searchBoxText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enter"); // Enter in the box, else the search button
    QTest::addColumn<QString>("keyword"); // the keyword searched; null for none

    // Rows that expect no search must pass QString(), because the test branches on isNull() and an
    // empty literal is not null.
    QTest::newRow("blanks, button") << u"   "_s << false << QString();
    QTest::newRow("blanks, Enter") << u"   "_s << true << QString();
    QTest::newRow("empty, button") << QString() << false << QString();
    // Only U+0020 is trimmed: other white space is a keyword of its own.
    QTest::newRow("ideographic space, button") << u"\u3000"_s << false << u"\u3000"_s;
    QTest::newRow("ideographic space, Enter") << u"\u3000"_s << true << u"\u3000"_s;
    QTest::newRow("tab, button") << u"\t"_s << false << u"\t"_s;
    QTest::newRow("tab, Enter") << u"\t"_s << true << u"\t"_s;
    QTest::newRow("no-break space, button") << u"\u00A0"_s << false << u"\u00A0"_s;
    QTest::newRow("trailing full-width space kept")
        << u"连衣裙\u3000"_s << true << u"连衣裙\u3000"_s;
    // Trimming stops at the first character that is not U+0020, so the outer blanks go while the
    // full-width spaces behind them remain part of the keyword.
    QTest::newRow("blanks around full-width spaces")
        << u"  \u3000连衣裙\u3000 "_s << false << u"\u3000连衣裙\u3000"_s;
}

void TestFrMain::searchBoxText()
{
    QFETCH(QString, text);
    QFETCH(bool, enter);
    QFETCH(QString, keyword);

    // A category click and a keyword search in all categories leave every field set.
    goOnline();
    m_window->TreeView1_NodeClick(node(u"id16"_s));
    QLineEdit *box = child<QLineEdit>("TB_Search");
    child<QComboBox>("CB_Sub")->setCurrentText(u"所有类目"_s);
    box->setText(u"裙"_s);
    QTest::mouseClick(child<QPushButton>("Cmd_Search"), Qt::LeftButton);
    QCOMPARE(m_window->state().searchKeyword, u"裙"_s);
    // Selectors that a search would read, changed since.
    child<QComboBox>("CB_Sub")->setCurrentText(u"当前类目"_s);
    child<QComboBox>("CB_Select")->setCurrentText(u"按掌柜搜索"_s);
    // Taken after the selectors changed, so an unchanged record shows two things: rejected input
    // leaves it alone, and moving the selectors does not reach it until a search is made.
    const QStringList before = StateFields(m_window->state());
    m_doubles->inet.requests.clear();
    m_doubles->browser.operations.clear();

    box->setText(text);
    if (enter)
        QTest::keyClick(box, Qt::Key_Return);
    else
        QTest::mouseClick(child<QPushButton>("Cmd_Search"), Qt::LeftButton);

    if (keyword.isNull()) {
        // The row's outcome is the same for both ways in, except that the button says why nothing
        // happened.
        QCOMPARE(m_doubles->messages.texts(),
            enter ? QStringList() : QStringList { u"请输入关键词！"_s });
        QCOMPARE(StateFields(m_window->state()), before);
        QVERIFY(m_doubles->inet.requests.isEmpty());
        QVERIFY(m_doubles->browser.operations.isEmpty());
    } else {
        QVERIFY(m_doubles->messages.messages.isEmpty());
        QCOMPARE(m_window->state().searchKeyword, keyword);
        // The scope is the current category again, so the id kept from the earlier click comes
        // back although the search before this one had none.
        QCOMPARE(m_window->state().searchCatId, u"16"_s);
        QCOMPARE(m_window->state().searchMode, u"1"_s);
        QCOMPARE(fetched(Service::Goods).size(), 1);
    }
}

void TestFrMain::treeClickResetsTheSearch()
{
    goOnline();
    const QString total = u"100"_s;
    // The lambda holds the address of this local, which stays alive for all the searches in the
    // test.
    answerGoodsTotal(&total);
    // A seller search in all categories, sorted by price, on page 2; no tree click yet.
    child<QComboBox>("CB_Select")->setCurrentText(u"按掌柜搜索"_s);
    child<QComboBox>("CB_Sub")->setCurrentText(u"所有类目"_s);
    child<QLineEdit>("TB_Search")->setText(u"小店"_s);
    QTest::mouseClick(child<QPushButton>("Cmd_Search"), Qt::LeftButton);
    QComboBox *sort = child<QComboBox>("CB_Sort");
    sort->setCurrentIndex(0);
    emit sort->activated(0);
    // Has to follow the sort choice, because sorting goes back to page 1 and would undo it.
    choosePage(2);
    // A reference to the live record: the checks after the tree click below read new values
    // through it.
    const FrMainState &state = m_window->state();
    QCOMPARE(state.sortCode, u"7"_s);
    QCOMPARE(state.pageNo, u"2"_s);
    QCOMPARE(state.searchMode, u"1"_s);
    // Empty until the first tree click sets it to 20, which makes that change visible further
    // down.
    QCOMPARE(state.rowCount, QString());
    m_doubles->inet.requests.clear();

    m_window->TreeView1_NodeClick(node(u"id30"_s));
    QCOMPARE(state.searchCatId, u"30"_s);
    QCOMPARE(state.searchKeyword, QString());
    QCOMPARE(state.sortCode, u"9"_s);
    QCOMPARE(state.pageNo, u"1"_s);
    QCOMPARE(state.searchMode, u"0"_s);
    QCOMPARE(state.rowCount, u"20"_s);
    QCOMPARE(child<QComboBox>("CB_Select")->currentText(), u"按宝贝搜索"_s);
    QCOMPARE(child<QComboBox>("CB_Sub")->currentText(), u"当前类目"_s);
    QCOMPARE(sort->currentText(), u"成交量成高到低                  [9]"_s);
    QCOMPARE(child<QComboBox>("CB_page")->currentText(), u"1"_s);
    // One search, with the reset values; the sort selection made on the way searches nothing.
    const QStringList goods = fetched(Service::Goods);
    QCOMPARE(goods.size(), 1);
    const QString query = goods.first().mid(goods.first().indexOf(u'&'));
    // Category 30, first row, 20 rows, goods mode and sort 9: none of the seller name, price order
    // or page chosen before is left in the request.
    QCOMPARE(query, u"&catid=30&rowoffset=0&rowcount=20&mid=0&sr=9"_s);
}

void TestFrMain::categoryWithoutChildren()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(u"date.dll"_s);
    QVERIFY(WriteCategoryFile(
        file, { { u"16"_s, u"女装/女士精品"_s, u"0"_s }, { u"1623"_s, u"半身裙"_s, u"16"_s } }));
    SetCategoryDbFolder(folder.path());
    // init() has already loaded a window from the shipped file. The top level is read at load
    // time, so the new file takes effect only in a new window.
    makeWindow();
    goOnline();
    // The child node does not exist until its parent has been clicked and its children read.
    m_window->TreeView1_NodeClick(node(u"id16"_s));
    QTreeWidgetItem *skirts = node(u"id1623"_s);
    QVERIFY(skirts);
    QTreeWidget *tree = child<QTreeWidget>("TreeView1");

    // A category without subcategories: nothing is added.
    m_window->TreeView1_NodeClick(skirts);
    QCOMPARE(skirts->childCount(), 0);
    int nodes = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        ++nodes;
    // The root, 16 and 1623. This file brings no grouping node, and the click on 1623 added
    // nothing.
    QCOMPARE(nodes, 3);
    QCOMPARE(m_window->state().selectedNodeKey, u"id1623"_s);
    QVERIFY(m_doubles->messages.messages.isEmpty());

    // It is asked again at the next click: a subcategory that has appeared since shows.
    QVERIFY(WriteCategoryFile(file, { { u"162301"_s, u"A字裙"_s, u"1623"_s } }));
    m_doubles->inet.requests.clear();
    m_window->TreeView1_NodeClick(skirts);
    QVERIFY(m_doubles->inet.requests.isEmpty()); // the selected category is not searched again
    // A category with no children is not remembered as read, so each click asks the database again
    // and finds the row added in between.
    QCOMPARE(skirts->childCount(), 1);
    QCOMPARE(skirts->child(0)->data(0, Qt::UserRole).toString(), u"id162301"_s);
    QVERIFY(skirts->isExpanded());
}

void TestFrMain::unreadMessages_data()
{
    QTest::addColumn<bool>("fileStays");

    QTest::newRow("children read") << true;
    QTest::newRow("file gone before the click") << false;
}

// Runs the steps that show messages with a presenter the test does not read from, with the
// category file present or removed after loading. The search and the red mark must not depend on
// that file; the children do.
void TestFrMain::unreadMessages()
{
    QFETCH(bool, fileStays);

    // Every step goes on when no one reads its messages.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(u"date.dll"_s);
    QVERIFY(WriteCategoryFile(
        file, { { u"16"_s, u"女装/女士精品"_s, u"0"_s }, { u"1623"_s, u"半身裙"_s, u"16"_s } }));
    SetCategoryDbFolder(folder.path());
    makeWindow(&m_silent);
    QCOMPARE(child<QTreeWidget>("TreeView1")->topLevelItem(0)->childCount(), 1);
    // Called directly, as the button would do with an empty box. The call has to return without
    // any answer to its message.
    m_window->Cmd_Search_Click(); // empty box: the message goes unread
    QVERIFY(m_doubles->inet.requests.isEmpty());

    goOnline();
    // Removed after the top level was loaded, so the failure falls on reading the children and not
    // on building the tree.
    if (!fileStays)
        QVERIFY(QFile::remove(file));
    QTreeWidgetItem *women = node(u"id16"_s);
    m_window->TreeView1_NodeClick(women);
    QCOMPARE(fetched(Service::Goods).size(), 1);
    QCOMPARE(women->childCount(), fileStays ? 1 : 0);
    QCOMPARE(women->foreground(0).color(), QColor(255, 0, 0));

    // Loading without the file: the tree keeps only its root.
    if (!fileStays) {
        // The same file gap, this time during Load(): the window must still come up, with a root
        // that has no children.
        makeWindow(&m_silent);
        QCOMPARE(child<QTreeWidget>("TreeView1")->topLevelItemCount(), 1);
        QCOMPARE(child<QTreeWidget>("TreeView1")->topLevelItem(0)->childCount(), 0);
    }
}

void TestFrMain::pageShowsRowsAskedFor_data()
{
    QTest::addColumn<bool>("treeClick"); // or a keyword search before any
    QTest::addColumn<int>("inReply");
    QTest::addColumn<QString>("rowcount"); // as sent
    QTest::addColumn<int>("cells");

    QTest::newRow("tree click, fewer than asked") << true << 3 << u"20"_s << 3;
    // The page holds what was asked for, not what came: of 500 items in the reply, 20 are shown.
    QTest::newRow("tree click, more than asked") << true << 500 << u"20"_s << 20;
    // A keyword search before any tree click sends no rowcount; pages hold 20 all the same.
    QTest::newRow("keyword search, more than a page") << false << 500 << u"<absent>"_s << 20;
}

void TestFrMain::pageShowsRowsAskedFor()
{
    QFETCH(bool, treeClick);
    QFETCH(int, inReply);
    QFETCH(QString, rowcount);
    QFETCH(int, cells);

    goOnline();
    // The total stays at 900 in every row, so the number of cells can depend only on the items in
    // the reply and the page size.
    answerText(Service::Goods, [inReply] { return GoodsReplyXml(u"900"_s, inReply); });
    if (treeClick) {
        m_window->TreeView1_NodeClick(node(u"id16"_s));
    } else {
        child<QLineEdit>("TB_Search")->setText(u"连衣裙"_s);
        QTest::keyClick(child<QLineEdit>("TB_Search"), Qt::Key_Return);
    }
    const QStringList goods = fetched(Service::Goods);
    QCOMPARE(goods.size(), 1);
    QCOMPARE(Param(goods.first(), u"rowcount"_s), rowcount);
    // Each goods cell opens with this piece of markup, so counting it counts the goods written.
    QCOMPARE(m_doubles->browser.document.count(u"<dt><span>"_s), cells);
}

void TestFrMain::goodsSearchRetries_data()
{
    QTest::addColumn<QStringList>("totals"); // successive PTOTAL texts; "-" for a failed fetch
    QTest::addColumn<int>("fetches");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("pages");

    // 37 goods need a full page of 20 and one of 17.
    QTest::newRow("found at once") << QStringList { u"37"_s } << 1 << u"找到商品【37】个"_s << 2;
    // The first search and three retries, then the zero is accepted. The fifth total is there to
    // show up in the caption if one fetch too many were made.
    QTest::newRow("four zeros") << QStringList { u"0"_s, u"0"_s, u"0"_s, u"0"_s, u"5"_s } << 4
                                << u"找到商品【0】个"_s << 0;
    // A retry that finds goods ends the attempts, and exactly 40 goods make two pages, not a third
    // empty one.
    QTest::newRow("zero then found")
        << QStringList { u"0"_s, u"40"_s } << 2 << u"找到商品【40】个"_s << 2;
    // An empty total is shown as 0 like a real zero, but unlike a real zero it is not asked again.
    QTest::newRow("empty total stops")
        << QStringList { QString() } << 1 << u"找到商品【0】个"_s << 0;
    // 5000 goods would fill 250 pages, but the list stops at 100.
    QTest::newRow("failed fetches retry")
        << QStringList { u"-"_s, u"-"_s, u"5000"_s } << 3 << u"找到商品【5000】个"_s << 100;
    // Too large for a 64-bit integer. The caption repeats the digits as received, and the page
    // list falls back on its limit of 100.
    QTest::newRow("30 digits") << QStringList { u"123456789012345678901234567890"_s } << 1
                               << u"找到商品【123456789012345678901234567890】个"_s << 100;
}

void TestFrMain::goodsSearchRetries()
{
    QFETCH(QStringList, totals);
    QFETCH(int, fetches);
    QFETCH(QString, caption);
    QFETCH(int, pages);

    goOnline();
    int served = 0;
    const auto usual = m_answer;
    // Holds the locals of this test by reference, so it may be called only while the test runs;
    // init() installs a new function before the next one.
    m_answer = [&](const QString &address) {
        if (Classify(address) != Service::Goods)
            return usual(address);
        // Beyond the end of the list the last total repeats, so an extra fetch shows up in the
        // count below and not as an access out of range. The counter moves for goods requests
        // alone.
        const QString total = totals.value(served++, totals.last());
        FetchResult result;
        result.ok = total != u"-";
        result.text = GoodsReplyXml(total, 1);
        return result;
    };
    m_window->TreeView1_NodeClick(node(u"id16"_s));
    QCOMPARE(fetched(Service::Goods).size(), fetches);
    QCOMPARE(child<QLabel>("LB_Total2")->text(), caption);
    QCOMPARE(child<QComboBox>("CB_page")->count(), pages);
    // The page is written whatever the total.
    QCOMPARE(m_doubles->browser.operations.filter(u"write "_s).size(), 1);
}

void TestFrMain::pagingAndSorting()
{
    goOnline();
    answerText(Service::Goods, [] { return GoodsReplyXml(u"100"_s, 2); });
    m_window->TreeView1_NodeClick(node(u"id16"_s));
    QComboBox *pages = child<QComboBox>("CB_page");
    QPushButton *up = child<QPushButton>("Cmd_UpPage");
    QPushButton *down = child<QPushButton>("Cmd_DownPage");
    // 100 goods at 20 a page.
    QCOMPARE(pages->count(), 5);
    m_doubles->inet.requests.clear();

    // Index 2 is page 3, since pages count from 1. Its first row is (3 - 1) * 20 = 40.
    pages->setCurrentIndex(2);
    pages->activated(2);
    QCOMPARE(Param(fetched(Service::Goods).value(0), u"rowoffset"_s), u"40"_s);
    QCOMPARE(m_window->state().pageNo, u"3"_s);
    QCOMPARE(pages->currentText(), u"3"_s);
    QVERIFY(up->isEnabled());
    QVERIFY(down->isEnabled());

    // Two presses lead from page 3 over 4 to 5, the last, where the button goes off.
    QTest::mouseClick(down, Qt::LeftButton);
    QTest::mouseClick(down, Qt::LeftButton);
    QCOMPARE(pages->currentText(), u"5"_s);
    QVERIFY(!down->isEnabled());
    m_doubles->inet.requests.clear();
    // Called directly because a click on a disabled button would not arrive; the handler has to
    // check the page for itself.
    m_window->Cmd_DownPage_Click(); // on the last page: nothing
    QVERIFY(m_doubles->inet.requests.isEmpty());

    // The page already shown: no search.
    pages->activated(4);
    QVERIFY(m_doubles->inet.requests.isEmpty());

    // The sort in force: no search; another: page 1 again.
    QComboBox *sort = child<QComboBox>("CB_Sort");
    sort->activated(sort->currentIndex());
    QVERIFY(m_doubles->inet.requests.isEmpty());
    sort->setCurrentIndex(0);
    sort->activated(0);
    QCOMPARE(fetched(Service::Goods).size(), 1);
    QCOMPARE(Param(fetched(Service::Goods).value(0), u"sr"_s), u"7"_s);
    QCOMPARE(Param(fetched(Service::Goods).value(0), u"rowoffset"_s), u"0"_s);
    // Another order reshuffles the goods across all pages, so the old page number means nothing
    // and the list starts over.
    QCOMPARE(pages->currentText(), u"1"_s);

    m_doubles->inet.requests.clear();
    m_window->Cmd_UpPage_Click(); // on page 1: nothing
    QVERIFY(m_doubles->inet.requests.isEmpty());
}

void TestFrMain::pagingButtons_data()
{
    // Steps: "page N" picks page N in the list, "up" and "down" press the buttons, "sort"
    // picks the first sort entry.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("page"); // shown in the list and in force
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("down");
    QTest::addColumn<QString>("rowOffset"); // of the one search the last step makes

    QTest::newRow("page 3 of 5") << QStringList { u"page 3"_s } << u"3"_s << true << true
                                 << u"40"_s;
    // The last of five pages starts at row (5 - 1) * 20 = 80, and there is nothing further down.
    QTest::newRow("page 5 of 5") << QStringList { u"page 5"_s } << u"5"_s << true << false
                                 << u"80"_s;
    QTest::newRow("page 1 of 5") << QStringList { u"page 3"_s, u"page 1"_s } << u"1"_s << false
                                 << true << u"0"_s;
    QTest::newRow("上一页 from page 3")
        << QStringList { u"page 3"_s, u"up"_s } << u"2"_s << true << true << u"20"_s;
    QTest::newRow("上一页 to page 1")
        << QStringList { u"page 2"_s, u"up"_s } << u"1"_s << false << true << u"0"_s;
    QTest::newRow("下一页 from page 3")
        << QStringList { u"page 3"_s, u"down"_s } << u"4"_s << true << true << u"60"_s;
    // Every search leaves 上一页 off and 下一页 on; only a page choice sets them from the page.
    QTest::newRow("sort search on page 3")
        << QStringList { u"page 3"_s, u"sort"_s } << u"1"_s << false << true << u"0"_s;
}

void TestFrMain::pagingButtons()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, page);
    QFETCH(bool, up);
    QFETCH(bool, down);
    QFETCH(QString, rowOffset);

    goOnline();
    const QString total = u"100"_s;
    answerGoodsTotal(&total);
    m_window->TreeView1_NodeClick(node(u"id16"_s));
    QComboBox *pages = child<QComboBox>("CB_page");
    QPushButton *upButton = child<QPushButton>("Cmd_UpPage");
    QPushButton *downButton = child<QPushButton>("Cmd_DownPage");
    QCOMPARE(pages->count(), 5);

    for (const QString &step : steps) {
        // Cleared before every step, so the count at the end covers the last step alone.
        m_doubles->inet.requests.clear();
        if (step.startsWith(u"page "_s)) {
            // Skips the five characters of "page " and reads the number after them.
            choosePage(step.mid(5).toInt());
        } else if (step == u"up") {
            // A click on a disabled button would do nothing and fail later in a less obvious
            // place, so the state is checked first.
            QVERIFY(upButton->isEnabled());
            QTest::mouseClick(upButton, Qt::LeftButton);
        } else if (step == u"down") {
            QVERIFY(downButton->isEnabled());
            QTest::mouseClick(downButton, Qt::LeftButton);
        } else {
            QComboBox *sort = child<QComboBox>("CB_Sort");
            sort->setCurrentIndex(0);
            emit sort->activated(0);
        }
    }
    QCOMPARE(m_window->state().pageNo, page);
    QCOMPARE(pages->currentText(), page);
    QCOMPARE(upButton->isEnabled(), up);
    QCOMPARE(downButton->isEnabled(), down);
    const QStringList goods = fetched(Service::Goods);
    QCOMPARE(goods.size(), 1);
    QCOMPARE(Param(goods.first(), u"rowoffset"_s), rowOffset);
}

// Each row first gets a list of five pages and then picks a page whose reply brings a different
// total. The list, its selection and both buttons must follow the new total.
void TestFrMain::pageListRebuilt_data()
{
    QTest::addColumn<int>("page"); // chosen among five
    QTest::addColumn<QString>("total"); // of the reply to that choice
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("selected"); // the list's selection afterwards, -1 for none
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("down");

    // The page shown is not in the new list: nothing is selected, not page 1.
    QTest::newRow("page 5, now 3 pages") << 5 << u"45"_s << 3 << -1 << false << true;
    // No goods mean no entries, so there is no page in either direction.
    QTest::newRow("page 5, now none") << 5 << u"0"_s << 0 << -1 << false << false;
    // 5000 goods reach the limit of 100 entries. Page 3 still exists, at index 2, and has pages on
    // both sides.
    QTest::newRow("page 3, now 100 pages") << 3 << u"5000"_s << 100 << 2 << true << true;
    // 40 goods make exactly two pages, so the chosen page 2 is now the last one and only the way
    // back is open.
    QTest::newRow("page 2, now 2 pages") << 2 << u"40"_s << 2 << 1 << true << false;
}

void TestFrMain::pageListRebuilt()
{
    QFETCH(int, page);
    QFETCH(QString, total);
    QFETCH(int, entries);
    QFETCH(int, selected);
    QFETCH(bool, up);
    QFETCH(bool, down);

    goOnline();
    QString replyTotal = u"100"_s;
    // Passes the address of the string, so the assignment further down changes what the next
    // search gets without installing another answer.
    answerGoodsTotal(&replyTotal);
    m_window->TreeView1_NodeClick(node(u"id16"_s));
    QComboBox *pages = child<QComboBox>("CB_page");
    QCOMPARE(pages->count(), 5);
    m_doubles->inet.requests.clear();

    // Must come after the first search, whose total of 100 provides the five entries to choose
    // from, and before the choice that is to get the new total.
    replyTotal = total;
    choosePage(page);
    // The chosen page stays in force even when the rebuilt list has no entry for it; page 5 of a
    // search that now has three pages is still recorded as 5.
    QCOMPARE(m_window->state().pageNo, QString::number(page));
    QCOMPARE(pages->count(), entries);
    QCOMPARE(pages->currentIndex(), selected);
    QCOMPARE(pages->currentText(), selected < 0 ? QString() : QString::number(page));
    QCOMPARE(child<QPushButton>("Cmd_UpPage")->isEnabled(), up);
    QCOMPARE(child<QPushButton>("Cmd_DownPage")->isEnabled(), down);
    // The page chosen was searched; nothing else was (a total of 0 is asked four times).
    const QStringList goods = fetched(Service::Goods);
    QCOMPARE(goods.size(), total == u"0" ? 4 : 1);
    // Retries for a total of 0 must ask for the same rows again. Page 5 starts at row 80 in all
    // four requests.
    for (const QString &address : goods)
        QCOMPARE(Param(address, u"rowoffset"_s), QString::number((page - 1) * 20));
}

void TestFrMain::pageWritingOrder()
{
    goOnline();
    m_window->TreeView1_NodeClick(node(u"id16"_s));
    // Kept to show that the first search really wrote its goods; the check at the end, that they
    // are gone, would mean little otherwise.
    const QString firstPage = m_doubles->browser.document;
    QVERIFY(firstPage.contains(u"连衣裙 0"_s));

    // Different titles make it possible to tell which of the two searches a piece of the page came
    // from.
    answerText(Service::Goods, [] { return GoodsReplyXml(u"45"_s, 2, u"衬衫"_s); });
    m_doubles->browser.operations.clear();
    child<QLineEdit>("TB_Search")->setText(u"衬衫"_s);
    QTest::mouseClick(child<QPushButton>("Cmd_Search"), Qt::LeftButton);

    // Stop before fetching, then one opened document with the whole page written once.
    const QString page = m_doubles->browser.document;
    // Compares the complete list, so an extra operation fails as well. The document equal to the
    // text of the single write shows that nothing came from an earlier page or a second write.
    QCOMPARE(
        m_doubles->browser.operations, (QStringList { u"stop"_s, u"open"_s, u"write "_s + page }));
    // The second page replaces the first instead of following it.
    QVERIFY(page.startsWith(u"<title>找到商品【45】个，第1页</title><style type='text/css'>"_s));
    QVERIFY(page.endsWith(u"</dl></div>"_s));
    // One style block means one page: text added behind the first page would bring a second.
    QCOMPARE(page.count(u"<style"_s), 1);
    QVERIFY(page.contains(u"衬衫 1"_s));
    QVERIFY(!page.contains(u"连衣裙"_s));
}

void TestFrMain::resizeRule_data()
{
    // A height in twips that the screen can show: the largest at or below the given one,
    // or the smallest above it.
    QTest::addColumn<int>("twips");
    QTest::addColumn<bool>("above");

    QTest::newRow("tiny") << 100 << false;
    // A twip is 1/1440 inch, so at 96 dpi a pixel is 15 twips. 460 twips then fall between 30
    // pixels (450) and 31 (465), which are the heights for this row and the next. For 1330 the
    // pair is 88 pixels (1320) and 89 (1335).
    QTest::newRow("at most 460") << 460 << false;
    QTest::newRow("just above 460") << 460 << true;
    QTest::newRow("at most 1330") << 1330 << false;
    QTest::newRow("just above 1330") << 1330 << true;
    QTest::newRow("design height") << 9975 << false;
}

void TestFrMain::resizeRule()
{
    QFETCH(int, twips);
    QFETCH(bool, above);

    // A child of a shown widget gets its resize events at once.
    QWidget host;
    // Large enough to be shown; the size of the host itself plays no part in the checks.
    host.resize(400, 300);
    m_window->setParent(&host);
    // Takes the window out of the host before the host is destroyed, as the guard is declared
    // after it. A QWidget deletes its children, and m_window would then delete the same window
    // again.
    const auto release = qScopeGuard([this] { m_window->setParent(nullptr); });
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    const qreal dpi = m_window->logicalDpiY();
    // Starts a little above the estimate and steps down to the largest pixel height that does not
    // exceed the given twips, so the result does not depend on how the conversion rounds. At 96
    // dpi, 460 twips end at 30 pixels.
    int pixels = TwipsToPixels(twips, dpi) + 2;
    while (pixels > 0 && PixelsToTwips(pixels, dpi) > twips)
        --pixels;
    if (above)
        ++pixels;
    const int height = PixelsToTwips(pixels, dpi);
    // Makes sure that the search landed on the side of the limit the row asks for, before anything
    // is concluded from it.
    QVERIFY(above ? height > twips : height <= twips);

    QTreeWidget *tree = child<QTreeWidget>("TreeView1");
    QWidget *browser = child<QWidget>("WebBrowser1");
    QVERIFY(browser);
    m_window->resize(m_window->width(), pixels + 37); // so that the height below is a change
    // Heights no rule would give, so that one left alone is told from one set.
    tree->resize(tree->width(), 7);
    browser->resize(browser->width(), 9);
    // Recorded after the odd heights were set; position and width are taken from here for the
    // checks at the end.
    const QRect treeBefore = tree->geometry();
    const QRect browserBefore = browser->geometry();

    m_window->resize(m_window->width(), pixels);
    QCOMPARE(m_window->height(), pixels);
    // The tree gets the window's height less 460 twips, and the browser view less 1330, each only
    // while something remains. At 460 twips or less the tree keeps its 7 pixels, since a height of
    // zero or below is not applied.
    QCOMPARE(tree->height(), height > 460 ? TwipsToPixels(height - 460, dpi) : 7);
    QCOMPARE(browser->height(), height > 1330 ? TwipsToPixels(height - 1330, dpi) : 9);
    // Only heights change.
    QCOMPARE(tree->pos(), treeBefore.topLeft());
    QCOMPARE(tree->width(), treeBefore.width());
    QCOMPARE(browser->pos(), browserBefore.topLeft());
    QCOMPARE(browser->width(), browserBefore.width());
}

void TestFrMain::colours_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::addColumn<QColor>("colour"); // invalid: the style's own for that control

    const QColor white(255, 255, 255);
    const QColor orange(255, 192, 128);
    const QColor darkRed(192, 0, 0);
    const QColor red(255, 0, 0);
    // Row names are built with addRow(), so each list, part and colour is a case that can be run
    // by its own name.
    for (const char *list : { "CB_Select", "CB_Sub" }) {
        QTest::addRow("%s field", list)
            << QString::fromLatin1(list) << int(QPalette::Base) << white;
        QTest::addRow("%s face", list)
            << QString::fromLatin1(list) << int(QPalette::Button) << white;
        QTest::addRow("%s text", list)
            << QString::fromLatin1(list) << int(QPalette::Text) << darkRed;
    }
    for (const char *button : { "Cmd_Search", "Cmd_UpPage", "Cmd_DownPage" })
        QTest::addRow("%s", button)
            << QString::fromLatin1(button) << int(QPalette::Button) << orange;
    QTest::newRow("CB_page text") << u"CB_page"_s << int(QPalette::Text) << red;
    QTest::newRow("CB_Sort text") << u"CB_Sort"_s << int(QPalette::Text) << darkRed;
    // Controls of the panel with a default background keep the style's colours: the panel's
    // cream and the window's white reach none of them.
    const QList<QPair<const char *, QPalette::ColorRole>> roles = { { "window", QPalette::Window },
        { "face", QPalette::Button }, { "field", QPalette::Base } };
    // Four controls times three roles make twelve rows. Their invalid colour tells the test to
    // look up the style's default.
    for (const char *control : { "CB_page", "CB_Sort", "Command1", "TB_Search" }) {
        for (const auto &[label, role] : roles)
            QTest::addRow("%s %s, default", control, label)
                << QString::fromLatin1(control) << int(role) << QColor();
    }
    QTest::newRow("TreeView1 window, default")
        << u"TreeView1"_s << int(QPalette::Window) << QColor();
    QTest::newRow("TreeView1 face, default") << u"TreeView1"_s << int(QPalette::Button) << QColor();
}

void TestFrMain::colours()
{
    QFETCH(QString, name);
    QFETCH(int, role);
    QFETCH(QColor, colour);

    QWidget *control = m_window->findChild<QWidget *>(name);
    QVERIFY(control);
    const auto paletteRole = QPalette::ColorRole(role);
    // QApplication::palette(control) gives the default for that kind of widget and takes no
    // account of its parents. A colour inherited from the panel or the window would therefore
    // differ from it and fail the row.
    const QColor expected
        = colour.isValid() ? colour : QApplication::palette(control).color(paletteRole);
    QCOMPARE(control->palette().color(paletteRole), expected);
}

void TestFrMain::panelBackgrounds()
{
    // Drawn by the window and the panel themselves, at a spot no control covers.
    const QImage window = m_window->grab().toImage();
    QCOMPARE(window.pixelColor(1, 1), QColor(255, 255, 255));
    // The panel is rendered on its own, so its background is seen directly and not through the
    // window's picture.
    const QImage panel = child<QWidget>("Picture1")->grab().toImage();
    QCOMPARE(panel.pixelColor(1, 1), QColor(255, 243, 230));
    // Near the opposite corner, two from the edge, to show that the fill covers the whole panel
    // and not just the part next to the origin.
    QCOMPARE(panel.pixelColor(panel.width() - 2, panel.height() - 2), QColor(255, 243, 230));
}

void TestFrMain::hostileTitleStaysText()
{
    goOnline();
    // The prefix is escaped once for the XML reply. Reading the XML turns it back into a real tag,
    // so the page writer has to escape it again.
    answerText(Service::Goods,
        [] { return GoodsReplyXml(u"1"_s, 1, u"&lt;script&gt;alert(1)&lt;/script&gt;"_s); });
    m_window->TreeView1_NodeClick(node(u"id16"_s));
    QVERIFY(!m_doubles->browser.document.contains(u"<script>"_s));
    // The check above would also hold if the title had been dropped; this one shows that it is on
    // the page as text.
    QVERIFY(m_doubles->browser.document.contains(u"&lt;script&gt;alert(1)"_s));
}

// Each row is one clicked link: the click-code requests it should cause, with their mode and aid
// side by side, and what the browser program should be started with.
void TestFrMain::linkHandling_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("result"); // RESULT of every click-code reply
    QTest::addColumn<QStringList>("modes"); // click-code modes asked, in order
    QTest::addColumn<QStringList>("aids");
    QTest::addColumn<QString>("opened"); // what the browser program gets each time

    const QString click = u"http://127.0.0.1:8930/click?aid=1"_s;
    // The number after catid becomes the aid, asked with mode 13; the seller row below does the
    // same for nick_id with mode 43.
    QTest::newRow("goods") << u"http://[catid=9000]"_s << click << QStringList { u"13"_s }
                           << QStringList { u"9000"_s } << click;
    QTest::newRow("seller") << u"http://[nick_id=500]/"_s << click << QStringList { u"43"_s }
                            << QStringList { u"500"_s } << click;
    // The link names the seller first, yet the goods code is asked first: the order is fixed by
    // the kind of key and not by its place in the link.
    QTest::newRow("both, goods first")
        << u"http://[nick_id=5][catid=7]"_s << click << QStringList { u"13"_s, u"43"_s }
        << QStringList { u"7"_s, u"5"_s } << click;
    // A link with neither key is stopped in the view, but no code is asked and no browser is
    // started.
    QTest::newRow("ordinary link")
        << u"http://example.com/"_s << click << QStringList() << QStringList() << QString();
    // A result longer than five characters ends the attempts, web address or not; only a web
    // address reaches the browser, which otherwise starts bare.
    QTest::newRow("result not a web address")
        << u"http://[catid=9000]"_s << u"javascript:alert(1)//x"_s << QStringList { u"13"_s }
        << QStringList { u"9000"_s } << QString();
    QTest::newRow("result an error text")
        << u"http://[nick_id=500]"_s << u"ERROR: no such member"_s << QStringList { u"43"_s }
        << QStringList { u"500"_s } << QString();
    QTest::newRow("address between line breaks")
        << u"http://[catid=9000]"_s << u"\n  "_s + click + u" \n"_s << QStringList { u"13"_s }
        << QStringList { u"9000"_s } << u"\n  "_s + click + u" \n"_s;
    const QStringList sixTimes(6, u"13"_s);
    const QStringList sameAid(6, u"9000"_s);
    // The text http: has exactly five characters. Attempts end at more than five, so this counts
    // as no result and is asked again until six requests have been made.
    QTest::newRow("short result, six attempts")
        << u"http://[catid=9000]"_s << u"http:"_s << sixTimes << sameAid << QString();
    QTest::newRow("empty result, six attempts")
        << u"http://[catid=9000]"_s << QString() << sixTimes << sameAid << QString();
    // Click codes are fetched with the small cap: a longer reply fails like any other.
    QTest::newRow("reply over its cap, six attempts")
        << u"http://[catid=9000]"_s << click + u"&x="_s + u"x"_s.repeated(70000) << sixTimes
        << sameAid << QString();
}

void TestFrMain::linkHandling()
{
    QFETCH(QString, href);
    QFETCH(QString, result);
    QFETCH(QStringList, modes);
    QFETCH(QStringList, aids);
    QFETCH(QString, opened);

    goOnline();
    // Comes after goOnline(), so that just the clicks meet this reply; the probe keeps its usual
    // one either way.
    answerText(Service::ClickCode,
        [result] { return u"<?xml version=\"1.0\"?><r><RESULT>"_s + result + u"</RESULT></r>"_s; });
    QVERIFY(m_doubles->browser.click(href)); // cancelled
    for (const FakeHttpFetch::Request &request : m_doubles->inet.requests) {
        if (Classify(request.address) == Service::ClickCode)
            QCOMPARE(request.maxBytes, HttpFetch::SmallReplyBytes);
    }
    const QStringList codes = fetched(Service::ClickCode);
    QCOMPARE(codes.size(), modes.size());
    // The sizes were compared first, so the expected modes and aids can be read by the same index.
    for (int i = 0; i < codes.size(); ++i) {
        QCOMPARE(Param(codes[i], u"mode"_s), modes[i]);
        QCOMPARE(Param(codes[i], u"aid"_s), aids[i]);
        QCOMPARE(Param(codes[i], u"pid"_s), AppSettings().publisherId);
    }
    // One start for each key the link carries, however many attempts it took.
    QCOMPARE(
        m_doubles->starter.addresses.size(), QSet<QString>(modes.cbegin(), modes.cend()).size());
    for (const QString &address : m_doubles->starter.addresses)
        QCOMPARE(address, opened);
    QVERIFY(m_doubles->messages.messages.isEmpty());
}

void TestFrMain::clickCodeRetriesThenStartsAnyway()
{
    goOnline();
    answerText(Service::ClickCode,
        [] { return u"<?xml version=\"1.0\"?><r><RESULT>http:</RESULT></r>"_s; });
    QVERIFY(m_doubles->browser.click(u"http://[catid=1]"_s));
    // The first request and five more. When all fail the browser is still started, once and not
    // once per attempt.
    QCOMPARE(fetched(Service::ClickCode).size(), 6);
    QCOMPARE(m_doubles->starter.addresses.size(), 1);
    // Each attempt drew its own token.
    QSet<QString> tokens;
    for (const QString &address : fetched(Service::ClickCode))
        tokens.insert(Param(address, u"pw"_s));
    // Asks for more than one distinct token and not for six, since separate draws may give the
    // same one.
    QVERIFY(tokens.size() > 1);
}

void TestFrMain::missingBrowserIsSaidOnce_data()
{
    QTest::addColumn<QByteArray>("opener"); // empty: no opener can be started
    QTest::addColumn<bool>("runsOn"); // past the first seconds, until released
    QTest::addColumn<int>("messages");

    QTest::newRow("no opener can be started") << QByteArray() << false << 1;
    // The opener runs but soon ends with an error code, and this counts as a failure just as much
    // as one that cannot be started.
    QTest::newRow("the opener finds no browser") << "exit 3"_ba << false << 1;
    QTest::newRow("the opener hands the address on after a while")
        << "sleep 0.3; exit 0"_ba << false << 0;
    // Waits for a file to appear and then fails. By that time the starter has stopped watching, so
    // the late error code must not bring up a message.
    QTest::newRow("the browser itself runs on, then fails")
        << "until [ -e \"$dir/go\" ]; do sleep 0.05; done; exit 3"_ba << true << 0;
}

void TestFrMain::missingBrowserIsSaidOnce()
{
    QFETCH(QByteArray, opener);
    QFETCH(bool, runsOn);
    QFETCH(int, messages);

    goOnline();
    // Filled only for rows that have a script, so the code below uses it to tell whether there is
    // an ending to wait for.
    std::optional<StandInOpener> standIn;
    if (opener.isEmpty()) {
        m_doubles->starter.outcome = BrowserStarter::Outcome::NotStarted;
    } else {
        standIn.emplace(opener);
        QVERIFY(standIn->isValid());
        // Assigned into the existing double, so the window built in init() uses it without being
        // rebuilt. The starter watches the opener for two seconds before it treats it as running.
        m_doubles->starter = RecordingBrowserStarter(standIn->program(), std::chrono::seconds(2));
    }
    m_doubles->browser.click(u"http://[catid=1]"_s);
    QCOMPARE(m_doubles->starter.addresses.size(), 1);
    if (standIn) {
        // Has to come before the release: in the row that runs on, the starter must report its
        // result while the opener is still going.
        QTRY_COMPARE_WITH_TIMEOUT(m_doubles->starter.endings.size(), 1, 10000);
        if (runsOn)
            standIn->release();
        QTRY_VERIFY_WITH_TIMEOUT(standIn->ended(), 10000);
        // Leaves time for a message that comes late. Without it, rows that expect none could pass
        // before a wrong one had a chance to appear.
        QTest::qWait(200);
    }
    QCOMPARE(m_doubles->messages.messages.size(), messages);
    for (const auto &message : m_doubles->messages.messages) {
        QCOMPARE(message.text, u"调用浏览器错误！系统没有安装IE浏览器！"_s);
        QCOMPARE(message.title, u"错误："_s);
        QCOMPARE(message.icon, MessagePresenter::Icon::Critical);
    }
}

void TestFrMain::onlyAClickActs_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("flags");

    // A page's meta refresh, redirect or form reaches the handler without the click flag.
    QTest::newRow("refresh to a goods pseudo-link") << u"http://host/x?[catid=3223937875]"_s << 0;
    QTest::newRow("refresh to a seller pseudo-link") << u"http://[nick_id=500]"_s << 0;
    // Flags that are not zero but still not a click: the handler has to look for the click flag
    // itself, not for any flag at all.
    QTest::newRow("other flags") << u"http://[catid=9000]"_s << 4;
}

void TestFrMain::onlyAClickActs()
{
    QFETCH(QString, address);
    QFETCH(int, flags);

    goOnline();
    // While online the navigation is stopped even though no one clicked, so a page cannot lead the
    // view away by itself; nothing else may follow from it.
    QVERIFY(m_doubles->browser.pageNavigation(address, flags)); // cancelled
    QVERIFY(m_doubles->inet.requests.isEmpty());
    QVERIFY(m_doubles->starter.addresses.isEmpty());
    QVERIFY(m_doubles->messages.messages.isEmpty());
}

void TestFrMain::linksOffline_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("cancelled");

    // Web addresses go ahead in the view, pseudo-links included, but are not handled.
    QTest::newRow("goods pseudo-link") << u"http://[catid=1]"_s << 64 << false;
    QTest::newRow("web page") << u"https://example.com/"_s << 64 << false;
    QTest::newRow("refresh to a web page") << u"http://example.com/"_s << 0 << false;
    // Nothing else: no local file, script or other program's scheme.
    QTest::newRow("local file") << u"file:///etc/hostname"_s << 64 << true;
    QTest::newRow("refresh to a local file") << u"file:///etc/hostname"_s << 0 << true;
    QTest::newRow("unknown scheme") << u"x-foo:anything"_s << 64 << true;
    QTest::newRow("script") << u"javascript:alert(1)"_s << 64 << true;
    // With no base to complete it, a relative address has no web scheme, so it is treated like the
    // other kinds that are stopped.
    QTest::newRow("relative, base unknown") << u"etc/hostname"_s << 64 << true;
}

void TestFrMain::linksOffline()
{
    QFETCH(QString, address);
    QFETCH(int, flags);
    QFETCH(bool, cancelled);

    // There is no goOnline() in this test, so the window is in the offline state that Load()
    // leaves. Compare onlyAClickActs, where the same kind of refresh is stopped because the window
    // is online.
    QCOMPARE(m_doubles->browser.pageNavigation(address, flags), cancelled);
    QVERIFY(m_doubles->inet.requests.isEmpty());
    QVERIFY(m_doubles->starter.addresses.isEmpty());
    QVERIFY(m_doubles->messages.messages.isEmpty());
}

void TestFrMain::connectivityMonitor()
{
    ConnectivityMonitor *monitor = m_window->monitor();
    const FrMainState &state = m_window->state();

    // Connected but the probe page lacks the word: offline, and every tick probes.
    answerAll(u"<html>portal</html>"_s);
    monitor->Tick();
    // A failed probe is not remembered: while offline with a connection, the next tick asks again,
    // hence two requests.
    monitor->Tick();
    QVERIFY(!state.isOnline);
    QCOMPARE(fetched(Service::Probe).size(), 2);

    // No connection: no probe at all.
    m_doubles->inet.requests.clear();
    m_doubles->connectivity.connected = false;
    monitor->Tick();
    QVERIFY(m_doubles->inet.requests.isEmpty());

    // Back: one probe, then online without further probes.
    m_doubles->connectivity.connected = true;
    answerAll(u"<title>百度一下，你就知道</title>"_s);
    monitor->Tick();
    // The first of these ticks probes and turns the window online. The second finds it online with
    // the connection still up and asks nothing.
    monitor->Tick();
    QVERIFY(state.isOnline);
    QCOMPARE(fetched(Service::Probe).size(), 1);
    QCOMPARE(m_doubles->inet.requests.first().timeoutSeconds, 10);

    // Cable pulled: offline at the next tick, without a probe.
    m_doubles->connectivity.connected = false;
    monitor->Tick();
    QVERIFY(!state.isOnline);
    // The log was last cleared before the connection came back, so the one entry is still the
    // probe from then; going offline needed none.
    QCOMPARE(fetched(Service::Probe).size(), 1);
}

void TestFrMain::probe_data()
{
    QTest::addColumn<bool>("ok"); // the fetch succeeded
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("online");

    QTest::newRow("page with the word") << true << u"<title>百度一下，你就知道</title>"_s << true;
    QTest::newRow("page without the word") << true << u"<html>portal</html>"_s << false;
    QTest::newRow("failed fetch") << false << QString() << false;
    // Whatever text a failed fetch carries (an error page, say) does not count.
    QTest::newRow("failed fetch mentioning the word")
        << false << u"百度 502 Bad Gateway"_s << false;
}

// Ticks once by hand and holds the probe's fetch open long enough for the monitor's own timer to
// come due, to show that ticks do not overlap. The row decides how the fetch ends and so what the
// following tick does.
void TestFrMain::probe()
{
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QFETCH(bool, online);

    ConnectivityMonitor *monitor = m_window->monitor();
    // If the timer were not running, no tick could fall due during the wait, and the checks on
    // dropped ticks would pass without testing anything.
    QVERIFY(monitor->timer()->isActive());
    const FrMainState &state = m_window->state();
    m_answer = [ok, text](const QString &) {
        FetchResult result;
        result.ok = ok;
        result.text = text;
        return result;
    };
    // The probe waits long enough for timer ticks to fall due while it runs.
    bool onlineWhileProbing = true;
    // Starting values that no real run leaves behind. Should the hook not be called, the two query
    // counts would still match at -1, but the online flag and the fetch count would fail the test.
    int queriesBefore = -1;
    int queriesAfter = -1;
    int fetchesAfter = -1;
    // Called from inside the fetch, so it sees the window as it is while the probe is unfinished.
    // The counts before and after the wait are compared later, outside the fetch.
    m_doubles->inet.onFetch = [&](const FakeHttpFetch::Request &) {
        onlineWhileProbing = state.isOnline;
        queriesBefore = m_doubles->connectivity.queries;
        // Runs the event loop, unlike a plain sleep, so timers can fire while the fetch is still
        // in progress.
        QTest::qWait(700);
        queriesAfter = m_doubles->connectivity.queries;
        fetchesAfter = int(m_doubles->inet.requests.size());
    };
    monitor->Tick();
    // Removed before the next tick, which may fetch again: the hook would wait once more and
    // overwrite the values recorded here.
    m_doubles->inet.onFetch = nullptr;

    QCOMPARE(fetched(Service::Probe).size(), 1);
    QCOMPARE(state.isOnline, online);
    // While the probe runs the window stays offline, and the ticks due then are dropped:
    // no system query, no second probe.
    QVERIFY(!onlineWhileProbing);
    QCOMPARE(queriesAfter, queriesBefore);
    QCOMPARE(fetchesAfter, 1);
    // The next tick behaves by the flag the probe left.
    m_doubles->inet.requests.clear();
    // Online with a connection means no probe, offline means another, so the flag is shown to
    // steer the monitor and not just to be displayed.
    monitor->Tick();
    QCOMPARE(fetched(Service::Probe).size(), online ? 0 : 1);
}

// Supplies main() with an application object and runs the slots above. The included .moc file is
// needed because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestFrMain)
#include "tst_frmain.moc"
