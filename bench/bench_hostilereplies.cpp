// The worst replies the fetch lets through, read and shown by the real main window: how
// long the event loop stalls while such a reply is fetched, read and its page written,
// next to a normal reply in the same run. Goods searches get replies just under the
// searches' 256 KiB cap, click codes just under the small replies' 64 KiB.
//
// The click codes go through the window's own flow, which asks six times when no address
// comes and then reports to no one here: a benchmark must not start a web browser.
//
// The replies come from a small server on its own thread, so that serving megabytes
// takes nothing from the window's thread; everything else the window asks goes to the
// sandbox as usual.
#include "windowbench.h"

#include "desktop/webhtmlview.h"
#include "flows/clickcodeflow.h"
#include "platform/httpfetch.h"
#include "search/replies.h"
#include "search/replyxml.h"
#include "settings/settings.h"
#include "windows/frmain.h"

#include <QApplication>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTreeWidget>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One frame at 60 Hz: no reply within its cap may cost the window a frame.
constexpr double StallGoalMs = 16.7;
constexpr int Rounds = 4; // clicks per kind of reply, alternating two categories
constexpr int ClickCodeAttempts = 6; // as many as a click makes when no address comes
constexpr int SearchAttempts = 4; // goods fetches of a search that gets no total
// On top of the time-outs: the seller lookup, the signing pause and writing the page.
constexpr double ReturnSlackMs = 8000;

const QByteArray SearchPath = "/rpc/searchAuctionByRpc.do";
const QByteArray GenCodePath = "/rpc/genCodeByRpc.do";

// Answers each request with the body set for its path, from a thread of its own.
class ReplyServer
{
public:
    ReplyServer()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                auto *server = new QTcpServer(&m_context);
                QObject::connect(server, &QTcpServer::newConnection, server, [this, server] {
                    while (QTcpSocket *socket = server->nextPendingConnection())
                        serve(socket);
                });
                server->listen(QHostAddress::LocalHost, 0);
                m_port = server->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ReplyServer()
    {
        QMetaObject::invokeMethod(
            &m_context, [this] { qDeleteAll(m_context.children()); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    QString base() const { return u"http://127.0.0.1:%1"_s.arg(m_port); }

    void setBody(const QByteArray &path, const QByteArray &body)
    {
        QMutexLocker lock(&m_mutex);
        m_bodies.insert(path, body);
    }

private:
    void serve(QTcpSocket *socket)
    {
        auto head = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
            *head += socket->readAll();
            if (!head->contains("\r\n\r\n"))
                return;
            const QByteArray target = head->left(head->indexOf("\r\n")).split(' ').value(1);
            const qsizetype query = target.indexOf('?');
            const QByteArray path = query < 0 ? target : target.left(query);
            QByteArray body;
            {
                QMutexLocker lock(&m_mutex);
                body = m_bodies.value(path);
            }
            // The affiliate service answers in GBK, so the fetch decodes as it would.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=GBK\r\n"
                          "Content-Length: "
                + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
            socket->write(body);
            socket->disconnectFromHost();
            head->clear();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QThread m_thread;
    QObject m_context;
    QMutex m_mutex;
    QHash<QByteArray, QByteArray> m_bodies;
    quint16 m_port = 0;
};

// `unit` repeated to fill what is left of `cap` after head and tail.
QByteArray Filled(
    const QByteArray &head, const QByteArray &unit, const QByteArray &tail, qint64 cap)
{
    const qint64 count = (cap - head.size() - tail.size()) / unit.size();
    return head + unit.repeated(count) + tail;
}

// Elements nested `levels` deep and closed again.
QByteArray Nested(qint64 levels)
{
    return QByteArray("<a>").repeated(levels) + QByteArray("</a>").repeated(levels);
}

// `count` attributes with distinct names.
QByteArray Attributes(int count)
{
    QByteArray attributes;
    for (int i = 0; i < count; ++i)
        attributes += " a" + QByteArray::number(i) + "=''";
    return attributes;
}

QByteArray NormalGoodsReply()
{
    QByteArray items;
    for (int i = 0; i < 20; ++i) {
        items += "<PRESULT><TITLE>韩版连衣裙 " + QByteArray::number(i)
            + "</TITLE><RESOURCEPATH>http://127.0.0.1:1/p.jpg</RESOURCEPATH><PRICE>12800"
              "</PRICE><ORIOBJID>"
            + QByteArray::number(1000 + i)
            + "</ORIOBJID><TOTALACTION>7</TOTALACTION><CONTACT>紫色小屋</CONTACT>"
              "<MEMBERID>100</MEMBERID></PRESULT>";
    }
    return "<?xml version=\"1.0\" encoding=\"GBK\"?><QUERYRESULT><PTOTAL>150</PTOTAL><PRESULTS>"
        + items + "</PRESULTS></QUERYRESULT>";
}

struct Kind
{
    const char *label;
    QByteArray body;
};

// Goods search replies, each just under `cap`.
QList<Kind> GoodsKinds(qint64 cap)
{
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"GBK\"?><QUERYRESULT>";
    const QByteArray total = "<PTOTAL>150</PTOTAL>";
    // Where no value is read, the reader must walk all of the depth; in a value it stops at
    // the first level.
    const qint64 levels = (cap - 200) / 7;
    const QByteArray deep = head + "<X>" + Nested(levels) + "</X>" + total + "</QUERYRESULT>";
    QByteArray tags = Attributes(MaxReplyTagAttributes);
    return {
        { "normal reply, 20 goods", NormalGoodsReply() },
        { "deep nesting", deep },
        { "one tag, attributes to the cap",
            Filled(head + "<PTOTAL", " a=''", ">1</PTOTAL></QUERYRESULT>", cap) },
        { "16 attributes on every tag",
            Filled(head + total + "<PRESULTS>",
                "<PRESULT" + tags + "><TITLE" + tags + ">g</TITLE></PRESULT>",
                "</PRESULTS></QUERYRESULT>", cap) },
        { "a flood of goods",
            Filled(head + total + "<PRESULTS>", "<PRESULT><TITLE>g</TITLE></PRESULT>",
                "</PRESULTS></QUERYRESULT>", cap) },
    };
}

// Click-code replies, each just under the small replies' cap.
QList<Kind> ClickCodeKinds()
{
    const qint64 cap = HttpFetch::SmallReplyBytes;
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"GBK\"?><CODERESULT>";
    const QByteArray result = "<RESULT>http:</RESULT>"; // too short: every attempt is made
    return {
        { "normal reply", head + result + "</CODERESULT>" },
        { "deep nesting",
            head + "<X>" + Nested((cap - 200) / 7) + "</X>" + result + "</CODERESULT>" },
        { "one tag, attributes to the cap",
            Filled(head + "<RESULT", " a=''", ">http:</RESULT></CODERESULT>", cap) },
        { "a flood of elements", Filled(head, "<CODE>1</CODE>", result + "</CODERESULT>", cap) },
    };
}

void PrintHeader()
{
    std::printf("  %-34s %9s %9s %9s %9s %9s\n", "reply", "bytes", "click ms", "gap ms", "gap CPU",
        "gap wait");
}

// The row of one kind of reply: its size, the median click and the largest gap of the
// rounds; whether that gap met the goal.
bool PrintRow(const Kind &kind, const QList<double> &clicks, const QList<Stall> &stalls)
{
    const Stall *worst = &stalls.first();
    for (const Stall &stall : stalls) {
        if (stall.gapMs > worst->gapMs)
            worst = &stall;
    }
    std::printf("  %-34s %9lld %9.0f %9.1f %9.1f %9.1f\n", kind.label,
        static_cast<long long>(kind.body.size()), Summarise(clicks).median, worst->gapMs,
        worst->cpuMs, worst->runQueueMs);
    return worst->gapMs <= StallGoalMs;
}

} // namespace

int main(int argc, char **argv)
{
    if (SkippedByFilter(argc, argv, "bench_hostilereplies"))
        return 0;
    RegisterHtmlViewScheme();
    QApplication app(argc, argv);

    SandboxedFrame fixture;
    if (!fixture.start()) {
        std::fprintf(stderr, "bench_hostilereplies: %s\n", qUtf8Printable(fixture.error()));
        return 1;
    }
    QTreeWidget *tree = fixture.tree();
    QTreeWidgetItem *women = FindNode(tree, u"女装/女士精品"_s);
    QTreeWidgetItem *men = FindNode(tree, u"男装"_s);
    if (!women || !men) {
        std::fprintf(stderr, "bench_hostilereplies: categories 16 and 30 are not in the tree\n");
        return 1;
    }

    // The affiliate service's replies come from our server; the gateway stays the sandbox.
    ReplyServer server;
    Settings settings = AppSettings();
    settings.affiliateRpcBase = server.base();
    InstallAppSettings(settings);

    PageActivity page(fixture.mainPage());
    StallWatch watch;
    bool clickCodesMet = true;

    // Each kind of reply for Rounds clicks; the largest gap of them, and whether it met the goal.
    const auto goodsTable = [&](const char *title, qint64 cap, bool judged) {
        std::printf("%s\n", title);
        PrintHeader();
        bool met = true;
        for (const Kind &kind : GoodsKinds(cap)) {
            server.setBody(SearchPath, kind.body);
            QList<double> clicks;
            QList<Stall> stalls;
            for (int round = 0; round < Rounds; ++round) {
                page.mark();
                watch.start();
                clicks << RunFromEventLoop([&] { ClickNode(tree, round % 2 ? men : women); });
                page.waitQuiet();
                stalls << watch.stop();
            }
            met = PrintRow(kind, clicks, stalls) && met;
        }
        if (judged)
            std::printf("  goal: every largest gap <= %.1f ms: %s\n", StallGoalMs, Verdict(met));
        return met;
    };
    goodsTable("Main window: tree click with a goods reply just under the searches' 256 KiB cap, "
               "until its page has loaded (largest gap between 5 ms timer ticks, of 4 clicks)",
        HttpFetch::SearchReplyBytes, true);
    // Not a cap in force: why the searches do not take the general 8 MiB, the costs being
    // linear in the reply.
    goodsTable("\nThe same with replies of 8 MiB (no goal)", HttpFetch::MaxReplyBytes, false);

    std::printf("\nClick codes just under their 64 KiB cap: the %d fetches and reads of a click "
                "that gets no address (largest gap, of %d clicks)\n",
        ClickCodeAttempts, Rounds);
    PrintHeader();
    NetworkHttpFetch fetch;
    ClickCodeFlow clickCode(fetch, AppSettings());
    for (const Kind &kind : ClickCodeKinds()) {
        server.setBody(GenCodePath, kind.body);
        QList<double> clicks;
        QList<Stall> stalls;
        for (int round = 0; round < Rounds; ++round) {
            watch.start();
            clicks << RunFromEventLoop([&] { clickCode.open(u"1001"_s, u"13"_s); });
            stalls << watch.stop();
        }
        clickCodesMet = PrintRow(kind, clicks, stalls) && clickCodesMet;
    }
    std::printf("  goal: every largest gap <= %.1f ms: %s\n", StallGoalMs, Verdict(clickCodesMet));

    // A service that answers too slowly: every goods fetch meets the time-out, so the click
    // returns after the search's attempts and the seller lookup, each bounded by it.
    settings.affiliateRpcBase = fixture.sandbox().base();
    InstallAppSettings(settings);
    const QJsonObject drip { { u"route"_s, QString::fromLatin1(SearchPath) },
        { u"fault"_s, u"drip"_s }, { u"count"_s, SearchAttempts }, { u"interval"_s, 1000 } };
    if (fixture.sandbox().queueFault(drip) != 200) {
        std::fprintf(stderr, "bench_hostilereplies: the sandbox refused the drip fault\n");
        return 1;
    }
    const double dripped = RunFromEventLoop([&] { ClickNode(tree, women); });
    const double boundMs
        = SearchAttempts * HttpFetch::DefaultRequestTimeoutSeconds * 1000.0 + ReturnSlackMs;
    std::printf("\nMain window: tree click while every goods reply drips a byte a second\n"
                "  %-34s %9.0f ms\n  goal: <= %d time-outs of %d s and %.0f ms: %s\n",
        "click returns after", dripped, SearchAttempts, HttpFetch::DefaultRequestTimeoutSeconds,
        ReturnSlackMs, Verdict(dripped <= boundMs));
    return 0;
}
