#include "platform/connectivitymonitor.h"

#include "platform/commandqueue.h"
#include "platform/connectivity.h"
#include "platform/httpfetch.h"
#include "settings/settings.h"

#include <QPointer>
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

namespace {

// Probes of every window's monitor; a tick due while one waits makes none of its own.
int ProbesWaiting = 0;

} // namespace

void ConnectivityMonitor::Tick()
{
    // A probe waits up to 10 s with the event loop running; ticks due meanwhile are dropped.
    if (m_probing)
        return;
    const bool wasOnline = *m_isOnline;
    const bool connected = m_connectivity->isConnected();
    if (wasOnline || !connected) {
        *m_isOnline = connected;
        return;
    }
    // The flag stays down until a probe succeeds. A probe waits for a later tick while
    // another one waits, while a flow waits (the flow's wait would end only after
    // the probe's) and once the program quits.
    if (ProbesWaiting > 0 || CommandQueue::waiting() || CommandQueue::quitting())
        return;
    const QPointer<ConnectivityMonitor> self(this);
    m_probing = true;
    ++ProbesWaiting;
    m_inet->setRequestTimeout(HttpFetch::DefaultRequestTimeoutSeconds);
    FetchResult page;
    {
        const CommandQueue::Unasked unasked;
        page = m_inet->fetchText(AppSettings().probeUrl);
    }
    --ProbesWaiting;
    if (!self)
        return; // the window went while the probe waited
    m_probing = false;
    *m_isOnline = page.ok && page.text.contains(ProbeWord());
}
