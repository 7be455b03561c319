/*
 * Answers whether the machine has a connection, from local system state alone. The constructor
 * decides once whether the given services are all on this machine, and if so each later query
 * returns true at once. Otherwise a query takes the system's reachability report, and scans the
 * network interfaces when that report is missing or undecided.
 */
#include "platform/connectivity.h"

#include "platform/httpfetch.h"
#include "settings/settings.h"

#include <QHostAddress>
#include <QNetworkInformation>
#include <QNetworkInterface>

using namespace Qt::StringLiterals;

namespace {

bool IsLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0
        || host.endsWith(u".localhost"_s, Qt::CaseInsensitive))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool AnyInterfaceUp()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &nic : interfaces) {
        const auto flags = nic.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
            && !flags.testFlag(QNetworkInterface::IsLoopBack))
            return true;
    }
    return false;
}

// Loaded once per process; a missing backend is not retried at every tick.
QNetworkInformation *Reachability()
{
    static QNetworkInformation *const info = [] {
        if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
            QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
        QNetworkInformation *loaded = QNetworkInformation::instance();
        // A backend can load yet not report reachability; null then sends callers to the interface
        // scan.
        return loaded && loaded->supports(QNetworkInformation::Feature::Reachability) ? loaded
                                                                                      : nullptr;
    }();
    return info;
}

} // namespace

SystemConnectivityCheck::SystemConnectivityCheck(const QStringList &serviceAddresses)
    : m_servicesAreLocal(AllOnLoopback(serviceAddresses))
{ }

bool SystemConnectivityCheck::isConnected()
{
    if (m_servicesAreLocal)
        return true;
    if (QNetworkInformation *info = Reachability()) {
        switch (info->reachability()) {
        case QNetworkInformation::Reachability::Disconnected:
            return false;
        case QNetworkInformation::Reachability::Local:
        // A link that reaches only the local network counts too; ConnectivityMonitor's probe page
        // tells whether the web answers.
        case QNetworkInformation::Reachability::Site:
        case QNetworkInformation::Reachability::Online:
            return true;
        case QNetworkInformation::Reachability::Unknown:
            break;
        }
    }
    return AnyInterfaceUp();
}

QStringList ServiceAddresses(const Settings &settings)
{
    return { settings.affiliateRpcBase, settings.restGatewayBase, settings.probeUrl };
}

bool AllOnLoopback(const QStringList &addresses)
{
    bool any = false;
    for (const QString &address : addresses) {
        if (address.trimmed().isEmpty())
            continue;
        // An address without a scheme, such as localhost/x, parses to an empty host and so counts
        // as remote.
        const QUrl url = RequestUrl(address);
        if (!IsLoopbackHost(url.host()))
            return false;
        any = true;
    }
    // Still false when the list held only blanks, so empty settings don't pass for local services.
    return any;
}
