#pragma once

#include <QObject>
#include <QString>

class ConnectivityCheck;
class HttpFetch;
class QTimer;

// The word the probe page must hold for the network to count as working.
inline QString ProbeWord()
{
    return QStringLiteral("百度");
}

// Keeps a window's online flag: every 300 ms it asks the system for a connection and,
// when one appears while the flag is down, fetches the probe page; only a page that
// arrives with "百度" in it raises the flag. The flag stays down while the probe waits.
//
// The probe is a check the person did not ask for: their input is handled at once while
// it waits (an action that needs the network then meets an offline window). One probe
// runs at a time in the process, and none starts while a flow waits,
// whose wait would otherwise sit under the probe's until the probe's time-out.
class ConnectivityMonitor : public QObject
{
    Q_OBJECT

public:
    // The flag belongs to the window's state record and must outlive the monitor.
    ConnectivityMonitor(ConnectivityCheck *connectivity, HttpFetch *inet, bool *isOnline,
        QObject *parent = nullptr);

    void start();
    QTimer *timer() const { return m_timer; }

    // One tick; the timer calls it.
    void Tick();

    // True while this monitor's probe waits.
    bool probing() const { return m_probing; }

private:
    ConnectivityCheck *m_connectivity;
    HttpFetch *m_inet;
    bool *m_isOnline;
    QTimer *m_timer;
    bool m_probing = false;
};
