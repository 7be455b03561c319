#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// What the program's own readers leave aside because the windows never show it: the
// services' refusals, the root of a reply, the time a reply was sent.

struct ServiceRefusal
{
    QString code;
    QString message;
};

// ERRORCODE and ERRORMSG under the root of an affiliate reply; nullopt when the reply
// carries no ERRORCODE or cannot be read.
std::optional<ServiceRefusal> ReadAffiliateRefusal(const QString &text);

// code and msg of a gateway error_rsp; nullopt for any other reply.
std::optional<ServiceRefusal> ReadGatewayError(const QString &text);

// The name of the reply's root element; empty when the reply is not well-formed XML.
QString ReplyRootName(const QString &text);

// The time of an HTTP Date header in its usual form ("Sun, 06 Nov 1994 08:49:37 GMT"),
// in UTC; an invalid time for anything else.
QDateTime ParseHttpDate(const QByteArray &value);
