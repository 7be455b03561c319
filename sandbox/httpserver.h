#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <memory>

class QTcpSocket;

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest
{
    QByteArray method;
    QByteArray target; // as received
    QByteArray path; // target up to "?", still escaped
    QByteArray query; // after "?", still escaped
    QByteArray version;
    HeaderList headers; // names in lower case
    QByteArray body;
    QHostAddress peer;

    QByteArray header(QByteArrayView name) const;
};

// Keeps a reply from starting until it is released, or until mostMs have passed, so that
// a script that never releases it cannot hang the client or keep the connection for good.
// The connection that holds the reply owns it: once the reply has gone or its client has
// left, it is gone too.
class ReplyHold : public QObject
{
    Q_OBJECT
public:
    explicit ReplyHold(int mostMs);

    bool isHeld() const { return m_held; }
    void release();

signals:
    void released(); // once

private:
    QTimer m_bound;
    bool m_held = true;
};

// A reply and how it is to be delivered. The delivery fields let the scripted faults
// misbehave on the wire without blocking any other connection.
struct HttpReply
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    HeaderList headers;

    int delayMs = 0; // wait before the first byte
    int dripIntervalMs = -1; // >= 0: one byte per interval, status line included
    bool reset = false; // end with a TCP reset after resetAfterBytes bytes
    qint64 resetAfterBytes = 0;
    qint64 fillerBytes = 0; // streamed after body, then fillerTail; counted in Content-Length
    char filler = 'x';
    QByteArray fillerTail;
    bool close = false; // close the connection after this reply
    std::shared_ptr<ReplyHold> hold; // set: nothing is sent before it is released

    void addHeader(const QByteArray &name, const QByteArray &value)
    {
        headers.append(qMakePair(name, value));
    }
};

// Reported for requests that never reach the handler (malformed, too large, too slow).
struct HttpProtocolError
{
    QHostAddress peer;
    int status = 400;
    QByteArray reason;
    QByteArray sample; // the start of what was received
};

class HttpConnection;

class HttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<HttpReply(const HttpRequest &)>;
    using ErrorSink = std::function<void(const HttpProtocolError &)>;

    HttpServer(Handler handler, ErrorSink errors, QObject *parent = nullptr);
    ~HttpServer() override;

    // Loopback only: the sandbox is never reachable from another machine. The port is held on
    // every loopback address "localhost" names here (see LoopbackAddresses), so that no other
    // local user can take one of them and receive what a client sends to localhost.
    bool listen(quint16 port, QString *error);
    quint16 port() const { return m_port; }

    // 127.0.0.1 and ::1, and whatever else of loopback the resolver gives for "localhost";
    // ::1 only where the system has IPv6, since otherwise no one can take it.
    static QList<QHostAddress> LoopbackAddresses();

    // How long a connection may hold unsent bytes without any of them leaving: a client
    // that asks and never reads must not keep its connection and reply forever.
    static constexpr int WriteTimeoutMs = 30000;
    void setWriteTimeout(int ms) { m_writeTimeoutMs = ms; }
    // Every reply's Date header runs this many seconds ahead of the system clock.
    void setClockOffset(qint64 seconds) { m_clockOffsetSecs = seconds; }

    // At the limit, a new connection takes the place of one that has not sent a whole request
    // (see HttpConnection::dropRank), so that a crowd of idle connections cannot lock out the
    // person's own.
    static constexpr int MaxConnections = 512;
    // The request bodies all connections may hold at once: a body that would not fit is
    // refused (503) before it is sent, so slow uploads on many connections cost no more.
    static constexpr qint64 BodyBudget = 16 * 1024 * 1024;

    // For the connections: a share of the body budget, and its return.
    bool takeBodyBytes(qint64 bytes);
    void giveBodyBytes(qint64 bytes) { m_bodyBytesLeft += bytes; }
    // Rising with every call: which connection began to wait first.
    quint64 nextStamp() { return ++m_stamps; }

private:
    void acceptPending(QTcpServer *listener);
    bool listenOnAll(const QList<QHostAddress> &addresses, quint16 port, QString *error);
    // Ends the connection that loses least to make room for a new one; false when every one
    // is busy with a reply.
    bool dropOne();

    QList<QTcpServer *> m_listeners; // children
    quint16 m_port = 0;
    Handler m_handler;
    ErrorSink m_errors;
    QList<HttpConnection *> m_open;
    qint64 m_bodyBytesLeft = BodyBudget;
    quint64 m_stamps = 0;
    int m_writeTimeoutMs = WriteTimeoutMs;
    qint64 m_clockOffsetSecs = 0;
};

// One client connection: reads requests one after another (pipelined ones wait their
// turn) and writes each reply as the reply's delivery fields say.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    HttpConnection(QTcpSocket *socket, HttpServer::Handler handler, HttpServer::ErrorSink errors,
        int writeTimeoutMs, qint64 clockOffsetSecs, HttpServer *server);
    ~HttpConnection() override;

    // Which connection goes first when a new one needs room: the lowest rank, and of those
    // the one that has waited longest for its next request (a client trickling bytes into a
    // head gains nothing). -1: never, as it is working on a reply or its reply waits on
    // purpose (a scripted hold, delay or drip).
    int dropRank() const;
    quint64 waitingSince() const { return m_waitingSince; }
    void drop() { resetConnection(); }

    static constexpr qsizetype MaxHead = 16 * 1024;
    static constexpr qsizetype MaxTarget = 8 * 1024;
    static constexpr qsizetype MaxBody = 1024 * 1024;
    static constexpr int MaxHeaders = 100;
    static constexpr int HeadTimeoutMs = 10000;
    static constexpr int BodyTimeoutMs = 30000;
    static constexpr int IdleTimeoutMs = 30000;

signals:
    void finished();

private:
    enum class State { Idle, Head, Body, Replying, Closing };

    // Reads what has arrived and serves every request it completes, one at a time.
    void processInput();
    void readAvailable();
    // The steps of processInput; false when it has to wait for bytes or a reply.
    bool beginRequest();
    bool readHead();
    bool readBody();
    bool parseHead(const QByteArray &head, int *status, QByteArray *reason);
    void refuse(int status, const QByteArray &reason);
    void dispatch();
    void startDelivery();
    void pump();
    QByteArray takeOutput(qint64 max);
    void finishReply();
    void resetConnection();
    void armTimer(int ms);
    void onTimeout();
    void onBytesWritten();
    void watchWrites();
    void releaseBody();
    void end();

    HttpServer *m_server;
    QTcpSocket *m_socket;
    HttpServer::Handler m_handler;
    HttpServer::ErrorSink m_errors;
    qint64 m_clockOffsetSecs = 0;
    State m_state = State::Idle;
    QByteArray m_in;
    qsizetype m_headScanned = 0; // where the search for the end of the head goes on
    HttpRequest m_request;
    qint64 m_bodyLength = 0;
    qint64 m_bodyTaken = 0; // of the server's body budget
    quint64 m_waitingSince = 0; // a stamp of the server's: since the last reply, or the start
    bool m_keepAlive = true;
    QTimer m_timer;
    QTimer m_pace;
    QTimer m_writeStall; // runs while unsent bytes wait; any progress restarts it

    // The reply being written.
    HttpReply m_reply;
    QByteArray m_out;
    qint64 m_outPos = 0;
    qint64 m_fillerLeft = 0;
    qint64 m_tailPos = 0;
    qint64 m_written = 0;
    qint64 m_limit = -1; // bytes to write before a reset; -1: all
    bool m_headOnly = false;
    bool m_delaying = false;
    bool m_waitingForRelease = false;
    bool m_finishedSent = false;
};

QByteArray ReasonPhrase(int status);
