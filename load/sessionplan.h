#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct Settings;

// A port on this machine that the settings in force send requests to, and the keys naming it.
struct LocalPort
{
    quint16 port = 0;
    QStringList keys;
};

// What the settings ask of this machine before main starts.
struct SessionPlan
{
    // Where the shipped sandbox can stand in, should nothing answer there, in order of first use.
    QList<LocalPort> sandboxPorts;
    // Addresses at this machine that the sandbox cannot serve, each as "key: address".
    QStringList unservable;
    // Their ports: whatever listens there gets main's requests all the same.
    QList<quint16> unservablePorts;
    // Some address names this machine as "localhost": main then goes wherever the resolver
    // sends that name.
    bool namesLocalhost = false;
};

// Reads the addresses main fetches from (the maker's site is only named in a message, never
// fetched) for those at this machine.
SessionPlan PlanSession(const Settings &settings);

// Why "localhost" must not stand for this machine in the settings: the resolver gives for it an
// address off this machine (with hosts files or DNS set up so), where anyone may listen and
// which no sandbox here can hold. Empty when every address is a loopback one: the sandbox holds
// all of those.
QString LocalhostLeavesThisMachine(const QList<QHostAddress> &addresses);

// True when something on 127.0.0.1:port accepts a connection within timeoutMs.
bool PortAnswers(quint16 port, int timeoutMs);

// The user ids of the sockets listening on port where a connection to this machine by
// name or loopback address may arrive (a loopback address or any address), read from the
// system's socket tables: Linux's /proc/net/tcp and tcp6, header lines and all.
QList<uint> ListenerOwners(const QByteArray &tables, quint16 port);

// Why main must not start with the port as it is: a listener there that is not the person's
// own would be sent the tokens and signatures and would choose the pages and click addresses
// main opens. Empty when all is well. `tables` as ListenerOwners reads them, nullopt when
// unreadable: then a port that answers cannot be vouched for either.
QString ForeignListener(
    quint16 port, bool answers, const std::optional<QByteArray> &tables, uint user);

// The settings passed to a sandbox go in a folder of the temporary folder whose name holds
// the session's process id; a session killed before it removes its own leaves it behind.
QString SettingsFolderTemplate(const QString &tempFolder, qint64 pid);

// Removes the settings folders in tempFolder that belong to user and whose session has ended;
// those of live sessions, and anything else, stay.
void RemoveLeftoverSettings(
    const QString &tempFolder, uint user, const std::function<bool(qint64)> &running);

// Writes the settings main reads (as LoadSettings read them, user's keys over the program
// folder's) to a new file at path that only the user may read (it holds the app secret), so
// that a sandbox started with it agrees with main on tokens, keys and ids. False, with the
// reason in *error, when the file cannot be written.
bool WriteSettingsInForce(const Settings &settings, const QString &path, QString *error);
