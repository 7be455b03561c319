// The sandbox as a program and an HTTP server: start and stop, its files, pages and
// pictures, and requests that no client should send.

#include "rawclient.h"
#include "sandboxprocess.h"

#include <QImage>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Runs the sandbox program as a child process and checks it from outside: by its exit code and
// output, by whole HTTP replies, and by bytes written straight to a socket. Qt Test calls
// initTestCase() first, which starts one shared sandbox for the tests of pages, pictures and
// single requests. Tests that stop a sandbox, read its output or fill its connections start their
// own, so the shared one stays undisturbed. A slot ending in _data fills the table for its
// namesake, which then runs once per row and fetches the columns by name.
class TestSandboxServer : public QObject
{
    Q_OBJECT

private:
    // Started by initTestCase() and left running for the whole class. Some _data slots need it
    // too, since rawRequests_data() builds its Host headers from the port.
    SandboxProcess sandbox;

private slots:
    void initTestCase();

    void startsOnAFreePort();
    void findsItsFilesBesideItself();
    void refusesToStart_data();
    void refusesToStart();
    void stopsCleanly_data();
    void stopsCleanly();
    void neverPrintsTheSecret();
    void verboseLinesEscapeWhatClientsSend();

    void pages_data();
    void pages();
    void clickPageEscapesWhatItEchoes_data();
    void clickPageEscapesWhatItEchoes();
    void itemPictures();
    void creditBadges_data();
    void creditBadges();

    void rawRequests_data();
    void rawRequests();
    void pipelinedAndHeadRequests();

    void crowdGivesWayToNewConnections_data();
    void crowdGivesWayToNewConnections();
    void requestBodiesShareOneBudget();
};

namespace {

// Raw connections of a test, closed with it.
struct Connections
{
    // Owned descriptors, in the order the connections were made; the crowd test relies on that
    // order to tell the oldest.
    QList<int> fds;
    // Runs on early exits too: a failed QVERIFY returns from the test, and the destructor still
    // closes what was opened. Do not copy this struct, as two copies would close the same
    // descriptors twice.
    ~Connections()
    {
        for (const int fd : std::as_const(fds))
            CloseConnection(fd);
    }
};

} // namespace

// A failure here makes Qt Test skip all the test functions, so they may take a running sandbox for
// granted.
void TestSandboxServer::initTestCase()
{
    QVERIFY2(sandbox.start(), qPrintable(sandbox.error()));
}

// Two sandboxes run side by side, which works only if the second gets a port different from the
// first. The first output line is compared whole because it tells a caller where to connect.
void TestSandboxServer::startsOnAFreePort()
{
    QVERIFY(sandbox.port() != 0);
    QCOMPARE(sandbox.firstLine(), u"listening on http://127.0.0.1:%1"_s.arg(sandbox.port()));
    SandboxProcess second;
    QVERIFY2(second.start(), qPrintable(second.error()));
    QVERIFY(second.port() != sandbox.port());
    QCOMPARE(second.get("/probe/").status, 200);
}

void TestSandboxServer::findsItsFilesBesideItself()
{
    // The build puts murrelin.ini and categories.csv beside the program.
    SandboxProcess bare;
    // Neither --settings nor --categories is given, so the program has to find both files by
    // itself. The goods count is then compared with that of the shared sandbox.
    QVERIFY2(bare.start({ u"--port"_s, u"0"_s }), qPrintable(bare.error()));
    QCOMPARE(bare.catalogue().value(u"goodsCount"_s).toInt(),
        sandbox.catalogue().value(u"goodsCount"_s).toInt());
}

// Each row is a command line the program must give up on. Exit code 2 goes with bad arguments or
// files, 1 with an address that cannot be listened on.
void TestSandboxServer::refusesToStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("settingsText"); // written to a temporary file that "@ini" stands for
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("named"); // a text the message must hold

    // The bad settings are derived from the shipped file, so the secret is the one thing wrong
    // with them. The dot in the pattern does not match a line feed, so the replacement ends with
    // its line.
    QFile shipped(SandboxProcess::SettingsFile());
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QString good = QString::fromUtf8(shipped.readAll());
    QString badSecret = good;
    badSecret.replace(
        QRegularExpression(u"appSecret=.*"_s), u"appSecret=0123456789ABCDEF0123456789ABCDEF"_s);

    const QStringList categories = { u"--categories"_s, SandboxProcess::CategoryFile() };
    QTest::newRow("settings missing")
        << QStringList { u"--port"_s, u"0"_s, u"--settings"_s, u"/nonexistent/murrelin.ini"_s }
        << QString() << 2 << u"murrelin.ini"_s;
    QTest::newRow("secret malformed")
        << (QStringList { u"--port"_s, u"0"_s, u"--settings"_s, u"@ini"_s } + categories)
        << badSecret << 2 << u"appSecret"_s;
    QTest::newRow("categories missing") << QStringList { u"--port"_s, u"0"_s, u"--settings"_s,
        SandboxProcess::SettingsFile(), u"--categories"_s, u"/nonexistent/categories.csv"_s }
                                        << QString() << 2 << u"categories.csv"_s;
    QTest::newRow("port not a number")
        << QStringList { u"--port"_s, u"http"_s } << QString() << 2 << u"--port"_s;
    QTest::newRow("clock offset not a number")
        << QStringList { u"--port"_s, u"0"_s, u"--clock-offset"_s, u"15min"_s } << QString() << 2
        << u"--clock-offset"_s;
    QTest::newRow("port taken") << (QStringList { u"--port"_s, u"@busy"_s, u"--settings"_s,
                                        SandboxProcess::SettingsFile() }
        + categories) << QString()
                                << 1 << u"127.0.0.1"_s;
}

// Rows are built before the temporary file and the occupied port exist, so they carry placeholders
// that are swapped here for the real path and number.
void TestSandboxServer::refusesToStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, settingsText);
    QFETCH(int, exitCode);
    QFETCH(QString, named);

    QTemporaryDir dir;
    QTcpServer busy;
    // Held open until the test returns, so the port is still taken when the program tries it. Port
    // 0 lets the system choose a free one.
    QVERIFY(busy.listen(QHostAddress::LocalHost, 0));
    for (QString &argument : arguments) {
        if (argument == u"@ini") {
            argument = dir.filePath(u"murrelin.ini"_s);
            // The file object is local to this branch: its destructor flushes and closes the file
            // before the program is started and reads it.
            QFile file(argument);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(settingsText.toUtf8());
        } else if (argument == u"@busy") {
            argument = QString::number(busy.serverPort());
        }
    }

    SandboxProcess refused;
    QVERIFY(!refused.start(arguments));
    // start() returning false does not by itself mean that the process has ended, and the exit
    // code has a meaning only once it has.
    QTRY_COMPARE(refused.process().state(), QProcess::NotRunning);
    // A crash would also end the process, so a normal exit is required before the code is
    // compared.
    QCOMPARE(refused.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(refused.process().exitCode(), exitCode);
    // The message may be in the wrapper's error text or still unread in either stream, so all
    // three are joined before searching.
    const QString output = refused.error()
        + QString::fromLocal8Bit(
            refused.process().readAllStandardError() + refused.process().readAllStandardOutput());
    QVERIFY2(output.contains(named), qPrintable(output));
    // A complaint about the secret may name its key but must not quote its value. Half of the
    // malformed value is enough to find a partial quote as well.
    QVERIFY(!output.contains(u"0123456789ABCDEF"_s));
}

void TestSandboxServer::stopsCleanly_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// Stopping is tried with a request in flight: the queued fault delays the reply by 60000 ms, far
// longer than the test waits, so a server that waited for its replies would fail here.
void TestSandboxServer::stopsCleanly()
{
    QFETCH(int, signal);
    SandboxProcess stopping;
    QVERIFY2(stopping.start(), qPrintable(stopping.error()));
    // An open connection and a reply still waiting do not hold it up.
    QCOMPARE(stopping.queueFault(QJsonObject {
                 { u"route"_s, u"/probe/"_s }, { u"fault"_s, u"delay"_s }, { u"ms"_s, 60000 } }),
        200);
    QNetworkReply *pending = stopping.network().get(QNetworkRequest(stopping.url("/probe/")));
    // get() merely starts the request. Waiting for its log entry makes sure the server holds it
    // when the signal arrives; without this the signal could come first and the test would prove
    // nothing.
    QTRY_COMPARE(stopping.log(u"/probe/"_s).size(), 1);
    QCOMPARE(stopping.stop(signal), 0);
    // The reply has to finish because its connection goes away, as the delay is nowhere near over.
    QTRY_VERIFY(pending->isFinished());
    delete pending;
}

// The same text is sent in three places a log line could copy from: the value of a named
// parameter, a query without a name, and the path of a raw request that has no Host header.
void TestSandboxServer::neverPrintsTheSecret()
{
    SandboxProcess verbose;
    QVERIFY2(verbose.start(SandboxProcess::DefaultArguments() + QStringList { u"--verbose"_s }),
        qPrintable(verbose.error()));
    const QByteArray secret = "94ddf7da4346a92f6ed8c55e12563649";
    QVERIFY(QFile(SandboxProcess::SettingsFile()).open(QIODevice::ReadOnly));
    verbose.get("/router/rest?sign=" + secret + "&method=taobao.users.get");
    verbose.get("/probe/?" + secret);
    ExchangeBytes(verbose.port(), "GET /" + secret + " HTTP/1.1\r\n\r\n");
    // Stopped before the output is read, so that lines written late are included.
    QCOMPARE(verbose.stop(), 0);
    const QByteArray output
        = verbose.process().readAllStandardOutput() + verbose.process().readAllStandardError();
    // Shows that request lines were captured at all; with empty output the next check would pass
    // for nothing.
    QVERIFY2(output.contains("/router/rest"), "--verbose writes a line per request");
    QVERIFY(!output.contains(secret));
}

// Whatever a client sends shows escaped on the request's one line: no forged lines, no
// terminal escapes.
void TestSandboxServer::verboseLinesEscapeWhatClientsSend()
{
    // The first request decodes to a line feed followed by a believable log line, then ESC [31m
    // and U+009B, the one-character form of ESC [. The third hides a line feed and an ESC in the
    // path instead of the query.
    SandboxProcess verbose;
    QVERIFY2(verbose.start(SandboxProcess::DefaultArguments() + QStringList { u"--verbose"_s }),
        qPrintable(verbose.error()));
    verbose.get("/router/rest?method=taobao.users.get%0AGET%20/forged%20200%1B%5B31m%C2%9B1m");
    // Right-to-left override, isolate and line separator: the line would show reordered.
    verbose.get("/router/rest?method=users%E2%80%AE%E2%81%A6%E2%80%A8teg.sresu.oaboat");
    verbose.get("/probe/%0Aforged%1B");
    QCOMPARE(verbose.stop(), 0);
    const QByteArray output = verbose.process().readAllStandardError();
    const QList<QByteArray> lines = output.split('\n');
    int requests = 0;
    for (const QByteArray &line : lines) {
        // The cast matters where char is signed: the bytes of UTF-8 text from 0x80 up would be
        // negative there and count as control characters.
        QVERIFY2(std::none_of(line.begin(), line.end(), [](char c) { return uchar(c) < 0x20; }),
            output.constData());
        // These characters take two or three bytes in UTF-8, each 0x80 or above, so the byte check
        // cannot see them. U+202E, for example, is E2 80 AE.
        const QString text = QString::fromUtf8(line);
        for (const char16_t control : { 0x9b, 0x202e, 0x2066, 0x2028 })
            QVERIFY2(!text.contains(QChar(control)), output.constData());
        // Splitting at line feeds has already removed them, so one that got through unescaped
        // shows up here as a line beginning with the forged text.
        QVERIFY2(!line.startsWith("GET /forged") && !line.startsWith("forged"), output.constData());
        if (line.startsWith("GET /router/rest ") || line.startsWith("GET /probe/"))
            ++requests;
    }
    // One line for each of the three requests sent: fewer would mean one was lost, more that one
    // was split or written twice.
    QCOMPARE(requests, 3);
}

void TestSandboxServer::pages_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");

    QTest::newRow("probe") << QByteArray("/probe/") << 200 << u"百度"_s;
    QTest::newRow("probe without slash") << QByteArray("/probe") << 200 << u"百度"_s;
    QTest::newRow("main start page") << QByteArray("/start/main.html") << 200 << u"欢迎"_s;
    QTest::newRow("advanced start page")
        << QByteArray("/start/advanced.html") << 200 << u"高级搜索"_s;
    QTest::newRow("site") << QByteArray("/") << 200 << u"沙盒"_s;
    QTest::newRow("unknown") << QByteArray("/favicon.ico") << 404 << u"/favicon.ico"_s;
    // Decodes to /../murrelin.ini. The encoded slash tests that the path is judged after decoding
    // and does not lead out to the settings file.
    QTest::newRow("no path below the program")
        << QByteArray("/..%2Fmurrelin.ini") << 404 << u"找不到"_s;
}

// Error pages are held to the same content type and charset as the others, since the 404 rows go
// through these checks too.
void TestSandboxServer::pages()
{
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QString, text);

    const SandboxProcess::Reply reply = sandbox.get(path);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.contentType, QByteArray("text/html; charset=utf-8"));
    const QString page = QString::fromUtf8(reply.body);
    QVERIFY2(page.contains(text), qPrintable(page));
    QVERIFY(page.contains(u"<meta charset=\"utf-8\">"_s));
}

// Each row puts markup in a different parameter and expects it back escaped. In the shop row,
// %22%3E%3Cb%3E decodes to a quote, >, <b>, and has to appear as &quot;&gt;&lt;b&gt;; the quote
// counts because it could end an attribute.
void TestSandboxServer::clickPageEscapesWhatItEchoes_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("escaped");

    QTest::newRow("unknown goods id")
        << QByteArray("type=item&id=%3Cscript%3Ealert(1)%3C/script%3E&pid=1") << 404
        << u"&lt;script&gt;alert(1)&lt;/script&gt;"_s;
    QTest::newRow("unknown shop id")
        << QByteArray("type=shop&id=%22%3E%3Cb%3E") << 404 << u"&quot;&gt;&lt;b&gt;"_s;
    QTest::newRow("publisher") << QByteArray(
        "type=item&id=@goods&pid=%3Cimg%20src=x%20onerror=alert(1)%3E")
                               << 200 << u"&lt;img src=x onerror=alert(1)&gt;"_s;
    QTest::newRow("type") << QByteArray("type=%3Ciframe%3E") << 400 << u"&lt;iframe&gt;"_s;
}

void TestSandboxServer::clickPageEscapesWhatItEchoes()
{
    QFETCH(QByteArray, query);
    QFETCH(int, status);
    QFETCH(QString, escaped);

    // The publisher row needs goods that exist, or it would end at the 404 page and not reach the
    // one that echoes pid. The id is taken from the running catalogue, so no number is fixed here.
    const QByteArray goods = sandbox.catalogue()
                                 .value(u"goods"_s)
                                 .toArray()
                                 .first()
                                 .toObject()
                                 .value(u"id"_s)
                                 .toString()
                                 .toLatin1();
    query.replace("@goods", goods);
    const SandboxProcess::Reply reply = sandbox.get("/click?" + query);
    QCOMPARE(reply.status, status);
    const QString page = QString::fromUtf8(reply.body);
    QVERIFY2(page.contains(escaped), qPrintable(page));
    // Finding the escaped form is not enough, as a page may echo a value twice. All four raw forms
    // are looked for in each row, whichever parameter it uses.
    for (const char *raw : { "<script", "\"><b>", "<img src=x", "<iframe" })
        QVERIFY(!reply.body.contains(raw));
}

// Needs a catalogue with at least two goods and one seller. Pictures are compared decoded, pixel
// by pixel, so a different PNG encoding of the same picture would still pass.
void TestSandboxServer::itemPictures()
{
    const QJsonObject catalogue = sandbox.catalogue();
    const QJsonArray goods = catalogue.value(u"goods"_s).toArray();
    const QByteArray first = goods.at(0).toObject().value(u"id"_s).toString().toLatin1();
    const QByteArray second = goods.at(1).toObject().value(u"id"_s).toString().toLatin1();

    SandboxProcess::Reply reply = sandbox.get("/pic/" + first + ".png");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.contentType, QByteArray("image/png"));
    const QImage one = QImage::fromData(reply.body, "PNG");
    QCOMPARE(one.size(), QSize(160, 160));
    // The same picture every time, a different one for another goods item.
    QCOMPARE(QImage::fromData(sandbox.get("/pic/" + first + ".png").body, "PNG"), one);
    QVERIFY(QImage::fromData(sandbox.get("/pic/" + second + ".png").body, "PNG") != one);

    // Shops have pictures too; unknown numbers and other names do not.
    const QByteArray sid = catalogue.value(u"sellers"_s)
                               .toArray()
                               .first()
                               .toObject()
                               .value(u"sid"_s)
                               .toString()
                               .toLatin1();
    QCOMPARE(sandbox.get("/pic/" + sid + ".png").status, 200);
    QCOMPARE(sandbox.get("/pic/1.png").status, 404);
    QCOMPARE(sandbox.get("/pic/" + first + ".jpg").status, 404);
    QCOMPARE(sandbox.get("/pic/" + first).status, 404);
}

// Four families with grades 1 to 5 give twenty badges that exist. The names after them each miss
// in one respect: a grade just outside the range, an unknown family, another ending, something
// after the ending, or upper case.
void TestSandboxServer::creditBadges_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("count"); // 0: no such badge
    QTest::addColumn<QRgb>("fill");

    const struct
    {
        const char *family;
        QRgb fill;
    } families[]
        = { { "red", 0xe4393c }, { "blue", 0x2f7bea }, { "cap", 0x2e6bd6 }, { "crown", 0xf2b516 } };
    for (const auto &family : families) {
        for (int n = 1; n <= 5; ++n) {
            const QByteArray name
                = "s_" + QByteArray(family.family) + '_' + QByteArray::number(n) + ".gif";
            QTest::newRow(name.constData()) << name << n << family.fill;
        }
    }
    for (const char *name : { "s_red_0.gif", "s_red_6.gif", "s_gold_1.gif", "s_red_1.png",
             "s_red_1.gif.bak", "S_RED_1.GIF" })
        QTest::newRow(name) << QByteArray(name) << 0 << QRgb(0);
}

void TestSandboxServer::creditBadges()
{
    QFETCH(QByteArray, name);
    QFETCH(int, count);
    QFETCH(QRgb, fill);

    const SandboxProcess::Reply reply = sandbox.get("/newrank/" + name);
    if (count == 0) {
        QCOMPARE(reply.status, 404);
        return;
    }
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.contentType, QByteArray("image/gif"));
    QVERIFY(reply.body.startsWith("GIF89a"));
    const QImage badge = QImage::fromData(reply.body, "GIF").convertToFormat(QImage::Format_ARGB32);
    // Each symbol takes 15 pixels with one clear pixel between neighbours: three symbols need 3 *
    // 15 + 2 = 47, which is 16 * 3 - 1.
    QCOMPARE(badge.size(), QSize(16 * count - 1, 15));
    QCOMPARE(qAlpha(badge.pixel(0, 0)), 0); // see-through around the symbols

    // One symbol per grade: count the runs of the fill colour along the middle row.
    int symbols = 0;
    bool inside = false;
    for (int x = 0; x < badge.width(); ++x) {
        // Anything not fully transparent counts as filled, whatever its colour, and the row read
        // is y = 11 of 0 to 14. A drawing with a gap in that row would be counted as two symbols.
        const bool filled = qAlpha(badge.pixel(x, 11)) != 0;
        // Adds one where a run begins, that is on a filled pixel after a clear one. For clear,
        // filled, filled, clear, filled the sum goes 0, 1, 1, 1, 2.
        symbols += filled && !inside;
        inside = filled;
    }
    QCOMPARE(symbols, count);
    bool hasFill = false;
    for (int y = 0; y < badge.height() && !hasFill; ++y) {
        // The mask drops the alpha byte, because the colours in the table are written without one
        // while an opaque pixel has 0xff there.
        for (int x = 0; x < badge.width() && !hasFill; ++x)
            hasFill = (badge.pixel(x, y) & 0xffffff) == fill;
    }
    QVERIFY(hasFill);
}

// Each row is sent byte for byte, which an HTTP client library would not do with malformed
// requests. Most rows that expect an error differ from a well-formed request in one thing, so the
// status can be traced to it.
void TestSandboxServer::rawRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status"); // 0: the server closes without an answer

    const QByteArray host = "127.0.0.1:" + QByteArray::number(sandbox.port());
    // Closes the head for most rows. It brings its own Host, so a row that adds another, such as
    // "two Hosts", ends up with a duplicate.
    const QByteArray end = "Host: " + host + "\r\nConnection: close\r\n\r\n";
    QTest::newRow("well formed") << "GET /probe/ HTTP/1.1\r\n" + end << 200;
    QTest::newRow("HTTP/1.0 without Host") << QByteArray("GET /probe/ HTTP/1.0\r\n\r\n") << 200;
    QTest::newRow("bare line feeds")
        << "GET /probe/ HTTP/1.1\nHost: " + host + "\nConnection: close\n\n"
        << 200;
    QTest::newRow("absolute form") << "GET http://" + host + "/probe/ HTTP/1.1\r\n" + end << 200;
    QTest::newRow("undecodable escapes")
        << "GET /rpc/searchAuctionByRpc.do?pw=%%%&&&==&catid=%ZZ%FF&keyword=%C3%28 HTTP/1.1\r\n"
            + end
        << 200;
    QTest::newRow("head cut off") << QByteArray("GET /probe/ HTTP/1.1\r\nHost: x\r\n") << 0;
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end: five bytes and two line ends make 9.
    QTest::newRow("binary") << QByteArray("\x00\x01\x02\xff\xfe\r\n\r\n", 9) << 400;
    QTest::newRow("lower-case method") << "get /probe/ HTTP/1.1\r\n" + end << 400;
    QTest::newRow("no version") << QByteArray("GET /probe/\r\n\r\n") << 400;
    QTest::newRow("HTTP/2.0") << "GET /probe/ HTTP/2.0\r\n" + end << 505;
    QTest::newRow("no Host") << QByteArray("GET /probe/ HTTP/1.1\r\n\r\n") << 400;
    QTest::newRow("two Hosts") << "GET /probe/ HTTP/1.1\r\nHost: a\r\n" + end << 400;
    QTest::newRow("blank in target") << "GET /pro be/ HTTP/1.1\r\n" + end << 400;
    QTest::newRow("target not a path") << "GET probe HTTP/1.1\r\n" + end << 400;
    QTest::newRow("target too long")
        << "GET /" + QByteArray(9000, 'a') + " HTTP/1.1\r\n" + end << 414;
    QTest::newRow("head too large")
        << "GET /probe/ HTTP/1.1\r\nX-Big: " + QByteArray(20000, 'b') + "\r\n" + end << 431;
    QByteArray many = "GET /probe/ HTTP/1.1\r\n";
    for (int i = 0; i < 150; ++i)
        many += "X-" + QByteArray::number(i) + ": 1\r\n";
    QTest::newRow("too many headers") << many + end << 431;
    QTest::newRow("folded header") << "GET /probe/ HTTP/1.1\r\nX-A: 1\r\n  2\r\n" + end << 400;
    QTest::newRow("blank in header name") << "GET /probe/ HTTP/1.1\r\nX A: 1\r\n" + end << 400;
    QTest::newRow("control character in value")
        << "GET /probe/ HTTP/1.1\r\nX-A: \x01\r\n" + end << 400;
    QTest::newRow("length not a number")
        << "POST /router/rest HTTP/1.1\r\nContent-Length: 1e3\r\n" + end << 400;
    QTest::newRow("lengths disagree")
        << "POST /router/rest HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n" + end << 400;
    QTest::newRow("body too large")
        << "POST /router/rest HTTP/1.1\r\nContent-Length: 2000000\r\n" + end << 413;
    // The zero chunk after the head makes this a complete chunked request, so the refusal is about
    // the encoding and not about a missing end.
    QTest::newRow("chunked body") << "POST /router/rest HTTP/1.1\r\nTransfer-Encoding: chunked\r\n"
            + end + "0\r\n\r\n" << 411;
    QByteArray pairs;
    // Together with a=1 this makes 301 parameters, in a target still far shorter than the one in
    // the "target too long" row.
    for (int i = 0; i < 300; ++i)
        pairs += "&k" + QByteArray::number(i) + "=v";
    QTest::newRow("too many parameters")
        << "GET /router/rest?a=1" + pairs + " HTTP/1.1\r\n" + end << 400;
    // Announces 50 bytes and sends 9, so the request never becomes whole and no status is
    // expected.
    QTest::newRow("body shorter than announced")
        << "POST /router/rest HTTP/1.1\r\nContent-Length: 50\r\n" + end + "api_key=1" << 0;
}

void TestSandboxServer::rawRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);

    const QByteArray response = ExchangeBytes(sandbox.port(), request, true);
    QCOMPARE(StatusOf(response), status);
    // Whatever came before, the next client is served.
    QCOMPARE(sandbox.get("/probe/").status, 200);
}

// Three requests go out in one write over one connection. The answers have to come back in the
// order asked, and the last request's Connection: close ends the exchange.
void TestSandboxServer::pipelinedAndHeadRequests()
{
    QByteArray requests
        = "GET /probe/ HTTP/1.1\r\nHost: @\r\n\r\n"
          "HEAD /start/main.html HTTP/1.1\r\nHost: @\r\n\r\n"
          "GET /start/advanced.html HTTP/1.1\r\nHost: @\r\nConnection: close\r\n\r\n";
    const QByteArray response = ExchangeBytes(
        sandbox.port(), requests.replace("@", "127.0.0.1:" + QByteArray::number(sandbox.port())));
    QCOMPARE(response.count("HTTP/1.1 200 OK\r\n"), 3);
    const qsizetype probe = response.indexOf(u"百度"_s.toUtf8());
    // The search starts at the first page's text, so it passes that answer's own status line and
    // finds the second one.
    const qsizetype head = response.indexOf("HTTP/1.1 200", probe);
    const qsizetype advanced = response.indexOf(u"高级搜索"_s.toUtf8());
    QVERIFY(probe > 0 && head > probe && advanced > head);
    // The HEAD answer announces its length but carries no body.
    QVERIFY(!response.contains(u"欢迎"_s.toUtf8()));
    // Cuts out the HEAD answer, from its status line up to the next one. Ending in a blank line
    // then proves that nothing follows its headers.
    const QByteArray headPart
        = response.mid(head, response.indexOf("HTTP/1.1 200", head + 1) - head);
    QVERIFY(headPart.contains("Content-Length: "));
    QVERIFY(headPart.endsWith("\r\n\r\n"));
    // The length must be that of the page a GET would return, so zero would be wrong even though
    // no body is sent.
    QVERIFY(!headPart.contains("Content-Length: 0\r\n"));
}

// Another user's crowd of connections that have sent no whole request cannot lock the person
// out: at the connection limit each new connection takes the place of the crowd's longest
// quiet, and one amid its body outlasts those that have sent less.
void TestSandboxServer::crowdGivesWayToNewConnections_data()
{
    QTest::addColumn<QByteArray>("crowd"); // what each of the crowd sends
    QTest::addColumn<QByteArray>("oldest"); // what the first of them sends
    QTest::addColumn<bool>("oldestStays");

    const QByteArray partHead = "GET /probe/ HTTP/1.1\r\nHost: 127.0";
    // Sent once the server has asked for the body, so that it is surely amid the body.
    const QByteArray partBody = "POST /router/rest HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n"
                                "Expect: 100-continue\r\n\r\napi_key=1";
    // In the first three rows all connections have got equally far, so age decides and the oldest
    // goes. In the last two the oldest is further along than the rest and has to stay.
    QTest::newRow("idle") << QByteArray() << QByteArray() << false;
    QTest::newRow("part of a head") << partHead << partHead << false;
    QTest::newRow("part of a body") << partBody << partBody << false;
    QTest::newRow("idle, the oldest amid a body") << QByteArray() << partBody << true;
    QTest::newRow("part of a head, the oldest amid a body") << partHead << partBody << true;
}

void TestSandboxServer::crowdGivesWayToNewConnections()
{
    QFETCH(QByteArray, crowd);
    QFETCH(QByteArray, oldest);
    QFETCH(bool, oldestStays);

    // A sandbox of its own: no other client's connections count.
    SandboxProcess crowded;
    QVERIFY2(crowded.start(), qPrintable(crowded.error()));
    // Has to match the server's own limit. With a smaller number here the server would still have
    // room and nobody would have to give way.
    const int limit = 512; // connections at once
    Connections others;
    // Opens one more connection and brings it to the wanted state. The descriptor is stored before
    // anything is sent, so it gets closed even if sending fails.
    const auto join = [&](const QByteArray &bytes) {
        const int fd = ConnectLoopback(crowded.port());
        if (fd < 0)
            return false;
        others.fds.append(fd);
        // Without a blank line indexOf() gives -1 and body becomes 3, hence the test for less than
        // 4. Otherwise body is the offset just past the head.
        const qsizetype body = bytes.indexOf("\r\n\r\n") + 4;
        if (body < 4 || !bytes.contains("Expect: 100-continue"))
            return bytes.isEmpty() || SendAll(fd, bytes);
        const QByteArray goOn = "HTTP/1.1 100 Continue\r\n\r\n";
        QByteArray asked(goOn.size(), 0);
        // Sends the head, waits until the server's whole 25-byte interim answer has arrived, then
        // sends the start of the body. MSG_WAITALL keeps recv() from returning with just part of
        // it.
        return SendAll(fd, bytes.left(body))
            && ::recv(fd, asked.data(), size_t(asked.size()), MSG_WAITALL) == asked.size()
            && asked == goOn && SendAll(fd, bytes.mid(body));
    };
    QVERIFY(join(oldest));
    // Starts at 1 because the oldest is already in: 1 + 511 connections fill the limit exactly.
    for (int i = 1; i < limit; ++i)
        QVERIFY(join(crowd));

    const QByteArray ask = "GET /probe/ HTTP/1.1\r\nHost: 127.0.0.1:"
        + QByteArray::number(crowded.port()) + "\r\nConnection: close\r\n\r\n";
    // Each round meets a full server, so the request can be served only if someone gives way. Its
    // connection closes afterwards, and join() takes the freed place to fill the server up for the
    // next round.
    for (int i = 0; i < 30; ++i) {
        const QByteArray answer = ExchangeBytes(crowded.port(), ask);
        QVERIFY2(StatusOf(answer) == 200,
            qPrintable(u"request %1: %2"_s.arg(i).arg(QString::fromLatin1(answer.left(100)))));
        QVERIFY(join(crowd)); // the crowd fills the place again
    }

    // Those that went are the oldest; the one amid its body is not among them.
    const auto ended = [&] {
        QList<int> gone;
        for (qsizetype i = 0; i < others.fds.size(); ++i) {
            if (AnsweredOrEnded(others.fds.at(i)))
                gone.append(int(i));
        }
        return gone;
    };
    // The ends of connections may reach this side a little later than the answers, so the check is
    // repeated until one shows.
    QTRY_VERIFY(!ended().isEmpty());
    const QList<int> gone = ended();
    const int from = oldestStays ? 1 : 0;
    // Indexes follow age, so those gone must form an unbroken run from the oldest that may go: 0,
    // 1, 2 and so on, or 1, 2, 3 when connection 0 stays. How many have gone is left open.
    for (qsizetype i = 0; i < gone.size(); ++i)
        QCOMPARE(gone.at(i), from + int(i));
}

// The bodies of requests on all connections share one budget: a body that would not fit is
// refused at once, before it is sent, and those that fit are served whole; the budget comes
// back as they are.
void TestSandboxServer::requestBodiesShareOneBudget()
{
    SandboxProcess uploads;
    QVERIFY2(uploads.start(), qPrintable(uploads.error()));
    const int body = 1024 * 1024; // the largest body a request may have
    // 16 bodies of 1 MiB fill the budget to the last byte, so each of the 24 further requests is
    // one too many. Change these numbers together with the server's limits.
    const int fitting = 16; // 16 MiB of bodies at once
    const int refused = 24;
    const QByteArray head
        = "POST /router/rest HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(uploads.port())
        + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
        + QByteArray::number(body) + "\r\nConnection: close\r\n\r\n";
    // "api_key=" takes 8 bytes, so the digits fill the rest and the form is exactly as long as the
    // head announces.
    const QByteArray form = "api_key=" + QByteArray(body - 8, '1');

    Connections senders;
    // Only heads are sent here. The server has to decide from Content-Length alone, and the
    // accepted requests keep their share of the budget while they wait for their bodies.
    for (int i = 0; i < fitting + refused; ++i) {
        const int fd = ConnectLoopback(uploads.port());
        QVERIFY(fd >= 0);
        senders.fds.append(fd);
        QVERIFY(SendAll(fd, head));
    }
    const auto answered
        = [&] { return std::count_if(senders.fds.cbegin(), senders.fds.cend(), AnsweredOrEnded); };
    // No body has been sent yet, so an answer at this point can only be a refusal. The exact count
    // also shows that the accepted ones are still waiting.
    QTRY_COMPARE(answered(), refused);

    int served = 0;
    for (const int fd : std::as_const(senders.fds)) {
        // Which connections were refused is not assumed but asked of each. This relies on
        // AnsweredOrEnded() leaving the answer unread, since it is read from its first byte just
        // below.
        if (AnsweredOrEnded(fd)) {
            const QByteArray answer = ReceiveUntilClosed(fd);
            QVERIFY2(answer.startsWith("HTTP/1.1 503 Service Unavailable\r\n"), answer.constData());
            QVERIFY2(answer.contains("\r\nRetry-After: "), answer.constData());
            continue;
        }
        QVERIFY(SendAll(fd, form));
        const QByteArray answer = ReceiveUntilClosed(fd);
        QVERIFY2(StatusOf(answer) == 200, answer.left(200).constData());
        ++served;
    }
    QCOMPARE(served, fitting);
    // Another body of full size is accepted afterwards, which would not fit if the sixteen served
    // had kept their shares.
    QCOMPARE(StatusOf(ExchangeBytes(uploads.port(), head + form)), 200);
}

// Runs with a QCoreApplication and so needs no display; decoding pictures with QImage works
// without one.
QTEST_GUILESS_MAIN(TestSandboxServer)
#include "tst_sandbox_server.moc"
