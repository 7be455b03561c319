#pragma once

#include <QByteArray>
#include <QtGlobal>

// Plain sockets to the sandbox, for what a network access manager will not send: broken
// requests, half-closed connections, clients that stop reading. The sockets are the
// platform's (rawclient_posix.cpp).

// A socket connected to 127.0.0.1:port whose reads wait at most 10 s; receiveBuffer > 0
// keeps the client's window small. -1 when it cannot connect.
int ConnectLoopback(quint16 port, int receiveBuffer = 0);

// Closes a socket of ConnectLoopback's.
void CloseConnection(int fd);

// Sends all of data on the connected socket; false once the connection is gone.
bool SendAll(int fd, const QByteArray &data);

// Whether the server has answered on the connected socket or ended it, without waiting.
bool AnsweredOrEnded(int fd);

// Everything the connected socket receives until the server closes it.
QByteArray ReceiveUntilClosed(int fd);

// Everything received for the bytes sent, until the server closes; halfClose ends the
// sending side right after the request.
QByteArray ExchangeBytes(quint16 port, const QByteArray &request, bool halfClose = false);

// The status of a raw HTTP/1.1 response; 0 when it is not one.
int StatusOf(const QByteArray &response);
