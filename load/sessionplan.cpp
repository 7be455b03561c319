/*
 * Finds which ports of this machine the settings send requests to, and gives the reasons why main
 * must not start. PlanSession sorts the addresses into those the sandbox can serve and those it
 * cannot; the caller then probes each port with PortAnswers and hands the result, with the socket
 * tables, to ForeignListener. The checks return a text for the user, and an empty one means no
 * objection. The remaining functions name, clear and fill the temporary folder that carries the
 * settings to a sandbox.
 */
#include "sessionplan.h"

#include "settings/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>
#include <QtEndian>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool IsThisMachine(const QString &host)
{
    // A host name, or an empty host, gives a null address, which is not loopback; so apart from
    // localhost no name counts as this machine, and none is looked up.
    const QHostAddress address(host);
    return host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 || address.isLoopback();
}

// The sandbox listens on 127.0.0.1, and on every other loopback address "localhost" names.
bool SandboxListensAt(const QString &host)
{
    return host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0
        || QHostAddress(host) == QHostAddress(QHostAddress::LocalHost);
}

} // namespace

SessionPlan PlanSession(const Settings &settings)
{
    const std::pair<QLatin1String, const QString *> addresses[] = {
        { QLatin1String("affiliateRpcBase"), &settings.affiliateRpcBase },
        { QLatin1String("restGatewayBase"), &settings.restGatewayBase },
        { QLatin1String("badgeImageBase"), &settings.badgeImageBase },
        { QLatin1String("mainStartPage"), &settings.mainStartPage },
        { QLatin1String("advancedStartPage"), &settings.advancedStartPage },
        { QLatin1String("probeUrl"), &settings.probeUrl },
    };

    SessionPlan plan;
    for (const auto &[key, value] : addresses) {
        const QUrl url(*value);
        const QString host = url.host();
        if (!IsThisMachine(host))
            continue;
        // Set before the scheme is checked, so an https address at localhost has the name's
        // resolution checked too.
        if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
            plan.namesLocalhost = true;
        if (url.scheme() != u"http"_s || !SandboxListensAt(host)) {
            plan.unservable.append(key + u": "_s + *value);
            const int port = url.port(url.scheme() == u"https"_s ? 443 : 80);
            if (!plan.unservablePorts.contains(quint16(port)))
                plan.unservablePorts.append(quint16(port));
            continue;
        }
        const quint16 port = quint16(url.port(80));
        auto known = std::find_if(plan.sandboxPorts.begin(), plan.sandboxPorts.end(),
            [port](const LocalPort &local) { return local.port == port; });
        if (known == plan.sandboxPorts.end())
            plan.sandboxPorts.append({ port, { key } });
        else
            known->keys.append(key);
    }
    return plan;
}

QString LocalhostLeavesThisMachine(const QList<QHostAddress> &addresses)
{
    QStringList away;
    for (const QHostAddress &address : addresses) {
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        if (!(mapped ? QHostAddress(v4) : address).isLoopback())
            away.append(address.toString());
    }
    if (away.isEmpty())
        return {};
    return u"the settings name localhost, which here also names %1, an address off this "
           "machine where anyone may answer; Murrelin does not start, as its requests, tokens "
           "included, would go there. Name 127.0.0.1 in the settings instead"_s.arg(
               away.join(u", "_s));
}

bool PortAnswers(quint16 port, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // Only a refusal means nothing is there; a listener too busy to answer in time still
    // holds the port, and a sandbox could not take it.
    if (socket.waitForConnected(timeoutMs))
        return true;
    return socket.error() != QAbstractSocket::ConnectionRefusedError;
}

namespace {

// One address of a socket table, as the kernel prints it: each 32-bit word of the address
// in the machine's own byte order, in hexadecimal.
QHostAddress TableAddress(QByteArrayView hex)
{
    // Eight digits make an IPv4 address and 32 an IPv6 one. Anything else gives a null address,
    // which ListenerOwners passes over.
    if (hex.size() != 8 && hex.size() != 32)
        return {};
    QByteArray bytes = QByteArray::fromHex(hex.toByteArray());
    if (bytes.size() * 2 != hex.size())
        return {};
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // On a little-endian machine 0100007F becomes 7F 00 00 01, which is 127.0.0.1. An IPv6 address
    // is turned word by word, not as a whole.
    for (qsizetype word = 0; word < bytes.size(); word += 4)
        std::reverse(bytes.begin() + word, bytes.begin() + word + 4);
#endif
    if (bytes.size() == 4)
        return QHostAddress(qFromBigEndian<quint32>(bytes.constData()));
    return QHostAddress(reinterpret_cast<const quint8 *>(bytes.constData()));
}

// Where a connection to a loopback address ("localhost", 127.0.0.1, ::1 and the rest of
// 127/8 that the settings may name) may arrive.
bool TakesLoopbackConnections(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        return v4 == 0 || QHostAddress(v4).isLoopback();
    return address == QHostAddress(QHostAddress::AnyIPv6) || address.isLoopback();
}

// Shared by SettingsFolderTemplate and RemoveLeftoverSettings; the second finds nothing the first
// named unless both use the same prefix.
constexpr QLatin1StringView SettingsFolderPrefix("murrelin-session-");

} // namespace

QList<uint> ListenerOwners(const QByteArray &tables, quint16 port)
{
    QList<uint> owners;
    for (const QByteArray &line : tables.split('\n')) {
        // sl, local address:port, remote, state, queues, timer, retransmits, uid, ...
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Also drops the header lines, whose fourth field is no state number, and blank lines,
        // which have too few fields.
        if (fields.size() < 8 || fields.at(3) != "0A") // 0A: listening
            continue;
        const QByteArray &local = fields.at(1);
        const qsizetype colon = local.indexOf(':');
        bool portOk = false;
        bool uidOk = false;
        const uint localPort = local.mid(colon + 1).toUInt(&portOk, 16);
        const uint uid = fields.at(7).toUInt(&uidOk);
        // A local field of 0100007F:1F90 is port 8080. The colon must be checked before the
        // address is cut out below, as first() may not be given a negative length.
        if (colon < 0 || !portOk || !uidOk || localPort != port)
            continue;
        const QHostAddress address = TableAddress(QByteArrayView(local).first(colon));
        if (!address.isNull() && TakesLoopbackConnections(address) && !owners.contains(uid))
            owners.append(uid);
    }
    return owners;
}

QString ForeignListener(
    quint16 port, bool answers, const std::optional<QByteArray> &tables, uint user)
{
    // Without the tables the owner is unknown, so an answering port is refused and a silent one
    // passes. With them, answers is not consulted.
    if (!tables) {
        if (!answers)
            return {};
        return u"something listens on port %1 of this machine, and the system does not say "
               "whose it is; Murrelin does not start, as it would send it its tokens"_s.arg(port);
    }
    for (const uint owner : ListenerOwners(*tables, port)) {
        // Several sockets can listen on one port, and a single owner other than user is enough.
        // User id 0 gets no exception.
        if (owner != user) {
            return u"port %1 of this machine is held by a program of another user (user id %2); "
                   "Murrelin does not start, as that program would receive its requests, tokens "
                   "included, and choose the pages and shop addresses it opens. Stop that "
                   "program, or point the settings at another port"_s.arg(port)
                       .arg(owner);
        }
    }
    return {};
}

QString SettingsFolderTemplate(const QString &tempFolder, qint64 pid)
{
    // Process 4711 gets murrelin-session-4711-XXXXXX, and QTemporaryDir replaces the six X with
    // characters of its own. RemoveLeftoverSettings reads the id back up to the dash, so the two
    // must change together.
    return QDir(tempFolder).filePath(SettingsFolderPrefix + QString::number(pid) + u"-XXXXXX"_s);
}

void RemoveLeftoverSettings(
    const QString &tempFolder, uint user, const std::function<bool(qint64)> &running)
{
    const QFileInfoList entries = QDir(tempFolder)
                                      .entryInfoList({ SettingsFolderPrefix + u"*"_s },
                                          QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        const QString rest = entry.fileName().mid(SettingsFolderPrefix.size());
        bool numeric = false;
        const qint64 pid = rest.section(u'-', 0, 0).toLongLong(&numeric);
        // Links are passed over because removing through one would empty the folder it leads to.
        // If the id of an ended session now belongs to another process, its folder stays until a
        // later start.
        if (!numeric || pid <= 0 || entry.isSymLink() || entry.ownerId() != user || running(pid))
            continue;
        QDir(entry.filePath()).removeRecursively();
    }
}

bool WriteSettingsInForce(const Settings &settings, const QString &path, QString *error)
{
    // Written from the values already checked and read, never from the files by name again:
    // what the sandbox reads is what main reads.
    QFile file(path);
    const QByteArray text = SettingsFileText(settings);
    // NewOnly makes an existing file an error, and passing the permissions to open means the file
    // is never there with wider ones. The flush brings out a write error, such as a full disk,
    // before success is returned.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && file.write(text) == text.size() && file.flush()) {
        return true;
    }
    if (error)
        *error = u"cannot write %1: %2"_s.arg(path, file.errorString());
    return false;
}
