#pragma once

#include <QString>
#include <QStringList>

struct Settings;

// Whether the machine has a network connection of any kind. A cheap system query,
// asked several times a second; it never touches the network.
class ConnectivityCheck
{
public:
    virtual ~ConnectivityCheck() = default;
    virtual bool isConnected() = 0;
};

// The system's reachability report where a backend gives one, otherwise any interface
// that is up and running besides loopback. When every service the program talks to
// sits on this machine (a local stand-in), loopback is connection enough.
class SystemConnectivityCheck final : public ConnectivityCheck
{
public:
    explicit SystemConnectivityCheck(const QStringList &serviceAddresses);
    bool isConnected() override;

private:
    bool m_servicesAreLocal;
};

// The addresses of the remote services in the settings.
QStringList ServiceAddresses(const Settings &settings);

// True when there is at least one address and each one's host is a loopback address
// or "localhost". Empty addresses are ignored.
bool AllOnLoopback(const QStringList &addresses);
