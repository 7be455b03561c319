#pragma once

#include "catalogue.h"
#include "faults.h"
#include "httpserver.h"
#include "querystring.h"

#include <QDateTime>
#include <QJsonObject>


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
    Outcome usersGet(const Params &params) const;
    Outcome itemsGet(const Params &params, const Fault *fault) const;
    Outcome shopGet(const Params &params) const;
    Outcome shopsConvert(const Params &params) const;

    const Catalogue &m_catalogue;
    QString m_appKey;
    QByteArray m_secret;
    QString m_publisherId;
    QString m_affiliateNick;
    Seller m_affiliate; // a user too: users.get knows the affiliate's own nick
    QString m_base;
    qint64 m_clockOffsetSecs = 0;
};
