// Both windows of the running program read as a screen reader reads them: over the AT-SPI
// bus, through at-spi2-core's own client library, on a private display and session bus.
// The program is the real `main` against the real sandbox, started with no accessibility
// setting of its own, and searched through the same bus (text typed into the keyword box,
// the search button pressed), as a person using a screen reader would.
#include "platform/httpfetch.h"
#include "sandboxprocess.h"
#include "screenreader.h"
#include "search/advancedreplies.h"
#include "search/replies.h"
#include "search/resultpage.h"
#include "search/searchtotal.h"
#include "settings/apptitle.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr int ReadTimeoutMs = 60000;
// X key symbols.
constexpr unsigned long KeyTab = 0xff09;
constexpr unsigned long KeyReturn = 0xff0d;
constexpr unsigned long KeyEscape = 0xff1b;
constexpr unsigned long KeyDown = 0xff54;
constexpr unsigned long KeySpace = 0x20;
const QString AdvancedTitle = u"Murrelin高级搜索"_s;

bool IsAdvancedFrame(const AccessibleNode &node)
{
    return node.role == u"frame" && node.name == AdvancedTitle;
}

// The role of a button; libatspi names it "push button" up to Debian 12's and "button" in
// Debian 13's.
bool IsButton(const AccessibleNode &node, const QString &name)
{
    return (node.role == u"push button" || node.role == u"button") && node.name == name;
}

// Roles that group controls; a screen reader announces them by what they hold.
bool IsContainer(const AccessibleNode &node)
{
    static const QStringList roles = { u"application"_s, u"frame"_s, u"filler"_s, u"panel"_s,
        u"layered pane"_s, u"scroll pane"_s, u"internal frame"_s, u"viewport"_s };
    return roles.contains(node.role);
}

// Every control on screen a person can reach by keyboard without a name to say, with the
// names above it. A combo box's popup list, the result pages and the tree's items are read
// on their own; a page is named by its view ("搜索结果"), as a written page has no title.
void CollectUnnamed(const AccessibleNode &node, const QString &path, QStringList *unnamed)
{
    if (node.showing && node.focusable && !IsContainer(node) && node.role != u"document web"
        && node.name.trimmed().isEmpty())
        *unnamed << path + u" > "_s + node.role;
    if (node.role == u"combo box" || node.role == u"document web" || node.role == u"tree"
        || node.role == u"tree table")
        return;
    for (const AccessibleNode &child : node.children)
        CollectUnnamed(child, path + u" > "_s + node.role + u" '"_s + node.name + u'\'', unnamed);
}

QStringList UnnamedControls(const AccessibleNode &root)
{
    QStringList unnamed;
    CollectUnnamed(root, QString(), &unnamed);
    return unnamed;
}

// The links of a result page, by the names a screen reader says, sorted.
QStringList LinkNames(const AccessibleNode &document)
{
    QStringList names;
    for (const AccessibleNode *link :
        document.findAll([](const AccessibleNode &node) { return node.role == u"link"; }))
        names << link->name.simplified();
    names.sort();
    return names;
}

// What each cell of a page of these items must say: the picture and the title by the goods
// with its price and sales, the seller link by the seller with its reputation and place.
QStringList ExpectedLinkNames(const QList<ResultItem> &items, PageForm form)
{
    QStringList names;
    for (const ResultItem &item : items) {
        const QString goods = GoodsLinkName(item, form).simplified();
        names << goods << goods << SellerLinkName(item).simplified();
    }
    names.sort();
    return names;
}

QString Param(const QJsonObject &entry, const QString &name)
{
    for (const QJsonValue &pair : entry.value(u"params"_s).toArray()) {
        if (pair.toArray().at(0).toString() == name)
            return pair.toArray().at(1).toString();
    }
    return {};
}

} // namespace

class TestScreenReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void mainWindowReadsAloud();
    void mainResultsAreSaidWhenTheKeysArrive();
    void tabLeavesTheResultsForTheNextControl();
    void advancedWindowReadsAloud();
    void advancedResultsAreSaidWhenTheKeysArrive();
    // Last: it closes the advanced window the cases above search in.
    void keyboardAlone();

private:
    // The program's application read whole, once it answers (empty when it never does).
    AccessibleNode application() const;
    // Waits until the window's page has content on the bus. The reading is slow, so waits
    // on it run by the clock (qWaitFor), not by a count of tries (QTRY_*).
    bool pageOnTheBus(bool advanced) const;
    // The window's part of the application: the main window is the frame without the
    // advanced window inside it.
    static const AccessibleNode *Find(const AccessibleNode &app, bool advanced,
        const std::function<bool(const AccessibleNode &)> &holds);
    // Types the keyword into the window's box and presses its search button until the
    // sandbox has the search (a window only searches once it has found the network), and
    // never again once a press may still search.
    bool searchFor(bool advanced, const QString &keyword, const QString &searchPath);
    // The result page of the window once its links are all there, else what it has.
    QStringList linkNamesOnceThere(bool advanced, const QStringList &expected);
    // Presses Tab until the keyboard reaches what `reached` holds for (the path of the last
    // focus event), at most `most` times.
    bool tabUntil(const std::function<bool(const QStringList &)> &reached, int most);
    // Types the key and waits until the keyboard reaches what `reached` holds for.
    bool keyTo(unsigned long keySymbol, const std::function<bool(const QStringList &)> &reached);
    // The search the sandbox got last on path, asked again: its reply as the program reads it.
    QString replayLastSearch(const QString &path, const QString &apiMethod);
    // The seller profiles of the last lookup, as the program read them.
    SellerProfileTable replayLastSellers();
    // Makes the program's frame, and so the window shown in it, the active one, as a person's
    // click on it would.
    bool activateFrame();
    // Whether the keyboard has come to the window's result document, heard by that name, since
    // the screen reader last forgot what it heard; *heard says all it heard.
    bool documentHeard(const QString &name, QString *heard);
    // What was heard without a name to say: objects a person cannot use offered to the
    // keyboard. Objects gone by the time they are read (role "invalid") say nothing.
    QStringList namelessHeard() const;
    // Presses the window's button of that name.
    bool pressButton(bool advanced, const QString &name);

    ScreenReaderDesktop m_desktop;
    SandboxProcess m_sandbox;
    QTemporaryDir m_dir;
    QProcess m_program;
};

void TestScreenReader::initTestCase()
{
    // No bus, no registry or no display is a failure: the suite proves what a screen
    // reader gets, and tools/install-deps installs what it takes.
    QVERIFY2(m_desktop.start(), qPrintable(m_desktop.error()));
    QVERIFY2(m_sandbox.start(), qPrintable(m_sandbox.error()));

    // The program's own settings beside it; the user's file points it at the sandbox.
    const QString base = m_sandbox.base();
    QVERIFY(QDir(m_dir.path()).mkpath(u"config/murrelin"_s));
    QFile settings(m_dir.filePath(u"config/murrelin/murrelin.ini"_s));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    const QString lines
        = u"[General]\naffiliateRpcBase=%1\nrestGatewayBase=%1\n"
          "badgeImageBase=%1\nmainStartPage=%1/start/main.html\n"
          "advancedStartPage=%1/start/advanced.html\nprobeUrl=%1/probe/\n"_s.arg(base);
    QVERIFY(settings.write(lines.toUtf8()) > 0);
    settings.close();
    QVERIFY(settings.setPermissions(QFile::ReadOwner | QFile::WriteOwner));

    QProcessEnvironment environment = m_desktop.environment();
    environment.insert(u"XDG_CONFIG_HOME"_s, m_dir.filePath(u"config"_s));
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s); // the platform that speaks AT-SPI
    m_program.setProcessEnvironment(environment);
    m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_program.start(QStringLiteral(MURRELIN_BIN_DIR "/main"), {});
    QVERIFY(m_program.waitForStarted());

    // Registered on the bus, online, with the start page shown.
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_sandbox.log(u"/probe/"_s).isEmpty() && !m_sandbox.log(u"/start/main.html"_s).isEmpty(),
        ReadTimeoutMs);
    QVERIFY2(pageOnTheBus(false), "the start page's content never reached the bus");
}

void TestScreenReader::cleanupTestCase()
{
    if (m_program.state() != QProcess::NotRunning) {
        m_program.terminate();
        if (!m_program.waitForFinished(10000))
            m_program.kill();
        m_program.waitForFinished(5000);
    }
    m_sandbox.stop();
}

AccessibleNode TestScreenReader::application() const
{
    AccessibleNode app;
    (void)QTest::qWaitFor(
        [&] {
            app = m_desktop.application(m_program.processId());
            return !app.role.isEmpty();
        },
        ReadTimeoutMs);
    return app;
}

bool TestScreenReader::pageOnTheBus(bool advanced) const
{
    return QTest::qWaitFor(
        [&] {
            return Find(m_desktop.application(m_program.processId()), advanced,
                [](const AccessibleNode &node) {
                    return node.role == u"document web" && !node.children.isEmpty();
                });
        },
        ReadTimeoutMs);
}

const AccessibleNode *TestScreenReader::Find(const AccessibleNode &app, bool advanced,
    const std::function<bool(const AccessibleNode &)> &holds)
{
    const AccessibleNode *window = advanced ? app.find(IsAdvancedFrame) : &app;
    if (!window)
        return nullptr;
    const auto found = window->findAll(
        holds, advanced ? std::function<bool(const AccessibleNode &)>() : IsAdvancedFrame);
    return found.isEmpty() ? nullptr : found.first();
}

bool TestScreenReader::searchFor(bool advanced, const QString &keyword, const QString &searchPath)
{
    const AccessibleNode app = application();
    const AccessibleNode *box = Find(app, advanced,
        [](const AccessibleNode &node) { return node.role == u"text" && node.name == u"关键词"; });
    const AccessibleNode *button
        = Find(app, advanced, [](const AccessibleNode &node) { return IsButton(node, u"搜索"_s); });
    if (!box || !button || !ScreenReaderDesktop::setText(*box, keyword))
        return false;
    m_sandbox.reset();
    const auto searched = [&] { return !m_sandbox.log(searchPath).isEmpty(); };
    const auto up = [&] { return ScreenReaderDesktop::pressed(*button) == false; };
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (!ScreenReaderDesktop::press(*button))
            return false;
        // The button stays down until its click comes, and a window still offline ignores
        // the click. It is pressed again only once its click came and sent no search: one
        // still to come could search too.
        if (!QTest::qWaitFor([&] { return searched() || up(); }, ReadTimeoutMs))
            return false;
        if (QTest::qWaitFor(searched, 10000))
            return true;
    }
    return false;
}

QString TestScreenReader::replayLastSearch(const QString &path, const QString &apiMethod)
{
    QList<QJsonObject> searches = m_sandbox.log(path);
    if (!apiMethod.isEmpty()) {
        searches.removeIf(
            [&](const QJsonObject &entry) { return Param(entry, u"method"_s) != apiMethod; });
    }
    if (searches.isEmpty())
        return {};
    const QString query = searches.last().value(u"query"_s).toString();
    const SandboxProcess::Reply reply = m_sandbox.get((path + u'?' + query).toLatin1());
    return DecodeReplyBody(reply.body, reply.contentType);
}

SellerProfileTable TestScreenReader::replayLastSellers()
{
    return ReadSellerProfiles(replayLastSearch(u"/router/rest"_s, u"taobao.users.get"_s),
        m_sandbox.base(), SellerProfileRows);
}

bool TestScreenReader::activateFrame()
{
    return m_desktop.activate(m_program.processId(), ApplicationTitle());
}

bool TestScreenReader::documentHeard(const QString &name, QString *heard)
{
    const auto lastDocument = [&] {
        QString last;
        heard->clear();
        for (const FocusHeard &focus : m_desktop.focusHeard()) {
            *heard += focus.role + u" '"_s + focus.name + u"'\n"_s;
            if (focus.role == u"document web")
                last = focus.name;
        }
        return last;
    };
    return QTest::qWaitFor([&] { return lastDocument() == name; }, ReadTimeoutMs);
}

QStringList TestScreenReader::namelessHeard() const
{
    QStringList nameless;
    for (const FocusHeard &focus : m_desktop.focusHeard()) {
        if (focus.name.trimmed().isEmpty() && focus.role != u"invalid")
            nameless << focus.role;
    }
    return nameless;
}

bool TestScreenReader::pressButton(bool advanced, const QString &name)
{
    const AccessibleNode app = application();
    const AccessibleNode *button
        = Find(app, advanced, [&](const AccessibleNode &node) { return IsButton(node, name); });
    return button && ScreenReaderDesktop::press(*button);
}

QStringList TestScreenReader::linkNamesOnceThere(bool advanced, const QStringList &expected)
{
    QStringList names;
    const auto read = [&] {
        const AccessibleNode app = m_desktop.application(m_program.processId());
        const AccessibleNode *document = Find(
            app, advanced, [](const AccessibleNode &node) { return node.role == u"document web"; });
        names = document ? LinkNames(*document) : QStringList();
        return names == expected;
    };
    (void)QTest::qWaitFor(read, ReadTimeoutMs); // the caller compares what was read last
    return names;
}

void TestScreenReader::mainWindowReadsAloud()
{
    AccessibleNode app = application();
    QCOMPARE(app.name, u"murrelin"_s);
    QVERIFY(app.find([](const AccessibleNode &node) {
        return node.role == u"frame" && node.name == ApplicationTitle();
    }));

    // The tree's items say their categories, the root included.
    const AccessibleNode *tree = Find(app, false, [](const AccessibleNode &node) {
        return (node.role == u"tree" || node.role == u"tree table") && node.name == u"所有分类";
    });
    QVERIFY2(tree, qPrintable(app.dump()));
    QStringList items;
    for (const AccessibleNode &child : tree->children) {
        if (child.role == u"table cell" || child.role == u"tree item")
            items << child.name;
    }
    QVERIFY2(items.size() > 49, qPrintable(tree->dump()));
    QVERIFY2(!items.contains(QString()), qPrintable(tree->dump()));
    QVERIFY(items.contains(u"女装/女士精品"_s));
    QVERIFY2(UnnamedControls(app).isEmpty(), qPrintable(UnnamedControls(app).join(u'\n')));

    // A keyword search, then every goods and seller link of the page says its name.
    QVERIFY(searchFor(false, u"连衣裙"_s, u"/rpc/searchAuctionByRpc.do"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!m_sandbox.log(u"/router/rest"_s).isEmpty(), ReadTimeoutMs);
    const QString reply = replayLastSearch(u"/rpc/searchAuctionByRpc.do"_s, {});
    const QList<ResultItem> goods
        = MainResultItems(ReadGoodsReply(reply, 20).items, replayLastSellers());
    QVERIFY2(!goods.isEmpty(), qPrintable(reply.left(2000)));
    QVERIFY(goods.first().sellerProfile);
    const QStringList expected = ExpectedLinkNames(goods, PageForm::Main);
    QCOMPARE(linkNamesOnceThere(false, expected), expected);
    const AccessibleNode after = application();
    QCOMPARE(after.name, u"murrelin"_s);
    QVERIFY2(UnnamedControls(after).isEmpty(), qPrintable(UnnamedControls(after).join(u'\n')));
}

void TestScreenReader::advancedWindowReadsAloud()
{
    const AccessibleNode app = application();
    const AccessibleNode *open = Find(
        app, false, [](const AccessibleNode &node) { return IsButton(node, u"高级搜索"_s); });
    QVERIFY(open);
    m_sandbox.reset();
    QVERIFY(ScreenReaderDesktop::press(*open));
    QVERIFY2(pageOnTheBus(true), "the advanced start page's content never reached the bus");
    // The window searches once its own probe has found the network.
    QTRY_VERIFY_WITH_TIMEOUT(!m_sandbox.log(u"/probe/"_s).isEmpty(), ReadTimeoutMs);

    QVERIFY(searchFor(true, u"连衣裙"_s, u"/router/rest"_s));
    QTRY_VERIFY_WITH_TIMEOUT(m_sandbox.log(u"/router/rest"_s).size() >= 2, ReadTimeoutMs);
    const QString reply = replayLastSearch(u"/router/rest"_s, u"taobao.taobaoke.items.get"_s);
    const QList<ResultItem> goods
        = AdvancedResultItems(ReadItemsReply(reply, 20).items, replayLastSellers());
    QVERIFY2(!goods.isEmpty(), qPrintable(reply.left(2000)));
    QVERIFY(goods.first().sellerProfile);
    const QStringList expected = ExpectedLinkNames(goods, PageForm::Advanced);
    QCOMPARE(linkNamesOnceThere(true, expected), expected);

    const AccessibleNode after = application();
    const AccessibleNode *window = after.find(IsAdvancedFrame);
    QVERIFY(window);
    QVERIFY2(UnnamedControls(*window).isEmpty(), qPrintable(UnnamedControls(*window).join(u'\n')));
    QVERIFY(Find(after, true, [](const AccessibleNode &node) {
        return node.role == u"text" && node.name == u"最低价格";
    }));
}

bool TestScreenReader::keyTo(
    unsigned long keySymbol, const std::function<bool(const QStringList &)> &reached)
{
    const int heard = m_desktop.focusEventsHeard();
    return ScreenReaderDesktop::typeKey(keySymbol)
        && QTest::qWaitFor(
            [&] { return m_desktop.focusEventsHeard() > heard && reached(m_desktop.lastFocus()); },
            ReadTimeoutMs);
}

bool TestScreenReader::tabUntil(const std::function<bool(const QStringList &)> &reached, int most)
{
    for (int i = 0; i < most && !reached(m_desktop.lastFocus()); ++i) {
        const int heard = m_desktop.focusEventsHeard();
        if (!ScreenReaderDesktop::typeKey(KeyTab))
            return false;
        (void)QTest::qWaitFor([&] { return m_desktop.focusEventsHeard() > heard; }, 10000);
    }
    return reached(m_desktop.lastFocus());
}

// Keys alone, no mouse and no accessibility action, as a person who uses no mouse: the
// advanced window opened and closed, a category opened by Enter, a sort order chosen in its
// list. What the keyboard reaches is read as a screen reader follows it, by focus events.
void TestScreenReader::keyboardAlone()
{
    const QString advancedFrame = u"frame '"_s + AdvancedTitle + u'\'';
    const QString mainFrame = u"frame '"_s + ApplicationTitle() + u'\'';
    const auto inAdvanced = [&](const QStringList &path) { return path.contains(advancedFrame); };
    const auto inMain = [&](const QStringList &path) {
        return path.contains(mainFrame) && !path.contains(advancedFrame);
    };
    const auto at = [](const QString &line) {
        return [line](const QStringList &path) { return path.value(0) == line; };
    };
    const auto failure = [&] { return qPrintable(m_desktop.lastFocus().join(u" < "_s)); };
    const auto openButton = [](const QStringList &path) {
        const QString reached = path.value(0);
        return reached == u"push button '高级搜索'"_s || reached == u"button '高级搜索'"_s;
    };

    // Wherever the keyboard is, the advanced window closes by Escape and gives it back.
    if (inAdvanced(m_desktop.lastFocus()))
        QVERIFY2(keyTo(KeyEscape, inMain), failure());
    QVERIFY2(tabUntil(openButton, 200), failure());
    QVERIFY2(keyTo(KeySpace, inAdvanced), failure());
    QVERIFY2(keyTo(KeyEscape, openButton), failure());
    QVERIFY(inMain(m_desktop.lastFocus()));

    // Into the tree, down to a category, and Enter: its goods are searched.
    QVERIFY2(
        tabUntil([](const QStringList &path) { return path.contains(u"tree '所有分类'"_s); }, 20),
        failure());
    const auto onWomen
        = [](const QStringList &path) { return path.value(0).endsWith(u" '女装/女士精品'"_s); };
    for (int i = 0; i < 3 && !onWomen(m_desktop.lastFocus()); ++i)
        QVERIFY(keyTo(KeyDown, [](const QStringList &path) { return !path.isEmpty(); }));
    QVERIFY2(
        QTest::qWaitFor([&] { return onWomen(m_desktop.lastFocus()); }, ReadTimeoutMs), failure());
    m_sandbox.reset();
    QVERIFY(ScreenReaderDesktop::typeKey(KeyReturn));
    QTRY_VERIFY_WITH_TIMEOUT(!m_sandbox.log(u"/router/rest"_s).isEmpty(), ReadTimeoutMs);
    QList<QJsonObject> searches = m_sandbox.log(u"/rpc/searchAuctionByRpc.do"_s);
    QCOMPARE(searches.size(), 1);
    QCOMPARE(Param(searches.first(), u"catid"_s), u"16"_s);

    // The sort list by its label; opened by an arrow, each entry heard by its label; Enter
    // on the next one searches once, in that order.
    QVERIFY2(tabUntil(at(u"combo box '排序'"_s), 200), failure());
    m_sandbox.reset();
    // The opened list takes the keyboard at the entry in force (or, first, as a whole).
    QVERIFY2(keyTo(KeyDown,
                 [](const QStringList &path) {
                     return path.value(0) == u"list item '成交量成高到低'"
                         || path.value(0) == u"list '排序'";
                 }),
        failure());
    QVERIFY2(keyTo(KeyDown, at(u"list item '成交量从低到高'"_s)), failure());
    QVERIFY(m_sandbox.log(u"/rpc/searchAuctionByRpc.do"_s).isEmpty());
    QVERIFY(ScreenReaderDesktop::typeKey(KeyReturn));
    QTRY_VERIFY_WITH_TIMEOUT(!m_sandbox.log(u"/router/rest"_s).isEmpty(), ReadTimeoutMs);
    searches = m_sandbox.log(u"/rpc/searchAuctionByRpc.do"_s);
    QCOMPARE(searches.size(), 1);
    QCOMPARE(Param(searches.first(), u"sr"_s), u"10"_s);

    // Every list is named by its label, no code; the workspace offers no layered pane and
    // no nameless frame to go to.
    const AccessibleNode app = application();
    const QList<const AccessibleNode *> lists
        = app.findAll([](const AccessibleNode &node) { return node.role == u"combo box"; });
    QVERIFY(lists.size() >= 10);
    QStringList names;
    for (const AccessibleNode *list : lists) {
        QVERIFY2(!list->name.contains(u'[') && !list->name.contains(u"  "), qPrintable(list->name));
        names << list->name;
    }
    for (const QString &label : { u"排序"_s, u"第…页"_s, u"类目"_s, u"所在地"_s })
        QVERIFY2(names.contains(label), qPrintable(names.join(u", "_s)));
    QVERIFY(
        app.findAll([](const AccessibleNode &node) {
               return node.role == u"layered pane"
                   || (node.role == u"frame" && node.focusable && node.name.isEmpty());
           })
            .isEmpty());
}

// A search, the next page and another search each bring the keyboard to a result document
// that says what was found and which page it is, in the window's caption and page words.
void TestScreenReader::mainResultsAreSaidWhenTheKeysArrive()
{
    QVERIFY(activateFrame());
    const auto expectedName = [&](const QString &page) {
        const QString reply = replayLastSearch(u"/rpc/searchAuctionByRpc.do"_s, {});
        return TotalCaption(ReadGoodsReply(reply, 20).total.value_or(u"0"_s)) + u"，第"_s + page
            + u"页"_s;
    };
    QString heard;

    m_desktop.forgetFocusHeard();
    QVERIFY(searchFor(false, u"新款"_s, u"/rpc/searchAuctionByRpc.do"_s));
    const QString first = expectedName(u"1"_s);
    QVERIFY2(!first.contains(u"【0】"_s), qPrintable(first));
    QVERIFY2(documentHeard(first, &heard), qPrintable(first + u"\n"_s + heard));
    QVERIFY2(namelessHeard().isEmpty(), qPrintable(heard));

    m_desktop.forgetFocusHeard();
    m_sandbox.reset();
    QVERIFY(pressButton(false, u"下一页"_s));
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_sandbox.log(u"/rpc/searchAuctionByRpc.do"_s).isEmpty(), ReadTimeoutMs);
    QVERIFY2(documentHeard(expectedName(u"2"_s), &heard), qPrintable(heard));

    m_desktop.forgetFocusHeard();
    QVERIFY(searchFor(false, u"连衣裙"_s, u"/rpc/searchAuctionByRpc.do"_s));
    const QString again = expectedName(u"1"_s);
    QVERIFY(again != first);
    QVERIFY2(documentHeard(again, &heard), qPrintable(heard));
}

void TestScreenReader::advancedResultsAreSaidWhenTheKeysArrive()
{
    QVERIFY(activateFrame());
    const auto expectedName = [&](const QString &page) {
        const QString reply = replayLastSearch(u"/router/rest"_s, u"taobao.taobaoke.items.get"_s);
        return TotalCaption(ReadItemsReply(reply, 20).total) + u"，第"_s + page + u"页"_s;
    };
    QString heard;

    m_desktop.forgetFocusHeard();
    QVERIFY(searchFor(true, u"新款"_s, u"/router/rest"_s));
    QTRY_VERIFY_WITH_TIMEOUT(m_sandbox.log(u"/router/rest"_s).size() >= 2, ReadTimeoutMs);
    const QString first = expectedName(u"1"_s);
    QVERIFY2(!first.contains(u"【0】"_s), qPrintable(first));
    QVERIFY2(documentHeard(first, &heard), qPrintable(first + u"\n"_s + heard));

    m_desktop.forgetFocusHeard();
    m_sandbox.reset();
    QVERIFY(pressButton(true, u"下一页"_s));
    QTRY_VERIFY_WITH_TIMEOUT(m_sandbox.log(u"/router/rest"_s).size() >= 2, ReadTimeoutMs);
    QVERIFY2(documentHeard(expectedName(u"2"_s), &heard), qPrintable(heard));
}

// Tab goes through the page's links and out of it to the window's first control, which says
// its name: no frame or other nameless stop on the way.
void TestScreenReader::tabLeavesTheResultsForTheNextControl()
{
    QVERIFY(activateFrame());
    m_desktop.forgetFocusHeard();
    QVERIFY(searchFor(false, u"连衣裙"_s, u"/rpc/searchAuctionByRpc.do"_s));
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QList<FocusHeard> focus = m_desktop.focusHeard();
            return !focus.isEmpty() && focus.last().role == u"document web";
        },
        ReadTimeoutMs));

    m_desktop.forgetFocusHeard();
    const auto outOfThePage = [&] {
        const QList<FocusHeard> focus = m_desktop.focusHeard();
        return !focus.isEmpty() && focus.last().role != u"link";
    };
    for (int i = 0; i < 2 * ItemsPerPage + 2 && !outOfThePage(); ++i) {
        const qsizetype before = m_desktop.focusHeard().size();
        QVERIFY(m_desktop.pressKey(KeyTab));
        QVERIFY(
            QTest::qWaitFor([&] { return m_desktop.focusHeard().size() > before; }, ReadTimeoutMs));
    }
    QVERIFY(outOfThePage());
    QCOMPARE(m_desktop.focusHeard().last().role, u"combo box"_s);
    QCOMPARE(m_desktop.focusHeard().last().name, u"搜索类型"_s);
    // And on to the next control, with nothing between.
    const qsizetype before = m_desktop.focusHeard().size();
    QVERIFY(m_desktop.pressKey(KeyTab));
    QVERIFY(QTest::qWaitFor([&] { return m_desktop.focusHeard().size() > before; }, ReadTimeoutMs));
    QTest::qWait(500); // a stop of its own would come as another event
    const QList<FocusHeard> focus = m_desktop.focusHeard();
    QCOMPARE(focus.size(), before + 1);
    QCOMPARE(focus.last().name, u"关键词"_s);
    QVERIFY2(namelessHeard().isEmpty(), qPrintable(namelessHeard().join(u'\n')));
    // Every goods and seller once, in turn.
    for (qsizetype i = 1; i + 1 < focus.size(); ++i)
        QVERIFY2(focus[i].name != focus[i - 1].name, qPrintable(focus[i].name));
}

QTEST_GUILESS_MAIN(TestScreenReader)
#include "tst_screenreader.moc"
