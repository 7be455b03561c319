#pragma once

#include "catalogue.h"
#include "faults.h"
#include "httpserver.h"
#include "querystring.h"

#include <QJsonObject>
#include <QSet>

struct Settings;

// The affiliate network's two RPC calls: goods search and click codes. Unsigned, but
// every call must carry an access token of the pool.
class AffiliateRoutes
{
public:
    AffiliateRoutes(const Catalogue &catalogue, const Settings &settings);
    void setBase(const QString &base) { m_base = base; }

    // fault is the queued fault of this request, or null.
    HttpReply search(const Params &params, const Fault *fault, QJsonObject *log) const;
    HttpReply genCode(const Params &params, const Fault *fault, QJsonObject *log) const;

    static constexpr int DefaultRowCount = 20;
    static constexpr int MaxRowCount = 100;

private:
    bool tokenAccepted(const Params &params) const;

    const Catalogue &m_catalogue;
    QString m_publisherId;
    QSet<QByteArray> m_tokens; // decoded the way the requests are
    QString m_base;
};
