/*
 * Runs MainSearch against a scripted fetch and follows a search from the goods request, through
 * its retries and the pause, to the seller lookup and the page it signals. The answer function
 * gives goods requests the entries of m_goodsReplies in turn, lookups the fixed UsersXml and
 * anything else a failure. init() renews the fetch and the token generator before every row, while
 * the settings are installed once, before the first MainSearch is made. run() returns when the
 * search is over, so the checks follow it directly.
 */
#include "flowfixture.h"
#include "flows/mainsearch.h"
#include "search/frmainstate.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

// A goods reply with the total element as given (nullptr-like "-" leaves it out) and one
// goods per seller nick.
QString GoodsXml(const QString &total, const QStringList &sellers = { u"卖家0"_s })
{
    QString xml = u"<?xml version=\"1.0\" encoding=\"GBK\"?><QUERYRESULT>"_s;
    // An empty total still writes the element, with nothing in it. That is a different case from
    // leaving the element out: goodsRetries() expects the first to end the retries and the second
    // to go on with them.
    if (total != u"-")
        xml += u"<PTOTAL>"_s + total + u"</PTOTAL>"_s;
    xml += u"<PRESULTS>"_s;
    for (qsizetype i = 0; i < sellers.size(); ++i) {
        // Goods i gets the title 货i and the id 9000 + i, so the first is 货0 with 9000. The arg()
        // calls fill %1, %2 and %3 in that order, %1 in both its places at once.
        xml += u"<PRESULT><TITLE>货%1</TITLE><RESOURCEPATH>http://pics.example/%1.jpg"
               "</RESOURCEPATH><PRICE>12850</PRICE><ORIOBJID>%2</ORIOBJID>"
               "<TOTALACTION>7</TOTALACTION><CONTACT>%3</CONTACT><MEMBERID>5</MEMBERID>"
               "</PRESULT>"_s.arg(i)
                   .arg(9000 + i)
                   .arg(sellers.at(i));
    }
    return xml + u"</PRESULTS></QUERYRESULT>"_s;
}

// Knows one seller, 卖家0, with a good_num of 7 out of a total_num of 8, which the page shows as
// 87.50%.
const QString UsersXml = u"<?xml version=\"1.0\" encoding=\"utf-8\" ?><rsp><user><nick>卖家0"
                         "</nick><location><state>浙江</state><city>杭州</city></location>"
                         "<seller_credit><level>7</level><score>321</score><total_num>8"
                         "</total_num><good_num>7</good_num></seller_credit></user></rsp>"_s;

bool IsGoods(const QString &address)
{
    return address.contains(u"/rpc/searchAuctionByRpc.do?");
}

bool IsUsers(const QString &address)
{
    return address.contains(u"method=taobao.users.get");
}

// The page is left at its default and the keyword empty; a test that needs others sets them on the
// copy it gets.
MainQuery CategoryQuery()
{
    MainQuery query;
    query.catId = u"16"_s;
    query.rowCount = 20;
    query.sortCode = u"9"_s;
    query.mode = u"0"_s;
    return query;
}

} // namespace

class TestMainSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { InstallShippedSettings(); }
    void init();

    void goodsRetries_data();
    void goodsRetries();
    void queryGoesOutAsTheServiceReadsIt_data();
    void queryGoesOutAsTheServiceReadsIt();
    void sellersAreLookedUpOnceAfterThePause();
    void noSellersNoLookup();
    void quitStopsTheSearch_data();
    void quitStopsTheSearch();

private:
    FakeHttpFetch m_inet;
    QStringList m_goodsReplies; // in order; the last one repeats, "fail" fails
};

void TestMainSearch::init()
{
    ResetRandom();
    m_inet = FakeHttpFetch();
    // A total other than 0 and one named seller: a plain search then makes one goods request and
    // one lookup.
    m_goodsReplies = { GoodsXml(u"37"_s) };
    m_inet.answer = [this](const FakeHttpFetch::Request &request) {
        if (IsUsers(request.address))
            return TextReply(UsersXml);
        if (!IsGoods(request.address))
            return FailedReply();
        // Counts the goods requests alone, the current one included, so that a lookup does not use
        // up a goods reply. With two replies the third goods request gives min(3, 2) - 1 = 1, the
        // last one again.
        const qsizetype goodsFetches = std::count_if(m_inet.requests.cbegin(),
            m_inet.requests.cend(), [](const auto &r) { return IsGoods(r.address); });
        const QString reply
            = m_goodsReplies.value(std::min(goodsFetches, m_goodsReplies.size()) - 1);
        return reply == u"fail" ? FailedReply() : TextReply(reply);
    };
}

void TestMainSearch::goodsRetries_data()
{
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<int>("goodsFetches");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("shownTitle"); // of the reply that was used

    const QString used = u"货0"_s;
    QTest::newRow("a total at once") << QStringList { GoodsXml(u"37"_s) } << 1 << u"37"_s << used;
    // Only the fourth reply holds goods, so finding 货0 on the page proves that this reply was
    // used. The fourth request is the last, and a total of 0 is then accepted.
    QTest::newRow("four zeros, the last one used") << QStringList { GoodsXml(u"0"_s, {}),
        GoodsXml(u"0"_s, {}), GoodsXml(u"0"_s, {}), GoodsXml(u"0"_s) }
                                                   << 4 << u"0"_s << used;
    // An empty total is not the same as 0: the search takes it as an answer and passes it on
    // empty.
    QTest::newRow("an empty total ends the retries")
        << QStringList { GoodsXml(QString()) } << 1 << QString() << used;
    // A reply without the element and one that is not XML both leave the total unread; the third
    // reply ends the retries.
    QTest::newRow("no total read keeps asking") << QStringList { GoodsXml(u"-"_s, {}), u"not xml"_s,
        GoodsXml(u"12"_s) } << 3 << u"12"_s << used;
    // Goods come with the first reply alone. The three failures after it use up the attempts, and
    // the page still shows those goods.
    QTest::newRow("a failed fetch reads the last reply again")
        << QStringList { GoodsXml(u"0"_s), u"fail"_s } << 4 << u"0"_s << used;
    // No reply was ever read, so the total is 0; the empty title tells the test to expect no
    // goods.
    QTest::newRow("only failures: no goods")
        << QStringList { u"fail"_s } << 4 << u"0"_s << QString();
}

void TestMainSearch::goodsRetries()
{
    QFETCH(QStringList, replies);
    QFETCH(int, goodsFetches);
    QFETCH(QString, total);
    QFETCH(QString, shownTitle);

    m_goodsReplies = replies;
    MainSearch search(m_inet, AppSettings());
    QSignalSpy pages(&search, &MainSearch::pageReady);
    search.run(CategoryQuery());

    QStringList goods = m_inet.addresses();
    // Goods with a named seller are followed by a lookup, which must not be counted as an attempt.
    goods.removeIf([](const QString &address) { return !IsGoods(address); });
    QCOMPARE(goods.size(), goodsFetches);
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages.at(0).at(1).toString(), total);
    const QString page = pages.at(0).at(0).toString();
    if (shownTitle.isEmpty())
        QVERIFY(!page.contains(u"货0"_s));
    else
        QVERIFY(page.contains(shownTitle));
}

void TestMainSearch::queryGoesOutAsTheServiceReadsIt_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("rowOffset");
    QTest::addColumn<QString>("rowCountSent");

    QTest::newRow("first page of a category") << 1 << 20 << QString() << u"0"_s << u"20"_s;
    // The page counts from 1 and the offset from 0: (3 - 1) * 20 = 40.
    QTest::newRow("page 3") << 3 << 20 << QString() << u"40"_s << u"20"_s;
    // The offset is still (2 - 1) * 20 = 20 although rowCount is 0, so the step between pages does
    // not depend on rowCount.
    QTest::newRow("keyword before any category: no rowcount")
        << 2 << 0 << u"连衣裙"_s << u"20"_s << u"<absent>"_s;
}

void TestMainSearch::queryGoesOutAsTheServiceReadsIt()
{
    QFETCH(int, page);
    QFETCH(int, rowCount);
    QFETCH(QString, keyword);
    QFETCH(QString, rowOffset);
    QFETCH(QString, rowCountSent);

    MainQuery query = CategoryQuery();
    query.page = page;
    query.rowCount = rowCount;
    query.keyword = keyword;
    MainSearch search(m_inet, AppSettings());
    search.run(query);

    const QString goods = m_inet.addresses().value(0);
    QVERIFY(IsGoods(goods));
    QCOMPARE(Param(goods, u"rowoffset"_s), rowOffset);
    QCOMPARE(Param(goods, u"rowcount"_s), rowCountSent);
    QCOMPARE(Param(goods, u"catid"_s), u"16"_s);
    QCOMPARE(Param(goods, u"sr"_s), u"9"_s);
    QCOMPARE(Param(goods, u"mid"_s), u"0"_s);
}

void TestMainSearch::sellersAreLookedUpOnceAfterThePause()
{
    // Three goods but two sellers: 卖家0 comes twice and must be named once in the lookup.
    m_goodsReplies = { GoodsXml(u"37"_s, { u"卖家0"_s, u"卖家1"_s, u"卖家0"_s }) };
    // Something the window posts while the goods fetch waits runs in the pause, before
    // the signed request goes out.
    bool posted = false;
    bool ranBeforeLookup = false;
    QElapsedTimer sinceGoods;
    // Stays at -1 when no lookup arrives, which then fails the check for 100 ms.
    qint64 pauseMs = -1;
    // The hook refers to locals of this test; init() puts in a new fetch before another row could
    // call it.
    m_inet.onFetch = [&](const FakeHttpFetch::Request &request) {
        if (IsGoods(request.address)) {
            // A queued call runs only when events are processed, so posted is true at the lookup
            // only if the search let them run in between.
            QMetaObject::invokeMethod(qApp, [&posted] { posted = true; }, Qt::QueuedConnection);
            sinceGoods.start();
        } else if (IsUsers(request.address)) {
            ranBeforeLookup = posted;
            pauseMs = sinceGoods.elapsed();
        }
    };
    MainSearch search(m_inet, AppSettings());
    QSignalSpy pages(&search, &MainSearch::pageReady);
    search.run(CategoryQuery());

    const QStringList sent = m_inet.addresses();
    QCOMPARE(sent.size(), 2);
    QVERIFY(IsUsers(sent.at(1)));
    QCOMPARE(QUrl::fromPercentEncoding(Param(sent.at(1), u"nicks"_s).toUtf8()), u"卖家0,卖家1"_s);
    QVERIFY(!m_inet.requests.at(1).asText);
    QVERIFY(ranBeforeLookup);
    QVERIFY(pauseMs >= 100);
    QCOMPARE(pages.size(), 1);
    // The 7 out of 8 from UsersXml: the data of the lookup has reached the page.
    QVERIFY(pages.at(0).at(0).toString().contains(u"87.50%"_s));
}

void TestMainSearch::noSellersNoLookup()
{
    // A null name gives an empty CONTACT element, so there are goods but no seller to ask about.
    // The page must come all the same.
    m_goodsReplies = { GoodsXml(u"37"_s, { QString() }) };
    MainSearch search(m_inet, AppSettings());
    QSignalSpy pages(&search, &MainSearch::pageReady);
    search.run(CategoryQuery());

    QCOMPARE(m_inet.requests.size(), 1);
    QCOMPARE(pages.size(), 1);
}

void TestMainSearch::quitStopsTheSearch_data()
{
    QTest::addColumn<int>("quitAt");
    QTest::addColumn<int>("requests");

    // The test's replies have the totals 0 and 37, so an undisturbed search sends goods, goods
    // again, then the lookup. These rows quit in each of the three.
    QTest::newRow("during the first goods fetch") << 1 << 1;
    QTest::newRow("during a retry") << 2 << 2;
    QTest::newRow("during the seller lookup") << 3 << 3;
}

void TestMainSearch::quitStopsTheSearch()
{
    QFETCH(int, quitAt);
    QFETCH(int, requests);

    m_goodsReplies = { GoodsXml(u"0"_s), GoodsXml(u"37"_s) };
    MainSearch search(m_inet, AppSettings());
    QSignalSpy pages(&search, &MainSearch::pageReady);
    QVERIFY(RunQuittingAt(m_inet, quitAt, [&] { search.run(CategoryQuery()); }));

    // Nothing is sent after the quit. In the last row the goods are already complete, and they too
    // are dropped without a page.
    QCOMPARE(m_inet.requests.size(), requests);
    QCOMPARE(pages.size(), 0);
}

QTEST_GUILESS_MAIN(TestMainSearch)
#include "tst_mainsearch.moc"
