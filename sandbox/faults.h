#pragma once

#include "httpserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Scripted misbehaviour: a test queues faults for a route, and the next matching
// replies of that route come out as scripted.

enum class FaultKind {
    ZeroTotal, // the search reports this total (0 unless given) and no goods
    ShortResult, // the click-code reply carries this text (too short unless given)
    Delay,
    Drip,
    HttpError,
    Reset,
    Malformed,
    Oversized,
    InvalidUtf8,
    Redirect,
    EntityBomb,
    Body,
    Hold, // the normal reply, once released (Sandbox::hold)
};

struct Fault
{
    FaultKind kind = FaultKind::Delay;
    QByteArray route; // request path it applies to
    QString apiMethod; // gateway method it is limited to; empty: any
    int remaining = 1;

    int ms = 0; // delay; hold: the most it is held
    int interval = 20; // drip, per byte
    int status = 0; // http-error, redirect, body; 0: the kind's default
    qint64 size = 0; // oversized: total body bytes
    qint64 after = 0; // reset: bytes written first
    int delayMs = 0; // any kind: wait before the reply starts
    QByteArray location; // redirect; empty: the request's own address
    QByteArray body; // body
    QByteArray contentType;
    QString total = QStringLiteral("0");
    QString result = QStringLiteral("abc");
    QByteArray bytes; // invalid-utf8: the bytes put in; empty: the default ones
    bool atEnd = false; // invalid-utf8: at the end of the body instead of in a value
    QByteArray root; // entity-bomb: element names; empty: the route's own
    QByteArray element;

    QJsonObject toJson() const;
};

QString FaultName(FaultKind kind);

// How long a held reply waits for its release at most, and when the fault says nothing.
constexpr int MaxHoldMs = 60000;

// Reads one fault description of the admin interface. False with a message when it is
// not valid; nothing from it reaches a reply before it has been checked here.
bool ParseFault(const QJsonObject &object, Fault *fault, QString *error);

class FaultBook
{
public:
    static constexpr int MaxQueued = 1000;

    bool add(const Fault &fault);
    // The first queued fault for this path (and gateway method), counted down once.
    std::optional<Fault> take(const QByteArray &path, const QString &apiMethod);
    void clear() { m_faults.clear(); }
    QJsonArray pending() const;

private:
    QList<Fault> m_faults;
};

// Turns the normal reply of a request into the faulty one; the content faults
// (zero-total, short-result) are the routes' business and are left alone here.
void ApplyFault(const Fault &fault, const HttpRequest &request, HttpReply *reply);
