// Another local user against the sandbox, with plain sockets: a crowd of slow request bodies,
// a crowd of idle connections reopened as the sandbox closes them, and a crowd that asks and
// never reads. For each, on a sandbox of its own: its resident memory before and at the
// crowd's worst, and how many of 30 requests the person makes meanwhile are answered.
#include "rawclient.h"
#include "sandboxprocess.h"
#include "windowbench.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

constexpr int PersonsRequests = 30;

qint64 ResidentKiB(SandboxProcess &sandbox)
{
    QFile status(u"/proc/%1/status"_s.arg(sandbox.process().processId()));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

struct Crowd
{
    QList<int> fds;
    ~Crowd()
    {
        for (const int fd : std::as_const(fds))
            CloseConnection(fd);
    }
};

QByteArray Request(const SandboxProcess &sandbox, const QByteArray &target, bool close)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(sandbox.port())
        + (close ? "\r\nConnection: close\r\n\r\n" : "\r\n\r\n");
}

// The person's requests, one connection each; between them, whatever the crowd does.
int PersonAnswered(const SandboxProcess &sandbox, const std::function<void()> &between = {})
{
    int answered = 0;
    for (int i = 0; i < PersonsRequests; ++i) {
        answered
            += StatusOf(ExchangeBytes(sandbox.port(), Request(sandbox, "/probe/", true))) == 200;
        if (between)
            between();
    }
    return answered;
}

struct Row
{
    const char *attack;
    qint64 beforeKiB = 0;
    qint64 worstKiB = 0;
    int answered = 0;
};

Row SlowBodies(SandboxProcess &sandbox)
{
    Row row { "510 bodies of 1 MiB, all but the last byte sent" };
    row.beforeKiB = ResidentKiB(sandbox);
    const QByteArray head
        = "POST /router/rest HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(sandbox.port())
        + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 1048576\r\n\r\n";
    const QByteArray body(1048576 - 1, 'a');
    Crowd crowd;
    for (int i = 0; i < 510; ++i) {
        const int fd = ConnectLoopback(sandbox.port());
        if (fd < 0)
            continue;
        crowd.fds.append(fd);
        if (SendAll(fd, head))
            SendAll(fd, body); // fails where the sandbox refused the body
    }
    row.worstKiB = ResidentKiB(sandbox);
    row.answered = PersonAnswered(sandbox);
    return row;
}

Row IdleCrowd(SandboxProcess &sandbox)
{
    Row row { "512 idle connections, reopened as they close" };
    row.beforeKiB = ResidentKiB(sandbox);
    Crowd crowd;
    for (int i = 0; i < 512; ++i) {
        const int fd = ConnectLoopback(sandbox.port());
        if (fd >= 0)
            crowd.fds.append(fd);
    }
    row.answered = PersonAnswered(sandbox, [&] {
        for (int &fd : crowd.fds) {
            if (AnsweredOrEnded(fd)) {
                CloseConnection(fd);
                fd = ConnectLoopback(sandbox.port());
            }
        }
        crowd.fds.removeAll(-1);
    });
    row.worstKiB = ResidentKiB(sandbox);
    return row;
}

Row NeverRead(SandboxProcess &sandbox)
{
    Row row { "500 connections of 200 searches each, never read" };
    row.beforeKiB = ResidentKiB(sandbox);
    const SettingsResult settings = LoadSettings(SandboxProcess::SettingsFile(), QString());
    const QByteArray search = Request(sandbox,
        "/rpc/searchAuctionByRpc.do?pw=" + settings.settings.tokenPool.value(0).toLatin1()
            + "&catid=16&rowcount=100",
        false);
    Crowd crowd;
    for (int i = 0; i < 500; ++i) {
        const int fd = ConnectLoopback(sandbox.port(), 4096);
        if (fd >= 0 && SendAll(fd, search.repeated(200)))
            crowd.fds.append(fd);
    }
    // Until the sandbox has filled what it will: no growth for two seconds, or 30 s.
    QElapsedTimer since;
    since.start();
    qint64 last = 0;
    QElapsedTimer still;
    still.start();
    while (still.elapsed() < 2000 && since.elapsed() < 30000) {
        QThread::msleep(250);
        const qint64 now = ResidentKiB(sandbox);
        if (now > last + 512) {
            last = now;
            still.restart();
        }
    }
    row.worstKiB = ResidentKiB(sandbox);
    row.answered = PersonAnswered(sandbox);
    return row;
}

} // namespace

int main(int argc, char *argv[])
{
    if (SkippedByFilter(argc, argv, "bench_sandboxcrowd"))
        return 0;
    QCoreApplication app(argc, argv);
    std::printf(
        "%-52s %12s %12s %10s\n", "crowd of another user", "RSS before", "RSS worst", "answered");
    for (Row (*attack)(SandboxProcess &) : { SlowBodies, IdleCrowd, NeverRead }) {
        SandboxProcess sandbox;
        if (!sandbox.start()) {
            std::fprintf(stderr, "bench_sandboxcrowd: %s\n", qPrintable(sandbox.error()));
            return 1;
        }
        const Row row = attack(sandbox);
        std::printf("%-52s %9.1f MB %9.1f MB %7d/%d\n", row.attack, row.beforeKiB / 1024.0,
            row.worstKiB / 1024.0, row.answered, PersonsRequests);
    }
    return 0;
}
