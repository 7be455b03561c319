#pragma once

#include "catalogue.h"
#include "faults.h"
#include "httpserver.h"
#include "querystring.h"

#include <QDateTime>
#include <QJsonObject>
#include <QSet>

struct Settings;

// The Open Platform gateway: signed calls, checked in the order the real gateway checks
// them, answered in its XML form.
class GatewayRoutes
{
public:
    GatewayRoutes(const Catalogue &catalogue, const Settings &settings);
    void setBase(const QString &base) { m_base = base; }
    // Timestamps are checked against the system clock moved this many seconds ahead.
    void setClockOffset(qint64 seconds) { m_clockOffsetSecs = seconds; }

    // params holds the query and, for a form POST, the body's parameters.
    HttpReply handle(const Params &params, const Fault *fault, QJsonObject *log) const;

    // The upper-case MD5 over the secret and every key and value but "sign", keys in
    // byte order. Public so the log can tell a missing signature from a wrong one.
    QByteArray expectedSign(const Params &params) const;

    static constexpr qint64 TimestampToleranceSecs = 600;
    static constexpr int MaxNicks = 40;
    static constexpr int MaxSids = 10;
    static constexpr int MaxPageSize = 40;

    struct Outcome
    {
        int code = 0; // 0: the method answered
        QString msg;
        QString xml; // the rsp element
    };

private:
    // One call of a method: its arguments, the fields it asks for, its queued fault or null.
    struct Call
    {
        const Params &params;
        QSet<QString> fields;
        const Fault *fault;
    };

    Outcome answer(const QString &apiMethod, const Params &params, const Fault *fault) const;
    Outcome usersGet(const Call &call) const;
    Outcome itemsGet(const Call &call) const;
    Outcome shopGet(const Call &call) const;
    Outcome shopsConvert(const Call &call) const;

    const Catalogue &m_catalogue;
    QString m_appKey;
    QByteArray m_secret;
    QString m_publisherId;
    QString m_affiliateNick;
    Seller m_affiliate; // a user too: users.get knows the affiliate's own nick
    QString m_base;
    qint64 m_clockOffsetSecs = 0;
};
