// The affiliate RPC stand-in: token pool, publisher id, goods search with its filters,
// sort orders and pages, click codes, and both services selling the same goods.

#include "sandboxprocess.h"

#include "requests/createurl.h"
#include "settings/settings.h"

#include <QDomDocument>
#include <QFile>
#include <QStringDecoder>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Decodes the body to a QString before parsing, so the encoding named in the XML declaration plays
// no part here. A parse failure is not reported; callers notice it through elements they expect
// and do not find. QDom nodes are reference counted, so the returned element and its subtree
// outlive the local document.
QDomElement GbkRoot(const QByteArray &body)
{
    // GBK is not in Qt's built-in Encoding enum, so it has to be asked for by name, and whether it
    // is available depends on the Qt build.
    QStringDecoder decoder("GBK");
    QDomDocument document;
    document.setContent(QString(decoder(body)));
    return document.documentElement();
}

QList<QDomElement> Results(const QDomElement &root)
{
    QList<QDomElement> list;
    const QDomElement results = root.firstChildElement(u"PRESULTS"_s);
    for (QDomElement e = results.firstChildElement(u"PRESULT"_s); !e.isNull();
        e = e.nextSiblingElement(u"PRESULT"_s))
        list.append(e);
    return list;
}

// A missing element and an empty one both come back as an empty string. Where the difference
// matters, as for PTOTAL and RESULT, the tests ask isNull() on the element instead.
QString Text(const QDomElement &parent, const QString &name)
{
    return parent.firstChildElement(name).text();
}

} // namespace

// Qt Test runs initTestCase() once, then init() before each test function and each data row. The
// sandbox process, the settings and the category map are therefore set up once and shared by all
// tests, and a slot ending in _data supplies the rows for the slot of the same name.
class TestSandboxAffiliate : public QObject
{
    Q_OBJECT

private:
    SandboxProcess sandbox;
    Settings settings;
    // Category id to parent id, read from the first and third columns of the category file. Filled
    // once and only read afterwards, by under().
    QHash<QString, QString> parentOf;

    // Uses the first pool entry exactly as stored. It goes into the query without escaping, so
    // that entry must be valid there as it stands, and the pool must not be empty.
    QByteArray token() const { return settings.tokenPool.first().toUtf8(); }
    // Shares its name with the test slot search(). This overload takes an argument and sits
    // outside the slots section, so Qt Test does not run it as a test.
    QDomElement search(const QByteArray &query);
    QDomElement genCode(const QByteArray &aid, const QByteArray &mode, const QByteArray &pid);
    bool under(QString category, const QString &ancestor) const;

private slots:
    void initTestCase();
    void init();

    void tokens_data();
    void tokens();
    void coreAddressesAreAccepted();
    void search_data();
    void search();
    void searchRefusals_data();
    void searchRefusals();
    void popularityOrders();
    void paging();
    void gbkReply();
    void genCode_data();
    void genCode();
    void bothServicesSellTheSameGoods();
};

void TestSandboxAffiliate::initTestCase()
{
    // A failure in initTestCase() makes Qt Test skip all test functions, so they can assume a
    // running sandbox and filled settings.
    QVERIFY2(sandbox.startWithSettings(&settings), qPrintable(sandbox.error()));

    QFile csv(SandboxProcess::CategoryFile());
    QVERIFY(csv.open(QIODevice::ReadOnly));
    while (!csv.atEnd()) {
        // trimmed() removes the line ending but keeps a trailing comma, so "16,name," still splits
        // into three fields, with an empty parent. The split knows no quoting: a name containing a
        // comma gives four fields and the line is passed over.
        const QList<QByteArray> fields = csv.readLine().trimmed().split(',');
        if (fields.size() == 3)
            parentOf.insert(QString::fromUtf8(fields.at(0)), QString::fromUtf8(fields.at(2)));
    }
}

void TestSandboxAffiliate::init()
{
    sandbox.reset();
}

QDomElement TestSandboxAffiliate::search(const QByteArray &query)
{
    return GbkRoot(sandbox
            .get("/rpc/searchAuctionByRpc.do?pw=" + token() + (query.isEmpty() ? "" : "&") + query)
            .body);
}

QDomElement TestSandboxAffiliate::genCode(
    const QByteArray &aid, const QByteArray &mode, const QByteArray &pid)
{
    return GbkRoot(sandbox
            .get("/rpc/genCodeByRpc.do?pw=" + token() + "&pid=" + pid + "&aid=" + aid
                + "&mode=" + mode)
            .body);
}

// Walks from the category up through parentOf. A category counts as under itself, and an id
// missing from the map yields an empty parent, which ends the walk with false. The limit of ten
// steps compares the category and at most nine ancestors, so a cycle in the file cannot hang the
// test.
bool TestSandboxAffiliate::under(QString category, const QString &ancestor) const
{
    for (int steps = 0; steps < 10 && !category.isEmpty(); ++steps) {
        if (category == ancestor)
            return true;
        category = parentOf.value(category);
    }
    return false;
}

void TestSandboxAffiliate::tokens_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("pw"); // as written in the query; "<none>" leaves it out
    QTest::addColumn<bool>("accepted");

    for (const QByteArray &path :
        { QByteArray("/rpc/searchAuctionByRpc.do"), QByteArray("/rpc/genCodeByRpc.do") }) {
        // Starts a row with the path already filled in, leaving pw and accepted to the caller.
        // Skipping five characters drops "/rpc/", so a row is named "genCodeByRpc.do plain entry",
        // for example, and stays unique across both paths.
        const auto row = [&path](const char *name) -> QTestData & {
            return QTest::addRow("%s %s", path.constData() + 5, name) << path;
        };
        row("plain entry") << QByteArray("D3iAgyJ=") << true;
        // %2B is the escape for "+", so this row and the next send the same entry in two
        // spellings, and both must be accepted.
        row("entry with +, written raw") << QByteArray("ML+Boq0=") << true;
        row("entry with +, escaped") << QByteArray("ML%2BBoq0=") << true;
        row("entry with /") << QByteArray("7/YCeeH=") << true;
        // This entry is kept in the pool with its escapes. The server has to match it both as
        // written and with %2F and %3D turned into "/" and "=".
        row("escaped entry as stored") << QByteArray("OHU%2FHa2%3D") << true;
        row("escaped entry decoded") << QByteArray("OHU/Ha2=") << true;
        row("+ is not a space") << QByteArray("ML%20Boq0=") << false;
        row("other case") << QByteArray("d3iagyj=") << false;
        row("unknown") << QByteArray("AAAAAAA=") << false;
        // Sends "pw=" with no value, while the next row leaves the parameter out altogether; both
        // must be refused.
        row("empty") << QByteArray("") << false;
        row("missing") << QByteArray("<none>") << false;
    }
}

void TestSandboxAffiliate::tokens()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, pw);
    QFETCH(bool, accepted);

    // One query serves both paths: catid is for the search, pid, mode and aid are for the click
    // code. With the rest acceptable, the password alone decides the outcome.
    QByteArray query = "pid=" + settings.publisherId.toUtf8() + "&mode=13&aid=1&catid=16";
    if (pw != "<none>")
        query = "pw=" + pw + '&' + query;
    const SandboxProcess::Reply reply = sandbox.get(path + '?' + query);
    // A refused password is still answered with status 200; the refusal shows only in ERRORCODE.
    QCOMPARE(reply.status, 200);
    const QDomElement root = GbkRoot(reply.body);
    QCOMPARE(Text(root, u"ERRORCODE"_s), accepted ? QString() : u"PW_INVALID"_s);
    // The payload element must be present exactly when the password is accepted. For
    // genCodeByRpc.do only its presence counts, since an id that matches no goods gives a RESULT
    // with no text.
    if (path.endsWith("searchAuctionByRpc.do"))
        QCOMPARE(root.firstChildElement(u"PTOTAL"_s).isNull(), !accepted);
    else
        QCOMPARE(root.firstChildElement(u"RESULT"_s).isNull(), !accepted);

    // The sandbox also logs its own verdict on the request, which must agree with the reply.
    const QJsonObject check
        = sandbox.log(QString::fromLatin1(path)).first().value(u"check"_s).toObject();
    QCOMPARE(check.value(u"ok"_s).toBool(), accepted);
}

void TestSandboxAffiliate::coreAddressesAreAccepted()
{
    // Enough draws to use the percent-escaped entries of the pool too.
    bool escapedUsed = false;
    // Odd rounds build click code addresses and even rounds build searches, forty of each.
    for (int i = 0; i < 80; ++i) {
        const QString address = i % 2
            ? GenCodeUrl(u"1"_s, u"13"_s)
            : SearchAuctionUrl(u"0"_s, u"20"_s, u"16"_s, u"连衣裙 a&b=c+d%"_s, u"9"_s, u"0"_s);
        const QDomElement root = GbkRoot(sandbox.get(QUrl(address)).body);
        QVERIFY2(Text(root, u"ERRORCODE"_s).isEmpty(), qPrintable(address));
        // Index 49 is where the percent-escaped entries begin, so this loop depends on the order
        // of the pool. Matching "pw=", the entry and "&" together prevents a hit on part of a
        // longer value.
        for (int k = 49; k < settings.tokenPool.size(); ++k)
            escapedUsed |= address.contains(u"pw="_s + settings.tokenPool.at(k) + u'&');
    }
    QVERIFY(escapedUsed);

    // The keyword arrives as the program meant it, "+", "&", "=" and "%" included.
    const QList<QJsonObject> log = sandbox.log(u"/rpc/searchAuctionByRpc.do"_s);
    // Every search above sent the same keyword, so any log entry would do. The params are [name,
    // value] pairs, and the flag makes the test fail if no keyword pair is there to compare.
    bool seen = false;
    for (const QJsonValue &pair : log.first().value(u"params"_s).toArray()) {
        if (pair.toArray().at(0).toString() == u"keyword") {
            QCOMPARE(pair.toArray().at(1).toString(), u"连衣裙 a&b=c+d%"_s);
            seen = true;
        }
    }
    QVERIFY(seen);
}

void TestSandboxAffiliate::search_data()
{
    QTest::addColumn<QByteArray>("query");
    // Selects what search() verifies: "none" expects no hits, "title" wants every word of the
    // argument in each title, "under" wants each CATID below the argument, and "seller" looks in
    // CONTACT. For "asc" and "desc" the argument names the element whose values must be in order.
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("argument");

    const QByteArray dress = QUrl::toPercentEncoding(u"连衣裙"_s);
    QTest::newRow("category and below")
        << QByteArray("catid=16&rowcount=100") << u"under"_s << u"16"_s;
    QTest::newRow("leaf category") << QByteArray("catid=50010850") << u"title"_s << u"连衣裙"_s;
    QTest::newRow("unknown category") << QByteArray("catid=123") << u"none"_s << QString();
    // Passes only if the category file links the results' categories up to x1, since under()
    // follows that map.
    QTest::newRow("grouping category") << QByteArray("catid=x1") << u"under"_s << u"x1"_s;
    QTest::newRow("by goods") << "keyword=" + dress + "&mid=0" << u"title"_s << u"连衣裙"_s;
    QTest::newRow("by goods without mid")
        << "keyword=" + QUrl::toPercentEncoding(u"手机"_s) << u"title"_s << u"手机"_s;
    QTest::newRow("two words") << "keyword=" + QUrl::toPercentEncoding(u"诺基亚 N97"_s)
                               << u"title"_s << u"诺基亚 N97"_s;
    QTest::newRow("latin in either case")
        << QByteArray("keyword=iphone") << u"title"_s << u"iPhone"_s;
    QTest::newRow("by seller") << "keyword=" + QUrl::toPercentEncoding(u"衣橱"_s) + "&mid=1"
                               << u"seller"_s << u"衣橱"_s;
    // The argument holds the keyword here, so search() takes category 16 for the "under" half of
    // the check.
    QTest::newRow("keyword in category")
        << "catid=16&keyword=" + dress << u"title+under"_s << u"连衣裙"_s;
    QTest::newRow("price high to low")
        << QByteArray("catid=16&sr=7&rowcount=60") << u"desc"_s << u"PRICE"_s;
    QTest::newRow("price low to high")
        << QByteArray("catid=16&sr=8&rowcount=60") << u"asc"_s << u"PRICE"_s;
    QTest::newRow("sales high to low")
        << QByteArray("catid=16&sr=9&rowcount=60") << u"desc"_s << u"TOTALACTION"_s;
    QTest::newRow("sales low to high")
        << QByteArray("catid=16&sr=10&rowcount=60") << u"asc"_s << u"TOTALACTION"_s;
}

void TestSandboxAffiliate::search()
{
    QFETCH(QByteArray, query);
    QFETCH(QString, check);
    QFETCH(QString, argument);

    const QDomElement root = search(query);
    QCOMPARE(root.tagName(), u"QUERYRESULT"_s);
    const int total = Text(root, u"PTOTAL"_s).toInt();
    const QList<QDomElement> results = Results(root);
    if (check == u"none") {
        QCOMPARE(Text(root, u"PTOTAL"_s), u"0"_s);
        QVERIFY(results.isEmpty());
        return;
    }
    // Without this guard an empty reply would pass, as the loop below would have nothing to check.
    QVERIFY2(total > 0 && !results.isEmpty(), "nothing found");
    QVERIFY(results.size() <= total);

    QList<qint64> values;
    for (const QDomElement &r : results) {
        for (const char *element :
            { "TITLE", "RESOURCEPATH", "PRICE", "ORIOBJID", "TOTALACTION", "CONTACT", "MEMBERID" })
            QVERIFY2(!Text(r, QString::fromLatin1(element)).isEmpty(), element);
        if (check.contains(u"title")) {
            for (const QString &word : argument.split(u' '))
                QVERIFY2(Text(r, u"TITLE"_s).contains(word, Qt::CaseInsensitive),
                    qPrintable(Text(r, u"TITLE"_s)));
        }
        if (check.contains(u"under"))
            QVERIFY(under(Text(r, u"CATID"_s), check == u"under" ? argument : u"16"_s));
        if (check == u"seller")
            QVERIFY(Text(r, u"CONTACT"_s).contains(argument));
        if (check == u"asc" || check == u"desc")
            values.append(Text(r, argument).toLongLong());
    }
    // Compares values and not items, so goods with equal prices or sales may come in any order
    // among themselves.
    if (!values.isEmpty()) {
        QList<qint64> ordered = values;
        std::sort(ordered.begin(), ordered.end());
        if (check == u"desc")
            std::reverse(ordered.begin(), ordered.end());
        QCOMPARE(values, ordered);
        // A list of identical values would count as sorted both ways and prove nothing about the
        // order.
        QVERIFY(values.first() != values.last());
    }
}

// Each row spoils one parameter of an otherwise valid query. The rowcount rows sit just outside
// the accepted range: 1 and 100 are used successfully by other tests.
void TestSandboxAffiliate::searchRefusals_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::newRow("rowcount 0") << QByteArray("catid=16&rowcount=0");
    QTest::newRow("rowcount 101") << QByteArray("catid=16&rowcount=101");
    QTest::newRow("rowcount text") << QByteArray("catid=16&rowcount=abc");
    QTest::newRow("rowoffset negative") << QByteArray("catid=16&rowoffset=-20");
    QTest::newRow("mid 2") << QByteArray("catid=16&mid=2");
    QTest::newRow("sr 5") << QByteArray("catid=16&sr=5");
    QTest::newRow("sr text") << QByteArray("catid=16&sr=price");
}

void TestSandboxAffiliate::searchRefusals()
{
    QFETCH(QByteArray, query);
    const QDomElement root = search(query);
    QCOMPARE(Text(root, u"ERRORCODE"_s), u"PARAM_INVALID"_s);
    // A refusal has no PTOTAL at all, unlike a valid search without hits, which reports "0".
    QVERIFY(root.firstChildElement(u"PTOTAL"_s).isNull());
}

// Compares the two orders with each other through the goods ids, without reading any popularity
// figure. All matches must fit into the 100 rows; otherwise the two orders would return different
// goods and the set comparison would fail.
void TestSandboxAffiliate::popularityOrders()
{
    const QByteArray query
        = "keyword=" + QUrl::toPercentEncoding(u"连衣裙"_s) + "&rowcount=100&sr=";
    QStringList up;
    QStringList down;
    for (const QDomElement &r : Results(search(query + "3")))
        down.append(Text(r, u"ORIOBJID"_s));
    for (const QDomElement &r : Results(search(query + "4")))
        up.append(Text(r, u"ORIOBJID"_s));
    QVERIFY(down.size() > 2);
    QCOMPARE(QSet<QString>(down.begin(), down.end()), QSet<QString>(up.begin(), up.end()));
    QVERIFY(down != up);
    // Only the ends are compared, not the full reversal, so goods that tie in between may keep the
    // same relative order in both lists.
    QCOMPARE(down.first(), up.last());
}

void TestSandboxAffiliate::paging()
{
    // Both requests use the same sort order, so row i of the second page must be row 20 + i of the
    // wide list: 0 matches 20, and 19 matches 39. The size checks come first because at() needs
    // valid indexes.
    const QList<QDomElement> wide = Results(search("catid=16&sr=8&rowcount=40"));
    const QDomElement secondPage = search("catid=16&sr=8&rowoffset=20&rowcount=20");
    const QList<QDomElement> narrow = Results(secondPage);
    QCOMPARE(wide.size(), 40);
    QCOMPARE(narrow.size(), 20);
    for (int i = 0; i < 20; ++i)
        QCOMPARE(Text(narrow.at(i), u"ORIOBJID"_s), Text(wide.at(20 + i), u"ORIOBJID"_s));

    // No rowcount means twenty; an offset past the end gives none but the same total.
    const QDomElement defaults = search("catid=16");
    QCOMPARE(Results(defaults).size(), 20);
    const QDomElement beyond = search("catid=16&rowoffset=100000");
    QVERIFY(Results(beyond).isEmpty());
    QCOMPARE(Text(beyond, u"PTOTAL"_s), Text(defaults, u"PTOTAL"_s));
}

void TestSandboxAffiliate::gbkReply()
{
    const SandboxProcess::Reply reply
        = sandbox.get("/rpc/searchAuctionByRpc.do?pw=" + token() + "&catid=16&rowcount=5");
    QCOMPARE(reply.contentType, QByteArray("text/xml; charset=GBK"));
    QVERIFY(reply.body.startsWith("<?xml version=\"1.0\" encoding=\"GBK\"?><QUERYRESULT>"));
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoder does its work only when its result is converted to a QString, so this assignment
    // must come before hasError() is asked.
    const QString asUtf8 = utf8(reply.body);
    QVERIFY2(utf8.hasError(), "the reply should be GBK bytes, not UTF-8");

    // A reader that honours the declaration gets the same Chinese text.
    QDomDocument fromBytes;
    QVERIFY(fromBytes.setContent(reply.body));
    const QString title = Text(Results(fromBytes.documentElement()).first(), u"TITLE"_s);
    QCOMPARE(title, Text(Results(GbkRoot(reply.body)).first(), u"TITLE"_s));
    // 0x4E00 is where the main block of Chinese characters starts. A title in plain ASCII would
    // read the same under either encoding and make the comparison above meaningless.
    QVERIFY(std::any_of(title.begin(), title.end(), [](QChar c) { return c.unicode() >= 0x4e00; }));
}

void TestSandboxAffiliate::genCode_data()
{
    // Goods and member ids are known only once the sandbox has answered a search, so the rows use
    // placeholders that genCode() replaces. An id that does not fit the mode is no error and gives
    // an empty result; a bad mode or publisher gives an error code.
    QTest::addColumn<QString>("aid"); // "goods", "member", or the id itself
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QString>("pid"); // "publisher" or the value
    QTest::addColumn<QString>("expected"); // "item", "shop", "empty" or the error code

    QTest::newRow("goods") << u"goods"_s << QByteArray("13") << u"publisher"_s << u"item"_s;
    QTest::newRow("shop") << u"member"_s << QByteArray("43") << u"publisher"_s << u"shop"_s;
    QTest::newRow("goods id as shop")
        << u"goods"_s << QByteArray("43") << u"publisher"_s << u"empty"_s;
    QTest::newRow("member id as goods")
        << u"member"_s << QByteArray("13") << u"publisher"_s << u"empty"_s;
    QTest::newRow("unknown id") << u"1234"_s << QByteArray("13") << u"publisher"_s << u"empty"_s;
    QTest::newRow("empty id") << QString() << QByteArray("13") << u"publisher"_s << u"empty"_s;
    QTest::newRow("unknown mode") << u"goods"_s << QByteArray("99") << u"publisher"_s
                                  << u"MODE_INVALID"_s;
    QTest::newRow("empty mode") << u"goods"_s << QByteArray("") << u"publisher"_s
                                << u"MODE_INVALID"_s;
    QTest::newRow("other publisher")
        << u"goods"_s << QByteArray("13") << u"12345678"_s << u"PID_INVALID"_s;
    QTest::newRow("empty publisher")
        << u"goods"_s << QByteArray("13") << QString() << u"PID_INVALID"_s;
}

void TestSandboxAffiliate::genCode()
{
    QFETCH(QString, aid);
    QFETCH(QByteArray, mode);
    QFETCH(QString, pid);
    QFETCH(QString, expected);

    // One search hit supplies both the goods id and its seller's id, and later the title or
    // contact expected on the landing page.
    const QDomElement found = Results(search("catid=16&rowcount=1")).first();
    const QString goodsId = Text(found, u"ORIOBJID"_s);
    const QString memberId = Text(found, u"MEMBERID"_s);
    const QString id = aid == u"goods" ? goodsId : aid == u"member" ? memberId : aid;
    const QString publisher = pid == u"publisher" ? settings.publisherId : pid;

    const QDomElement root = genCode(id.toUtf8(), mode, publisher.toUtf8());
    if (expected.endsWith(u"_INVALID")) {
        QCOMPARE(Text(root, u"ERRORCODE"_s), expected);
        QVERIFY(root.firstChildElement(u"RESULT"_s).isNull());
        return;
    }
    const QDomElement result = root.firstChildElement(u"RESULT"_s);
    QVERIFY(!result.isNull());
    if (expected == u"empty") {
        QVERIFY(result.text().isEmpty());
        return;
    }
    // The program takes a result longer than five characters as a click address.
    const QString address = result.text();
    QVERIFY(address.size() > 5);
    // The expected word doubles as the type in the address, so "item" must give an address
    // starting with "/click?type=item" after the sandbox base.
    QVERIFY2(
        address.startsWith(sandbox.base() + u"/click?type="_s + expected), qPrintable(address));
    QVERIFY(address.contains(u"pid="_s + settings.publisherId));

    const SandboxProcess::Reply landing = sandbox.get(QUrl(address));
    QCOMPARE(landing.status, 200);
    const QString page = QString::fromUtf8(landing.body);
    QVERIFY(page.contains(settings.publisherId));
    QVERIFY(
        page.contains(expected == u"item" ? Text(found, u"TITLE"_s) : Text(found, u"CONTACT"_s)));
}

void TestSandboxAffiliate::bothServicesSellTheSameGoods()
{
    // A goods item found by the gateway converts to a click address for that same item.
    const QString address
        = ItemsGetUrl(u"16"_s, QString(), u"1"_s, u"20"_s, QString(), QString(), QString(),
            QString(), u"price_asc"_s, u"false"_s, u"false"_s, QString(), QString(), QString());
    QDomDocument document;
    QVERIFY(document.setContent(sandbox.get(QUrl(address)).body));
    const QDomElement item = document.documentElement().firstChildElement(u"taobaokeItem"_s);
    const QString iid = Text(item, u"iid"_s);
    const QString title = Text(item, u"title"_s);
    QVERIFY(!iid.isEmpty());

    // Feeds the id from the gateway into the affiliate service. Mode 13 takes goods ids, so a
    // click address comes back only if both services know the item by the same id.
    const QString click
        = Text(genCode(iid.toUtf8(), "13", settings.publisherId.toUtf8()), u"RESULT"_s);
    const QString page = QString::fromUtf8(sandbox.get(QUrl(click)).body);
    QVERIFY2(page.contains(title.toHtmlEscaped()), qPrintable(title));

    // Its gateway click address lands on the same item.
    const QString gatewayClick = Text(item, u"click_url"_s);
    QCOMPARE(
        QString::fromUtf8(sandbox.get(QUrl(gatewayClick)).body).contains(title.toHtmlEscaped()),
        true);

    // And the affiliate search finds it under the same price.
    bool seen = false;
    // The gateway was asked for ascending price and sr=8 sorts the same way, so its first item
    // should be among the hundred cheapest here.
    for (const QDomElement &r : Results(search("catid=16&sr=8&rowcount=100"))) {
        if (Text(r, u"ORIOBJID"_s) == iid) {
            // The gateway gives a decimal price and the affiliate service whole hundredths.
            // Rounding is needed because 19.99 * 100 comes out slightly below 1999 as a double,
            // and truncation would give 1998.
            QCOMPARE(Text(r, u"PRICE"_s).toLongLong(),
                qint64(std::llround(Text(item, u"price"_s).toDouble() * 100)));
            seen = true;
        }
    }
    QVERIFY(seen);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSandboxAffiliate)
#include "tst_sandbox_affiliate.moc"
