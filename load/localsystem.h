#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// What the session asks of the system about users, processes and sockets; the system's part
// is localsystem_<platform>.cpp.

// The user id this program runs as.
uint CurrentUserId();

// True while a process with this id exists, whoever it belongs to.
bool ProcessRunning(qint64 pid);

// The system's tables of TCP sockets, IPv4 and IPv6, in the form ListenerOwners reads;
// nullopt when they cannot be read.
std::optional<QByteArray> ReadSocketTables();
