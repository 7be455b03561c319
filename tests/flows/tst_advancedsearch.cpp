/*
 * Runs AdvancedSearch against a scripted fetch, so no test touches the network, and checks the
 * addresses it sends and the pages it signals. The shipped settings are installed once, before a
 * search takes them from AppSettings(); init() then builds a new fetch before every test row. Its
 * answer function sorts requests by the method in their address: the goods search gets
 * m_itemsReply, the seller lookup a reply without users. run() returns when the search is over, so
 * a test reads m_inet and the signal spy right after it.
 */
#include "flowfixture.h"
#include "flows/advancedsearch.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

// The goods are numbered from 0, and the number goes into title, picture and click address: the
// second seller's goods is 货1. With no sellers the reply holds just the total.
QString ItemsXml(const QString &total, const QStringList &sellers)
{
    QString xml = u"<?xml version=\"1.0\" encoding=\"utf-8\" ?><rsp><totalResults>"_s + total
        + u"</totalResults>"_s;
    for (qsizetype i = 0; i < sellers.size(); ++i) {
        xml += u"<taobaokeItem><title>货%1</title><pic_url>http://pics.example/%1.jpg</pic_url>"
               "<price>128.00</price><click_url>http://s.click.example/%1</click_url>"
               "<commission_num>3</commission_num><nick>%2</nick></taobaokeItem>"_s.arg(i)
                   .arg(sellers.at(i));
    }
    return xml + u"</rsp>"_s;
}

bool IsItems(const QString &address)
{
    return address.contains(u"method=taobao.taobaoke.items.get");
}

bool IsUsers(const QString &address)
{
    return address.contains(u"method=taobao.users.get");
}

AdvancedQuery FullQuery()
{
    AdvancedQuery query;
    query.catId = u"16"_s;
    query.keyword = u"韩版"_s;
    query.page = u"2"_s;
    query.startPrice = u"10."_s;
    query.endPrice = u"200"_s;
    query.startCredit = u"1heart"_s;
    query.endCredit = u"5goldencrown"_s;
    query.sortCode = u"credit_desc"_s;
    query.guarantee = u"true"_s;
    query.autoSend = u"false"_s;
    query.areaCode = u"杭州"_s;
    return query;
}

} // namespace

class TestAdvancedSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { InstallShippedSettings(); }
    void init();

    void queryGoesOutAsTyped_data();
    void queryGoesOutAsTyped();
    void oneAttemptThenOneLookup();
    void failedSearchShowsAnEmptyPage();
    void quitStopsTheSearch_data();
    void quitStopsTheSearch();

private:
    FakeHttpFetch m_inet;
    QString m_itemsReply;
};

void TestAdvancedSearch::init()
{
    // Puts the token generator back to its start, so that a row draws the same values whichever
    // rows ran before it.
    ResetRandom();
    // Drops the requests and the hook a previous row left. The answer function has to be set after
    // this, or it would go as well.
    m_inet = FakeHttpFetch();
    // Three goods from two sellers: the repeated amy shows whether a name is sent twice.
    m_itemsReply = ItemsXml(u"4000"_s, { u"amy"_s, u"bo"_s, u"amy"_s });
    m_inet.answer = [this](const FakeHttpFetch::Request &request) {
        // m_itemsReply is read when the request arrives, so a test can still change it after
        // init(). The word fail stands for a fetch that failed, not for a reply text.
        if (IsItems(request.address))
            return m_itemsReply == u"fail" ? FailedReply() : TextReply(m_itemsReply);
        if (IsUsers(request.address))
            return TextReply(u"<?xml version=\"1.0\"?><rsp/>"_s);
        return FailedReply();
    };
}

void TestAdvancedSearch::queryGoesOutAsTyped_data()
{
    QTest::addColumn<bool>("full");
    QTest::addColumn<QStringList>("expected"); // name=value as sent, or name=<absent>

    QTest::newRow("every filter") << true
                                  << QStringList { u"cid=16"_s, u"page_no=2"_s, u"page_size=20"_s,
                                         u"start_price=10."_s, u"end_price=200"_s,
                                         u"start_credit=1heart"_s, u"end_credit=5goldencrown"_s,
                                         u"sort=credit_desc"_s, u"is_guarantee=true"_s,
                                         u"auto_send=false"_s };
    // This query sets just the category and the page, yet page_size=20 still goes out.
    QTest::newRow("empty values are not sent")
        << false
        << QStringList { u"cid=16"_s, u"page_no=1"_s, u"page_size=20"_s, u"start_price=<absent>"_s,
               u"end_price=<absent>"_s, u"start_credit=<absent>"_s, u"sort=<absent>"_s,
               u"is_guarantee=<absent>"_s, u"area=<absent>"_s, u"keyword=<absent>"_s };
}

void TestAdvancedSearch::queryGoesOutAsTyped()
{
    QFETCH(bool, full);
    QFETCH(QStringList, expected);

    AdvancedQuery query;
    if (full) {
        query = FullQuery();
    } else {
        query.catId = u"16"_s;
        query.page = u"1"_s;
    }
    AdvancedSearch search(m_inet, AppSettings());
    search.run(query);

    // Gives an empty string when nothing was sent, so the next check fails instead of reading past
    // the list.
    const QString items = m_inet.addresses().value(0);
    QVERIFY(IsItems(items));
    for (const QString &pair : expected) {
        // Splits at the first equals sign: "start_price=10." gives the name start_price and the
        // value "10.", with the trailing point kept as typed. For a parameter that must be
        // missing, the value is the marker Param() returns.
        const qsizetype equals = pair.indexOf(u'=');
        QCOMPARE(Param(items, pair.left(equals)), pair.mid(equals + 1));
    }
    // Holds for both rows: even the filled-in query sends no commission range.
    QCOMPARE(Param(items, u"start_commissionRate"_s), u"<absent>"_s);
    QCOMPARE(Param(items, u"end_commissionRate"_s), u"<absent>"_s);
}

void TestAdvancedSearch::oneAttemptThenOneLookup()
{
    AdvancedSearch search(m_inet, AppSettings());
    QSignalSpy pages(&search, &AdvancedSearch::pageReady);
    search.run(FullQuery());

    const QStringList sent = m_inet.addresses();
    QCOMPARE(sent.size(), 2);
    QVERIFY(IsItems(sent.at(0)));
    QVERIFY(IsUsers(sent.at(1)));
    // Param() returns the value as sent, so it is percent-decoded before the names are compared.
    // Goods from amy, bo and amy give each name once, in order of first appearance.
    QCOMPARE(QUrl::fromPercentEncoding(Param(sent.at(1), u"nicks"_s).toUtf8()), u"amy,bo"_s);
    QVERIFY(!m_inet.requests.at(0).asText);
    QCOMPARE(pages.size(), 1);
    // The signal carries the page first and the total second.
    QCOMPARE(pages.at(0).at(1).toString(), u"4000"_s);
    QVERIFY(pages.at(0).at(0).toString().contains(u"128.00"_s));
}

void TestAdvancedSearch::failedSearchShowsAnEmptyPage()
{
    m_itemsReply = u"fail"_s;
    AdvancedSearch search(m_inet, AppSettings());
    QSignalSpy pages(&search, &AdvancedSearch::pageReady);
    search.run(FullQuery());

    QCOMPARE(m_inet.requests.size(), 1); // no retry, and no sellers to look up
    QCOMPARE(pages.size(), 1);
    // The failed reply held no total, so this 0 comes from the search itself.
    QCOMPARE(pages.at(0).at(1).toString(), u"0"_s);
    QVERIFY(!pages.at(0).at(0).toString().contains(u"货0"_s));
}

void TestAdvancedSearch::quitStopsTheSearch_data()
{
    QTest::addColumn<int>("quitAt");

    QTest::newRow("during the search") << 1;
    QTest::newRow("during the seller lookup") << 2;
}

void TestAdvancedSearch::quitStopsTheSearch()
{
    QFETCH(int, quitAt);

    AdvancedSearch search(m_inet, AppSettings());
    QSignalSpy pages(&search, &AdvancedSearch::pageReady);
    // The request is already recorded when the quitting hook runs, so quitAt 1 quits while the
    // goods search waits and 2 while the seller lookup waits.
    QVERIFY(RunQuittingAt(m_inet, quitAt, [&] { search.run(FullQuery()); }));

    // With 1 the lookup is not sent; with 2 both requests were made, yet no page may follow.
    QCOMPARE(m_inet.requests.size(), quitAt);
    QCOMPARE(pages.size(), 0);
}

// Makes a QCoreApplication without a GUI; RunQuittingAt() needs it for its loop and timers.
QTEST_GUILESS_MAIN(TestAdvancedSearch)
#include "tst_advancedsearch.moc"
