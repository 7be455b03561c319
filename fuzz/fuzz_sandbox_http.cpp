// The sandbox is a network peer: whatever bytes a client sends go through its real server,
// router, services and request log, and must neither break it nor keep a connection the
// client has closed.

#include "fuzzinput.h"

#include "catalogue.h"
#include "sandbox.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <csignal>
#include <memory>
#include <vector>

#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace {

struct Peer
{
    Catalogue catalogue;
    std::unique_ptr<Sandbox> sandbox;
};

Peer *ThePeer = nullptr;

[[noreturn]] void SetupFailed(const QString &why)
{
    std::fprintf(stderr, "fuzz_sandbox_http: %s\n", why.toUtf8().constData());
    std::exit(1);
}

} // namespace

// Each read of the server allocates a buffer as large as a whole request may be; with the
// default quarantine every input would cost fresh pages.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerInitialize(int *fuzzerArgc, char ***fuzzerArgv)
{
    // Qt's network stack keeps state from one connection to the next, so nearly every input
    // would run the leak check; it finds nothing the sandbox tests' check at exit misses.
    // Flags given on the command line come later and still win.
    static std::vector<char *> arguments;
    static char noLeakCheck[] = "-detect_leaks=0";
    arguments.assign(*fuzzerArgv, *fuzzerArgv + *fuzzerArgc);
    arguments.insert(arguments.begin() + 1, noLeakCheck);
    arguments.push_back(nullptr);
    *fuzzerArgc = int(arguments.size()) - 1;
    *fuzzerArgv = arguments.data();

    std::signal(SIGPIPE, SIG_IGN);
    static int argc = 1;
    static char name[] = "fuzz_sandbox_http";
    static char *argv[] = { name, nullptr };
    // Never destroyed: the fuzzer ends by exit(), and Qt 6.8's host lookup, which the
    // sandbox's listen uses, leaves a global object that crashes when it goes after the
    // application object.
    new QCoreApplication(argc, argv);

    const QString data = QStringLiteral(MURRELIN_SOURCE_DIR "/data/");
    const SettingsResult settings = LoadSettings(data + u"murrelin.ini"_s, QString());
    if (!settings.ok())
        SetupFailed(settings.error);
    static Peer peer;
    QString error;
    if (!peer.catalogue.load(data + u"categories.csv"_s, Catalogue::DefaultSeed, &error))
        SetupFailed(error);
    peer.sandbox = std::make_unique<Sandbox>(settings.settings, peer.catalogue);
    if (!peer.sandbox->listen(0, &error))
        SetupFailed(error);
    ThePeer = &peer;
    return 0;
}

namespace {

// Sends bytes on a new connection, closes the sending side and waits until the sandbox has
// closed its side too. False when it has not within five seconds.
bool Exchange(const QByteArray &bytes)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, ThePeer->sandbox->port());
    if (!client.waitForConnected(5000))
        SetupFailed(client.errorString());
    QObject::connect(&client, &QTcpSocket::readyRead, &client, [&client] { client.readAll(); });
    client.write(bytes);
    while (client.bytesToWrite() > 0 && client.waitForBytesWritten(5000)) { }
    ::shutdown(int(client.socketDescriptor()), SHUT_WR);

    if (client.state() != QAbstractSocket::UnconnectedState) {
        QEventLoop loop;
        QObject::connect(&client, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The server's connection objects go with deleteLater.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return client.state() == QAbstractSocket::UnconnectedState;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes = InputBytes(data, size);
    // The admin interface scripts delays and faults that would outlast this input.
    if (bytes.contains("__admin"))
        return -1;
    // The sandbox answers only for its own address and port; the seeds name the port so.
    bytes.replace(":PORT", ':' + QByteArray::number(ThePeer->sandbox->port()));
    FUZZ_CHECK(
        Exchange(bytes), u"the sandbox kept the connection open after its client closed it"_s);
    return 0;
}
