// Replies whose titles, nicks, picture addresses, ids and profile values carry markup,
// handlers, quotes, "]", "[" and "=", shown in the real web view of both windows: no
// script runs, the page keeps its cells, and a click reaches the right handler with
// the right value.
#include "desktop/webhtmlview.h"
#include "session.h"
#include "windows/frmain.h"
#include "windows/frsearch.h"

#include <QPair>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString Pwned = u"pwned"_s;
const QString ImageHandler = uR"(<img src=x onerror="document.title='pwned'">)"_s;
const QString ScriptTag = u"<script>document.title='pwned'</script>"_s;

QByteArray Cdata(const QString &text)
{
    return "<![CDATA[" + text.toUtf8() + "]]>";
}

struct Goods
{
    QString title, picture, id, nick, memberId;
};

// The main window's goods. Ids and member ids are what the clicks below expect back.
const QList<Goods> MainGoods = {
    { ImageHandler, u"http://127.0.0.1:1/p.png"_s, u"2001"_s, u"紫色小屋"_s, u"711983411"_s },
    { ScriptTag, u"x' onerror='document.title=\"pwned\""_s, u"2002"_s, u"雨涵的女人街"_s,
        u"918112572"_s },
    { u"它's \"引号\" ]=["_s, u"http://127.0.0.1:1/p.png' onerror='document.title=\"pwned\""_s,
        u"5'6\"7"_s, u"<b>店</b>\"'"_s, u"8'\"x=y"_s },
    { u"t4"_s, QString(), u"12]34"_s, u"猫咪精灵"_s, u"145697873"_s },
    { u"t5"_s, QString(), u"AB=Cd"_s, u"猫咪精灵"_s, u"145697873"_s },
    { u"t6"_s, QString(), u"7[nick_id=99"_s, u"猫咪精灵"_s, u"5[catid=66"_s },
};

QByteArray MainGoodsReply()
{
    QByteArray items;
    for (const Goods &goods : MainGoods) {
        items += "<PRESULT><TITLE>" + Cdata(goods.title) + "</TITLE><RESOURCEPATH>"
            + Cdata(goods.picture) + "</RESOURCEPATH><PRICE>100</PRICE><ORIOBJID>" + Cdata(goods.id)
            + "</ORIOBJID><TOTALACTION>" + Cdata(ScriptTag) + "</TOTALACTION><CONTACT>"
            + Cdata(goods.nick) + "</CONTACT><MEMBERID>" + Cdata(goods.memberId)
            + "</MEMBERID></PRESULT>";
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><QUERYRESULT><PTOTAL>6</PTOTAL><PRESULTS>"
        + items + "</PRESULTS></QUERYRESULT>";
}

// Profiles whose every shown value is hostile, for every seller of the page.
QByteArray HostileUsersReply(const QStringList &nicks)
{
    QByteArray users;
    for (const QString &nick : nicks) {
        users += "<user><nick>" + Cdata(nick) + "</nick><location><state>" + Cdata(ImageHandler)
            + "</state><city>" + Cdata(u"'\"><b>城</b>"_s)
            + "</city></location><seller_credit><level>3</level><score>"
            + Cdata(u"\"><script>document.title='pwned'</script>"_s)
            + "</score><total_num>8</total_num><good_num>7</good_num></seller_credit></user>";
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?><rsp>" + users + "</rsp>";
}

struct Offer
{
    QString title, picture, clickUrl, nick;
};

const QString QuotedClickUrl = u"http://127.0.0.1:1/c?a=1&b='2' onclick='x'"_s;

const QList<Offer> AdvancedOffers = {
    { ImageHandler, u"http://127.0.0.1:1/p.png"_s, QuotedClickUrl, u"店\"铺'甲=乙"_s },
    { ScriptTag, u"javascript:document.title='pwned'"_s, u"javascript:document.title='pwned'"_s,
        u"<b>x</b>"_s },
    { u"t3"_s, QString(), u"http://127.0.0.1:1/c3"_s, u"amy衣橱]x"_s },
    { u"t4"_s, QString(), u"http://127.0.0.1:1/c4"_s, u"店[铺"_s },
    { u"t5"_s, QString(), u"http://127.0.0.1:1/c5"_s, u"百分%5D之%25百]"_s },
};

QByteArray AdvancedReply()
{
    QByteArray items;
    for (const Offer &offer : AdvancedOffers) {
        items += "<taobaokeItem><title>" + Cdata(offer.title) + "</title><pic_url>"
            + Cdata(offer.picture) + "</pic_url><price>" + Cdata(ScriptTag) + "</price><click_url>"
            + Cdata(offer.clickUrl) + "</click_url><commission_num>1</commission_num><nick>"
            + Cdata(offer.nick) + "</nick></taobaokeItem>";
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?><rsp>" + items
        + "<totalResults>4</totalResults></rsp>";
}

using Requests = QList<QPair<QString, QString>>; // (aid, mode) in order, repeats dropped

} // namespace

class TestHostilePages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void mainPageStaysInert();
    void mainClicks_data();
    void mainClicks();
    void advancedPageStaysInert();
    void advancedClicks_data();
    void advancedClicks();

private:
    void expectInert(WebHtmlView *view, int cells);

    Session m_session;
};

void TestHostilePages::initTestCase()
{
    QVERIFY2(m_session.start(), qPrintable(m_session.error()));
}

void TestHostilePages::cleanupTestCase()
{
    m_session.stop();
}

// No script ran, no element or handler came out of a value, and every goods item has its
// cell with its picture, its three links and its profile's badge.
void TestHostilePages::expectInert(WebHtmlView *view, int cells)
{
    const auto page = Probe::ShownPage(view);
    QVERIFY(page);
    // Anything that could run had its chance while the page loaded and its pictures failed.
    QTest::qWait(500);
    QCOMPARE(page->cells, cells);
    QCOMPARE(page->strayTags, QStringList());
    QCOMPARE(page->handlerAttributes, 0);
    QCOMPARE(page->images, cells + page->profiles);
    QCOMPARE(page->links, 3 * cells);
    const QString title = Probe::Evaluate(view, u"document.title"_s).toString();
    QVERIFY2(!title.contains(Pwned) && !page->title.contains(Pwned), qPrintable(title));
}

void TestHostilePages::mainPageStaysInert()
{
    m_session.reset();
    QStringList nicks;
    for (const Goods &goods : MainGoods)
        nicks << goods.nick;
    QVERIFY(m_session.queue({ Faults::Body(Routes::Search, MainGoodsReply(), 1),
        Faults::Body(Routes::Gateway, HostileUsersReply(nicks), 1, Routes::UsersGet) }));
    m_session.searchMain(u"韩版"_s);
    expectInert(m_session.mainView(), int(MainGoods.size()));
    // The hostile values are there as text.
    const QString text = Probe::Text(m_session.mainView());
    QVERIFY2(text.contains(ImageHandler), qPrintable(text));
    QVERIFY2(text.contains(ScriptTag), qPrintable(text));
    QVERIFY(m_session.parts().messages.messages.isEmpty());
}

void TestHostilePages::mainClicks_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<int>("index");
    QTest::addColumn<Requests>("requests");

    const QString title = u"[id=tkname] a"_s;
    const QString picture = u"dt span a"_s;
    const QString seller = u"[id=tkshop] a"_s;
    QTest::newRow("title with an image handler")
        << title << 0 << Requests { { u"2001"_s, u"13"_s } };
    QTest::newRow("picture whose address has a handler")
        << picture << 2 << Requests { { u"5'6\"7"_s, u"13"_s } };
    QTest::newRow("id with quotes") << title << 2 << Requests { { u"5'6\"7"_s, u"13"_s } };
    // Values are read up to the first "]" and in lower case.
    QTest::newRow("id with ]") << title << 3 << Requests { { u"12"_s, u"13"_s } };
    QTest::newRow("id with =") << title << 4 << Requests { { u"ab=cd"_s, u"13"_s } };
    // A "[" in a value must not open a second key: one click, one handler. The link
    // carries it escaped, and so it reaches the service.
    QTest::newRow("id with a second key")
        << title << 5 << Requests { { u"7%5bnick_id=99"_s, u"13"_s } };
    QTest::newRow("seller id with quotes and =")
        << seller << 2 << Requests { { u"8'\"x=y"_s, u"43"_s } };
    QTest::newRow("seller id with a second key")
        << seller << 5 << Requests { { u"5%5bcatid=66"_s, u"43"_s } };
}

void TestHostilePages::mainClicks()
{
    QFETCH(QString, selector);
    QFETCH(int, index);
    QFETCH(Requests, requests);

    m_session.reset();
    WebHtmlView *view = m_session.mainView();
    QVERIFY(Probe::ClickNth(view->page(), selector, index));
    // The sandbox knows none of these ids: six attempts each, then the browser starts bare.
    QStringList &started = m_session.parts().browser.addresses;
    QTRY_VERIFY_WITH_TIMEOUT(started.size() >= requests.size(), 30000);
    QTest::qWait(300); // a second handler would follow right after the first
    Requests sent;
    for (const QJsonObject &entry : m_session.sandbox().log(Routes::GenCode)) {
        const QPair<QString, QString> request { Probe::Param(entry, u"aid"_s),
            Probe::Param(entry, u"mode"_s) };
        if (!sent.contains(request))
            sent << request;
    }
    QCOMPARE(sent, requests);
    QCOMPARE(started.size(), requests.size());
    // The page is still the one written.
    QCOMPARE(Probe::Text(view).count(u"淘宝价："_s), MainGoods.size());
}

void TestHostilePages::advancedPageStaysInert()
{
    m_session.reset();
    QVERIFY(m_session.advanced());
    QStringList nicks;
    for (const Offer &offer : AdvancedOffers)
        nicks << offer.nick;
    QVERIFY(m_session.queue({ Faults::Body(Routes::Gateway, AdvancedReply(), 1, Routes::ItemsGet),
        Faults::Body(Routes::Gateway, HostileUsersReply(nicks), 1, Routes::UsersGet) }));
    m_session.searchAdvanced(u"韩版"_s);
    expectInert(m_session.advancedView(), int(AdvancedOffers.size()));
    const QString text = Probe::Text(m_session.advancedView());
    QVERIFY2(text.contains(ImageHandler), qPrintable(text));
    QVERIFY(m_session.parts().messages.messages.isEmpty());
}

void TestHostilePages::advancedClicks_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("nick"); // what shop.get asks for; empty: no shop.get
    QTest::addColumn<QStringList>("started"); // what the browser gets

    const QString seller = u"[id=tkshop] a"_s;
    const QString title = u"[id=tkname] a"_s;
    // The sandbox knows none of these nicks: no shop, so the browser starts bare.
    QTest::newRow("nick with quotes and =")
        << seller << 0 << u"店\"铺'甲=乙"_s << QStringList { QString() };
    QTest::newRow("nick with markup") << seller << 1 << u"<b>x</b>"_s << QStringList { QString() };
    // Whole, not cut at its "]"; lower-cased as every link value is.
    QTest::newRow("nick with ]") << seller << 2 << u"amy衣橱]x"_s << QStringList { QString() };
    QTest::newRow("nick with [") << seller << 3 << u"店[铺"_s << QStringList { QString() };
    // What looks like the link's own escapes is the nick's: undone once only.
    QTest::newRow("nick with % escapes")
        << seller << 4 << u"百分%5d之%25百]"_s << QStringList { QString() };
    QTest::newRow("goods link with quotes")
        << title << 0 << QString() << QStringList { QuotedClickUrl };
    QTest::newRow("goods link not a web address") << title << 1 << QString() << QStringList();
}

void TestHostilePages::advancedClicks()
{
    QFETCH(QString, selector);
    QFETCH(int, index);
    QFETCH(QString, nick);
    QFETCH(QStringList, started);

    m_session.reset();
    WebHtmlView *view = m_session.advancedView();
    QVERIFY(Probe::ClickNth(view->page(), selector, index));
    QStringList &browser = m_session.parts().browser.addresses;
    if (started.isEmpty())
        QTest::qWait(1000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(browser.size() >= started.size(), 30000);
    QCOMPARE(browser, started);

    const QList<QJsonObject> shops
        = Probe::Calls(m_session.sandbox().log(Routes::Gateway), Routes::ShopGet);
    if (nick.isEmpty()) {
        QCOMPARE(shops.size(), 0);
    } else {
        QCOMPARE(shops.size(), 1);
        QCOMPARE(Probe::Param(shops.first(), u"nick"_s), nick);
    }
    QCOMPARE(Probe::Text(view).count(u"淘宝网价格："_s), AdvancedOffers.size());
}

QTEST_MAIN(TestHostilePages)
#include "tst_hostilepages.moc"
