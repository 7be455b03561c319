#include "platform/connectivitymonitor.h"

#include "platform/connectivity.h"
#include "platform/httpfetch.h"
#include "settings/settings.h"

#include <QTimer>

using namespace Qt::StringLiterals;

ConnectivityMonitor::ConnectivityMonitor(
    ConnectivityCheck *connectivity, HttpFetch *inet, bool *isOnline, QObject *parent)
    : QObject(parent)
    , m_connectivity(connectivity)
    , m_inet(inet)
    , m_isOnline(isOnline)
    , m_timer(new QTimer(this))
{
    m_timer->setObjectName(u"Timer1"_s);
    m_timer->setInterval(300);
    connect(m_timer, &QTimer::timeout, this, &ConnectivityMonitor::Tick);
}

void ConnectivityMonitor::start()
{
    m_timer->start();
}

void ConnectivityMonitor::Tick()
{
    // A probe waits up to 10 s with the event loop running; ticks due meanwhile are dropped.
    if (m_probing)
        return;
    const bool wasOnline = *m_isOnline;
    const bool connected = m_connectivity->isConnected();
    *m_isOnline = connected;
    if (wasOnline || !connected)
        return;
    m_probing = true;
    m_inet->setRequestTimeout(HttpFetch::DefaultRequestTimeoutSeconds);
    const FetchResult page = m_inet->fetchText(AppSettings().probeUrl);
    m_probing = false;
    *m_isOnline = page.ok && page.text.contains(ProbeWord());
}
