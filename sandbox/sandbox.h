#pragma once

#include "affiliateroutes.h"
#include "catalogue.h"
#include "faults.h"
#include "gatewayroutes.h"
#include "httpserver.h"
#include "pages.h"
#include "requestlog.h"
#include "settings/settings.h"

#include <QObject>
#include <QPointer>

// Routes every request to the service it stands in for, applies the scripted faults,
// writes the request log and serves the admin interface under /__admin/.
class Sandbox : public QObject
{
    Q_OBJECT
public:
    Sandbox(const Settings &settings, const Catalogue &catalogue, QObject *parent = nullptr);

    bool listen(quint16 port, QString *error);
    quint16 port() const { return m_server.port(); }
    QString base() const;

    // Answer as if the clock ran this many seconds ahead (behind when negative): the
    // gateway's timestamp check and the Date header of every reply.
    void setClockOffset(qint64 seconds);

    // One line per request on stderr.
    void setVerbose(bool verbose) { m_verbose = verbose; }
    void setWriteTimeout(int ms) { m_server.setWriteTimeout(ms); }

    // Every admin request carries this in AdminHeader; made fresh for each run, so only
    // whoever started the sandbox (or can read its secret file) can script it.
    static constexpr const char *AdminHeader = "X-Murrelin-Admin";
    QByteArray adminSecret() const { return m_adminSecret; }

    // Replies held at once (hold faults); a hold past these goes out at once, so that no
    // script can pile up connections that wait.
    static constexpr int MaxHeld = 16;

private:
    // What a service address is given: the request's parameters, its queued fault or
    // null, the log entry it may add to and, at a prefix address, the rest of the path.
    struct ServiceCall
    {
        const Params &params;
        const Fault *fault;
        QJsonObject *log;
        QByteArray rest;
    };

    HttpReply handle(const HttpRequest &request);
    HttpReply foreignHost(const HttpRequest &request);
    HttpReply serve(const QByteArray &path, ServiceCall call);
    HttpReply admin(const HttpRequest &request);
    HttpReply adminLog(const HttpRequest &request);
    HttpReply adminFaults(const HttpRequest &request);
    HttpReply adminDelay(const HttpRequest &request);
    HttpReply adminReset(const HttpRequest &request);
    HttpReply adminHeld(const HttpRequest &request);
    HttpReply adminRelease(const HttpRequest &request);
    HttpReply adminCatalogue(const HttpRequest &request);
    bool hostAllowed(const HttpRequest &request) const;
    void logProtocolError(const HttpProtocolError &error);
    // Holds the reply to the request logged as seq; false when MaxHeld are held already.
    bool hold(HttpReply *reply, int mostMs, qint64 seq, const QByteArray &path);
    // Sends every held reply now; how many there were.
    int releaseAll();
    // Forgets the holds whose reply has gone or whose client has left.
    void pruneHolds();

    struct Held
    {
        QPointer<ReplyHold> hold; // null once its connection is gone
        qint64 seq;
        QString path;
    };

    Settings m_settings;
    const Catalogue &m_catalogue;
    AffiliateRoutes m_affiliate;
    GatewayRoutes m_gateway;
    Pages m_pages;
    FaultBook m_faults;
    RequestLog m_log;
    HttpServer m_server;
    QByteArray m_adminSecret;
    QList<QByteArray> m_authorities; // the Host values we answer, in lower case
    QList<Held> m_held;
    int m_globalDelayMs = 0;
    bool m_verbose = false;
};
