/*
 * Tests NetworkHttpFetch over real sockets against a ScriptedServer that lives on the same
 * machine. A test sets the server's respond handler first, then calls fetchText or fetchBytes,
 * which return only once the fetch has ended, so the handler and any timers run inside that call.
 * The FetchResult is then checked, often together with the requests the server recorded. Server
 * and fetch object are shared by the slots as members but built anew for every data row, so
 * request counts and time-outs start fresh.
 */
#include "platform/httpfetch.h"
#include "scriptedserver.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace {

// Two bytes per character, all within GB2312, so the same bytes serve the gb2312 row too. 0xC1
// cannot occur in UTF-8, so a wrong decoding as UTF-8 cannot produce Dress by chance.
const QByteArray GbkDress = "\xC1\xAC\xD2\xC2\xC8\xB9"_ba; // 连衣裙 in GBK
const QString Dress = u"连衣裙"_s;

// Closes the connection with a reset instead of an orderly end.
void Reset(QTcpSocket *socket)
{
    // Lingering switched on with zero seconds makes the close drop unsent data and send a reset.
    // It must be set before abort(), which gives up the descriptor.
    const linger hard { 1, 0 };
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    socket->abort();
}

} // namespace

// QtTest runs the private slots as tests, apart from init, cleanup and those ending in _data,
// whose rows feed the slot of the same name one at a time.
class TestHttpFetch : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        server = std::make_unique<ScriptedServer>();
        fetch = std::make_unique<NetworkHttpFetch>();
    }
    // Runs after a failed check as well. Either pointer may already be empty, since
    // refusedConnectionFails drops the server and fetchObjectDestroyedWhileWaiting the fetch
    // object; reset() then does nothing. The handlers hold references to locals of the finished
    // test, so the server must not live on to serve another request.
    void cleanup()
    {
        fetch.reset();
        server.reset();
    }

    // The rows fix the order of precedence: the charset in the header, then the encoding in the
    // XML declaration, then GBK. Markup is expected back as sent, declaration included, because
    // only the decoding is under test.
    void textIsDecodedByDeclaredCharset_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");

        const QByteArray utf8 = Dress.toUtf8();
        QTest::newRow("header utf-8") << "text/xml; charset=utf-8"_ba << utf8 << Dress;
        QTest::newRow("header GBK") << "text/xml; charset=GBK"_ba << GbkDress << Dress;
        // The quotes belong to the header syntax, not to the charset's name, and have to go before
        // the name is looked up.
        QTest::newRow("header quoted gb2312")
            << "text/html; charset=\"gb2312\""_ba << GbkDress << Dress;
        // The body really is UTF-8 although its declaration claims GBK; trusting the declaration
        // would garble the three characters.
        QTest::newRow("header wins over declaration")
            << "text/xml;charset=UTF-8"_ba
            << "<?xml version=\"1.0\" encoding=\"GBK\"?><a>"_ba + utf8 + "</a>"
            << u"<?xml version=\"1.0\" encoding=\"GBK\"?><a>"_s + Dress + u"</a>"_s;
        QTest::newRow("xml declaration utf-8")
            << "text/xml"_ba
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>"_ba + utf8 + "</a>"
            << u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>"_s + Dress + u"</a>"_s;
        QTest::newRow("xml declaration gbk, single quotes")
            << QByteArray() << "<?xml version='1.0' encoding='gbk'?><a>"_ba + GbkDress + "</a>"
            << u"<?xml version='1.0' encoding='gbk'?><a>"_s + Dress + u"</a>"_s;
        QTest::newRow("nothing declared is GBK")
            << "text/xml"_ba
            << "<a>"_ba + GbkDress + "</a>" << u"<a>"_s + Dress + u"</a>"_s;
        QTest::newRow("declaration without encoding is GBK")
            << QByteArray() << "<?xml version=\"1.0\"?><a>"_ba + GbkDress + "</a>"
            << u"<?xml version=\"1.0\"?><a>"_s + Dress + u"</a>"_s;
        // A name no decoder knows is not an error: the fetch still succeeds and falls back as if
        // nothing had been declared.
        QTest::newRow("unknown charset is GBK")
            << "text/xml; charset=x-no-such"_ba << GbkDress << Dress;
        // Without the mark this body would count as GBK. The mark itself must not show up in the
        // text, which is why plain Dress is expected.
        QTest::newRow("byte-order mark") << "text/plain"_ba
                                         << "\xEF\xBB\xBF"_ba + utf8 << Dress;
        // A four-byte sequence, which GBK with its one or two bytes per character does not have.
        // It tells a real GB18030 decoder from a GBK one.
        QTest::newRow("GB18030-only character") << "text/plain; charset=gb18030"_ba
                                                << "\x81\x30\x81\x30"_ba << u"\u0080"_s;
    }
    void textIsDecodedByDeclaredCharset()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        server->respond = [&](QTcpSocket *socket, const ScriptedServer::Request &) {
            ScriptedServer::Reply(socket, 200, contentType, body);
        };

        const FetchResult result = fetch->fetchText(server->url(u"/t"_s));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.text, text);
    }

    void bytesComeUnchanged()
    {
        // Each part would suffer from text handling: a zero byte, bytes invalid in UTF-8, a
        // declaration, a line end and GBK text under a UTF-8 header. The _ba literal keeps its
        // full length, where a plain C string would end at the leading zero.
        const QByteArray body = "\x00\xFF\xC1\xAC<?xml encoding='utf-8'?>\r\n"_ba + GbkDress;
        server->respond = [&](QTcpSocket *socket, const ScriptedServer::Request &) {
            ScriptedServer::Reply(socket, 200, "text/xml; charset=utf-8", body);
        };

        const FetchResult result = fetch->fetchBytes(server->url(u"/b"_s));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.bytes, body);
        // fetchBytes leaves the text empty even though the header names a charset.
        QVERIFY(result.text.isEmpty());
    }

    // The service's clock shows in the Date header; a reply without one leaves it empty.
    void dateHeaderIsKept()
    {
        const QByteArray date = "Sun, 06 Nov 1994 08:49:37 GMT";
        server->respond = [&](QTcpSocket *socket, const ScriptedServer::Request &request) {
            // The extra header is passed as a whole line with its own line end, so an empty array
            // adds nothing.
            ScriptedServer::Reply(socket, 200, "text/plain", "ok",
                request.target == "/dated" ? "Date: " + date + "\r\n" : QByteArray());
        };
        QCOMPARE(fetch->fetchText(server->url(u"/dated"_s)).date, date);
        QCOMPARE(fetch->fetchBytes(server->url(u"/plain"_s)).date, QByteArray());
    }

    // What reaches the server, byte for byte, for an address text.
    void addressGoesOutAsWritten_data()
    {
        QTest::addColumn<QString>("pathAndQuery");
        QTest::addColumn<QByteArray>("sent");

        // Escapes already in the text stay as they are: encoding %2F again would send %252F and
        // change the token. The Chinese characters become escaped UTF-8 and the blank %20.
        QTest::newRow("token escapes, Chinese and a blank")
            << u"/rpc?pw=OHU%2FHa2%3D&keyword=连衣裙 红&n=1"_s
            << "/rpc?pw=OHU%2FHa2%3D&keyword=%E8%BF%9E%E8%A1%A3%E8%A3%99%20%E7%BA%A2&n=1"_ba;
        // Form encoding reads a plus as a blank, so turning it into %20 or %2B would change what
        // the server understands.
        QTest::newRow("plus stays plus") << u"/q?a=1+2&b=+"_s << "/q?a=1+2&b=+"_ba;
        QTest::newRow("escaped plus stays escaped")
            << u"/q?pw=ab%2Bcd%3D"_s << "/q?pw=ab%2Bcd%3D"_ba;
        // A percent sign counts as an escape only with two hex digits behind it. In "50%&pw" the
        // next characters are "&p", so it becomes %25, while %2B further on is kept.
        QTest::newRow("lone percent beside escapes")
            << u"/q?d=50%&pw=x%2B"_s << "/q?d=50%25&pw=x%2B"_ba;
        // Both ways to fall short: "zz" are no hex digits, and "%4" ends after one.
        QTest::newRow("percent without hex digits") << u"/q?v=%zz%4"_s << "/q?v=%25zz%254"_ba;
        QTest::newRow("Chinese path")
            << u"/商品 列表?x=1"_s << "/%E5%95%86%E5%93%81%20%E5%88%97%E8%A1%A8?x=1"_ba;
        // QString holds this character as two surrogates. They must be joined before encoding,
        // giving the four bytes F0 9F 98 80 rather than two broken halves.
        QTest::newRow("character beyond 16 bits") << u"/q?e=😀"_s << "/q?e=%F0%9F%98%80"_ba;
        QTest::newRow("unsafe ASCII") << u"/q?v=a|b\"c<d>"_s << "/q?v=a%7Cb%22c%3Cd%3E"_ba;
        QTest::newRow("signature characters") << u"/q?t=2024-01-02 03:04:05&f=a,b;c:d@e!'()*"_s
                                              << "/q?t=2024-01-02%2003:04:05&f=a,b;c:d@e!'()*"_ba;
        QTest::newRow("fragment stays home") << u"/q?a=1#top"_s << "/q?a=1"_ba;
    }
    void addressGoesOutAsWritten()
    {
        QFETCH(QString, pathAndQuery);
        QFETCH(QByteArray, sent);

        // No handler is set here, so the server's own default reply has to count as a success.
        const FetchResult result = fetch->fetchText(server->url(pathAndQuery));
        QVERIFY2(result.ok, qPrintable(result.error));
        // Comparing the whole list also shows that exactly one request went out.
        QCOMPARE(server->targets(), QList<QByteArray> { sent });
    }

    // The status is what the result should still report beside the failure. With 0 no status line
    // arrives at all, so there is nothing to compare.
    void failuresAreReported_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");

        QTest::newRow("HTTP 500") << u"/500"_s << 500;
        QTest::newRow("HTTP 404") << u"/404"_s << 404;
        QTest::newRow("closed before any reply") << u"/close"_s << 0;
        QTest::newRow("closed inside the body") << u"/cut"_s << 200;
        QTest::newRow("reset inside the body") << u"/reset-body"_s << 200;
        QTest::newRow("reset before any reply") << u"/reset"_s << 0;
        QTest::newRow("redirect without location") << u"/302"_s << 302;
        QTest::newRow("HTTP 101 is no reply") << u"/101"_s << 101;
    }
    void failuresAreReported()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        server->respond = [](QTcpSocket *socket, const ScriptedServer::Request &request) {
            const QByteArray target = request.target;
            if (target == "/500")
                ScriptedServer::Reply(socket, 500, "text/plain", "<error/>");
            else if (target == "/404")
                ScriptedServer::Reply(socket, 404, "text/plain", "gone");
            else if (target == "/close")
                socket->disconnectFromHost();
            else if (target == "/reset")
                Reset(socket);
            else if (target == "/302")
                ScriptedServer::Reply(socket, 302, "text/plain", "nowhere");
            else if (target == "/101")
                ScriptedServer::Reply(socket, 101, QByteArray(), QByteArray());
            else {
                // Promises 100 bytes and sends 10, so the client has a good status of 200 but an
                // incomplete body, which must still be a failure.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
                // Reset() aborts the socket and throws away what is still in its write buffer;
                // unflushed, the status line might never leave.
                socket->flush();
                if (target == "/cut")
                    socket->disconnectFromHost();
                else
                    Reset(socket);
            }
        };

        const FetchResult result = fetch->fetchText(server->url(path));
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
        // The ten bytes that did arrive, or the body of an error page, must not be handed out as
        // text.
        QVERIFY(result.text.isEmpty());
        if (status != 0 && status != 101)
            QCOMPARE(result.httpStatus, status);
    }

    void onlyWebAddressesAreFetched_data()
    {
        QTest::addColumn<QString>("address");
        // The scheme is fine, but brackets around a host are reserved for IP literals, so this is
        // no valid URL. Checking the scheme alone would let it pass.
        QTest::newRow("pseudo-link") << u"http://[catid=123]"_s;
        QTest::newRow("file") << u"file:///etc/hostname"_s;
        QTest::newRow("ftp") << u"ftp://127.0.0.1/"_s;
        QTest::newRow("no scheme") << u"127.0.0.1/x"_s;
        QTest::newRow("empty") << QString();
    }
    void onlyWebAddressesAreFetched()
    {
        QFETCH(QString, address);
        const FetchResult result = fetch->fetchText(address);
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
    }

    void refusedConnectionFails()
    {
        // Taken while the server still exists, because the address depends on it. Once the server
        // is gone nothing listens there.
        const QString address = server->url(u"/"_s);
        server.reset();
        QVERIFY(!fetch->fetchText(address).ok);
    }

    // The limit is inclusive: a body of exactly the cap passes, one byte more fails. Both ways of
    // sending matter, because an unannounced size shows only while the bytes are counted.
    void sizeIsCapped_data()
    {
        QTest::addColumn<qint64>("cap"); // 0: the default
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<bool>("ok");

        const qint64 max = HttpFetch::MaxReplyBytes;
        QTest::newRow("at the cap, announced") << qint64(0) << max << true << true;
        QTest::newRow("at the cap, unannounced") << qint64(0) << max << false << true;
        QTest::newRow("one byte over, announced") << qint64(0) << max + 1 << true << false;
        QTest::newRow("one byte over, unannounced") << qint64(0) << max + 1 << false << false;
        QTest::newRow("far over, unannounced") << qint64(0) << 3 * max << false << false;
        // A small reply's own cap, as click codes and shop lookups ask.
        const qint64 small = HttpFetch::SmallReplyBytes;
        QTest::newRow("small cap, at it") << small << small << false << true;
        QTest::newRow("small cap, one byte over, announced") << small << small + 1 << true << false;
        QTest::newRow("small cap, one byte over, unannounced")
            << small << small + 1 << false << false;
    }
    void sizeIsCapped()
    {
        QFETCH(qint64, cap);
        QFETCH(qint64, size);
        QFETCH(bool, announced);
        QFETCH(bool, ok);
        server->respond = [&](QTcpSocket *socket, const ScriptedServer::Request &) {
            const QByteArray body(size, 'a');
            if (announced) {
                ScriptedServer::Reply(socket, 200, "application/octet-stream", body);
                return;
            }
            // There is no Content-Length, so the body ends where the connection closes and the
            // client cannot know the size beforehand.
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        };

        const QString address = server->url(u"/big"_s);
        // The default rows go through fetchBytes, the small ones through fetchText with its cap
        // argument. The size check below reads bytes in both cases, so a text fetch must fill them
        // too.
        const FetchResult result
            = cap > 0 ? fetch->fetchText(address, cap) : fetch->fetchBytes(address);
        QCOMPARE(result.ok, ok);
        if (ok)
            QCOMPARE(result.bytes.size(), size);
        // Holds for failed fetches as well: an oversized reply must not leave more than the cap in
        // the result.
        QVERIFY(result.bytes.size() <= (cap > 0 ? cap : HttpFetch::MaxReplyBytes));
    }

    void redirectsAreFollowedWithinLimits_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("requests");

        // /hop/5 leads through 4, 3, 2 and 1 to /hop/0: five redirects, six requests.
        QTest::newRow("five hops") << u"/hop/5"_s << true << 6;
        // Six requests again, /hop/6 down to /hop/1, but the sixth redirect is not followed, so
        // /hop/0 is never asked for.
        QTest::newRow("six hops") << u"/hop/6"_s << false << 6;
        QTest::newRow("303 to a relative path") << u"/see-other"_s << true << 2;
        QTest::newRow("to ftp") << u"/to-ftp"_s << false << 1;
        QTest::newRow("to file") << u"/to-file"_s << false << 1;
        QTest::newRow("to a pseudo-link") << u"/to-bracket"_s << false << 1;
    }
    void redirectsAreFollowedWithinLimits()
    {
        QFETCH(QString, path);
        QFETCH(bool, ok);
        QFETCH(int, requests);
        server->respond = [this](QTcpSocket *socket, const ScriptedServer::Request &request) {
            const QByteArray target = request.target;
            if (target.startsWith("/hop/")) {
                // "/hop/" has five characters; the rest is the number of redirects still to come.
                const int left = target.mid(5).toInt();
                if (left == 0)
                    ScriptedServer::Reply(socket, 200, "text/plain", "arrived");
                else
                    ScriptedServer::Redirect(
                        socket, 302, server->url(u"/hop/%1"_s.arg(left - 1)).toUtf8());
            } else if (target == "/see-other") {
                // Relative to /see-other this resolves to /hop/0, which answers at once: two
                // requests in all.
                ScriptedServer::Redirect(socket, 303, "hop/0");
            } else if (target == "/to-ftp") {
                ScriptedServer::Redirect(socket, 301, "ftp://127.0.0.1/hop/0");
            } else if (target == "/to-file") {
                ScriptedServer::Redirect(socket, 307, "file:///etc/hostname");
            } else {
                ScriptedServer::Redirect(socket, 308, "http://[catid=1]");
            }
        };

        const FetchResult result = fetch->fetchText(server->url(path));
        QCOMPARE(result.ok, ok);
        if (ok)
            QCOMPARE(result.text, u"arrived"_s);
        // The count shows where a failed fetch stopped: for the refused targets, the one request
        // that brought the redirect.
        QCOMPARE(server->requests.size(), requests);
    }

    // The time-out bounds the whole fetch, not the silence between two bytes.
    void deadlineBoundsADrippingReply()
    {
        server->respond = [](QTcpSocket *socket, const ScriptedServer::Request &) {
            ScriptedServer::Drip(socket, 200);
        };
        // In seconds, as the bounds in milliseconds below show.
        fetch->setRequestTimeout(1);

        QElapsedTimer clock;
        clock.start();
        const FetchResult result = fetch->fetchText(server->url(u"/drip"_s));
        const qint64 elapsed = clock.elapsed();
        QVERIFY(!result.ok);
        // The lower bound rules out a fetch that failed at once for another reason, with 100 ms of
        // slack for timers that fire early. The upper one leaves room for a slow machine.
        QVERIFY2(elapsed >= 900, qPrintable(QString::number(elapsed)));
        QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
    }

    // Five hops are within the redirect limit, so only time can end this fetch. With one second in
    // all, replies come at about 400 and 800 ms and the third, due at 1200 ms, is too late. A
    // time-out restarted for each hop would never strike.
    void deadlineSpansRedirects()
    {
        // Each hop answers after 400 ms: six hops would take 2.4 s.
        server->respond = [this](QTcpSocket *socket, const ScriptedServer::Request &request) {
            const int left = request.target.mid(5).toInt();
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(400, socket, [this, guard, left] {
                if (!guard)
                    return;
                if (left == 0)
                    ScriptedServer::Reply(guard, 200, "text/plain", "arrived");
                else
                    ScriptedServer::Redirect(
                        guard, 302, server->url(u"/hop/%1"_s.arg(left - 1)).toUtf8());
            });
        };
        fetch->setRequestTimeout(1);

        const FetchResult result = fetch->fetchText(server->url(u"/hop/5"_s));
        QVERIFY(!result.ok);
        QVERIFY(server->requests.size() < 6);
    }

    // A handler run while one fetch waits starts another on the same object.
    void nestedFetchesBothComplete_data()
    {
        // The inner fetch runs on top of the outer one's wait, so the outer call cannot return
        // before it. In the second row the outer reply comes after 200 ms but has to be kept until
        // the inner fetch ends after about 600 ms.
        QTest::addColumn<int>("outerDelay");
        QTest::addColumn<int>("innerDelay");
        QTest::newRow("inner ends first") << 600 << 50;
        QTest::newRow("outer ends first") << 200 << 600;
    }
    void nestedFetchesBothComplete()
    {
        QFETCH(int, outerDelay);
        QFETCH(int, innerDelay);
        FetchResult inner;
        bool innerStarted = false;
        bool outerReturned = false;
        server->respond = [&](QTcpSocket *socket, const ScriptedServer::Request &request) {
            const bool isOuter = request.target == "/outer";
            QPointer<QTcpSocket> guard(socket);
            // Copied because the timer fires after this handler has returned, when the request may
            // be gone. Each reply carries its own target, so mixed-up replies would show in the
            // final comparisons.
            const QByteArray body = request.target;
            QTimer::singleShot(isOuter ? outerDelay : innerDelay, socket, [guard, body] {
                if (guard)
                    ScriptedServer::Reply(guard, 200, "text/plain", body);
            });
            // The outer fetch is surely still waiting for its reply here.
            if (isOuter) {
                // Started from the event loop, not from within the handler, which would otherwise
                // be stuck in the inner fetch before it returned.
                QTimer::singleShot(0, this, [&] {
                    innerStarted = !outerReturned;
                    inner = fetch->fetchText(server->url(u"/inner"_s));
                });
            }
        };

        const FetchResult outer = fetch->fetchText(server->url(u"/outer"_s));
        outerReturned = true;

        QVERIFY(innerStarted);
        QVERIFY2(outer.ok, qPrintable(outer.error));
        QVERIFY2(inner.ok, qPrintable(inner.error));
        QCOMPARE(outer.text, u"/outer"_s);
        QCOMPARE(inner.text, u"/inner"_s);
    }

    // The object is deleted from inside its own fetchText call, which then goes on without it.
    // Whatever fetchText does after its wait must therefore not touch members, and it still has to
    // return a failure.
    void fetchObjectDestroyedWhileWaiting()
    {
        server->respond = [](QTcpSocket *socket, const ScriptedServer::Request &) {
            ScriptedServer::Drip(socket, 100);
        };
        QTimer::singleShot(200, this, [this] { fetch.reset(); });

        const FetchResult result = fetch->fetchText(server->url(u"/drip"_s));
        QVERIFY(!result.ok);
        // Shows that the timer fired during the call, so the failure was not over before the
        // deletion.
        QVERIFY(!fetch);
    }

private:
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<NetworkHttpFetch> fetch;
};

// Runs with a QCoreApplication only, so the test needs no display. The moc file is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestHttpFetch)
#include "tst_httpfetch.moc"
