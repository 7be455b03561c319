#include "desktop/picturescheme.h"
#include "desktop/webhtmlview.h"
#include "doubles/foreignlinks.h"
#include "doubles/webviewprobe.h"
#include "scriptedserver.h"
#include "search/resultpage.h"

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QWindow>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A page in the form the windows write: no html or body element of its own.
QString LinkPage()
{
    // The href values are deliberately not valid web addresses, because the handler must receive
    // them as written. The links cover digits, Chinese, a target, and a blank with an entity; the
    // marker paragraph shows whether the page survived a click.
    return u"<style type='text/css'>a { display:block; width:300px; height:40px; }</style>"
           "<div class='listbox'><dl>"
           "<a id='item' href='http://[catid=123]' >商品</a>"
           "<a id='seller' href='http://[nick=张三]'>张三</a>"
           "<a id='blank' href='http://[catid=9]' target=_blank>新窗口</a>"
           "<a id='spaced' href='http://[nick=a b&amp;c]'>x</a>"
           "<p id='marker'>页面还在</p>"
           "</dl></div>"_s;
}

QByteArray Gif1x1()
{
    return QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");
}

} // namespace

class TestWebHtmlView : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, so no row sees the requests, pages or
    // counts of the one before.
    void init()
    {
        server = std::make_unique<ScriptedServer>();
        // A path ending in .gif gets a picture; any other path gets a page that names it. The page
        // text therefore tells which address was loaded: /next.html reads "served /next.html".
        server->respond = [](QTcpSocket *socket, const ScriptedServer::Request &request) {
            if (request.target.endsWith(".gif"))
                ScriptedServer::Reply(socket, 200, "image/gif", Gif1x1());
            else
                ScriptedServer::Reply(socket, 200, "text/html; charset=utf-8",
                    "<p>served " + request.target + "</p>");
        };
        seen.clear();
        // Refusing is the starting answer. A test that wants something loaded has to set this to
        // false itself.
        cancel = true;
        downloads = 0;
        view = std::make_unique<WebHtmlView>();
        // The returned flag is the verdict: true stops the navigation, false lets it go on. It is
        // read at the moment of the request, so a test can change it after the page is written.
        view->setBeforeNavigate2([this](const NavigationRequest &request) {
            seen.append(request);
            return cancel;
        });
        // Tests compare this count with a value taken earlier and never with a fixed number, since
        // the writes that prepare a page raise it too.
        view->setDownloadComplete([this] { ++downloads; });
        view->resize(800, 600);
        view->show();
        // Mouse and key tests need a window that is really on screen, so the wait for exposure
        // belongs to the setup.
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    void cleanup()
    {
        // The view goes before the server it may still be loading from, and one turn of the event
        // loop in between lets queued work finish. A test that has already destroyed the view is
        // fine here: resetting an empty pointer does nothing.
        view.reset();
        QTest::qWait(0);
        server.reset();
    }

    void writtenDocumentIsShown()
    {
        // The entity in the source comes back as a plain ampersand, so the text was parsed as
        // HTML. The empty request list shows that writing a document does not ask the handler.
        writePage(u"<p>女装/女士精品 &amp; more</p>"_s);
        QCOMPARE(text(), u"女装/女士精品 & more"_s);
        QVERIFY(seen.isEmpty());
    }

    void writesAppendUntilReopened()
    {
        view->openDocument();
        view->write(u"<b>one</b>"_s);
        view->write(u"<b>two</b>"_s);
        // Two writes after one open make one document, hence "onetwo". The next writePage() opens
        // again, and the earlier text must be gone.
        QTRY_COMPARE(text(), u"onetwo"_s);
        writePage(u"<p>three</p>"_s);
        QCOMPARE(text(), u"three"_s);
    }

    // The advanced window refreshes between opening and writing; a refresh asks no handler.
    void refreshKeepsTheWrittenDocument()
    {
        writePage(u"<p>第一页</p>"_s);
        const int loads = downloads;
        view->refresh();
        // The refresh has to complete a load of its own; without waiting for the higher count, the
        // text check could pass on the page from before the refresh.
        QTRY_VERIFY(downloads > loads);
        QCOMPARE(text(), u"第一页"_s);

        view->openDocument();
        // At this point the document is open but empty. The refresh must neither bring the first
        // page back nor swallow the write that follows.
        view->refresh();
        view->write(u"<p>第二页</p>"_s);
        QTRY_COMPARE(text(), u"第二页"_s);
        QVERIFY(seen.isEmpty());
    }

    // Far above what the engine takes inline. The bulk is hidden: laying out megabytes of
    // cells without a GPU takes long and proves nothing here.
    void documentsOverTwoMegabytesAreShown()
    {
        const QString cell = u"<dt><p id='tkprice'>淘宝价：<em>128.5</em>元</p></dt>"_s;
        // The cell is 48 UTF-16 units long, so 3145728 / 48 + 1 gives 65537 cells. UTF-8 needs at
        // least one byte per unit, which puts the page above three megabytes and well over the
        // limit checked below.
        const int cells = 3 * 1024 * 1024 / int(cell.size()) + 1;
        QString page = u"<dl style='display:none'>"_s;
        page.reserve(cells * cell.size() + 100);
        for (int i = 0; i < cells; ++i)
            page += cell;
        page += u"</dl><p id='end'>最后一格</p>"_s;
        QVERIFY(page.toUtf8().size() > 2 * 1024 * 1024);

        writePage(page);
        // Counting the cells in the finished document shows that none was lost or cut on the way.
        QCOMPARE(WebViewProbe::RunScript(view->page(), u"document.querySelectorAll('dt').length"_s)
                     .toInt(),
            cells);
        // Hidden cells add nothing to the plain text. The last paragraph alone must remain, which
        // also proves that the end of the page arrived.
        QCOMPARE(text(), u"最后一格"_s);
    }

    void pageScriptsDoNotRun()
    {
        // Two ways for a page to run code are tried: a script element and an error handler on a
        // picture that cannot load. Either would change the title. The probe's own scripts still
        // work in such pages, as the other tests rely on.
        writePage(u"<title>before</title><script>document.title = 'after';</script>"
                  "<img src='x.gif' onerror=\"document.title = 'handler'\"><p>text</p>"_s);
        // There is no event to wait for when nothing should happen, so a late handler gets some
        // time to show itself.
        QTest::qWait(200);
        QCOMPARE(view->page()->title(), u"before"_s);
    }

    void clickReportsRawHref_data()
    {
        // The href column holds the attribute after HTML parsing but before any address clean-up:
        // "a b&amp;c" in the source is reported as "a b&c", with the blank kept and nothing
        // percent-encoded.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("target");

        QTest::newRow("item") << u"item"_s << u"http://[catid=123]"_s << QString();
        QTest::newRow("seller, Chinese") << u"seller"_s << u"http://[nick=张三]"_s << QString();
        QTest::newRow("new window") << u"blank"_s << u"http://[catid=9]"_s << u"_blank"_s;
        QTest::newRow("blank and entity") << u"spaced"_s << u"http://[nick=a b&c]"_s << QString();
    }
    void clickReportsRawHref()
    {
        QFETCH(QString, id);
        QFETCH(QString, href);
        QFETCH(QString, target);
        writePage(LinkPage());
        const int loads = downloads;

        QVERIFY(WebViewProbe::Click(view->page(), u"#"_s + id));
        QTRY_COMPARE(seen.size(), 1);
        QCOMPARE(seen.first().address, href);
        QCOMPARE(seen.first().flags, NavigateFlagHyperlink);
        // The target travels with the request as a separate value; a link without one reports an
        // empty string.
        QCOMPARE(seen.first().targetFrame, target);

        // Cancelled: the page stays and nothing is loaded.
        QTest::qWait(300);
        QCOMPARE(downloads, loads);
        QVERIFY(text().contains(u"页面还在"_s));
    }

    void mouseClickReachesHandler()
    {
        writePage(LinkPage());
        QVERIFY(WebViewProbe::AwaitFirstPaint(view->page()));
        const auto centre = WebViewProbe::Centre(view->page(), u"#seller"_s);
        QVERIFY(centre);
        QWidget *input = view->webView()->focusProxy();
        QVERIFY(input);

        QTest::mouseClick(input, Qt::LeftButton, {}, *centre);
        QTRY_COMPARE(seen.size(), 1);
        QCOMPARE(seen.first().address, u"http://[nick=张三]"_s);
        QCOMPARE(seen.first().flags, NavigateFlagHyperlink);
    }

    // Clicks on one link as the engine counts them in a row: a second single click after the
    // double-click interval (the test's clicks are that far apart) is a second visit; the
    // second click of a double click is none. A click elsewhere marks that all before it
    // were handled.
    void clicksInARowOnOneLink()
    {
        writePage(LinkPage());
        QVERIFY(WebViewProbe::AwaitFirstPaint(view->page()));
        QWidget *input = view->webView()->focusProxy();
        QVERIFY(input);
        // As the window system sends them: a double click is two clicks at one place and time.
        const auto inWindow = [&](const QString &selector) {
            const auto centre = WebViewProbe::Centre(view->page(), selector);
            return centre ? std::optional<QPoint>(input->mapTo(view.get(), *centre)) : std::nullopt;
        };
        const auto seller = inWindow(u"#seller"_s);
        const auto item = inWindow(u"#item"_s);
        QVERIFY(seller && item);
        QWindow *window = view->windowHandle();
        const QString sellerLink = u"http://[nick=张三]"_s;

        QTest::mouseClick(window, Qt::LeftButton, {}, *seller);
        QTRY_COMPARE(seen.size(), 1);
        QTest::mouseClick(window, Qt::LeftButton, {}, *seller);
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen.at(1).address, sellerLink);

        QTest::mouseDClick(window, Qt::LeftButton, {}, *seller);
        QTest::mouseClick(window, Qt::LeftButton, {}, *item);
        QTRY_VERIFY(!seen.isEmpty() && seen.constLast().address == u"http://[catid=123]"_s);
        QStringList addresses;
        for (const NavigationRequest &request : std::as_const(seen))
            addresses << request.address;
        QCOMPARE(addresses,
            (QStringList { sellerLink, sellerLink, sellerLink, u"http://[catid=123]"_s }));
    }

    // Whatever its target: the view has no second window.
    void clickLetThroughIsLoaded_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("same window") << QString();
        QTest::newRow("new window") << u"_blank"_s;
    }
    void clickLetThroughIsLoaded()
    {
        QFETCH(QString, target);
        // Both values go in with a single arg() call, so a percent sign in the address cannot be
        // taken for the second placeholder.
        writePage(u"<a id='next' href='%1' target='%2'>next</a>"_s.arg(
            server->url(u"/next.html"_s), target));
        cancel = false;

        QVERIFY(WebViewProbe::Click(view->page(), u"#next"_s));
        QTRY_COMPARE(text(), u"served /next.html"_s);
        // One click asks once: the load that follows an allowed click must not come back to the
        // handler as a second request.
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().flags, NavigateFlagHyperlink);
    }

    // Offline, the windows let pseudo-links through: the engine cannot load them, and
    // the view must stay usable.
    void pseudoLinkLetThrough()
    {
        writePage(LinkPage());
        cancel = false;

        QVERIFY(WebViewProbe::Click(view->page(), u"#item"_s));
        QTRY_COMPARE(seen.size(), 1);
        QTest::qWait(300);
        // writePage() itself waits for a new completed download, so it would time out here if the
        // failed load had left the view stuck.
        writePage(u"<p>still here</p>"_s);
        QCOMPARE(text(), u"still here"_s);
    }

    void handlerMayCloseTheView()
    {
        writePage(LinkPage());
        // The handler destroys the view that is in the middle of calling it, then answers "go on".
        // The view must therefore not touch its own members after the handler returns without
        // first finding out whether it still exists.
        view->setBeforeNavigate2([this](const NavigationRequest &request) {
            // Recorded before the reset, because the request is a reference that may not outlive
            // the view.
            seen.append(request);
            view.reset();
            return false;
        });

        // The view may be gone before the script reports back.
        WebViewProbe::Click(view->page(), u"#seller"_s);
        QTRY_VERIFY(!view);
        QCOMPARE(seen.size(), 1);
    }

    // Whatever the handler says and wherever the link sits: a real click hands nothing to
    // the desktop, and the view shows no local file and no result of a script.
    void foreignLinksOpenNothing_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("inFrame");
        QTest::addColumn<bool>("cancelIt");

        const QString unknown = u"x-foo:anything"_s;
        const QString script = u"javascript:document.title='pwned'"_s;
        const QString local = u"file:///etc/hostname"_s;
        const QString mail = u"mailto:someone@example.com"_s;
        for (const bool inFrame : { false, true }) {
            for (const bool cancelIt : { false, true }) {
                const QString where = QString::fromLatin1(inFrame ? "frame" : "page")
                    + QString::fromLatin1(cancelIt ? ", cancelled" : ", let through");
                QTest::addRow("unknown scheme, %s", qPrintable(where))
                    << unknown << QString() << inFrame << cancelIt;
                QTest::addRow("unknown scheme, new window, %s", qPrintable(where))
                    << unknown << u"_blank"_s << inFrame << cancelIt;
                QTest::addRow("mail, %s", qPrintable(where))
                    << mail << QString() << inFrame << cancelIt;
                QTest::addRow("script, %s", qPrintable(where))
                    << script << QString() << inFrame << cancelIt;
                QTest::addRow("local file, %s", qPrintable(where))
                    << local << QString() << inFrame << cancelIt;
            }
        }
    }
    void foreignLinksOpenNothing()
    {
        QFETCH(QString, href);
        QFETCH(QString, target);
        QFETCH(bool, inFrame);
        QFETCH(bool, cancelIt);

        DesktopRecorder desktop;
        const QByteArray link = LinkElement(href, target, "100%");
        server->respond = [link](QTcpSocket *socket, const ScriptedServer::Request &request) {
            QByteArray body;
            if (request.target == "/frame.html")
                body = "<body style='margin:0'>" + link + "</body>";
            else
                body = "<body style='margin:0'><p id='marker'>页面还在</p>"
                       "<iframe id='frame' src='/frame.html' style='width:400px; height:300px;"
                       " border:0'></iframe></body>";
            ScriptedServer::Reply(socket, 200, "text/html; charset=utf-8", body);
        };
        if (inFrame) {
            cancel = false;
            view->navigate(server->url(u"/page.html"_s));
            QTRY_VERIFY(text().contains(u"页面还在"_s));
            QTRY_VERIFY(WebViewProbe::RunScript(view->page(), FrameLinkReady()).toBool());
        } else {
            writePage(u"<p id='marker'>页面还在</p>"_s
                + QString::fromUtf8(link).replace(u"height:100%"_s, u"height:300px"_s));
        }
        QVERIFY(WebViewProbe::AwaitFirstPaint(view->page()));
        seen.clear();
        cancel = cancelIt;
        const int loads = downloads;
        const auto centre = WebViewProbe::Centre(view->page(), inFrame ? u"#frame"_s : u"#link"_s);
        QVERIFY(centre);

        if (inFrame)
            QVERIFY(WebViewProbe::RunScript(view->page(), CountFramePresses()).toBool());
        QTest::mouseClick(view->webView()->focusProxy(), Qt::LeftButton, {}, *centre);
        if (inFrame) {
            // Nothing reports what a click in a frame did: once it is there, the test
            // watches for a while.
            QTRY_COMPARE(WebViewProbe::RunScript(view->page(), FramePresses()).toInt(), 1);
            QTest::qWait(1000);
        } else {
            // The page's clicks stop at the view, which is done with one once it has
            // asked the handler.
            QTRY_COMPARE(seen.size(), 1);
            QCOMPARE(seen.first().address, href);
        }
        QCOMPARE(desktop.opened, QList<QUrl>());
        QVERIFY(text().contains(u"页面还在"_s));
        QCOMPARE(downloads, loads);
        QVERIFY(view->page()->title() != u"pwned"_s);
        if (inFrame) {
            // The frame keeps its page too; its clicks never reach the handler.
            QCOMPARE(WebViewProbe::RunScript(view->page(),
                         u"(function () { var d = document.getElementById('frame').contentDocument;"
                         " return d && d.getElementById('link') ? 'kept' : 'gone'; })()"_s)
                         .toString(),
                u"kept"_s);
            QVERIFY(seen.isEmpty());
        }
    }

    void navigateAsksTheHandlerFirst_data()
    {
        QTest::addColumn<bool>("cancelIt");
        QTest::newRow("cancelled") << true;
        QTest::newRow("allowed") << false;
    }
    void navigateAsksTheHandlerFirst()
    {
        QFETCH(bool, cancelIt);
        cancel = cancelIt;
        const QString address = server->url(u"/start.html"_s);

        view->navigate(address);
        QCOMPARE(seen.size(), 1); // before navigate() returns
        QCOMPARE(seen.first().address, address);
        // Flags of 0 tell an address set by the program from a followed link, which carries
        // NavigateFlagHyperlink.
        QCOMPARE(seen.first().flags, 0);
        if (cancelIt) {
            QTest::qWait(300);
            // An empty request list shows that the refusal came before any network traffic, which
            // an unchanged page alone would not prove.
            QVERIFY(server->requests.isEmpty());
        } else {
            QTRY_COMPARE(text(), u"served /start.html"_s);
            QCOMPARE(seen.size(), 1); // asked once, not again by the engine
        }
    }

    // A navigation the page starts by itself is also the handler's to refuse.
    void pageNavigationIsReported_data()
    {
        QTest::addColumn<bool>("cancelIt");
        QTest::newRow("cancelled") << true;
        QTest::newRow("allowed") << false;
    }
    void pageNavigationIsReported()
    {
        QFETCH(bool, cancelIt);
        cancel = cancelIt;
        const QString address = server->url(u"/refreshed.html"_s);
        // A refresh after 0 seconds makes the page navigate with no click and no script. The
        // request therefore arrives at some time after the write and is polled for.
        writePage(u"<meta http-equiv='refresh' content='0;url=%1'><p>before</p>"_s.arg(address));

        QTRY_COMPARE(seen.size(), 1);
        QCOMPARE(seen.first().address, address);
        QCOMPARE(seen.first().flags, 0);
        if (cancelIt) {
            QTest::qWait(300);
            QVERIFY(server->requests.isEmpty());
            QCOMPARE(text(), u"before"_s);
        } else {
            QTRY_COMPARE(text(), u"served /refreshed.html"_s);
        }
    }

    // A picture is shown from the web only, and only up to the size a picture may have: the
    // engine would hold a larger reply whole for as long as the page is shown.
    void picturesComeFromTheWebOnly_data()
    {
        QTest::addColumn<QString>("source"); // @server: the test's server, @file: a local PNG
        QTest::addColumn<bool>("shown");
        QTest::newRow("http picture") << u"@server/badge.gif"_s << true;
        QTest::newRow("local file") << u"@file"_s << false;
        QTest::newRow("as large as a picture may be") << u"@server/largest.gif"_s << true;
        QTest::newRow("a byte larger") << u"@server/larger.gif"_s << false;
        QTest::newRow("redirected to a local file") << u"@server/to-file.gif"_s << false;
        // Small files whose pictures are large: the engine would decode them whole.
        QTest::newRow("as many pixels as a picture may have") << u"@server/widest.png"_s << true;
        QTest::newRow("a row of pixels more") << u"@server/wider.png"_s << false;
    }
    void picturesComeFromTheWebOnly()
    {
        QFETCH(QString, source);
        QFETCH(bool, shown);
        QTemporaryDir dir;
        const QString file = QUrl::fromLocalFile(dir.filePath(u"badge.png"_s)).toString();
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(dir.filePath(u"badge.png"_s)));
        server->respond = [file](QTcpSocket *socket, const ScriptedServer::Request &request) {
            // A picture followed by padding, which decoders leave alone.
            const auto padded
                = [](qint64 size) { return Gif1x1() + QByteArray(size - Gif1x1().size(), '\0'); };
            // A plain picture of that many rows, 2048 pixels wide: a few KiB of PNG.
            const auto pixels = [](int rows) {
                QImage image(2048, rows, QImage::Format_Mono);
                image.fill(0);
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "PNG");
                return png;
            };
            const int rows = int(PictureScheme::MaxPicturePixels / 2048);
            if (request.target == "/widest.png")
                ScriptedServer::Reply(socket, 200, "image/png", pixels(rows));
            else if (request.target == "/wider.png")
                ScriptedServer::Reply(socket, 200, "image/png", pixels(rows + 1));
            else if (request.target == "/to-file.gif")
                ScriptedServer::Redirect(socket, 302, file.toUtf8());
            else if (request.target == "/largest.gif")
                ScriptedServer::Reply(
                    socket, 200, "image/gif", padded(PictureScheme::MaxPictureBytes));
            else if (request.target == "/larger.gif")
                ScriptedServer::Reply(
                    socket, 200, "image/gif", padded(PictureScheme::MaxPictureBytes + 1));
            else
                ScriptedServer::Reply(socket, 200, "image/gif", Gif1x1());
        };
        source.replace(u"@server"_s, server->url(QString())).replace(u"@file"_s, file);
        writePage(u"<img id='p' src='%1'>"_s.arg(source));

        const QString loaded = u"(function () { var p = document.getElementById('p');"
                               " return p.complete ? p.naturalWidth : -1; })()"_s;
        QTRY_VERIFY_WITH_TIMEOUT(WebViewProbe::RunScript(view->page(), loaded).toInt() >= 0, 15000);
        QCOMPARE(WebViewProbe::RunScript(view->page(), loaded).toInt() > 0, shown);
    }

    void noContextMenuOpens()
    {
        writePage(LinkPage());
        QVERIFY(WebViewProbe::AwaitFirstPaint(view->page()));
        const auto centre = WebViewProbe::Centre(view->page(), u"#marker"_s);
        QVERIFY(centre);
        QWidget *input = view->webView()->focusProxy();

        QTest::mouseClick(input, Qt::RightButton, {}, *centre);
        QTest::qWait(500);
        QVERIFY(!QApplication::activePopupWidget());
        QVERIFY(view->findChildren<QMenu *>().isEmpty());
        QVERIFY(seen.isEmpty());
    }

    // A result cell as main/search/resultpage.cpp writes it: its dt closed early, the
    // title, seller and reputation lines loose after it.
    static QString ResultCell(int id, const QString &title, const QString &seller)
    {
        // The first arg() fills the lowest marker, %1, in its three places. The second sets title
        // and seller together, so a percent sign inside a title is not replaced again. The ids
        // repeat from cell to cell, so scripts have to search within one cell.
        return u"<dt><span><a href='http://[catid=%1]' ><IMG  width=160  src='' ></a></span>"
               "<p id='tkprice'>淘宝价：<em>1</em>元</p><p id='tksale'>已售：<em>2</em>件</p></dt>"
               "<p id='tkname'><a href='http://[catid=%1]' >%2</a></p>"
               "<p id='tkshop'>卖家：<a href='http://[nick_id=%1]'>%3</a></p>"
               "<p id='tknick'>好评：<em>100.00%</em></p></dt><p >信用：5</p></dt>"
               "<IMG   src='' ></dt><p >所在地：上海</p></dt>"_s.arg(id)
                   .arg(title, seller);
    }
    void writeResultPage(const QString &cells)
    {
        writePage(u"<style type='text/css'>.listbox dl dt { width:190px; float:left; "
                  u"height:380px;}</style>"
                  "<div class='listbox'><dl>"_s
            + cells + u"</dl></div>"_s);
        // The class is put on by the view and not by this markup. Waiting for the first gathered
        // cell keeps the tests from reading the page before that has happened.
        QTRY_VERIFY(WebViewProbe::RunScript(view->page(),
                        u"document.querySelectorAll('.listbox dl > .murrelin-cell').length"_s)
                        .toInt()
            > 0);
    }

    void resultCellsAreLinedUp()
    {
        // Each cell closes its dt early; the view gathers every dt with the lines after
        // it, so cells sit side by side, each whole.
        writeResultPage(
            ResultCell(1, u"宝贝1"_s, u"卖家1"_s) + ResultCell(2, u"宝贝2"_s, u"卖家2"_s));
        QCOMPARE(WebViewProbe::RunScript(view->page(),
                     u"document.querySelectorAll('.listbox dl > .murrelin-cell').length"_s)
                     .toInt(),
            2);
        const QString contents = WebViewProbe::RunScript(view->page(),
            u"Array.prototype.map.call(document.querySelectorAll('.murrelin-cell'), function (c) {"
            " return c.querySelector('dt span a').getAttribute('href') + '|' + "
            "c.querySelector('#tkshop a').textContent"
            " + '|' + c.lastElementChild.textContent; }).join(';')"_s)
                                     .toString();
        QCOMPARE(
            contents, u"http://[catid=1]|卖家1|所在地：上海;http://[catid=2]|卖家2|所在地：上海"_s);
        // Side by side, not stacked.
        QVERIFY(WebViewProbe::RunScript(view->page(),
            u"var c = document.querySelectorAll('.murrelin-cell');"
            " c[0].getBoundingClientRect().top === c[1].getBoundingClientRect().top"_s)
                .toBool());
    }

    // A result page as the windows write it, read by the keyboard: each goods is one stop
    // that says it whole, then its seller; the picture links are never reached, no stop says
    // what the one before said, and the document is named by its title.
    void resultPageIsReadOnceByTheKeyboard_data()
    {
        QTest::addColumn<bool>("advanced");
        QTest::newRow("main") << false;
        QTest::newRow("advanced") << true;
    }
    void resultPageIsReadOnceByTheKeyboard()
    {
        QFETCH(bool, advanced);
        const PageForm form = advanced ? PageForm::Advanced : PageForm::Main;
        QList<ResultItem> items;
        for (int i = 1; i <= 3; ++i) {
            // The same goods twice in a row must still not give two stops alike.
            const QString title = i < 3 ? u"宝贝"_s : u"宝贝3"_s;
            items.append({ title, QString(), u"12"_s, QString::number(i), GoodsPseudoLink(u"7"_s),
                u"店"_s + QString::number(i), QString::number(i),
                SellerProfile { u"店"_s + QString::number(i), u"上海"_s, u"99.00%"_s, u"100"_s,
                    QString(), QString() } });
        }
        activate();
        writePage(ResultPage(items, form, u"找到商品【3】个，第1页"_s));
        QVERIFY(WebViewProbe::AwaitFirstPaint(view->page()));
        QCOMPARE(view->page()->title(), u"找到商品【3】个，第1页"_s);
        view->giveFocus();
        QTRY_VERIFY(WebViewProbe::RunScript(view->page(), u"document.hasFocus()"_s).toBool());

        const auto active = [this] {
            return WebViewProbe::RunScript(view->page(),
                u"document.activeElement.getAttribute('aria-label') || "
                "document.activeElement.tagName"_s)
                .toString();
        };
        QStringList stops;
        for (int i = 0; i < 2 * items.size(); ++i) {
            // Read before the key: the first Tab leaves the body, not a link.
            const QString before = active();
            pressKey(Qt::Key_Tab);
            QString name;
            QTRY_VERIFY((name = active()) != before);
            stops << name;
        }
        QStringList expected;
        for (const ResultItem &item : items)
            expected << GoodsLinkName(item, form) << SellerLinkName(item);
        QCOMPARE(stops, expected);
        QCOMPARE(WebViewProbe::KeyboardLinkNames(view->page()), expected.join(u'\n'));
    }

    // The list is a few px wider than the windows' views leave it beside the vertical scroll
    // bar: no horizontal bar for those px. A zoomed page wider by far keeps its bar.
    void resultPageNeedsNoScrollBarForAFewPixels()
    {
        view->resize(773, 600); // the windows' views
        QList<ResultItem> items(8,
            ResultItem { u"宝贝"_s, QString(), u"1"_s, u"2"_s, GoodsPseudoLink(u"7"_s), u"店"_s,
                u"9"_s, std::nullopt });
        writePage(ResultPage(items, PageForm::Main, u"找到商品【8】个，第1页"_s));
        QVERIFY(WebViewProbe::AwaitFirstPaint(view->page()));
        const auto bars = [this] {
            return WebViewProbe::RunScript(view->page(),
                u"var r = document.scrollingElement;"
                " (window.innerWidth > r.clientWidth ? 'v' : '') + "
                "(window.innerHeight > r.clientHeight ? 'h' : '')"_s)
                .toString();
        };
        QCOMPARE(bars(), u"v"_s);
        view->zoomIn();
        view->zoomIn();
        QTRY_COMPARE(bars(), u"vh"_s);
        view->resetZoom();
        QTRY_COMPARE(bars(), u"v"_s);
    }

    // Focus given to the view is focus in the document, also for a document written after
    // it: Tab reaches the first link (not the next control), Shift+Tab comes back, and
    // Enter on a link reports it once, as a click does.
    void keyboardFocusIsInTheDocument_data()
    {
        QTest::addColumn<bool>("viewLast");
        QTest::newRow("a control after the view") << false;
        // The engine's new input widget then follows the old one in the focus chain, and Qt
        // hands it the focus as if by Tab when the old one goes.
        QTest::newRow("the view last in its window") << true;
    }
    void keyboardFocusIsInTheDocument()
    {
        QFETCH(bool, viewLast);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // The focus chain follows the order the widgets join the window.
        QLineEdit *after = viewLast ? new QLineEdit(&window) : nullptr;
        view->setParent(&window);
        const auto giveBack = qScopeGuard([this] { view->setParent(nullptr); });
        if (viewLast)
            layout->addWidget(after);
        layout->addWidget(view.get());
        if (!viewLast) {
            after = new QLineEdit(&window);
            layout->addWidget(after);
        }
        window.resize(800, 600);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        writePage(u"<p>before</p>"_s);
        after->setFocus();

        view->giveFocus();
        writePage(LinkPage());
        QVERIFY(WebViewProbe::AwaitFirstPaint(view->page()));
        QTRY_VERIFY(view->isAncestorOf(QApplication::focusWidget()));
        QTRY_VERIFY(WebViewProbe::RunScript(view->page(), u"document.hasFocus()"_s).toBool());

        pressKey(Qt::Key_Tab);
        QTRY_COMPARE(activeId(), u"item"_s);
        pressKey(Qt::Key_Tab);
        QTRY_COMPARE(activeId(), u"seller"_s);
        pressKey(Qt::Key_Tab, Qt::ShiftModifier);
        QTRY_COMPARE(activeId(), u"item"_s);
        QVERIFY(!after->hasFocus());

        pressKey(Qt::Key_Return);
        QTRY_COMPARE(seen.size(), 1);
        QCOMPARE(seen.first().address, u"http://[catid=123]"_s);
        QCOMPARE(seen.first().flags, NavigateFlagHyperlink);
        QTest::qWait(300);
        QCOMPARE(seen.size(), 1);
    }

    void keysScrollTheDocument()
    {
        activate();
        writePage(u"<div style='height:5000px'>long</div>"_s);
        QVERIFY(WebViewProbe::AwaitFirstPaint(view->page()));
        view->giveFocus();
        QTRY_VERIFY(WebViewProbe::RunScript(view->page(), u"document.hasFocus()"_s).toBool());
        pressKey(Qt::Key_PageDown);
        QTRY_VERIFY(WebViewProbe::RunScript(view->page(), u"window.scrollY"_s).toInt() > 100);
        const int paged = WebViewProbe::RunScript(view->page(), u"window.scrollY"_s).toInt();
        pressKey(Qt::Key_Down);
        QTRY_VERIFY(WebViewProbe::RunScript(view->page(), u"window.scrollY"_s).toInt() > paged);
    }

    // Browser steps within bounds; the factor stays for the next written document.
    void zoomKeysAndWheel()
    {
        activate();
        writePage(u"<p>text</p>"_s);
        view->giveFocus();
        QTRY_VERIFY(view->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(view->zoom(), 1.0);

        // The steps are not even: 1.0 goes to 1.1 and then to 1.25, and Ctrl with minus walks the
        // same list back.
        pressKey(Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(view->zoom(), 1.1);
        // On many keyboards plus is the shifted equals key, so Ctrl with the unshifted key has to
        // enlarge as well.
        pressKey(Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(view->zoom(), 1.25);
        writePage(u"<p>next search</p>"_s);
        QTest::qWait(200);
        QCOMPARE(view->zoom(), 1.25);
        // The page's own pixel ratio shows that the factor reached the new document and is not
        // just remembered by the view. The comparison counts on a screen scale of 1.
        QTRY_COMPARE(
            WebViewProbe::RunScript(view->page(), u"window.devicePixelRatio"_s).toDouble(), 1.25);

        pressKey(Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(view->zoom(), 1.1);
        pressKey(Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(view->zoom(), 1.0);

        for (int i = 0; i < 20; ++i)
            pressKey(Qt::Key_Minus, Qt::ControlModifier);
        // Twenty steps are more than the list has in either direction, so the value must stop at
        // the limit: 0.25 below and 3.0 above.
        QCOMPARE(view->zoom(), 0.25);
        for (int i = 0; i < 20; ++i)
            view->zoomIn();
        QCOMPARE(view->zoom(), 3.0);
        view->resetZoom();

        QWidget *input = view->webView()->focusProxy();
        QVERIFY(input);
        // An angle of 120 is one notch of an ordinary wheel. One notch up gives 1.1, and two down
        // lead through 1.0 to 0.9.
        wheel(input, 120, Qt::ControlModifier);
        QCOMPARE(view->zoom(), 1.1);
        wheel(input, -120, Qt::ControlModifier);
        wheel(input, -120, Qt::ControlModifier);
        QCOMPARE(view->zoom(), 0.9);
        // Without Ctrl the wheel scrolls and leaves the zoom alone.
        wheel(input, -120, {});
        QTest::qWait(100);
        QCOMPARE(view->zoom(), 0.9);
    }

private:
    void activate()
    {
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
    }
    static void wheel(QWidget *target, int delta, Qt::KeyboardModifiers modifiers)
    {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
            modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    }
    // Where a person's key goes: to the widget that has the focus.
    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget *target = QApplication::focusWidget();
        QVERIFY(target);
        QTest::keyClick(target, key, modifiers);
    }
    QString activeId() const
    {
        return WebViewProbe::RunScript(view->page(), u"document.activeElement.id"_s).toString();
    }
    void writePage(const QString &html)
    {
        const int before = downloads;
        view->openDocument();
        view->write(html);
        // A document of megabytes takes seconds on a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(downloads > before, 30000);
    }
    QString text() const { return WebViewProbe::PlainText(view->page()); }

    // Members are destroyed in reverse order, so the view would go before the server here too, the
    // same order cleanup() uses.
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<WebHtmlView> view;
    QList<NavigationRequest> seen;
    bool cancel = true;
    int downloads = 0;
};

// No early scheme registration here: the first view registers it in time, as it
// must for every test that simply makes one.
QTEST_MAIN(TestWebHtmlView)
#include "tst_webhtmlview.moc"
