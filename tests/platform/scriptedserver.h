#pragma once

// A one-file HTTP server on 127.0.0.1 for tests that need to control every byte of a
// reply and see every byte of a request.

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>

class ScriptedServer : public QObject
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // the request-target exactly as sent
        QByteArray head; // request line and headers
    };

    // Answers one request; the socket is the connection to write to.
    using Responder = std::function<void(QTcpSocket *, const Request &)>;

    explicit ScriptedServer(QObject *parent = nullptr)
        : QObject(parent)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    Responder respond
        = [](QTcpSocket *socket, const Request &) { Reply(socket, 200, "text/plain", "ok"); };
    QList<Request> requests;

    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString &pathAndQuery) const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(port()) + pathAndQuery;
    }
    QList<QByteArray> targets() const
    {
        QList<QByteArray> list;
        for (const Request &request : requests)
            list << request.target;
        return list;
    }

    // A complete reply with a Content-Length; the connection closes after it.
    static void Reply(QTcpSocket *socket, int status, const QByteArray &contentType,
        const QByteArray &body, const QByteArray &extraHeaders = {})
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\n";
        if (!contentType.isEmpty())
            head += "Content-Type: " + contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n";
        head += extraHeaders;
        socket->write(head + "\r\n" + body);
        socket->disconnectFromHost();
    }

    static void Redirect(QTcpSocket *socket, int status, const QByteArray &location)
    {
        Reply(socket, status, "text/plain", "moved", "Location: " + location + "\r\n");
    }

    // Writes one byte of the body every interval, without end until the client leaves.
    static void Drip(QTcpSocket *socket, int intervalMs)
    {
        socket->write(
            "HTTP/1.1 200 Scripted\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
        auto *timer = new QTimer(socket);
        QPointer<QTcpSocket> guard(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [guard] {
            if (guard && guard->state() == QAbstractSocket::ConnectedState)
                guard->write("x");
        });
        timer->start(intervalMs);
    }

private:
    struct Pending
    {
        QByteArray data;
        bool answered = false;
    };

    void serve(QTcpSocket *socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto pending = std::make_shared<Pending>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, pending] {
            pending->data += socket->readAll();
            const qsizetype end = pending->data.indexOf("\r\n\r\n");
            if (end < 0 || pending->answered)
                return;
            pending->answered = true; // one request per connection
            Request request;
            request.head = pending->data.left(end);
            const QList<QByteArray> line
                = request.head.left(request.head.indexOf("\r\n")).split(' ');
            request.method = line.value(0);
            request.target = line.value(1);
            requests.append(request);
            respond(socket, request);
        });
    }

    QTcpServer m_server;
};
