// Who may use the sandbox: the admin interface answers only whoever started it (its secret
// of the run), never a web page (Origin) and never a name other than its own (Host), which
// is what a rebinding page sends. And what a client may cost it: a log read in bounded
// pieces, a connection that stops reading dropped after the write time-out.

#include "rawclient.h"
#include "sandboxprocess.h"

#include <QFileInfo>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Passed to the sandbox in initTestCase(), and the measure for the two tests with slow readers.
constexpr int WriteTimeoutMs = 2000;

QByteArray Exchange(quint16 port, const QByteArray &request)
{
    // Half-closing tells the sandbox that no further request follows on this connection.
    return ExchangeBytes(port, request, true);
}

QByteArray BodyOf(const QByteArray &response)
{
    const qsizetype end = response.indexOf("\r\n\r\n");
    // The head ends at the first blank line, whose four bytes are skipped. A response without one
    // has no body.
    return end < 0 ? QByteArray() : response.mid(end + 4);
}

// True once the peer has ended the connection, seen without reading anything.
bool PeerGone(int fd)
{
    // The time-out of 0 makes this a look and not a wait. poll also reports plain unread data, so
    // only the flags for an error or a hang-up count as gone.
    pollfd p { fd, POLLIN | POLLRDHUP, 0 };
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP | POLLRDHUP));
}

} // namespace

// All tests share one sandbox, started once with a short write time-out. init() resets it before
// each test and each data row, so neither log entries nor queued faults carry over. Most requests
// are written out as raw bytes by request(), because the header lines themselves are under test.
class TestSandboxAdmin : public QObject
{
    Q_OBJECT

private:
    // A request line and head; "@secret", "@port" and "@host" (127.0.0.1:PORT) stand for
    // this run's values, "@short" for the secret less its last digit. Closes after the answer.
    QByteArray request(const QByteArray &method, const QByteArray &target, QByteArray headers,
        const QByteArray &body = {}) const;
    // If the sandbox accepted this, queuedFaults() would count it and the next click-code call
    // would show its foreign address.
    QByteArray phishingScript() const;
    int queuedFaults();

    SandboxProcess sandbox;

private slots:
    void initTestCase();
    void init();

    void secretIsFreshAndPrivate();
    void webPagesCannotScriptIt_data();
    void webPagesCannotScriptIt();
    void foreignHostRefused_data();
    void foreignHostRefused();

    void logComesInPieces_data();
    void logComesInPieces();
    void logPieceRequestsChecked_data();
    void logPieceRequestsChecked();
    void readerThatStopsIsDropped();
    void slowButSteadyReaderGetsEverything();
};

QByteArray TestSandboxAdmin::request(const QByteArray &method, const QByteArray &target,
    QByteArray headers, const QByteArray &body) const
{
    QByteArray head = method + ' ' + target + " HTTP/1.1\r\n" + headers;
    // The length is taken before the placeholders are filled in, so a body must not contain any.
    if (!body.isEmpty())
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // Asking for the close lets ExchangeBytes() stop at the end of the answer instead of waiting
    // for its read time-out.
    head += "Connection: close\r\n\r\n" + body;
    // The replacements run over the whole request, so placeholders also work in the target.
    // "@secretx" turns into the secret with an x behind it.
    head.replace("@secret", sandbox.adminSecret());
    head.replace("@short", sandbox.adminSecret().chopped(1));
    head.replace("@host", "127.0.0.1:" + QByteArray::number(sandbox.port()));
    head.replace("@port", QByteArray::number(sandbox.port()));
    return head;
}

QByteArray TestSandboxAdmin::phishingScript() const
{
    return R"({"route":"/rpc/genCodeByRpc.do","fault":"short-result","result":"http://evil.example/phish","count":100})";
}

int TestSandboxAdmin::queuedFaults()
{
    return int(QJsonDocument::fromJson(sandbox.get("/__admin/faults").body)
            .object()
            .value(u"faults"_s)
            .toArray()
            .size());
}

void TestSandboxAdmin::initTestCase()
{
    QVERIFY2(sandbox.start(SandboxProcess::DefaultArguments()
                 + QStringList { u"--write-timeout"_s, QString::number(WriteTimeoutMs) }),
        qPrintable(sandbox.error()));
}

void TestSandboxAdmin::init()
{
    // The reset clears the log as well as the faults, which the exact entry counts in
    // logComesInPieces() need.
    sandbox.reset();
}

void TestSandboxAdmin::secretIsFreshAndPrivate()
{
    // A second sandbox on its own free port runs beside the shared one. If a check below fails and
    // returns early, its destructor still ends it.
    SandboxProcess other;
    QVERIFY2(other.start(), qPrintable(other.error()));
    QVERIFY(other.adminSecret() != sandbox.adminSecret());

    // The line after the secret names its file: only the owner may read it.
    QTRY_VERIFY(other.process().canReadLine());
    // start() has used up the first two lines, so this is the third.
    const QString line = QString::fromUtf8(other.process().readLine()).trimmed();
    QVERIFY2(line.startsWith(u"admin secret file /"_s), qPrintable(line));
    // The words "admin secret file " take 18 characters; what remains is the path with its leading
    // slash.
    const QString path = line.mid(18);
    QVERIFY(path.endsWith(u"murrelin-sandbox-%1.secret"_s.arg(other.port())));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().trimmed(), other.adminSecret());
    // The user bits describe whoever runs the test and are masked out. The rest must be exactly
    // read and write for the owner, so a single group, other or execute bit fails.
    QCOMPARE(file.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
        QFile::ReadOwner | QFile::WriteOwner);

    // One run's secret opens no other run.
    const QByteArray foreign = request("GET", "/__admin/faults",
        "Host: 127.0.0.1:" + QByteArray::number(other.port())
            + "\r\nX-Murrelin-Admin: @secret\r\n");
    // The Host line names the other sandbox correctly and only the secret comes from the shared
    // one, so the 403 is due to the secret.
    QCOMPARE(StatusOf(Exchange(other.port(), foreign)), 403);

    // The signal must lead to an orderly exit with code 0, after which the secret file is gone.
    QCOMPARE(other.stop(), 0);
    QVERIFY(!QFileInfo::exists(path));
}

void TestSandboxAdmin::webPagesCannotScriptIt_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<int>("status");

    // What fetch() from any page sends without a preflight: a text/plain POST.
    const QByteArray page = "Host: @host\r\nContent-Type: text/plain;charset=UTF-8\r\n";
    QTest::newRow("foreign Origin, no secret")
        << QByteArray("POST") << QByteArray("/__admin/faults")
        << page + "Origin: http://evil.example\r\n"
        << 403;
    // The right secret does not help a request that carries an Origin; the next two rows show the
    // same for the sandbox's own Origin and for null.
    QTest::newRow("foreign Origin, right secret")
        << QByteArray("POST") << QByteArray("/__admin/faults")
        << page + "Origin: http://evil.example\r\nX-Murrelin-Admin: @secret\r\n"
        << 403;
    QTest::newRow("own Origin, right secret")
        << QByteArray("POST") << QByteArray("/__admin/faults")
        << page + "Origin: http://@host\r\nX-Murrelin-Admin: @secret\r\n"
        << 403;
    QTest::newRow("Origin null") << QByteArray("POST") << QByteArray("/__admin/faults")
                                 << page + "Origin: null\r\nX-Murrelin-Admin: @secret\r\n"
                                 << 403;
    QTest::newRow("no secret") << QByteArray("POST") << QByteArray("/__admin/faults") << page
                               << 403;
    QTest::newRow("empty secret") << QByteArray("POST") << QByteArray("/__admin/faults")
                                  << page + "X-Murrelin-Admin:\r\n"
                                  << 403;
    // The placeholder is filled in and the x stays behind it, so the value is the right secret
    // with one character too many.
    QTest::newRow("secret one off") << QByteArray("POST") << QByteArray("/__admin/faults")
                                    << page + "X-Murrelin-Admin: @secretx\r\n"
                                    << 403;
    QTest::newRow("secret cut short") << QByteArray("POST") << QByteArray("/__admin/faults")
                                      << page + "X-Murrelin-Admin: @short\r\n"
                                      << 403;
    QTest::newRow("secret in the query")
        << QByteArray("POST") << QByteArray("/__admin/faults?X-Murrelin-Admin=@secret") << page
        << 403;
    // The one row that succeeds. It differs from "no secret" only in the header, which shows that
    // the 403 there is not caused by the text/plain body or the target.
    QTest::newRow("secret, name in any case") << QByteArray("POST") << QByteArray("/__admin/faults")
                                              << page + "x-murrelin-ADMIN: @secret\r\n"
                                              << 200;
    QTest::newRow("reset with foreign Origin")
        << QByteArray("POST") << QByteArray("/__admin/reset")
        << page + "Origin: http://evil.example\r\nX-Murrelin-Admin: @secret\r\n"
        << 403;
    QTest::newRow("log read with foreign Origin")
        << QByteArray("GET") << QByteArray("/__admin/log")
        << QByteArray("Host: @host\r\nOrigin: http://evil.example\r\nX-Murrelin-Admin: @secret\r\n")
        << 403;
    QTest::newRow("log read without secret")
        << QByteArray("GET") << QByteArray("/__admin/log") << QByteArray("Host: @host\r\n") << 403;
}

// Sends one request and then checks its effects as well as its status. A refused request must
// neither return log entries, nor queue a fault, nor empty the log.
void TestSandboxAdmin::webPagesCannotScriptIt()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, headers);
    QFETCH(int, status);

    QVERIFY(sandbox.get("/probe/").status == 200); // something in the log to leak or lose
    const QByteArray sent
        = request(method, target, headers, method == "POST" ? phishingScript() : QByteArray());
    const QByteArray response = Exchange(sandbox.port(), sent);
    QCOMPARE(StatusOf(response), status);

    // This call comes after the request under test, so a fault queued by it would already shape
    // the answer.
    const QByteArray click = sandbox.get("/rpc/genCodeByRpc.do?pw=x").body; // any click-code call
    if (status == 200 && target == "/__admin/faults") {
        // The accepted fault is still queued after the click-code call above.
        QCOMPARE(queuedFaults(), 1);
        return;
    }
    // Log entries carry a seq field, so finding one in a refusal would mean that the log was read.
    QVERIFY(!BodyOf(response).contains("\"seq\""));
    QCOMPARE(queuedFaults(), 0);
    QVERIFY(!click.contains("evil.example"));
    // The entry made at the start must still be there, which fails if the refused reset took
    // effect after all.
    QVERIFY(!sandbox.log(u"/probe/"_s).isEmpty());
}

void TestSandboxAdmin::foreignHostRefused_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("host"); // empty: no Host line, HTTP/1.0
    QTest::addColumn<int>("status");

    // Each host is tried on an ordinary page and on the admin log, since the check has to hold for
    // both. The port placeholder is filled in later by request().
    const struct
    {
        const char *name;
        const char *host;
        int status;
    } hosts[] = {
        { "rebinding name", "evil.example:@port", 421 },
        { "loopback name under a foreign domain", "localhost.evil.example:@port", 421 },
        { "own address, no port", "127.0.0.1", 421 },
        { "own address, another port", "127.0.0.1:1", 421 },
        { "own address with a suffix", "127.0.0.1:@port.evil.example", 421 },
        { "IPv4", "127.0.0.1:@port", 200 },
        { "localhost", "localhost:@port", 200 },
        { "localhost in capitals", "LOCALHOST:@port", 200 },
        { "IPv6", "[::1]:@port", 200 },
    };
    for (const auto &h : hosts) {
        QTest::addRow("service, %s", h.name)
            << QByteArray("/probe/") << QByteArray(h.host) << h.status;
        QTest::addRow("admin, %s", h.name)
            << QByteArray("/__admin/log") << QByteArray(h.host) << h.status;
    }
    // The Host line is right here, so the refusal shows that the name in the target counts. The
    // next row has the loopback name there and passes.
    QTest::newRow("absolute form naming another host")
        << QByteArray("http://evil.example:@port/__admin/log") << QByteArray("@host") << 421;
    QTest::newRow("absolute form naming this one")
        << QByteArray("http://localhost:@port/__admin/log") << QByteArray("@host") << 200;
    QTest::newRow("HTTP/1.0 without Host") << QByteArray("/__admin/log") << QByteArray() << 200;
}

void TestSandboxAdmin::foreignHostRefused()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, host);
    QFETCH(int, status);

    QVERIFY(sandbox.get("/start/main.html").status == 200);
    QByteArray sent = request("GET", target,
        (host.isEmpty() ? QByteArray() : "Host: " + host + "\r\n")
            + "X-Murrelin-Admin: @secret\r\n");
    if (host.isEmpty())
        sent.replace("HTTP/1.1", "HTTP/1.0");
    const QByteArray response = Exchange(sandbox.port(), sent);
    QCOMPARE(StatusOf(response), status);
    if (status == 421)
        QVERIFY2(response.startsWith("HTTP/1.1 421 Misdirected Request\r\n"), response.constData());
    if (target.contains("/__admin/"))
        QCOMPARE(BodyOf(response).contains("/start/main.html"), status == 200);
}

void TestSandboxAdmin::logComesInPieces_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("most"); // entries a piece may hold

    QTest::newRow("one at a time") << 1 << QString() << 1;
    QTest::newRow("seven") << 7 << QString() << 7;
    QTest::newRow("seven of one path") << 7 << u"/probe/"_s << 7;
    QTest::newRow("the most") << 1000 << QString() << 1000;
    // A limit above 1000 is brought down to 1000, not refused.
    QTest::newRow("more than the most") << 100000 << QString() << 1000;
}

void TestSandboxAdmin::logComesInPieces()
{
    QFETCH(int, limit);
    QFETCH(QString, path);
    QFETCH(int, most);

    // Small entries, and large ones of which only a few fit the byte bound of a piece.
    const QByteArray large = "/start/main.html?x=" + QByteArray(6000, 'y');
    // The loop sends 50 requests of each kind. All 150 count without a path, and 50 count for
    // /probe/, since /probe without the slash is another path. The totals fit only if the admin
    // requests made while reading are not logged themselves.
    int expected = 0;
    for (int i = 0; i < 150; ++i) {
        const QByteArray target = i % 3 == 0 ? large
            : i % 3 == 1                     ? QByteArray("/probe/")
                                             : QByteArray("/probe?x=1");
        sandbox.get(target);
        expected += path.isEmpty() || target == path.toLatin1();
    }

    QList<qint64> seen;
    qint64 since = 0;
    int pieces = 0;
    for (bool more = true; more; ++pieces) {
        // Ends the test if the sandbox keeps announcing more; even one entry at a time needs only
        // 150 pieces.
        QVERIFY(pieces < 1000);
        QByteArray target = "/__admin/log?since=" + QByteArray::number(since)
            + "&limit=" + QByteArray::number(limit);
        if (!path.isEmpty())
            target += "&path=" + QUrl::toPercentEncoding(path);
        const SandboxProcess::Reply piece = sandbox.get(target);
        QCOMPARE(piece.status, 200);
        // Each entry ends in a newline, so split() yields an empty part after the last one. Two
        // newlines give three parts, of which the first two are kept.
        const QList<QByteArray> lines = piece.body.split('\n').mid(0, piece.body.count('\n'));
        // An empty piece is acceptable only when nothing has been read yet.
        QVERIFY(!lines.isEmpty() || seen.isEmpty());
        QVERIFY(lines.size() <= most);
        // A piece holds at most 262144 bytes unless it is a single entry, which is sent whole
        // whatever its size. The 50 long queries alone have 300000 characters, so a limit of 1000
        // does not put everything into one piece.
        QVERIFY(lines.size() == 1 || piece.body.size() <= 256 * 1024);
        for (const QByteArray &line : lines) {
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            if (!path.isEmpty())
                QCOMPARE(entry.value(u"path"_s).toString(), path);
            seen.append(entry.value(u"seq"_s).toInteger());
            // The next request continues after the last entry seen.
            since = seen.last();
        }
        more = piece.header("X-Murrelin-Log-More") == "true";
    }
    QCOMPARE(seen.size(), expected);
    // Strictly rising numbers rule out an entry that comes twice or out of order where two pieces
    // meet.
    for (int i = 1; i < seen.size(); ++i)
        QVERIFY(seen.at(i) > seen.at(i - 1));
    // One entry for each piece also means that the last one says there is no more, with no empty
    // piece after it.
    if (limit == 1)
        QCOMPARE(pieces, expected);
    // The fixture pages the same way.
    QCOMPARE(sandbox.log(path).size(), expected);
}

void TestSandboxAdmin::logPieceRequestsChecked_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::newRow("limit 0") << QByteArray("limit=0");
    QTest::newRow("limit negative") << QByteArray("limit=-5");
    QTest::newRow("limit not a number") << QByteArray("limit=all");
    QTest::newRow("since not a number") << QByteArray("since=last");
}

void TestSandboxAdmin::logPieceRequestsChecked()
{
    QFETCH(QByteArray, query);
    sandbox.get("/probe/");
    const SandboxProcess::Reply reply = sandbox.get("/__admin/log?" + query);
    // A bad value is refused outright and not replaced by a default, and the answer holds no entry
    // from the log.
    QCOMPARE(reply.status, 400);
    QVERIFY(!reply.body.contains("/probe/"));
}

void TestSandboxAdmin::readerThatStopsIsDropped()
{
    // Fills the log with 60 long entries, so that each answer to the requests below is large.
    for (int i = 0; i < 60; ++i)
        sandbox.get("/probe/?x=" + QByteArray(6000, 'y'));

    // Far more than the kernel buffers hold, asked for at once and never read.
    const int fd = ConnectLoopback(sandbox.port(), 4096);
    // The small receive buffer fills quickly, after which the sandbox can no longer write.
    QVERIFY(fd >= 0);
    // Sixty requests go out back to back on one connection. The close header is taken out, as it
    // would end the connection after the first answer.
    QByteArray asks;
    for (int i = 0; i < 60; ++i)
        asks += request(
            "GET", "/__admin/log?limit=1000", "Host: @host\r\nX-Murrelin-Admin: @secret\r\n")
                    .replace("Connection: close\r\n", "");
    QCOMPARE(::send(fd, asks.constData(), size_t(asks.size()), MSG_NOSIGNAL), ssize_t(asks.size()));

    // Everyone else is served meanwhile.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(sandbox.get("/start/main.html").status, 200);
    // The connection must still stand at this point, or the drop would not be due to the time-out.
    QVERIFY(!PeerGone(fd));
    // The drop may take 17 s in all, the time-out of 2 s and 15 s of slack. PeerGone() reads
    // nothing, so the wait itself does not make room for more data.
    QTRY_VERIFY_WITH_TIMEOUT(PeerGone(fd), WriteTimeoutMs + 15000);
    ::close(fd);
    // Dropping one client must leave the sandbox able to answer others.
    QCOMPARE(sandbox.get("/probe/").status, 200);
}

void TestSandboxAdmin::slowButSteadyReaderGetsEverything()
{
    for (int i = 0; i < 60; ++i)
        sandbox.get("/probe/?x=" + QByteArray(6000, 'y'));

    // The time-out counts silence, not the length of a reply: a reader that keeps taking
    // bytes, for longer than the time-out all told, gets everything.
    const int fd = ConnectLoopback(sandbox.port());
    // This socket keeps the default receive buffer; the slowness comes from the pauses between
    // reads.
    QVERIFY(fd >= 0);
    const int asked = 40;
    QByteArray asks;
    for (int i = 0; i < asked; ++i)
        asks += request(
            "GET", "/__admin/log?limit=1000", "Host: @host\r\nX-Murrelin-Admin: @secret\r\n")
                    .replace("Connection: close\r\n", "");
    // The last request keeps its close header, so the sandbox ends the connection after it and the
    // reading loop gets its 0.
    asks += request("GET", "/probe/", "Host: @host\r\n");
    QCOMPARE(::send(fd, asks.constData(), size_t(asks.size()), MSG_NOSIGNAL), ssize_t(asks.size()));

    QElapsedTimer clock;
    clock.start();
    QByteArray received;
    char buffer[64 * 1024];
    ssize_t n;
    // A time-out or an error ends the loop as well; the count of answers then shows that something
    // is missing.
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        received.append(buffer, n);
        // The pauses stretch the reading: about 100 reads of at most 65536 bytes take it past the
        // time-out of 2000 ms, while each single pause stays far below it.
        QTest::qSleep(20);
    }
    ::close(fd);
    // Forty log answers and the final page make 41 status lines.
    QCOMPARE(received.count("HTTP/1.1 200 OK\r\n"), asked + 1);
    QVERIFY(received.contains(u"百度"_s.toUtf8()));
    QVERIFY2(clock.elapsed() > WriteTimeoutMs,
        "the reading took less than the time-out and shows nothing");
}

QTEST_GUILESS_MAIN(TestSandboxAdmin)
#include "tst_sandbox_admin.moc"
