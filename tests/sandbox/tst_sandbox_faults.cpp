// Scripted faults happen as scripted, and the request log records what was sent.

#include "rawclient.h"
#include "sandboxprocess.h"

#include "requests/createurl.h"
#include "settings/settings.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Turns a literal fault script into the object that queueFault() sends. On a syntax error
// fromJson() gives a null document and object() an empty object, so a typo here shows up only
// through the caller's check for status 200.
QJsonObject Json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// Parses a reply of the /rpc/ routes. The bytes are decoded before parsing, because setContent()
// on a QString does no encoding detection of its own. The element shares its node by reference
// count, so it and its children outlive the local document.
QDomElement GbkRoot(const QByteArray &body)
{
    QStringDecoder decoder("GBK");
    QDomDocument document;
    document.setContent(QString(decoder(body)));
    return document.documentElement();
}

// Splits at the first blank line, which ends the headers: with the separator at offset 120 the
// body starts at 124. The response must hold complete headers.
QByteArray BodyOf(const QByteArray &response)
{
    return response.mid(response.indexOf("\r\n\r\n") + 4);
}

// What a plain socket receives for one request, and how the connection ended.
struct RawExchange
{
    // The bytes as they came off the wire, status line and headers included, so sizes taken from
    // it count more than the body.
    QByteArray received;
    int arrivals = 0; // reads that returned data
    int endError = 0; // errno of the failing recv, 0 for an orderly end
};

// A client socket, closed when it goes.
struct Socket
{
    int fd = -1;
    Socket() = default;
    explicit Socket(int descriptor)
        : fd(descriptor)
    { }
    Socket(Socket &&other) noexcept
        : fd(std::exchange(other.fd, -1))
    { }
    Socket &operator=(Socket &&) = delete;
    ~Socket() { close(); }
    void close()
    {
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
    }
};

// A request for the probe page on a connection of its own, left open for the answer.
Socket SendProbe(quint16 port)
{
    Socket socket(ConnectLoopback(port));
    const QByteArray request = "GET /probe/ HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nConnection: close\r\n\r\n";
    if (socket.fd >= 0)
        ::send(socket.fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    return socket;
}

// True when the server has sent something or closed, seen without waiting.
bool Answered(const Socket &socket)
{
    pollfd p { socket.fd, POLLIN, 0 };
    return ::poll(&p, 1, 0) == 1;
}

// Sends one request over its own connection and reads until the server ends it. A request that
// leaves the connection open on the server's side would block here, so callers ask for
// "Connection: close" or expect the server to break off.
RawExchange Exchange(quint16 port, const QByteArray &request)
{
    RawExchange result;
    const int fd = ConnectLoopback(port);
    if (fd < 0) {
        // -1 is no errno value, so a connection that was never made cannot pass for an orderly end
        // (0) or for a reset (ECONNRESET).
        result.endError = -1;
        return result;
    }
    ::send(fd, request.constData(), size_t(request.size()), 0);
    char buffer[4096];
    for (;;) {
        // recv() returns what has arrived so far, not a whole reply. A positive count is data, 0
        // means that the peer closed in order, and a negative one is an error such as a reset.
        // Bytes read before an error stay in the result.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            result.received.append(buffer, n);
            // Counts the reads, which is how drip() tells a reply sent in tiny pieces from one
            // sent at once.
            ++result.arrivals;
            continue;
        }
        result.endError = n < 0 ? errno : 0;
        break;
    }
    ::close(fd);
    return result;
}

} // namespace

class TestSandboxFaults : public QObject
{
    Q_OBJECT

private:
    // Shared by all cases, so queued faults, the global delay and the log would leak from one case
    // into the next without the reset in init().
    SandboxProcess sandbox;
    // Handed to startWithSettings() in initTestCase(). The path helpers take the first entry of
    // tokenPool, so they may be called only after that, and the pool must not be empty.
    Settings settings;

    QByteArray searchPath() const
    {
        return "/rpc/searchAuctionByRpc.do?pw=" + settings.tokenPool.first().toUtf8() + "&catid=16";
    }
    QJsonObject admin(const QByteArray &verb, const QByteArray &path)
    {
        return QJsonDocument::fromJson(sandbox.send(verb, sandbox.url(path)).body).object();
    }
    QJsonArray held() { return admin("GET", "/__admin/held").value(u"held"_s).toArray(); }
    QByteArray genCodePath(const QByteArray &aid = "1") const
    {
        return "/rpc/genCodeByRpc.do?pw=" + settings.tokenPool.first().toUtf8()
            + "&pid=" + settings.publisherId.toUtf8() + "&aid=" + aid + "&mode=13";
    }

private slots:
    void initTestCase();
    void init();

    void contentFaults_data();
    void contentFaults();
    void faultsCountDown();
    void faultLimitedToOneMethod();
    void delayKeepsOtherRequestsGoing();
    void delayForEveryReply();
    void drip();
    void reset_data();
    void reset();
    void httpError();
    void malformed();
    void oversized();
    void invalidUtf8_data();
    void invalidUtf8();
    void redirect();
    void entityBomb();
    void customBody();
    void faultRequestsChecked_data();
    void faultRequestsChecked();
    void holdEnds_data();
    void holdEnds();
    void heldRepliesBounded();

    void logRecordsEveryRequest();
    void logFilters();
    void logHidesTheSecret();
};

// Qt Test runs this once before the other cases and skips them if it fails, so none of them runs
// without a started sandbox.
void TestSandboxFaults::initTestCase()
{
    QVERIFY2(sandbox.startWithSettings(&settings), qPrintable(sandbox.error()));
}

// Qt Test calls this before each case and before each data row, so a row starts with no faults
// left over from the row before it and with an empty log.
void TestSandboxFaults::init()
{
    sandbox.reset();
}

void TestSandboxFaults::contentFaults_data()
{
    QTest::addColumn<QByteArray>("fault");
    // Picks both the address and the decoder: "items" goes to the gateway and is parsed as it
    // comes, the other two go to the /rpc/ routes and are read as GBK.
    QTest::addColumn<QString>("request"); // "search", "gencode" or "items"
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero total") << QByteArray(
        R"({"route":"/rpc/searchAuctionByRpc.do","fault":"zero-total"})")
                                << u"search"_s << u"PTOTAL"_s << u"0"_s;
    // The total element stays in the reply but has no text, which a reader has to tell apart from
    // a total of 0.
    QTest::newRow("empty total") << QByteArray(
        R"({"route":"/rpc/searchAuctionByRpc.do","fault":"zero-total","total":""})")
                                 << u"search"_s << u"PTOTAL"_s << QString();
    QTest::newRow("zero total of the gateway")
        << QByteArray(R"({"route":"/router/rest","fault":"zero-total"})") << u"items"_s
        << u"totalResults"_s << u"0"_s;
    QTest::newRow("short result") << QByteArray(
        R"({"route":"/rpc/genCodeByRpc.do","fault":"short-result"})")
                                  << u"gencode"_s << u"RESULT"_s << u"abc"_s;
    QTest::newRow("five characters")
        << QByteArray(R"({"route":"/rpc/genCodeByRpc.do","fault":"short-result","result":"12345"})")
        << u"gencode"_s << u"RESULT"_s << u"12345"_s;
}

void TestSandboxFaults::contentFaults()
{
    QFETCH(QByteArray, fault);
    QFETCH(QString, request);
    QFETCH(QString, element);
    QFETCH(QString, expected);

    QCOMPARE(sandbox.queueFault(QJsonDocument::fromJson(fault).object()), 200);
    QDomElement root;
    if (request == u"items") {
        QDomDocument document;
        document.setContent(sandbox
                .get(QUrl(ItemsGetUrl(u"16"_s, {}, u"1"_s, u"20"_s, {}, {}, {}, {}, {}, u"false"_s,
                    u"false"_s, {}, {}, {})))
                .body);
        root = document.documentElement();
        QCOMPARE(root.tagName(), u"rsp"_s);
        QVERIFY(root.firstChildElement(u"taobaokeItem"_s).isNull());
    } else {
        root = GbkRoot(sandbox.get(request == u"search" ? searchPath() : genCodePath()).body);
        QVERIFY(root.firstChildElement(u"PRESULTS"_s).firstChildElement(u"PRESULT"_s).isNull());
    }
    QVERIFY(!root.firstChildElement(element).isNull());
    QCOMPARE(root.firstChildElement(element).text(), expected);
}

// Follows a fault with count 4 through five requests: two spoilt replies leave 2 pending, two more
// use it up, and the fifth reply is normal again.
void TestSandboxFaults::faultsCountDown()
{
    QCOMPARE(sandbox.queueFault(
                 Json(R"({"route":"/rpc/searchAuctionByRpc.do","fault":"zero-total","count":4})")),
        200);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(
            GbkRoot(sandbox.get(searchPath()).body).firstChildElement(u"PTOTAL"_s).text(), u"0"_s);

    // Reading the queue does not use up the fault, as the count of 2 right after two spoilt
    // replies shows.
    const QJsonArray pending = QJsonDocument::fromJson(sandbox.get("/__admin/faults").body)
                                   .object()
                                   .value(u"faults"_s)
                                   .toArray();
    QCOMPARE(pending.size(), 1);
    QCOMPARE(pending.first().toObject().value(u"count"_s).toInt(), 2);

    for (int i = 0; i < 2; ++i)
        QCOMPARE(
            GbkRoot(sandbox.get(searchPath()).body).firstChildElement(u"PTOTAL"_s).text(), u"0"_s);
    QVERIFY(
        GbkRoot(sandbox.get(searchPath()).body).firstChildElement(u"PTOTAL"_s).text().toInt() > 0);

    // Other routes never see it, and the log names the fault on the replies it spoilt.
    int spoilt = 0;
    // Adds one for each log entry that names the fault. Of the five searches sent, the first four
    // count and the last does not.
    for (const QJsonObject &entry : sandbox.log())
        spoilt += entry.value(u"fault"_s).toString() == u"zero-total";
    QCOMPARE(spoilt, 4);
}

// Two calls of the gateway share one route, so the route alone cannot tell them apart. The
// "method" of the script does, and a request for another call must leave the fault in the queue.
void TestSandboxFaults::faultLimitedToOneMethod()
{
    QCOMPARE(sandbox.queueFault(Json(
                 R"({"route":"/router/rest","method":"taobao.users.get","fault":"http-error"})")),
        200);
    const QString items = ItemsGetUrl(
        u"16"_s, {}, u"1"_s, u"20"_s, {}, {}, {}, {}, {}, u"false"_s, u"false"_s, {}, {}, {});
    QCOMPARE(sandbox.get(QUrl(items)).status, 200);

    const QJsonObject first = sandbox.catalogue().value(u"sellers"_s).toArray().first().toObject();
    // The script gives no count, so the fault serves a single reply: the first users request gets
    // 500 and the same request after it gets 200.
    QCOMPARE(sandbox.get(QUrl(UsersGetUrl(first.value(u"nick"_s).toString()))).status, 500);
    QCOMPARE(sandbox.get(QUrl(UsersGetUrl(first.value(u"nick"_s).toString()))).status, 200);
}

// Shows that a held-back reply does not block the server: a second request sent after the slow one
// must be answered while the slow one still waits.
void TestSandboxFaults::delayKeepsOtherRequestsGoing()
{
    QCOMPARE(sandbox.queueFault(Json(R"({"route":"/probe/","fault":"delay","ms":3000})")), 200);
    // Started before the slow request goes out, so the measured time can only be longer than the
    // delay and the check for 3000 ms has no race.
    QElapsedTimer clock;
    clock.start();
    // Both requests are started before the event loop runs again. QNetworkAccessManager uses
    // several connections to one host, so the second need not queue behind the first on the
    // client's side.
    QNetworkReply *slow = sandbox.network().get(QNetworkRequest(sandbox.url("/probe/")));
    QNetworkReply *quick = sandbox.network().get(QNetworkRequest(sandbox.url("/start/main.html")));
    QTRY_VERIFY_WITH_TIMEOUT(quick->isFinished(), 10000);
    // This must come straight after the quick reply. It fails if the server handles its requests
    // one after another, because the quick reply would then arrive after the slow one.
    QVERIFY(!slow->isFinished());
    QCOMPARE(quick->error(), QNetworkReply::NoError);
    QTRY_VERIFY_WITH_TIMEOUT(slow->isFinished(), 20000);
    QCOMPARE(slow->error(), QNetworkReply::NoError);
    QVERIFY(QString::fromUtf8(slow->readAll()).contains(u"百度"_s));
    QVERIFY2(clock.elapsed() >= 3000, qPrintable(QString::number(clock.elapsed())));
    delete slow;
    delete quick;
}

void TestSandboxFaults::delayForEveryReply()
{
    // Unlike a queued fault this delay names no route and is not used up: the loop below finds it
    // on two different routes, one after the other.
    QCOMPARE(sandbox.send("POST", sandbox.url("/__admin/delay"), R"({"ms":400})").status, 200);
    QCOMPARE(
        QJsonDocument::fromJson(sandbox.get("/__admin/delay").body).object().value(u"ms"_s).toInt(),
        400);
    for (const QByteArray &path : { QByteArray("/probe/"), searchPath() }) {
        // A fresh clock for each path, so that the delay of the first request cannot make up for a
        // missing one in the second.
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(sandbox.get(path).status, 200);
        QVERIFY(clock.elapsed() >= 400);
    }
    // A negative delay is refused. The reset after it must bring the delay back to 0, which is
    // what init() depends on for the cases that follow.
    QCOMPARE(sandbox.send("POST", sandbox.url("/__admin/delay"), R"({"ms":-1})").status, 400);
    sandbox.reset();
    QCOMPARE(
        QJsonDocument::fromJson(sandbox.get("/__admin/delay").body).object().value(u"ms"_s).toInt(),
        0);
}

// Compares the same reply sent at once and sent in pieces: the content must be equal and only the
// number of reads may differ.
void TestSandboxFaults::drip()
{
    // "Connection: close" makes the server end the connection after the reply. That end is what
    // lets Exchange() return, and it gives the orderly 0 checked below.
    const QByteArray request = "GET " + genCodePath() + " HTTP/1.1\r\nHost: 127.0.0.1:"
        + QByteArray::number(sandbox.port()) + "\r\nConnection: close\r\n\r\n";
    const RawExchange normal = Exchange(sandbox.port(), request);
    QVERIFY(normal.received.startsWith("HTTP/1.1 200"));

    QCOMPARE(
        sandbox.queueFault(Json(R"({"route":"/rpc/genCodeByRpc.do","fault":"drip","interval":5})")),
        200);
    const RawExchange dripped = Exchange(sandbox.port(), request);
    QCOMPARE(dripped.endError, 0);
    // The whole replies are compared by size only and the bodies by content, since a header such
    // as Date may differ between two requests.
    QCOMPARE(dripped.received.size(), normal.received.size());
    QCOMPARE(BodyOf(dripped.received), BodyOf(normal.received));
    // Byte by byte: a read for (nearly) every byte, where the whole reply needs one.
    QVERIFY2(dripped.arrivals > normal.received.size() / 2,
        qPrintable(u"%1 reads"_s.arg(dripped.arrivals)));
}

void TestSandboxFaults::reset_data()
{
    // How many bytes of the reply go out before the connection is reset, counted from the start of
    // the status line. After 7 bytes a client has read just "HTTP/1.".
    QTest::addColumn<int>("after");
    QTest::newRow("before any byte") << 0;
    QTest::newRow("inside the status line") << 7;
    QTest::newRow("inside the body") << 200;
}

// Checks the reset twice: on a raw socket, where the exact byte count and the error can be seen,
// and through the HTTP client. This is a test case and not the reset of the sandbox, which init()
// calls.
void TestSandboxFaults::reset()
{
    QFETCH(int, after);
    QCOMPARE(sandbox.queueFault(QJsonObject {
                 { u"route"_s, u"/probe/"_s }, { u"fault"_s, u"reset"_s }, { u"after"_s, after } }),
        200);
    const RawExchange exchange = Exchange(sandbox.port(),
        "GET /probe/ HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(sandbox.port())
            + "\r\n\r\n");
    // The count must match exactly. With 0 nothing arrives at all, and the only trace of the
    // request is the error on the connection.
    QCOMPARE(exchange.received.size(), after);
    QCOMPARE(exchange.endError, ECONNRESET);

    // A client may try again on new connections; when every try is reset, it fails.
    QCOMPARE(sandbox.queueFault(QJsonObject { { u"route"_s, u"/probe/"_s },
                 { u"fault"_s, u"reset"_s }, { u"after"_s, after }, { u"count"_s, 10 } }),
        200);
    const SandboxProcess::Reply reply = sandbox.get("/probe/");
    QVERIFY(reply.error != QNetworkReply::NoError);
    // The client may have used fewer than the 10 resets, so the rest is dropped. Otherwise the
    // request below would be reset too.
    sandbox.send("DELETE", sandbox.url("/__admin/faults"));
    QCOMPARE(sandbox.get("/probe/").status, 200);
}

// Without a status the fault answers 500, with one it answers that status. Each script covers a
// single reply, so the second is queued after the first has been used.
void TestSandboxFaults::httpError()
{
    QCOMPARE(
        sandbox.queueFault(Json(R"({"route":"/rpc/genCodeByRpc.do","fault":"http-error"})")), 200);
    SandboxProcess::Reply reply = sandbox.get(genCodePath());
    QCOMPARE(reply.status, 500);
    QCOMPARE(reply.error, QNetworkReply::InternalServerError);

    QCOMPARE(sandbox.queueFault(
                 Json(R"({"route":"/rpc/genCodeByRpc.do","fault":"http-error","status":503})")),
        200);
    reply = sandbox.get(genCodePath());
    QCOMPARE(reply.status, 503);
    QVERIFY(!reply.body.contains("RESULT"));
}

void TestSandboxFaults::malformed()
{
    // Must be fetched before the fault is queued, both to get an intact reply and to avoid using
    // the fault up.
    const QByteArray normal = sandbox.get(searchPath()).body;
    QCOMPARE(
        sandbox.queueFault(Json(R"({"route":"/rpc/searchAuctionByRpc.do","fault":"malformed"})")),
        200);
    const SandboxProcess::Reply reply = sandbox.get(searchPath());
    QCOMPARE(reply.status, 200);
    QDomDocument document;
    QVERIFY(!document.setContent(QString(QStringDecoder("GBK")(reply.body))));
    // Only the XML is broken: what is left is a part of the normal reply, still in GBK.
    QVERIFY(normal.startsWith(reply.body.chopped(2)));
    QVERIFY(reply.body.size() < normal.size());
}

void TestSandboxFaults::oversized()
{
    // 3145728 bytes. The body must have exactly this size and Content-Length must announce it, so
    // a client can know the size before it reads the body.
    constexpr int size = 3 * 1024 * 1024;
    QCOMPARE(sandbox.queueFault(QJsonObject { { u"route"_s, u"/router/rest"_s },
                 { u"fault"_s, u"oversized"_s }, { u"size"_s, size } }),
        200);
    const QString items = ItemsGetUrl(
        u"16"_s, {}, u"1"_s, u"20"_s, {}, {}, {}, {}, {}, u"false"_s, u"false"_s, {}, {}, {});
    const SandboxProcess::Reply reply = sandbox.get(QUrl(items));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body.size(), size);
    QCOMPARE(reply.header("Content-Length").toInt(), size);
    // Still a valid answer for a reader that does not stop at a size limit.
    QDomDocument document;
    QVERIFY(document.setContent(reply.body));
    QVERIFY(!document.documentElement().firstChildElement(u"taobaokeItem"_s).isNull());
}

void TestSandboxFaults::invalidUtf8_data()
{
    QTest::addColumn<QJsonObject>("fault");
    // The bytes expected in the spoilt reply on top of the normal one. They are written out here
    // rather than taken from the script, so the defaults of the fault are checked too.
    QTest::addColumn<QByteArray>("inserted");
    QTest::addColumn<bool>("atEnd");

    QTest::newRow("in a value") << Json(R"({"route":"/router/rest","fault":"invalid-utf8"})")
                                << QByteArray("\xC3\x28\xA0\xA1\xFF") << false;
    // In UTF-8 the byte E4 opens a sequence of three, so these two bytes leave a character
    // unfinished at the very end of the reply.
    QTest::newRow("cut off at the end")
        << Json(R"({"route":"/router/rest","fault":"invalid-utf8","where":"end"})")
        << QByteArray("\xE4\xB8") << true;
    // The script gives its bytes as hexadecimal text, two digits a byte: "c080" becomes the two
    // bytes C0 80.
    QTest::newRow("given bytes") << Json(
        R"({"route":"/router/rest","fault":"invalid-utf8","bytes":"c080"})")
                                 << QByteArray("\xC0\x80") << false;
}

void TestSandboxFaults::invalidUtf8()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QByteArray, inserted);
    QFETCH(bool, atEnd);

    // The same address is fetched before and after the fault is queued, so the two replies differ
    // by the inserted bytes alone and their sizes can be compared.
    const QString items = ItemsGetUrl(u"16"_s, {}, u"1"_s, u"20"_s, {}, {}, {}, {}, u"price_asc"_s,
        u"false"_s, u"false"_s, {}, {}, {});
    QByteArray normal = sandbox.get(QUrl(items)).body;
    QCOMPARE(sandbox.queueFault(fault), 200);
    const QByteArray spoilt = sandbox.get(QUrl(items)).body;

    // Stateless, so that a sequence cut off at the end counts as an error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder's call operator only prepares the conversion. The assignment to a QString runs
    // it, so hasError() has a meaning only after this line.
    const QString text = decoder(spoilt);
    QVERIFY(decoder.hasError());
    if (atEnd) {
        QCOMPARE(spoilt, normal + inserted);
    } else {
        QVERIFY(spoilt.contains("<![CDATA[" + inserted));
        // Bytes are added and none replaced: the five bytes of the first row make the reply five
        // bytes longer.
        QCOMPARE(spoilt.size(), normal.size() + inserted.size());
    }
}

void TestSandboxFaults::redirect()
{
    // With neither status nor location given, the reply is a 302 back to the address that was
    // asked for, query included.
    QCOMPARE(sandbox.queueFault(Json(R"({"route":"/start/main.html","fault":"redirect"})")), 200);
    SandboxProcess::Reply reply = sandbox.get("/start/main.html?x=1");
    QCOMPARE(reply.status, 302);
    QCOMPARE(reply.header("Location"), QByteArray("/start/main.html?x=1"));

    // Pointing at itself every time, it is a loop that a client must give up on.
    QCOMPARE(
        sandbox.queueFault(Json(R"({"route":"/start/main.html","fault":"redirect","count":20})")),
        200);
    // This policy makes the client follow redirects, unlike the plain get() above, which hands
    // back the 302 itself. The queue must hold more redirects than the client follows, or it would
    // end on the normal page.
    reply = sandbox.get(sandbox.url("/start/main.html"), QNetworkRequest::NoLessSafeRedirectPolicy);
    QCOMPARE(reply.error, QNetworkReply::TooManyRedirectsError);
    sandbox.send("DELETE", sandbox.url("/__admin/faults"));

    // With a location of its own the redirect leads away from the faulty route, so following it
    // ends at /probe/ with status 200 and the text of that page.
    QCOMPARE(
        sandbox.queueFault(Json(
            R"({"route":"/start/main.html","fault":"redirect","status":301,"location":"/probe/"})")),
        200);
    reply = sandbox.get(sandbox.url("/start/main.html"), QNetworkRequest::NoLessSafeRedirectPolicy);
    QCOMPARE(reply.status, 200);
    QVERIFY(QString::fromUtf8(reply.body).contains(u"百度"_s));
}

void TestSandboxFaults::entityBomb()
{
    QCOMPARE(
        sandbox.queueFault(Json(R"({"route":"/rpc/searchAuctionByRpc.do","fault":"entity-bomb"})")),
        200);
    // The reply is inspected as bytes and never parsed here, so the nested entities are not
    // expanded in the test itself.
    const QByteArray body = sandbox.get(searchPath()).body;
    QVERIFY(body.contains("<!DOCTYPE QUERYRESULT ["));
    QVERIFY(body.contains("<!ENTITY a9 \"&a8;&a8;"));
    // The expansion lands where the program reads the total.
    QVERIFY(body.endsWith("<QUERYRESULT><PTOTAL>&a9;</PTOTAL></QUERYRESULT>"));
}

void TestSandboxFaults::customBody()
{
    // Status, content type and body are all taken from the script. The body need not be XML, and
    // its characters must arrive as UTF-8.
    QCOMPARE(sandbox.queueFault(
                 Json(R"({"route":"/rpc/genCodeByRpc.do","fault":"body","status":202,)"
                      R"("contentType":"text/plain; charset=utf-8","body":"你好 <RESULT>"})")),
        200);
    SandboxProcess::Reply reply = sandbox.get(genCodePath());
    QCOMPARE(reply.status, 202);
    QCOMPARE(reply.contentType, QByteArray("text/plain; charset=utf-8"));
    QCOMPARE(QString::fromUtf8(reply.body), u"你好 <RESULT>"_s);

    QCOMPARE(sandbox.queueFault(
                 Json(R"({"route":"/rpc/genCodeByRpc.do","fault":"body","bodyBase64":"AAH/"})")),
        200);
    reply = sandbox.get(genCodePath());
    // The length is given because the first byte is zero: without it the constructor would stop
    // there and yield an empty array.
    QCOMPARE(reply.body, QByteArray("\x00\x01\xff", 3));
}

void TestSandboxFaults::faultRequestsChecked_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("not JSON") << QByteArray("route=/probe/");
    QTest::newRow("empty list") << QByteArray("[]");
    QTest::newRow("unknown fault") << QByteArray(R"({"route":"/probe/","fault":"explode"})");
    QTest::newRow("no route") << QByteArray(R"({"fault":"delay"})");
    QTest::newRow("admin route") << QByteArray(R"({"route":"/__admin/log","fault":"delay"})");
    QTest::newRow("count 0") << QByteArray(R"({"route":"/probe/","fault":"delay","count":0})");
    QTest::newRow("count not whole")
        << QByteArray(R"({"route":"/probe/","fault":"delay","count":1.5})");
    QTest::newRow("delay too long")
        << QByteArray(R"({"route":"/probe/","fault":"delay","ms":600001})");
    QTest::newRow("line break in location") << QByteArray(
        R"({"route":"/probe/","fault":"redirect","location":"/a\r\nSet-Cookie: x=1"})");
    QTest::newRow("redirect status 200")
        << QByteArray(R"({"route":"/probe/","fault":"redirect","status":200})");
    QTest::newRow("odd hex bytes")
        << QByteArray(R"({"route":"/probe/","fault":"invalid-utf8","bytes":"abc"})");
    QTest::newRow("unknown field")
        << QByteArray(R"({"route":"/probe/","fault":"delay","sleep":5})");
    QTest::newRow("bad Base64") << QByteArray(
        R"({"route":"/probe/","fault":"body","bodyBase64":"!!"})");
    QTest::newRow("hold longer than a minute")
        << QByteArray(R"({"route":"/probe/","fault":"hold","ms":60001})");
    QTest::newRow("one bad of two") << QByteArray(
        R"([{"route":"/probe/","fault":"delay"},{"route":"/probe/","fault":"nope"}])");
}

void TestSandboxFaults::faultRequestsChecked()
{
    QFETCH(QByteArray, body);
    const SandboxProcess::Reply reply
        = sandbox.send("POST", sandbox.url("/__admin/faults"), body, "application/json");
    QCOMPARE(reply.status, 400);
    QVERIFY(!QJsonDocument::fromJson(reply.body).object().value(u"error"_s).toString().isEmpty());
    // Nothing of a refused script is queued.
    QCOMPARE(QJsonDocument::fromJson(sandbox.get("/__admin/faults").body)
                 .object()
                 .value(u"faults"_s)
                 .toArray()
                 .size(),
        0);
    // A fault queued in spite of the refusal would show up on this request.
    QCOMPARE(sandbox.get("/probe/").status, 200);
}

void TestSandboxFaults::holdEnds_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("mostMs");
    QTest::newRow("released") << u"release"_s << 60000;
    QTest::newRow("released by a reset") << u"reset"_s << 60000;
    QTest::newRow("held longest") << u"bound"_s << 300;
    QTest::newRow("client leaves") << u"leave"_s << 60000;
}

// A held reply waits for its release, and no other request waits with it; however its
// hold ends, the normal reply goes out and the hold is forgotten.
void TestSandboxFaults::holdEnds()
{
    QFETCH(QString, end);
    QFETCH(int, mostMs);

    QCOMPARE(sandbox.queueFault(QJsonObject {
                 { u"route"_s, u"/probe/"_s }, { u"fault"_s, u"hold"_s }, { u"ms"_s, mostMs } }),
        200);
    Socket client = SendProbe(sandbox.port());
    QVERIFY(client.fd >= 0);
    QTRY_COMPARE(sandbox.log(u"/probe/"_s).size(), 1);
    const QJsonObject entry = sandbox.log(u"/probe/"_s).first();
    QCOMPARE(entry.value(u"fault"_s).toString(), u"hold"_s);
    QCOMPARE(entry.value(u"held"_s), QJsonValue(true));

    if (end != u"bound") {
        const QJsonArray holds = held();
        QCOMPARE(holds.size(), 1);
        QCOMPARE(holds.first().toObject().value(u"seq"_s), entry.value(u"seq"_s));
        QCOMPARE(sandbox.get("/start/main.html").status, 200);
        QVERIFY(!Answered(client));
    }
    if (end == u"release") {
        // Only whoever started the sandbox may release it.
        QCOMPARE(
            sandbox.sendAsIs(QNetworkRequest(sandbox.url("/__admin/release")), "POST").status, 403);
        QCOMPARE(held().size(), 1);
        const QJsonObject released = admin("POST", "/__admin/release");
        QCOMPARE(released.value(u"released"_s).toInt(), 1);
        // The page asked for during the hold came before the release.
        QCOMPARE(released.value(u"lastSeq"_s), sandbox.log().last().value(u"seq"_s));
    } else if (end == u"reset") {
        sandbox.reset();
    } else if (end == u"leave") {
        client.close();
        QTRY_COMPARE(held().size(), 0);
        QCOMPARE(admin("POST", "/__admin/release").value(u"released"_s).toInt(), 0);
        QCOMPARE(sandbox.get("/probe/").status, 200);
        return;
    }
    const QByteArray response = ReceiveUntilClosed(client.fd);
    QCOMPARE(StatusOf(response), 200);
    QVERIFY(QString::fromUtf8(BodyOf(response)).contains(u"百度"_s));
    QCOMPARE(held().size(), 0);
    QCOMPARE(admin("POST", "/__admin/release").value(u"released"_s).toInt(), 0);
}

// A script cannot make the sandbox hold connections without end: past the limit a hold
// is not made, and the log says so.
void TestSandboxFaults::heldRepliesBounded()
{
    const int limit = admin("GET", "/__admin/held").value(u"limit"_s).toInt();
    QVERIFY(limit > 0);
    QCOMPARE(sandbox.queueFault(QJsonObject { { u"route"_s, u"/probe/"_s },
                 { u"fault"_s, u"hold"_s }, { u"count"_s, limit + 1 } }),
        200);
    std::vector<Socket> clients;
    for (int i = 0; i < limit; ++i) {
        clients.push_back(SendProbe(sandbox.port()));
        QTRY_COMPARE(held().size(), i + 1);
    }
    const Socket over = SendProbe(sandbox.port());
    QCOMPARE(StatusOf(ReceiveUntilClosed(over.fd)), 200);
    QCOMPARE(sandbox.log(u"/probe/"_s).last().value(u"held"_s), QJsonValue(false));
    QCOMPARE(held().size(), limit);

    sandbox.reset();
    for (const Socket &client : clients)
        QCOMPARE(StatusOf(ReceiveUntilClosed(client.fd)), 200);
}

// Sends five requests that are logged and one that is not, then checks the entries by position, so
// the order of the calls here and the indexes below belong together.
void TestSandboxFaults::logRecordsEveryRequest()
{
    const QString address = ItemsGetUrl(u"16"_s, u"连衣裙"_s, u"1"_s, u"20"_s, {}, {}, {}, {}, {},
        u"true"_s, u"false"_s, {}, {}, {});
    sandbox.get(QUrl(address));
    sandbox.get(searchPath() + "&keyword=" + QUrl::toPercentEncoding(u"手机"_s));
    sandbox.send("POST", sandbox.url("/rpc/genCodeByRpc.do?a=1"), "x=1");
    sandbox.get("/no/such/page");
    sandbox.get("/__admin/faults"); // the admin interface is not logged
    // Sent over a plain socket so that it reaches the server as written, with an unknown verb and
    // no Host header. It returns once the server has given up on it.
    Exchange(sandbox.port(), "BREW /pot HTTP/1.1\r\n\r\n");

    const QList<QJsonObject> log = sandbox.log();
    QCOMPARE(log.size(), 5);

    const QJsonObject gateway = log.at(0);
    QCOMPARE(gateway.value(u"method"_s).toString(), u"GET"_s);
    QCOMPARE(gateway.value(u"path"_s).toString(), u"/router/rest"_s);
    QCOMPARE(gateway.value(u"sign"_s).toString(), u"valid"_s);
    QCOMPARE(gateway.value(u"api_method"_s).toString(), u"taobao.taobaoke.items.get"_s);
    QCOMPARE(gateway.value(u"status"_s).toInt(), 200);
    // The query is logged as it was sent, still percent-encoded, while "params" holds the decoded
    // text. The three bytes here are the first character of the keyword in UTF-8.
    QVERIFY(gateway.value(u"query"_s).toString().contains(u"keyword=%E8%BF%9E"_s));
    // The decoded parameters, in the order they were sent.
    QStringList keys;
    for (const QJsonValue &pair : gateway.value(u"params"_s).toArray()) {
        keys.append(pair.toArray().at(0).toString());
        if (keys.last() == u"keyword")
            QCOMPARE(pair.toArray().at(1).toString(), u"连衣裙"_s);
    }
    // The keys come in alphabetical order with the signature last. Arguments passed as empty
    // strings leave no key behind, which is why no price, credit or sort key is listed.
    QCOMPARE(keys,
        QStringList({ u"api_key"_s, u"auto_send"_s, u"cid"_s, u"fields"_s, u"format"_s,
            u"is_guarantee"_s, u"keyword"_s, u"method"_s, u"nick"_s, u"page_no"_s, u"page_size"_s,
            u"timestamp"_s, u"v"_s, u"sign"_s }));

    QCOMPARE(log.at(1).value(u"path"_s).toString(), u"/rpc/searchAuctionByRpc.do"_s);
    QCOMPARE(log.at(1).value(u"check"_s).toObject().value(u"ok"_s).toBool(), true);
    // Each parameter is logged as a pair of key and value. The last one is the keyword that was
    // added to the end of the search path.
    QCOMPARE(log.at(1).value(u"params"_s).toArray().last().toArray().at(1).toString(), u"手机"_s);

    QCOMPARE(log.at(2).value(u"method"_s).toString(), u"POST"_s);
    QCOMPARE(log.at(2).value(u"status"_s).toInt(), 405);
    QCOMPARE(log.at(2).value(u"body"_s).toString(), u"x=1"_s);
    QCOMPARE(log.at(3).value(u"status"_s).toInt(), 404);
    // A request the server could not read is logged with what was wrong.
    QCOMPARE(log.at(4).value(u"status"_s).toInt(), 400);
    QVERIFY(!log.at(4).value(u"error"_s).toString().isEmpty());
    QVERIFY(log.at(4).value(u"sample"_s).toString().startsWith(u"BREW /pot"_s));

    // Sequence numbers rise and keep rising after the log is emptied.
    for (int i = 1; i < log.size(); ++i)
        QVERIFY(log.at(i).value(u"seq"_s).toInteger() > log.at(i - 1).value(u"seq"_s).toInteger());
    // The local list keeps the entries fetched before the log is emptied, so the number of the new
    // entry can still be compared with the last old one.
    QCOMPARE(sandbox.send("DELETE", sandbox.url("/__admin/log")).status, 200);
    QVERIFY(sandbox.log().isEmpty());
    sandbox.get("/probe/");
    QVERIFY(
        sandbox.log().first().value(u"seq"_s).toInteger() > log.last().value(u"seq"_s).toInteger());
}

void TestSandboxFaults::logFilters()
{
    sandbox.get("/probe/");
    sandbox.get(searchPath());
    sandbox.get("/probe/");
    const QList<QJsonObject> all = sandbox.log();
    QCOMPARE(all.size(), 3);
    QCOMPARE(sandbox.log(u"/probe/"_s).size(), 2);

    // "since" excludes the entry it names: given the number of the second of three entries, the
    // log returns just the third. The admin log holds one entry per line, so one line break means
    // one entry.
    const qint64 since = all.at(1).value(u"seq"_s).toInteger();
    const QByteArray later = sandbox.get("/__admin/log?since=" + QByteArray::number(since)).body;
    QCOMPARE(later.count('\n'), 1);
    QVERIFY(later.contains("\"/probe/\""));
}

void TestSandboxFaults::logHidesTheSecret()
{
    // A program that leaked its secret into a request is shown, without the secret.
    sandbox.get("/probe/?secret=" + settings.appSecret.toUtf8());
    // The same secret in capitals, to show that the log hides it whatever the case of its letters.
    sandbox.get("/probe/?secret=" + settings.appSecret.toUpper().toUtf8());
    const QByteArray log = sandbox.get("/__admin/log").body;
    QVERIFY(!log.contains(settings.appSecret.toUtf8()));
    // Lowering the whole log also finds a copy in capitals or mixed case. The comparison expects a
    // secret that is stored without capitals.
    QVERIFY(!log.toLower().contains(settings.appSecret.toUtf8()));
    QCOMPARE(log.count("[app secret]"), 4); // query and parameters of both
}

// Runs the cases under a QCoreApplication, so no display is needed. The include after it is
// required because the class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSandboxFaults)
#include "tst_sandbox_faults.moc"
