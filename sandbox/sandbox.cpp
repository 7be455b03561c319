#include "sandbox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRandomGenerator>

#include <array>
#include <cstdio>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QByteArray SearchPath = "/rpc/searchAuctionByRpc.do";
const QByteArray GenCodePath = "/rpc/genCodeByRpc.do";
const QByteArray GatewayPath = "/router/rest";

HttpReply JsonReply(int status, const QJsonValue &value)
{
    HttpReply reply;
    reply.status = status;
    reply.contentType = "application/json; charset=utf-8";
    // A value that is neither an array nor an object comes out as "{}", because toObject() then
    // gives an empty object.
    reply.body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                 : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    reply.body.append('\n');
    return reply;
}

HttpReply JsonError(int status, const QString &message)
{
    return JsonReply(status, QJsonObject { { u"error"_s, message } });
}

HttpReply NotAllowed(const QByteArray &allow)
{
    HttpReply reply = JsonError(405, u"method not allowed here"_s);
    reply.addHeader("Allow", allow);
    return reply;
}

QJsonArray ParamsJson(const QueryPairs &pairs)
{
    // A list of two-element arrays rather than an object, so that repeated keys and their order
    // survive in the log.
    QJsonArray list;
    for (const auto &pair : pairs)
        list.append(QJsonArray { QString::fromUtf8(pair.first), QString::fromUtf8(pair.second) });
    return list;
}

bool IsForm(const HttpRequest &request)
{
    // Compares the start only, so a parameter such as "; charset=utf-8" after the type does no
    // harm.
    return request.header("content-type").toLower().startsWith("application/x-www-form-urlencoded");
}

bool HasHeader(const HttpRequest &request, QByteArrayView name)
{
    // Asks for presence, not for a value, so a header sent empty still counts. The comparison is
    // exact, so the name has to be given in the spelling the headers are stored in.
    return std::any_of(request.headers.cbegin(), request.headers.cend(),
        [name](const auto &header) { return header.first == name; });
}

QByteArray NewSecret()
{
    // Eight 32-bit words from the system's generator are 256 bits, which toHex() turns into 64
    // characters that fit in a header.
    std::array<quint32, 8> words;
    QRandomGenerator::system()->generate(words.begin(), words.end());
    return QByteArray(reinterpret_cast<const char *>(words.data()), sizeof words).toHex();
}

// Takes as long for a near miss as for a wild guess.
bool SameSecret(QByteArrayView given, QByteArrayView secret)
{
    // Also keeps given[i] in range in the loop below.
    if (given.size() != secret.size())
        return false;
    // Gathers the differing bits of every byte, so the loop has no reason to stop at the first
    // mismatch.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < secret.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return difference == 0;
}

bool IsAdminPath(const QByteArray &path)
{
    // The slash in the prefix matters: "/__administrator" is not an admin path and is served and
    // logged like others.
    return path == "/__admin" || path.startsWith("/__admin/");
}

// The authority of an absolute-form target ("http://host:port/..."), empty for a path.
QByteArray TargetAuthority(const QByteArray &target)
{
    if (!target.startsWith("http://") && !target.startsWith("https://"))
        return {};
    const qsizetype start = target.indexOf("://") + 3;
    qsizetype end = start;
    while (end < target.size() && target.at(end) != '/' && target.at(end) != '?'
        && target.at(end) != '#')
        ++end;
    return target.mid(start, end - start);
}

// The query's parameters and, for a form posted to the gateway, the body's after them.
// The affiliate service reads "+" as itself; everything else is form-decoded.
QueryPairs RequestPairs(const HttpRequest &request, bool *tooMany)
{
    const QByteArray &path = request.path;
    const bool rpc = path == SearchPath || path == GenCodePath;
    QueryPairs pairs;
    *tooMany = !ParseQuery(request.query, rpc ? PlusSign::Literal : PlusSign::Space, &pairs);
    if (path == GatewayPath && request.method == "POST" && IsForm(request)) {
        // ParseQuery stands left of the || so that the body is parsed even when the query already
        // had too many pieces; the log then still shows the body's pairs. Query and body each have
        // their own limit.
        QueryPairs fromBody;
        *tooMany = !ParseQuery(request.body, PlusSign::Space, &fromBody) || *tooMany;
        // Appended after the query's pairs, so a key given in both places has the query's value in
        // Params.
        pairs += fromBody;
    }
    return pairs;
}

} // namespace

// Members are initialised in the order the class declares them, not the order written here, so
// m_settings has to be declared before the services that are built from it.
Sandbox::Sandbox(const Settings &settings, const Catalogue &catalogue, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_catalogue(catalogue)
    , m_affiliate(catalogue, m_settings)
    , m_gateway(catalogue, m_settings)
    , m_pages(catalogue, m_settings)
    , m_log(settings.appSecret)
    , m_server([this](const HttpRequest &request) { return handle(request); },
          [this](const HttpProtocolError &error) { logProtocolError(error); }, this)
    , m_adminSecret(NewSecret())
{ }

bool Sandbox::listen(quint16 port, QString *error)
{
    if (!m_server.listen(port, error))
        return false;
    m_affiliate.setBase(base());
    m_gateway.setBase(base());
    // The port parameter hides the member function of the same name, hence this->.
    const QByteArray suffix = ':' + QByteArray::number(this->port());
    m_authorities = { "127.0.0.1" + suffix, "localhost" + suffix, "[::1]" + suffix };
    // Clients leave the default port out of the Host header, so the bare names have to match too.
    if (this->port() == 80)
        m_authorities += { "127.0.0.1", "localhost", "[::1]" };
    return true;
}

// A page that reached us under a name of its own (DNS rebinding) sends that name; a
// request without a Host is HTTP/1.0 from a program, never from a browser.
bool Sandbox::hostAllowed(const HttpRequest &request) const
{
    const auto known = [this](const QByteArray &authority) {
        // Host names ignore case and the list is in lower case, so "LocalHost:8080" matches on
        // port 8080.
        return m_authorities.contains(authority.toLower());
    };
    const QByteArray authority = TargetAuthority(request.target);
    if (!authority.isEmpty() && !known(authority))
        return false;
    // One unknown name among several Host headers is enough to refuse. With no Host header all_of
    // gives true, which lets HTTP/1.0 programs through.
    return std::all_of(request.headers.cbegin(), request.headers.cend(),
        [&known](const auto &header) { return header.first != "host" || known(header.second); });
}

void Sandbox::setClockOffset(qint64 seconds)
{
    // Both get the same offset so that the gateway and the HTTP server do not disagree about the
    // time.
    m_gateway.setClockOffset(seconds);
    m_server.setClockOffset(seconds);
}

QString Sandbox::base() const
{
    return u"http://127.0.0.1:%1"_s.arg(port());
}

// The answer to a request addressed to another name: 421, and a log entry unless it was
// for the admin interface.
HttpReply Sandbox::foreignHost(const HttpRequest &request)
{
    const QByteArray &path = request.path;
    HttpReply reply;
    reply.status = 421;
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = "this server answers only as " + m_authorities.join(", ") + '\n';
    if (!IsAdminPath(path)) {
        m_log.append(QJsonObject { { u"method"_s, QString::fromLatin1(request.method) },
            { u"path"_s, PrintableBytes(path) }, { u"query"_s, PrintableBytes(request.query) },
            { u"status"_s, reply.status }, { u"error"_s, u"foreign Host"_s },
            { u"host"_s, PrintableBytes(request.header("host")) } });
    }
    if (m_verbose) {
        std::fprintf(stderr, "%s %s 421 foreign Host\n", request.method.constData(),
            PrintableBytes(path).toUtf8().constData());
    }
    return reply;
}

HttpReply Sandbox::handle(const HttpRequest &request)
{
    const QByteArray &path = request.path;
    if (!hostAllowed(request))
        return foreignHost(request);
    if (IsAdminPath(path))
        return admin(request);

    const bool gateway = path == GatewayPath;
    QJsonObject entry { { u"method"_s, QString::fromLatin1(request.method) },
        { u"path"_s, PrintableBytes(path) }, { u"query"_s, PrintableBytes(request.query) } };
    bool tooMany = false;
    const QueryPairs pairs = RequestPairs(request, &tooMany);
    if (!request.body.isEmpty())
        entry.insert(u"body"_s,
            PrintableBytes(
                QByteArrayView(request.body).first(qMin<qsizetype>(request.body.size(), 4096))));
    entry.insert(u"params"_s, ParamsJson(pairs));
    const Params params(pairs);

    HttpReply reply;
    int holdMs = 0;
    const bool readOnly = request.method == "GET" || request.method == "HEAD";
    if (!readOnly && !(gateway && request.method == "POST")) {
        reply = HtmlReply(405, u"不支持的请求方法"_s, u"<h1>不支持的请求方法</h1>"_s);
        reply.addHeader("Allow", gateway ? "GET, HEAD, POST" : "GET, HEAD");
    } else if (tooMany) {
        reply = HtmlReply(400, u"参数太多"_s, u"<h1>参数太多</h1>"_s);
    } else {
        const std::optional<Fault> fault
            = m_faults.take(path, gateway ? params.value("method") : QString());
        reply = serve(path, { params, fault ? &*fault : nullptr, &entry, {} });
        if (fault) {
            ApplyFault(*fault, request, &reply);
            entry.insert(u"fault"_s, FaultName(fault->kind));
        }
        holdMs = fault && fault->kind == FaultKind::Hold ? fault->ms : 0;
    }
    reply.delayMs += m_globalDelayMs;
    entry.insert(u"status"_s, reply.status);
    // The log tells a test that a hold it counts on did not happen.
    const qint64 seq = m_log.lastSeq() + 1;
    if (holdMs > 0)
        entry.insert(u"held"_s, hold(&reply, holdMs, seq, path));
    m_log.append(entry);
    if (m_verbose) {
        // The method name is the client's text, decoded: escaped like the path, so that no
        // request can forge a log line or reach the reader's terminal.
        std::fprintf(stderr, "%s %s %d%s%s\n", request.method.constData(),
            PrintableBytes(path).toUtf8().constData(), reply.status,
            entry.contains(u"api_method"_s) ? " " : "",
            PrintableBytes(entry.value(u"api_method"_s).toString().toUtf8()).toUtf8().constData());
    }
    return reply;
}

// One handler per address, as for the admin interface; a prefix address serves every
// path that starts with it.
HttpReply Sandbox::serve(const QByteArray &path, ServiceCall call)
{
    using Route = HttpReply (*)(Sandbox &, const ServiceCall &);
    enum Match { Exact, Prefix };
    struct Address
    {
        QByteArrayView path;
        Match match;
        Route route;
    };
    using Call = const ServiceCall &;
    // Built once and shared by every Sandbox, so the lambdas capture nothing and receive the
    // instance as an argument. The views of the path constants stay good because those constants
    // live as long as the program.
    static const Address addresses[] = {
        { SearchPath, Exact,
            [](Sandbox &s, Call c) { return s.m_affiliate.search(c.params, c.fault, c.log); } },
        { GenCodePath, Exact,
            [](Sandbox &s, Call c) { return s.m_affiliate.genCode(c.params, c.fault, c.log); } },
        { GatewayPath, Exact,
            [](Sandbox &s, Call c) { return s.m_gateway.handle(c.params, c.fault, c.log); } },
        { "/", Exact, [](Sandbox &s, Call) { return s.m_pages.index(); } },
        { "/probe", Exact, [](Sandbox &s, Call) { return s.m_pages.probe(); } },
        { "/probe/", Exact, [](Sandbox &s, Call) { return s.m_pages.probe(); } },
        { "/start/main.html", Exact, [](Sandbox &s, Call) { return s.m_pages.startPage(false); } },
        { "/start/advanced.html", Exact,
            [](Sandbox &s, Call) { return s.m_pages.startPage(true); } },
        { "/click", Exact, [](Sandbox &s, Call c) { return s.m_pages.click(c.params); } },
        { "/pic/", Prefix, [](Sandbox &s, Call c) { return s.m_pages.picture(c.rest); } },
        { "/newrank/", Prefix, [](Sandbox &s, Call c) { return s.m_pages.badge(c.rest); } },
    };
    // The first match wins. "/" has to be Exact, since as a prefix it would match the addresses
    // listed after it.
    for (const Address &address : addresses) {
        if (address.match == Prefix ? path.startsWith(address.path) : path == address.path) {
            // For "/pic/12.png" the prefix is five bytes long and rest is "12.png"; after an exact
            // match rest is empty.
            call.rest = path.mid(address.path.size());
            return address.route(*this, call);
        }
    }
    return m_pages.notFound(path);
}

void Sandbox::logProtocolError(const HttpProtocolError &error)
{
    // No method or path is known for such a request, so both are empty. A log query that names a
    // path therefore leaves these entries out, while one without a path includes them.
    m_log.append(QJsonObject { { u"method"_s, QString() }, { u"path"_s, QString() },
        { u"status"_s, error.status }, { u"error"_s, QString::fromLatin1(error.reason) },
        { u"sample"_s, PrintableBytes(error.sample) } });
    if (m_verbose)
        std::fprintf(stderr, "refused a request: %d %s\n", error.status, error.reason.constData());
}

HttpReply Sandbox::admin(const HttpRequest &request)
{
    if (!request.peer.isLoopback())
        return JsonError(403, u"the admin interface answers loopback clients only"_s);
    // Any web page may send a simple request here; browsers mark all of them with Origin.
    if (HasHeader(request, "origin"))
        return JsonError(
            403, u"the admin interface answers no web page (the request has an Origin)"_s);
    if (!SameSecret(request.header(QByteArray(AdminHeader).toLower()), m_adminSecret))
        return JsonError(403,
            u"the admin interface needs the secret of this run in %1"_s.arg(
                QLatin1StringView(AdminHeader)));

    // One handler per address; each answers the methods it knows.
    using Route = HttpReply (Sandbox::*)(const HttpRequest &);
    static const std::pair<QByteArrayView, Route> Routes[]
        = { { "/__admin/log", &Sandbox::adminLog }, { "/__admin/faults", &Sandbox::adminFaults },
              { "/__admin/delay", &Sandbox::adminDelay },
              { "/__admin/reset", &Sandbox::adminReset }, { "/__admin/held", &Sandbox::adminHeld },
              { "/__admin/release", &Sandbox::adminRelease },
              { "/__admin/catalogue", &Sandbox::adminCatalogue } };
    for (const auto &[path, route] : Routes) {
        if (request.path == path)
            return (this->*route)(request);
    }
    return JsonError(404, u"no such admin address"_s);
}

HttpReply Sandbox::adminLog(const HttpRequest &request)
{
    const QByteArray &method = request.method;
    if (method == "GET" || method == "HEAD") {
        QueryPairs pairs;
        ParseQuery(request.query, PlusSign::Space, &pairs);
        const Params query(pairs);
        bool sinceOk = true;
        bool limitOk = true;
        const qint64 since
            = query.contains("since") ? query.value("since").toLongLong(&sinceOk) : 0;
        const qint64 limit = query.contains("limit") ? query.value("limit").toLongLong(&limitOk)
                                                     : RequestLog::DefaultPiece;
        // An empty or non-numeric value also lands here, because toLongLong() then clears sinceOk.
        // A missing parameter keeps the default of 0, which means from the oldest entry kept.
        if (!sinceOk || since < 0)
            return JsonError(400, u"since must be a sequence number"_s);
        if (!limitOk || limit < 1)
            return JsonError(400, u"limit must be a whole number of at least 1"_s);
        // A limit above MaxPiece is lowered, not refused: 5000 becomes 1000. The minimum is taken
        // in 64 bits before the cast, so a huge limit cannot overflow int.
        const RequestLog::Piece piece = m_log.jsonLines(
            since, query.value("path"), int(qMin<qint64>(limit, RequestLog::MaxPiece)));
        HttpReply reply;
        reply.contentType = "application/x-ndjson; charset=utf-8";
        reply.body = piece.lines;
        // While this is "true", a client gets the next piece by asking again with since set to the
        // "seq" of the last line it received.
        reply.addHeader("X-Murrelin-Log-More", piece.more ? "true" : "false");
        return reply;
    }
    if (method == "DELETE") {
        m_log.clear();
        // Clearing does not restart the numbering, so lastSeq can serve as the next `since` to see
        // only what follows.
        return JsonReply(
            200, QJsonObject { { u"cleared"_s, true }, { u"lastSeq"_s, double(m_log.lastSeq()) } });
    }
    return NotAllowed("GET, HEAD, DELETE");
}

HttpReply Sandbox::adminFaults(const HttpRequest &request)
{
    const QByteArray &method = request.method;
    if (method == "GET" || method == "HEAD")
        return JsonReply(200, QJsonObject { { u"faults"_s, m_faults.pending() } });
    if (method == "DELETE") {
        m_faults.clear();
        return JsonReply(200, QJsonObject { { u"cleared"_s, true } });
    }
    if (method != "POST")
        return NotAllowed("GET, HEAD, POST, DELETE");
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return JsonError(400, u"the body is not JSON: "_s + parseError.errorString());
    // A single object is treated as a list of one. JSON that is neither an object nor an array
    // gives an empty list and ends in "no fault given".
    QJsonArray items;
    if (document.isObject())
        items.append(document.object());
    else
        items = document.array();
    // All or nothing: a test never runs against half of its script.
    QList<Fault> parsed;
    for (qsizetype i = 0; i < items.size(); ++i) {
        Fault fault;
        QString error;
        if (!items.at(i).isObject())
            return JsonError(400, u"entry %1 is not an object"_s.arg(i));
        if (!ParseFault(items.at(i).toObject(), &fault, &error))
            return JsonError(400, items.size() > 1 ? u"entry %1: %2"_s.arg(i).arg(error) : error);
        parsed.append(fault);
    }
    if (parsed.isEmpty())
        return JsonError(400, u"no fault given"_s);
    // Counts the whole batch before adding any of it: with one place left, two new faults are both
    // refused and the queue stays as it was.
    if (m_faults.pending().size() + parsed.size() > FaultBook::MaxQueued)
        return JsonError(400, u"too many faults queued (at most %1)"_s.arg(FaultBook::MaxQueued));
    // as_const keeps the range loop from detaching the list, which would copy it if it were
    // shared.
    for (const Fault &fault : std::as_const(parsed))
        m_faults.add(fault);
    return JsonReply(200, QJsonObject { { u"queued"_s, int(parsed.size()) } });
}

HttpReply Sandbox::adminDelay(const HttpRequest &request)
{
    const QByteArray &method = request.method;
    if (method == "GET" || method == "HEAD")
        return JsonReply(200, QJsonObject { { u"ms"_s, m_globalDelayMs } });
    if (method != "POST" && method != "PUT")
        return NotAllowed("GET, HEAD, POST, PUT");
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    // Broken JSON needs no check of its own: it gives an empty object, so ms is undefined and
    // fails isDouble() below.
    const QJsonValue ms = document.object().value(u"ms"_s);
    const double value = ms.toDouble(-1);
    // The range is tested before the cast to qint64, so the cast cannot overflow. The cast drops
    // the fraction: 1.5 becomes 1, differs and is refused.
    if (!ms.isDouble() || value < 0 || value > 60000 || value != double(qint64(value)))
        return JsonError(400, u"give {\"ms\": N} with N a whole number from 0 to 60000"_s);
    m_globalDelayMs = int(value);
    return JsonReply(200, QJsonObject { { u"ms"_s, m_globalDelayMs } });
}

HttpReply Sandbox::adminReset(const HttpRequest &request)
{
    const QByteArray &method = request.method;
    if (method != "POST")
        return NotAllowed("POST");
    releaseAll();
    m_faults.clear();
    m_log.clear();
    m_globalDelayMs = 0;
    return JsonReply(200, QJsonObject { { u"reset"_s, true } });
}

bool Sandbox::hold(HttpReply *reply, int mostMs, qint64 seq, const QByteArray &path)
{
    pruneHolds();
    if (m_held.size() >= MaxHeld)
        return false;
    reply->hold = std::make_shared<ReplyHold>(mostMs);
    m_held.append({ reply->hold.get(), seq, PrintableBytes(path) });
    return true;
}

int Sandbox::releaseAll()
{
    pruneHolds();
    for (const Held &entry : std::as_const(m_held))
        entry.hold->release();
    return int(std::exchange(m_held, {}).size());
}

void Sandbox::pruneHolds()
{
    m_held.removeIf([](const Held &entry) { return !entry.hold || !entry.hold->isHeld(); });
}

HttpReply Sandbox::adminHeld(const HttpRequest &request)
{
    const QByteArray &method = request.method;
    if (method != "GET" && method != "HEAD")
        return NotAllowed("GET, HEAD");
    pruneHolds();
    QJsonArray list;
    for (const Held &entry : std::as_const(m_held))
        list.append(QJsonObject { { u"seq"_s, double(entry.seq) }, { u"path"_s, entry.path } });
    return JsonReply(200, QJsonObject { { u"held"_s, list }, { u"limit"_s, MaxHeld } });
}

// The log's last sequence number at the release lets a test tell which requests came
// after it without comparing clocks.
HttpReply Sandbox::adminRelease(const HttpRequest &request)
{
    if (request.method != "POST")
        return NotAllowed("POST");
    const int released = releaseAll();
    return JsonReply(200,
        QJsonObject { { u"released"_s, released }, { u"lastSeq"_s, double(m_log.lastSeq()) } });
}

HttpReply Sandbox::adminCatalogue(const HttpRequest &request)
{
    const QByteArray &method = request.method;
    if (method != "GET" && method != "HEAD")
        return NotAllowed("GET, HEAD");
    QJsonArray sellers;
    // At most the first 40 are listed, to keep the reply short; goodsCount and sellerCount below
    // give the full numbers.
    for (qsizetype i = 0; i < qMin<qsizetype>(40, m_catalogue.sellers().size()); ++i) {
        const Seller &s = m_catalogue.sellers().at(i);
        sellers.append(QJsonObject { { u"nick"_s, s.nick }, { u"memberId"_s, s.memberId },
            { u"sid"_s, s.sid }, { u"level"_s, s.level }, { u"state"_s, s.state },
            { u"city"_s, s.city }, { u"totalNum"_s, double(s.totalNum) },
            { u"goodNum"_s, double(s.goodNum) }, { u"guarantee"_s, s.guarantee },
            { u"category"_s, m_catalogue.categories().at(s.category).id } });
    }
    QJsonArray goods;
    for (qsizetype i = 0; i < qMin<qsizetype>(40, m_catalogue.goods().size()); ++i) {
        // g.category and g.seller are positions in the catalogue's lists and are written out as an
        // id and a nick. The nick may belong to a seller beyond the 40 listed above.
        const Goods &g = m_catalogue.goods().at(i);
        goods.append(QJsonObject { { u"id"_s, g.idText }, { u"title"_s, g.title },
            { u"category"_s, m_catalogue.categories().at(g.category).id },
            { u"seller"_s, m_catalogue.sellers().at(g.seller).nick },
            { u"priceFen"_s, double(g.priceFen) }, { u"sales"_s, g.sales } });
    }
    return JsonReply(200,
        QJsonObject { { u"categories"_s, int(m_catalogue.categories().size()) },
            { u"goodsCount"_s, int(m_catalogue.goods().size()) },
            { u"sellerCount"_s, int(m_catalogue.sellers().size()) }, { u"sellers"_s, sellers },
            { u"goods"_s, goods } });
}
