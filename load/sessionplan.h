#pragma once

#include <QList>
#include <QString>
#include <QStringList>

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
};

// Reads the addresses main fetches from (the maker's site is only named in a message, never
// fetched) for those at this machine.
SessionPlan PlanSession(const Settings &settings);

// True when something on 127.0.0.1:port accepts a connection within timeoutMs.
bool PortAnswers(quint16 port, int timeoutMs);

// Writes the program folder's settings with the user's keys over them to path, so that a
// sandbox started with it agrees with main on tokens, keys and ids. False, with the reason in
// *error, when the file cannot be written.
bool WriteSettingsInForce(
    const QString &programFile, const QString &userFile, const QString &path, QString *error);
