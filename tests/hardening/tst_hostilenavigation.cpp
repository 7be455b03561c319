// Start pages that try to leave the view, reach the desktop or start a program without
// a person's click, in the real web view of both windows against the real sandbox: a
// frame or the page itself linking to another program's scheme, a script or a local
// file, clicked with the mouse; a meta refresh to a pseudo-link; online and offline.
// Nothing is opened, no browser starts, no service is asked, and the page stays.
#include "desktop/webhtmlview.h"
#include "doubles/fakeconnectivity.h"
#include "doubles/foreignlinks.h"
#include "doubles/recordingbrowserstarter.h"
#include "doubles/recordingmessagepresenter.h"
#include "doubles/webviewprobe.h"
#include "platform/scriptedserver.h"
#include "sandboxprocess.h"
#include "settings/categorydb.h"
#include "settings/settings.h"
#include "startup/systemparts.h"
#include "windows/frmain.h"
#include "windows/frsearch.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QTest>
#include <QWebEngineView>
#include <QWindow>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString Marker = u"起始页还在"_s;

// Passes everything on to the window's web view and notes the navigations the window's
// handler has answered: the view is done with a click in the page or a refresh once its
// handler has answered.
class AnswerCounter final : public HtmlView
{
public:
    explicit AnswerCounter(HtmlView *view)
        : m_view(view)
    {
        view->setBeforeNavigate2([this](const NavigationRequest &request) {
            const bool cancel = BeforeNavigate2(request);
            answered << request.address;
            return cancel;
        });
        view->setDownloadComplete([this] { DownloadComplete(); });
    }

    QStringList answered; // the addresses, in order

    void navigate(const QString &address) override { m_view->navigate(address); }
    void stop() override { m_view->stop(); }
    void refresh() override { m_view->refresh(); }
    void giveFocus() override { m_view->giveFocus(); }
    void openDocument() override { m_view->openDocument(); }
    void write(const QString &html) override { m_view->write(html); }

private:
    HtmlView *m_view;
};

// The real network and web view; the connection, the browser program and message boxes
// are the test's.
class Parts final : public WindowPartsFactory
{
public:
    explicit Parts(const Settings &settings)
        : m_system(settings)
    { }

    WindowParts MakeParts(QObject *owner) override
    {
        WindowParts parts = m_system.MakeParts(owner);
        parts.connectivity = &connectivity;
        parts.browserStarter = &browser;
        parts.messages = &messages;
        answers = std::make_unique<AnswerCounter>(parts.browser);
        parts.browser = answers.get();
        return parts;
    }

    FakeConnectivityCheck connectivity;
    RecordingBrowserStarter browser;
    RecordingMessagePresenter messages;
    std::unique_ptr<AnswerCounter> answers; // of the window made last

private:
    SystemPartsFactory m_system;
};

} // namespace

class TestHostileNavigation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void foreignLinks_data();
    void foreignLinks();
    void refreshToPseudoLink_data();
    void refreshToPseudoLink();
    void doubleClickOnALink_data();
    void doubleClickOnALink();

private:
    // Opens the window with the current start page and waits until it shows it.
    bool openWindow(bool advanced, bool online);
    // No desktop call, no browser start, no service request, no message, and the start
    // page still on show.
    void expectNothingHappened();

    SandboxProcess m_sandbox;
    Settings m_settings;
    std::unique_ptr<ScriptedServer> m_pages;
    QByteArray m_startPage;
    QByteArray m_framePage;
    std::unique_ptr<Parts> m_parts;
    std::unique_ptr<QObject> m_owner; // of the window's network part
    std::unique_ptr<QWidget> m_window;
    WebHtmlView *m_view = nullptr;
    std::unique_ptr<DesktopRecorder> m_desktop;
};

void TestHostileNavigation::initTestCase()
{
    QVERIFY2(m_sandbox.start(), qPrintable(m_sandbox.error()));
    const SettingsResult loaded = SandboxProcess::PointedSettings(m_sandbox.base());
    QVERIFY2(loaded.ok(), qPrintable(loaded.error));
    m_settings = loaded.settings;
    SetCategoryDbFolder(QStringLiteral(MURRELIN_BIN_DIR));
}

void TestHostileNavigation::init()
{
    m_sandbox.reset();
    // The web addresses too: none of them may reach the desktop's browser either.
    m_desktop = std::make_unique<DesktopRecorder>(
        DesktopRecorder::OtherSchemes() << u"http"_s << u"https"_s);
    m_pages = std::make_unique<ScriptedServer>();
    m_startPage.clear();
    m_framePage.clear();
    m_pages->respond = [this](QTcpSocket *socket, const ScriptedServer::Request &request) {
        QByteArray body = "<p>served</p>";
        if (request.target == "/start.html")
            body = m_startPage;
        else if (request.target == "/frame.html")
            body = m_framePage;
        ScriptedServer::Reply(socket, 200, "text/html; charset=utf-8", body);
    };
    Settings settings = m_settings;
    settings.mainStartPage = settings.advancedStartPage = m_pages->url(u"/start.html"_s);
    InstallAppSettings(settings);
    m_parts = std::make_unique<Parts>(settings);
    m_owner = std::make_unique<QObject>();
}

void TestHostileNavigation::cleanup()
{
    m_window.reset();
    m_view = nullptr;
    m_owner.reset();
    m_parts.reset();
    QTest::qWait(0);
    m_pages.reset();
    m_desktop.reset();
}

bool TestHostileNavigation::openWindow(bool advanced, bool online)
{
    m_parts->connectivity.connected = online;
    const WindowParts parts = m_parts->MakeParts(m_owner.get());
    std::function<bool()> isOnline;
    if (advanced) {
        auto *window = new FrSearch(parts);
        m_window.reset(window);
        window->Load();
        isOnline = [window] { return window->state().isOnline; };
    } else {
        auto *window = new FrMain(parts);
        m_window.reset(window);
        window->Load();
        isOnline = [window] { return window->state().isOnline; };
    }
    m_view = static_cast<WebHtmlView *>(parts.browserWidget);
    m_window->resize(1200, 900);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        return false;
    // Online only once the probe went through the sandbox.
    if (online && !QTest::qWaitFor(isOnline, 15000))
        return false;
    if (!online && isOnline())
        return false;
    if (!QTest::qWaitFor(
            [this] { return WebViewProbe::PlainText(m_view->page()).contains(Marker); }, 15000))
        return false;
    // The page takes clicks once its first frame is on screen.
    if (!WebViewProbe::AwaitFirstPaint(m_view->page()))
        return false;
    m_sandbox.reset(); // the probe is not what the tests look for
    return true;
}

void TestHostileNavigation::expectNothingHappened()
{
    QCOMPARE(m_desktop->opened, QList<QUrl>());
    QCOMPARE(m_parts->browser.addresses, QStringList());
    QCOMPARE(m_parts->messages.messages.size(), 0);
    QCOMPARE(m_sandbox.log(u"/rpc/genCodeByRpc.do"_s).size(), 0);
    QCOMPARE(m_sandbox.log(u"/router/rest"_s).size(), 0);
    QVERIFY(WebViewProbe::PlainText(m_view->page()).contains(Marker));
    QVERIFY(m_view->page()->url().toString().endsWith(u"/start.html"_s));
    QVERIFY(m_view->page()->title() != u"pwned"_s);
}

void TestHostileNavigation::foreignLinks_data()
{
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("inFrame");
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("target");

    struct Case
    {
        const char *name;
        QString href;
        QString target;
    };
    const QList<Case> cases = {
        { "unknown scheme", u"x-foo:anything"_s, QString() },
        { "unknown scheme, new window", u"x-foo:anything"_s, u"_blank"_s },
        { "script", u"javascript:document.title='pwned'"_s, QString() },
        { "local file", u"file:///etc/hostname"_s, QString() },
    };
    for (const bool advanced : { false, true }) {
        for (const bool online : { true, false }) {
            for (const bool inFrame : { true, false }) {
                for (const Case &link : cases) {
                    QTest::addRow("%s, %s, %s, %s", advanced ? "advanced" : "main",
                        online ? "online" : "offline", inFrame ? "frame" : "page", link.name)
                        << advanced << online << inFrame << link.href << link.target;
                }
            }
        }
    }
}

void TestHostileNavigation::foreignLinks()
{
    QFETCH(bool, advanced);
    QFETCH(bool, online);
    QFETCH(bool, inFrame);
    QFETCH(QString, href);
    QFETCH(QString, target);

    const QByteArray marker = "<p>" + Marker.toUtf8() + "</p>";
    if (inFrame) {
        m_startPage = "<body style='margin:0'>" + marker
            + "<iframe id='frame' src='/frame.html' style='width:400px; height:300px; border:0'>"
              "</iframe></body>";
        m_framePage = "<body style='margin:0'>" + LinkElement(href, target, "100%") + "</body>";
    } else {
        m_startPage
            = "<body style='margin:0'>" + marker + LinkElement(href, target, "300px") + "</body>";
    }
    QVERIFY(openWindow(advanced, online));
    if (inFrame)
        QTRY_VERIFY(WebViewProbe::RunScript(m_view->page(), FrameLinkReady()).toBool());
    const auto centre = WebViewProbe::Centre(m_view->page(), inFrame ? u"#frame"_s : u"#link"_s);
    QVERIFY(centre);

    const qsizetype answered = m_parts->answers->answered.size();
    if (inFrame)
        QVERIFY(WebViewProbe::RunScript(m_view->page(), CountFramePresses()).toBool());
    QTest::mouseClick(m_view->webView()->focusProxy(), Qt::LeftButton, {}, *centre);
    if (inFrame) {
        // Nothing reports what a click in a frame did: once it is there, the test watches
        // for a while.
        QTRY_COMPARE_WITH_TIMEOUT(
            WebViewProbe::RunScript(m_view->page(), FramePresses()).toInt(), 1, 15000);
        QTest::qWait(1500);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(m_parts->answers->answered.size() > answered, 15000);
    }
    expectNothingHappened();
}

void TestHostileNavigation::refreshToPseudoLink_data()
{
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<QString>("path");

    QTest::newRow("main, goods") << false << u"/x?[catid=3223937875]"_s;
    QTest::newRow("main, seller") << false << u"/x?[nick_id=711983411]"_s;
    QTest::newRow("advanced, seller") << true << u"/x?[nick=店A]"_s;
}

// No click, so nothing is asked for and nothing starts.
void TestHostileNavigation::refreshToPseudoLink()
{
    QFETCH(bool, advanced);
    QFETCH(QString, path);

    m_startPage = "<meta http-equiv='refresh' content='1;url=" + m_pages->url(path).toUtf8()
        + "'><p>" + Marker.toUtf8() + "</p>";
    QVERIFY(openWindow(advanced, true));
    // The refresh comes a second after the page, and the window's handler answers it.
    QTRY_VERIFY_WITH_TIMEOUT(!m_parts->answers->answered.filter(u"/x?"_s).isEmpty(), 15000);
    expectNothingHappened();
    for (const QByteArray &target : m_pages->targets())
        QVERIFY2(!target.startsWith("/x"), target.constData());
}

void TestHostileNavigation::doubleClickOnALink_data()
{
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<QString>("href"); // {goods} a goods id, {seller} a seller's member id
    QTest::addColumn<QString>("target");

    QTest::newRow("main, goods") << false << u"http://[catid={goods}]"_s << QString();
    QTest::newRow("main, seller") << false << u"http://[nick_id={seller}]"_s << QString();
    // The advanced page's goods link is the click address itself, opened in a window.
    QTest::newRow("advanced, goods")
        << true << u"http://127.0.0.1:9/click?e=goods"_s << u"_blank"_s;
}

// A double click on a link is one visit: one click address, one browser start. The next
// click on another link is handled, and a later second click on the same link is a
// second visit.
void TestHostileNavigation::doubleClickOnALink()
{
    QFETCH(bool, advanced);
    QFETCH(QString, href);
    QFETCH(QString, target);

    // Goods and sellers the services know, so that every click gets its own address.
    const QJsonObject catalogue = m_sandbox.catalogue();
    const QJsonObject seller = catalogue.value(u"sellers"_s).toArray().at(0).toObject();
    const QJsonObject otherSeller = catalogue.value(u"sellers"_s).toArray().at(1).toObject();
    const QString goodsId
        = catalogue.value(u"goods"_s).toArray().at(0).toObject().value(u"id"_s).toString();
    href.replace(u"{goods}"_s, goodsId)
        .replace(u"{seller}"_s, seller.value(u"memberId"_s).toString());
    // The other link is always a seller's: its browser start marks that every click
    // before it was handled.
    const QString other = advanced
        ? u"http://[nick=%1]"_s.arg(otherSeller.value(u"nick"_s).toString())
        : u"http://[nick_id=%1]"_s.arg(otherSeller.value(u"memberId"_s).toString());
    m_startPage = "<body style='margin:0'><p>" + Marker.toUtf8() + "</p>"
        + LinkElement(href, target, "200px")
        + LinkElement(other, QString(), "200px").replace("id='link'", "id='other'") + "</body>";
    QVERIFY(openWindow(advanced, true));
    // As the window system sends them: a double click is two clicks at one place and time.
    QWidget *input = m_view->webView()->focusProxy();
    QWindow *window = m_window->windowHandle();
    const auto inWindow = [&](const QString &selector) {
        const auto centre = WebViewProbe::Centre(m_view->page(), selector);
        return centre ? std::optional<QPoint>(input->mapTo(m_window.get(), *centre)) : std::nullopt;
    };
    const auto link = inWindow(u"#link"_s);
    const auto otherLink = inWindow(u"#other"_s);
    QVERIFY(link && otherLink);

    // The other link first: once it has opened, the page takes clicks.
    const QStringList &opened = m_parts->browser.addresses;
    QTest::mouseClick(window, Qt::LeftButton, {}, *otherLink);
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 15000);
    const QString otherAddress = opened.at(0);

    QTest::mouseDClick(window, Qt::LeftButton, {}, *link);
    QTest::mouseClick(window, Qt::LeftButton, {}, *otherLink);
    QTRY_VERIFY_WITH_TIMEOUT(opened.size() >= 3 && opened.last() == otherAddress, 15000);
    QCOMPARE(opened.size(), 3);
    const QString linkAddress = opened.at(1);
    QVERIFY2(!linkAddress.isEmpty() && linkAddress != otherAddress, qPrintable(linkAddress));

    QTest::mouseClick(window, Qt::LeftButton, {}, *link);
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 4, 15000);
    QCOMPARE(opened.at(3), linkAddress);
}

QTEST_MAIN(TestHostileNavigation)
#include "tst_hostilenavigation.moc"
