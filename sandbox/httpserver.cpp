#include "httpserver.h"
#include "socketoptions.h"

#include <QDateTime>
#include <QHostInfo>
#include <QLocale>
#include <QTcpSocket>

#include <algorithm>
#include <cctype>

using namespace Qt::StringLiterals;

namespace {

// What a reply may have queued beyond what the system takes: the system's own buffers keep
// loopback fast, and hundreds of clients that ask and never read cost little of ours.
constexpr qint64 QueueLimit = 32 * 1024;
constexpr qint64 ChunkSize = 16 * 1024;

// Spells out the ASCII ranges instead of using isalnum(), so the locale cannot widen what a header
// name may contain.
bool IsTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
        return true;
    default:
        return false;
    }
}

// Compares whole elements of a comma-separated list, so "close" is found in "TE, Close" but not in
// "closed". An empty list has no match.
bool HasToken(const QByteArray &list, QByteArrayView token)
{
    for (const QByteArray &part : list.split(',')) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The C locale keeps day and month names in English whatever the system language, as the HTTP date
// format requires.
QByteArray HttpDate(qint64 offsetSecs)
{
    return QLocale::c()
        .toString(QDateTime::currentDateTimeUtc().addSecs(offsetSecs),
            u"ddd, dd MMM yyyy HH:mm:ss 'GMT'"_s)
        .toLatin1();
}

// Where the blank line that ends a request head starts, and how long it is; bare "\n"
// line ends are tolerated as many servers do.
qsizetype FindHeadEnd(const QByteArray &data, qsizetype from, qsizetype limit, qsizetype *separator)
{
    // The limit bounds where the first '\n' may stand; the look-ahead below may still read past
    // it, up to the end of the data.
    const qsizetype end = qMin(data.size(), limit);
    for (qsizetype i = from; i < end; ++i) {
        if (data.at(i) != '\n')
            continue;
        qsizetype j = i + 1;
        if (j < data.size() && data.at(j) == '\r')
            ++j;
        // For "a\r\n\r\n" the first '\n' is at 2 and the second at 4, so the result is 2 with a
        // separator of 3. The '\r' at 1 stays in the head and is chopped in SplitHeadLines().
        if (j < data.size() && data.at(j) == '\n') {
            *separator = j + 1 - i;
            return i;
        }
    }
    return -1;
}

// Where a check of the request head puts its refusal: the status and the reason.
struct Verdict
{
    // Both point at variables of the caller, which must outlive the Verdict; that is also why the
    // const refuse() can write through them.
    int *status;
    QByteArray *reason;

    // Always false, so that a check ends in "return verdict.refuse(...)".
    bool refuse(const char *why, int code = 400) const
    {
        *status = code;
        *reason = why;
        return false;
    }
};

// The lines of the head without their line ends; a bare CR or a NUL is refused anywhere.
bool SplitHeadLines(const QByteArray &head, QList<QByteArray> *lines, const Verdict &verdict)
{
    *lines = head.split('\n');
    // Just one '\r' is taken off each line, so a line ending in "\r\r" still holds one and is
    // refused.
    for (QByteArray &line : *lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.contains('\r') || line.contains('\0'))
            return verdict.refuse("control character in request head");
    }
    return true;
}

// Tells a well-formed but unsupported version from garbage: "HTTP/2.0" leads to 505, "HTTP/2" to
// 400. The uchar casts matter because std::isdigit() is undefined for negative values.
bool IsHttpVersion(const QByteArray &version)
{
    return version.size() == 8 && version.startsWith("HTTP/") && std::isdigit(uchar(version.at(5)))
        && version.at(6) == '.' && std::isdigit(uchar(version.at(7)));
}

// Method, target and version; the target's path and query go to the request.
bool ReadRequestLine(const QByteArray &line, HttpRequest *request, const Verdict &verdict)
{
    // Each single space splits, so a doubled space yields an empty fourth part and the line is
    // refused rather than guessed at.
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || parts.at(0).isEmpty() || parts.at(1).isEmpty())
        return verdict.refuse("malformed request line");
    const QByteArray &method = parts.at(0);
    const auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
    if (method.size() > 20 || !std::all_of(method.begin(), method.end(), isUpper))
        return verdict.refuse("malformed method");
    const QByteArray &target = parts.at(1);
    if (target.size() > HttpConnection::MaxTarget)
        return verdict.refuse("request target too long", 414);
    // Bytes from 0x80 up fail too, whether char is signed (they are negative) or unsigned (they
    // exceed 0x7f).
    if (!std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7f; }))
        return verdict.refuse("invalid character in request target");
    const QByteArray &version = parts.at(2);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        return IsHttpVersion(version) ? verdict.refuse("unsupported HTTP version", 505)
                                      : verdict.refuse("malformed HTTP version");
    }

    QByteArray originForm = target;
    if (target.startsWith("http://") || target.startsWith("https://")) {
        const qsizetype slash = target.indexOf('/', target.indexOf("//") + 2);
        originForm = slash < 0 ? QByteArray("/") : target.mid(slash);
    } else if (!target.startsWith('/') && !(method == "OPTIONS" && target == "*")) {
        return verdict.refuse("request target must be a path");
    }
    // The fragment goes before the '?' is looked for, so a '?' inside the fragment cannot start a
    // query.
    const qsizetype hash = originForm.indexOf('#');
    if (hash >= 0)
        originForm.truncate(hash);
    const qsizetype question = originForm.indexOf('?');

    // The target is kept as it was sent, while path and query come from the trimmed form. Nothing
    // is percent-decoded here.
    request->method = method;
    request->target = target;
    request->version = version;
    request->path = question < 0 ? originForm : originForm.left(question);
    request->query = question < 0 ? QByteArray() : originForm.mid(question + 1);
    return true;
}

// The header fields after the request line, names in lower case.
bool ReadHeaderLines(const QList<QByteArray> &lines, HttpRequest *request, const Verdict &verdict)
{
    // The first line is the request line, hence the minus one.
    if (lines.size() - 1 > HttpConnection::MaxHeaders)
        return verdict.refuse("too many header fields", 431);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (line.startsWith(' ') || line.startsWith('\t'))
            return verdict.refuse("folded header line");
        const qsizetype colon = line.indexOf(':');
        // Covers both a missing colon (-1) and an empty name (0). A space before the colon, as in
        // "Host : x", fails the token check below.
        if (colon <= 0)
            return verdict.refuse("malformed header line");
        const QByteArray name = line.left(colon);
        if (!std::all_of(name.begin(), name.end(), IsTokenChar))
            return verdict.refuse("malformed header name");
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Without the cast, bytes from 0x80 up would count as control characters where char is
        // signed, and UTF-8 values would be refused.
        const auto isControl = [](char c) { return uchar(c) < 0x20 && c != '\t'; };
        if (std::any_of(value.begin(), value.end(), isControl))
            return verdict.refuse("control character in header value");
        // Lower-casing here is what lets header() and ReadBodyLength() compare names exactly.
        // Repeated fields are kept, in order of arrival.
        request->headers.append({ name.toLower(), value });
    }
    return true;
}

// The Host rule of HTTP/1.1, and the body's length: Content-Length only, one value.
bool ReadBodyLength(const HttpRequest &request, qint64 *bodyLength, const Verdict &verdict)
{
    int hosts = 0;
    QByteArray length;
    for (const auto &h : request.headers) {
        if (h.first == "host")
            ++hosts;
        // No transfer coding is decoded, so the body's end could not be found; the request is
        // refused whatever the field's value.
        if (h.first == "transfer-encoding")
            return verdict.refuse("request bodies must carry a Content-Length", 411);
        if (h.first == "content-length") {
            // Repeats with the same text are accepted. Differing ones are not, since they would
            // leave it open where the next request starts.
            if (!length.isNull() && length != h.second)
                return verdict.refuse("conflicting Content-Length");
            length = h.second;
        }
    }
    if (request.version == "HTTP/1.1" && hosts != 1)
        return verdict.refuse("HTTP/1.1 needs exactly one Host header");
    *bodyLength = 0;
    // Without a Content-Length the body is empty, and readBody() dispatches at once.
    if (length.isNull())
        return true;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // Twelve digits always fit a qint64, so the conversion below cannot overflow before the
    // MaxBody check. The digit test also turns away signs, as in "+5" or "-1".
    if (length.isEmpty() || length.size() > 12
        || !std::all_of(length.begin(), length.end(), isDigit))
        return verdict.refuse("malformed Content-Length");
    *bodyLength = length.toLongLong();
    if (*bodyLength > HttpConnection::MaxBody)
        return verdict.refuse("request body too large", 413);
    return true;
}

} // namespace

// The name must be given in lower case, as stored. The first of several equal fields wins, and a
// missing one gives a null array.
QByteArray HttpRequest::header(QByteArrayView name) const
{
    for (const auto &h : headers) {
        if (h.first == name)
            return h.second;
    }
    return {};
}

QByteArray ReasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 421:
        return "Misdirected Request";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}

ReplyHold::ReplyHold(int mostMs)
{
    m_bound.setSingleShot(true);
    connect(&m_bound, &QTimer::timeout, this, &ReplyHold::release);
    m_bound.start(mostMs);
}

void ReplyHold::release()
{
    if (!m_held)
        return;
    m_held = false;
    m_bound.stop();
    emit released();
}

HttpServer::HttpServer(Handler handler, ErrorSink errors, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_errors(std::move(errors))
{ }

HttpServer::~HttpServer()
{
    // While the budget they return to is still here.
    qDeleteAll(findChildren<HttpConnection *>(Qt::FindDirectChildrenOnly));
}

QList<QHostAddress> HttpServer::LoopbackAddresses()
{
    QList<QHostAddress> addresses = { QHostAddress(QHostAddress::LocalHost) };
    QTcpServer probe;
    const bool noIpv6 = !probe.listen(QHostAddress::LocalHostIPv6, 0)
        && (probe.serverError() == QAbstractSocket::UnsupportedSocketOperationError
            || probe.serverError() == QAbstractSocket::SocketAddressNotAvailableError);
    if (!noIpv6)
        addresses.append(QHostAddress(QHostAddress::LocalHostIPv6));
    // What the program's requests to localhost are resolved to; a name that points off this
    // machine is the session starter's to refuse, not ours to serve.
    for (QHostAddress named : QHostInfo::fromName(u"localhost"_s).addresses()) {
        bool mapped = false;
        const quint32 v4 = named.toIPv4Address(&mapped);
        if (mapped)
            named = QHostAddress(v4);
        if (named.isLoopback() && !addresses.contains(named))
            addresses.append(named);
    }
    return addresses;
}

bool HttpServer::listen(quint16 port, QString *error)
{
    const QList<QHostAddress> addresses = LoopbackAddresses();
    // A free port of the first address may be taken on another; then another port is tried.
    for (int attempt = 0; attempt < (port == 0 ? 20 : 1); ++attempt) {
        if (listenOnAll(addresses, port, error))
            return true;
    }
    return false;
}

bool HttpServer::listenOnAll(const QList<QHostAddress> &addresses, quint16 port, QString *error)
{
    qDeleteAll(m_listeners);
    m_listeners.clear();
    for (const QHostAddress &address : addresses) {
        auto *listener = new QTcpServer(this);
        m_listeners.append(listener);
        if (!listener->listen(address, port)) {
            const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
            if (error) {
                *error
                    = u"%1:%2: %3"_s.arg(v6 ? u'[' + address.toString() + u']' : address.toString())
                          .arg(port)
                          .arg(listener->errorString());
            }
            qDeleteAll(m_listeners);
            m_listeners.clear();
            return false;
        }
        port = listener->serverPort();
        connect(listener, &QTcpServer::newConnection, this,
            [this, listener] { acceptPending(listener); });
    }
    m_port = port;
    return true;
}

bool HttpServer::takeBodyBytes(qint64 bytes)
{
    if (bytes > m_bodyBytesLeft)
        return false;
    m_bodyBytesLeft -= bytes;
    return true;
}

bool HttpServer::dropOne()
{
    HttpConnection *victim = nullptr;
    for (HttpConnection *connection : std::as_const(m_open)) {
        const int rank = connection->dropRank();
        if (rank < 0)
            continue;
        if (!victim || rank < victim->dropRank()
            || (rank == victim->dropRank() && connection->waitingSince() < victim->waitingSince()))
            victim = connection;
    }
    if (!victim)
        return false;
    victim->drop(); // finished() takes it off the list
    return true;
}

void HttpServer::acceptPending(QTcpServer *listener)
{
    while (QTcpSocket *socket = listener->nextPendingConnection()) {
        if (m_open.size() >= MaxConnections && !dropOne()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *connection = new HttpConnection(
            socket, m_handler, m_errors, m_writeTimeoutMs, m_clockOffsetSecs, this);
        m_open.append(connection);
        connect(connection, &HttpConnection::finished, this, [this, connection] {
            m_open.removeOne(connection);
            connection->deleteLater();
        });
    }
}

HttpConnection::HttpConnection(QTcpSocket *socket, HttpServer::Handler handler,
    HttpServer::ErrorSink errors, int writeTimeoutMs, qint64 clockOffsetSecs, HttpServer *server)
    : QObject(server)
    , m_server(server)
    , m_socket(socket)
    , m_handler(std::move(handler))
    , m_errors(std::move(errors))
    , m_clockOffsetSecs(clockOffsetSecs)
{
    m_socket->setParent(this);
    m_waitingSince = m_server->nextStamp();
    // A client that sends faster than we answer is held back by TCP, not by our memory.
    m_socket->setReadBufferSize(16 * 1024);
    m_timer.setSingleShot(true);
    m_pace.setSingleShot(true);
    // A coarse timer may fire 5% early; a scripted delay is a lower bound.
    m_pace.setTimerType(Qt::PreciseTimer);
    m_writeStall.setSingleShot(true);
    m_writeStall.setInterval(writeTimeoutMs);

    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::processInput);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::onBytesWritten);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        m_state = State::Closing;
        m_timer.stop();
        m_pace.stop();
        m_writeStall.stop();
        end();
    });
    connect(&m_timer, &QTimer::timeout, this, &HttpConnection::onTimeout);
    connect(&m_pace, &QTimer::timeout, this, &HttpConnection::pump);
    // The reset also drops what the kernel still holds for the peer.
    connect(&m_writeStall, &QTimer::timeout, this, &HttpConnection::resetConnection);

    armTimer(IdleTimeoutMs);
    QMetaObject::invokeMethod(this, &HttpConnection::processInput, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection()
{
    m_socket->disconnect(this);
    releaseBody();
}

int HttpConnection::dropRank() const
{
    switch (m_state) {
    case State::Closing:
        return 0;
    case State::Idle:
    case State::Head:
        return 1;
    case State::Body:
        return 2;
    case State::Replying:
        break;
    }
    // A reply waiting for its reader; one that waits on purpose stays.
    const bool paced = m_waitingForRelease || m_delaying || m_reply.dripIntervalMs >= 0;
    return !paced && m_socket->bytesToWrite() > 0 ? 3 : -1;
}

void HttpConnection::releaseBody()
{
    if (m_bodyTaken > 0)
        m_server->giveBodyBytes(m_bodyTaken);
    m_bodyTaken = 0;
}

void HttpConnection::end()
{
    releaseBody();
    if (!m_finishedSent) {
        m_finishedSent = true;
        emit finished();
    }
}

// One timer serves all states, so arming it replaces the previous deadline. Since it is armed on a
// change of state and not per read, a trickle of bytes does not extend the time for a head or
// body.
void HttpConnection::armTimer(int ms)
{
    m_timer.start(ms);
}

// Any progress restarts the stall timer, so a slow reader survives as long as it takes something
// within each interval. The freed queue space is then refilled by pump().
void HttpConnection::onBytesWritten()
{
    if (m_socket->bytesToWrite() > 0)
        m_writeStall.start();
    else
        m_writeStall.stop();
    pump();
}

// Leaves a running timer alone; restarting it on each write would let a dripped reply postpone the
// stall deadline while the peer reads nothing.
void HttpConnection::watchWrites()
{
    if (m_socket->bytesToWrite() > 0 && !m_writeStall.isActive())
        m_writeStall.start();
}

// Runs each state's step until one returns false, meaning it needs more bytes or a reply has
// started. A step that advances m_state lets the next one run in the same pass. Pipelined bytes
// stay in m_in until finishReply() queues another call.
void HttpConnection::processInput()
{
    for (;;) {
        if (m_state == State::Replying || m_state == State::Closing)
            return;
        readAvailable();
        if (m_state == State::Idle && !beginRequest())
            return;
        if (m_state == State::Head && !readHead())
            return;
        if (m_state == State::Body && !readBody())
            return;
    }
}

void HttpConnection::readAvailable()
{
    // Only what the step at hand needs, the head and then the body: what a client sends
    // beyond it waits in the socket, held back by TCP.
    const qsizetype room = (m_state == State::Body ? m_bodyLength : MaxHead + 4) - m_in.size();
    // Read no more than is there: read(n) sizes its buffer to n before reading.
    if (room > 0 && m_socket->bytesAvailable() > 0)
        m_in.append(m_socket->read(qMin(room, m_socket->bytesAvailable())));
}

bool HttpConnection::beginRequest()
{
    // Stray line ends between requests are allowed.
    qsizetype skip = 0;
    while (skip < m_in.size() && (m_in.at(skip) == '\r' || m_in.at(skip) == '\n'))
        ++skip;
    // If only line ends came, the state stays Idle and the idle deadline keeps running; the head
    // deadline starts with the first real byte.
    m_in.remove(0, skip);
    if (m_in.isEmpty())
        return false;
    m_state = State::Head;
    m_headScanned = 0;
    m_request = HttpRequest();
    m_request.peer = m_socket->peerAddress();
    armTimer(HeadTimeoutMs);
    return true;
}

bool HttpConnection::readHead()
{
    qsizetype separator = 0;
    // Only the new bytes (and the line end they may complete) are searched, so a client
    // sending a byte at a time costs no more than one sending it all at once.
    const qsizetype end = FindHeadEnd(m_in, m_headScanned, MaxHead + 2, &separator);
    if (end < 0) {
        if (m_in.size() > MaxHead)
            refuse(431, "request head too large");
        m_headScanned = qMax<qsizetype>(0, m_in.size() - 3);
        return false;
    }
    const QByteArray head = m_in.left(end);
    int status = 400;
    QByteArray reason;
    if (!parseHead(head, &status, &reason)) {
        refuse(status, reason);
        return false;
    }
    if (m_bodyLength > 0 && !m_server->takeBodyBytes(m_bodyLength)) {
        refuse(503, "too many request bodies at once");
        return false;
    }
    m_bodyTaken = m_bodyLength;
    m_in.remove(0, end + separator);
    m_in.reserve(m_bodyLength); // filled in pieces: no doubling past the body
    m_state = State::Body;
    armTimer(BodyTimeoutMs);
    if (m_bodyLength > 0 && m_request.version == "HTTP/1.1"
        && m_request.header("expect").compare("100-continue", Qt::CaseInsensitive) == 0) {
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        watchWrites();
    }
    return true;
}

bool HttpConnection::readBody()
{
    if (m_in.size() < m_bodyLength)
        return m_socket->bytesAvailable() > 0;
    m_request.body = m_in.left(m_bodyLength);
    m_in.remove(0, m_bodyLength);
    if (m_in.capacity() > 2 * MaxHead)
        m_in.squeeze(); // an idle connection keeps no body's room
    dispatch();
    return false;
}

// Stops at the first check that refuses, so the order decides which status is sent.
// ReadBodyLength() must come last, as it needs the version and the headers.
bool HttpConnection::parseHead(const QByteArray &head, int *status, QByteArray *reason)
{
    const Verdict verdict { status, reason };
    QList<QByteArray> lines;
    if (!SplitHeadLines(head, &lines, verdict)
        || !ReadRequestLine(lines.first(), &m_request, verdict)
        || !ReadHeaderLines(lines, &m_request, verdict)
        || !ReadBodyLength(m_request, &m_bodyLength, verdict))
        return false;
    const QByteArray connection = m_request.header("connection");
    // HTTP/1.1 stays open unless told to close, HTTP/1.0 closes unless asked to stay.
    m_keepAlive = m_request.version == "HTTP/1.1" ? !HasToken(connection, "close")
                                                  : HasToken(connection, "keep-alive");
    return true;
}

void HttpConnection::refuse(int status, const QByteArray &reason)
{
    if (m_errors) {
        HttpProtocolError error;
        error.peer = m_socket->peerAddress();
        error.status = status;
        error.reason = reason;
        error.sample = m_in.left(200);
        m_errors(error);
    }
    m_in.clear();
    releaseBody();
    m_keepAlive = false;
    m_headOnly = false;
    m_state = State::Replying;
    m_timer.stop();
    m_reply = HttpReply();
    m_reply.status = status;
    m_reply.contentType = "text/plain; charset=utf-8";
    m_reply.body = reason + '\n';
    m_reply.close = true;
    if (status == 503)
        m_reply.addHeader("Retry-After", "1");
    startDelivery();
}

void HttpConnection::dispatch()
{
    m_state = State::Replying;
    m_timer.stop();
    m_headOnly = m_request.method == "HEAD";
    m_reply = m_handler(m_request);
    m_request.body.clear();
    releaseBody();
    startDelivery();
}

void HttpConnection::startDelivery()
{
    if (m_state != State::Replying)
        return;
    // Queued, so that a release never runs a delivery inside the releaser's loop over its
    // holds. The head is made once it goes, so its Date is the time it went out.
    if (m_reply.hold && m_reply.hold->isHeld()) {
        m_waitingForRelease = true;
        connect(
            m_reply.hold.get(), &ReplyHold::released, this,
            [this] {
                m_waitingForRelease = false;
                startDelivery();
            },
            Qt::QueuedConnection);
        return;
    }
    if (!m_keepAlive)
        m_reply.close = true;

    const qint64 length = m_reply.body.size() + (m_reply.fillerBytes > 0 ? m_reply.fillerBytes : 0)
        + m_reply.fillerTail.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(m_reply.status) + ' '
        + ReasonPhrase(m_reply.status) + "\r\n";
    head += "Date: " + HttpDate(m_clockOffsetSecs) + "\r\n";
    head += "Server: murrelin-sandbox\r\n";
    if (!m_reply.contentType.isEmpty())
        head += "Content-Type: " + m_reply.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    for (const auto &h : std::as_const(m_reply.headers))
        head += h.first + ": " + h.second + "\r\n";
    head += m_reply.close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";

    m_out = head;
    if (!m_headOnly)
        m_out += m_reply.body;
    m_reply.body.clear();
    m_outPos = 0;
    m_fillerLeft = m_headOnly ? 0 : qMax<qint64>(0, m_reply.fillerBytes);
    if (m_headOnly)
        m_reply.fillerTail.clear();
    m_tailPos = 0;
    m_written = 0;
    m_limit = m_reply.reset ? qMax<qint64>(0, m_reply.resetAfterBytes) : -1;

    if (m_reply.delayMs > 0) {
        m_delaying = true;
        m_pace.start(m_reply.delayMs);
        return;
    }
    pump();
}

// Sends head and body first, then filler, then the tail. With max 100, 30 bytes left in m_out and
// 50 of filler, the chunk ends with up to 20 bytes of tail. An empty result means nothing is left.
QByteArray HttpConnection::takeOutput(qint64 max)
{
    QByteArray chunk;
    if (m_outPos < m_out.size()) {
        const qint64 n = qMin<qint64>(max, m_out.size() - m_outPos);
        chunk = m_out.mid(m_outPos, n);
        m_outPos += n;
        max -= n;
    }
    if (max > 0 && m_fillerLeft > 0) {
        const qint64 n = qMin(max, m_fillerLeft);
        chunk.append(QByteArray(n, m_reply.filler));
        m_fillerLeft -= n;
        max -= n;
    }
    if (max > 0 && m_fillerLeft == 0 && m_tailPos < m_reply.fillerTail.size()) {
        const qint64 n = qMin<qint64>(max, m_reply.fillerTail.size() - m_tailPos);
        chunk.append(m_reply.fillerTail.mid(m_tailPos, n));
        m_tailPos += n;
    }
    return chunk;
}

void HttpConnection::pump()
{
    // A held reply has nothing to write yet; a write that finishes meanwhile (a 100
    // Continue) must not take the empty output for the end of the reply.
    if (m_state != State::Replying || m_waitingForRelease)
        return;
    if (m_delaying) {
        if (m_pace.isActive())
            return;
        m_delaying = false;
    }

    const auto exhausted = [this] {
        return m_outPos >= m_out.size() && m_fillerLeft == 0
            && m_tailPos >= m_reply.fillerTail.size();
    };
    const auto limitReached = [this] { return m_limit >= 0 && m_written >= m_limit; };
    const auto done = [&] {
        if (m_reply.reset) {
            // The reset must come after the bytes that precede it have left.
            m_socket->flush();
            if (m_socket->bytesToWrite() == 0)
                resetConnection();
            return;
        }
        finishReply();
    };

    if (m_reply.dripIntervalMs >= 0) {
        if (m_pace.isActive())
            return;
        if (exhausted() || limitReached()) {
            done();
            return;
        }
        const QByteArray byte = takeOutput(1);
        m_socket->write(byte);
        m_socket->flush();
        m_written += byte.size();
        m_pace.start(m_reply.dripIntervalMs);
        watchWrites();
        return;
    }

    while (m_socket->bytesToWrite() < QueueLimit && !exhausted() && !limitReached()) {
        qint64 max = ChunkSize;
        if (m_limit >= 0)
            max = qMin(max, m_limit - m_written);
        const QByteArray chunk = takeOutput(max);
        if (chunk.isEmpty())
            break;
        m_socket->write(chunk);
        m_written += chunk.size();
    }
    watchWrites();
    if (exhausted() || limitReached())
        done();
}

void HttpConnection::finishReply()
{
    m_out.clear();
    if (m_reply.close) {
        m_state = State::Closing;
        armTimer(IdleTimeoutMs); // a peer that never reads must not keep us forever
        m_socket->disconnectFromHost();
        return;
    }
    m_state = State::Idle;
    m_reply = HttpReply();
    m_waitingSince = m_server->nextStamp();
    armTimer(IdleTimeoutMs);
    // Queued, so that a long run of pipelined requests does not nest.
    QMetaObject::invokeMethod(this, &HttpConnection::processInput, Qt::QueuedConnection);
}

void HttpConnection::resetConnection()
{
    m_state = State::Closing;
    m_pace.stop();
    m_writeStall.stop();
    const qintptr fd = m_socket->socketDescriptor();
    if (fd >= 0)
        ResetOnClose(fd);
    m_socket->abort();
    end();
}

void HttpConnection::onTimeout()
{
    switch (m_state) {
    case State::Idle:
        m_state = State::Closing;
        m_socket->disconnectFromHost();
        armTimer(IdleTimeoutMs);
        break;
    case State::Head:
    case State::Body:
        refuse(408, "request not completed in time");
        break;
    case State::Closing:
        m_socket->abort();
        end();
        break;
    case State::Replying:
        break;
    }
}
