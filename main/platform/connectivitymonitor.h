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
// arrives with "百度" in it raises the flag.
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

private:
    ConnectivityCheck *m_connectivity;
    HttpFetch *m_inet;
    bool *m_isOnline;
    QTimer *m_timer;
    bool m_probing = false;
};
