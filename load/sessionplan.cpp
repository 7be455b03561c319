#include "sessionplan.h"

#include "settings/settings.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool IsThisMachine(const QString &host)
{
    const QHostAddress address(host);
    return host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 || address.isLoopback();
}

// The sandbox listens on 127.0.0.1 only; "localhost" reaches it there.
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
        if (url.scheme() != u"http"_s || !SandboxListensAt(host)) {
            plan.unservable.append(key + u": "_s + *value);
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

bool WriteSettingsInForce(
    const QString &programFile, const QString &userFile, const QString &path, QString *error)
{
    QSettings out(path, QSettings::IniFormat);
    for (const QString &file : { programFile, userFile }) {
        if (file.isEmpty() || !QFileInfo(file).isFile())
            continue;
        // The values travel as QSettings read them, so the sandbox reads back the same.
        const QSettings in(file, QSettings::IniFormat);
        for (const QString &key : in.allKeys())
            out.setValue(key, in.value(key));
    }
    out.sync();
    if (out.status() == QSettings::NoError)
        return true;
    if (error)
        *error = u"cannot write %1"_s.arg(path);
    return false;
}
