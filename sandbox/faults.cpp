#include "faults.h"

#include <QRegularExpression>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

struct KindName
{
    FaultKind kind;
    QLatin1String name;
};

const KindName KindNames[] = {
    { FaultKind::ZeroTotal, QLatin1String("zero-total") },
    { FaultKind::ShortResult, QLatin1String("short-result") },
    { FaultKind::Delay, QLatin1String("delay") },
    { FaultKind::Drip, QLatin1String("drip") },
    { FaultKind::HttpError, QLatin1String("http-error") },
    { FaultKind::Reset, QLatin1String("reset") },
    { FaultKind::Malformed, QLatin1String("malformed") },
    { FaultKind::Oversized, QLatin1String("oversized") },
    { FaultKind::InvalidUtf8, QLatin1String("invalid-utf8") },
    { FaultKind::Redirect, QLatin1String("redirect") },
    { FaultKind::EntityBomb, QLatin1String("entity-bomb") },
    { FaultKind::Body, QLatin1String("body") },
};

constexpr qint64 MaxSize = qint64(1) << 30;
constexpr int MaxMs = 600000;

// Reads an optional whole number within [low, high].
bool ReadInteger(const QJsonObject &object, QLatin1String key, qint64 low, qint64 high, qint64 *out,
                 QString *error)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return true;
    const double number = value.toDouble(std::nan(""));
    if (!value.isDouble() || std::isnan(number) || number != std::floor(number) || number < double(low)
        || number > double(high)) {
        *error = u"\"%1\" must be a whole number from %2 to %3"_s.arg(key).arg(low).arg(high);
        return false;
    }
    *out = qint64(number);
    return true;
}

bool ReadText(const QJsonObject &object, QLatin1String key, qsizetype maxLength, QString *out, QString *error)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return true;
    if (!value.isString() || value.toString().size() > maxLength) {
        *error = u"\"%1\" must be a text of at most %2 characters"_s.arg(key).arg(maxLength);
        return false;
    }
    *out = value.toString();
    return true;
}

// Values that end up in a header line: printable ASCII only, so no line break can
// smuggle in a header of its own.
bool IsHeaderSafe(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

QByteArray RootFor(const QByteArray &path)
{
    if (path == "/rpc/searchAuctionByRpc.do")
        return "QUERYRESULT";
    if (path == "/rpc/genCodeByRpc.do")
        return "CODERESULT";
    return "rsp";
}

QByteArray ElementFor(const QByteArray &path)
{
    if (path == "/rpc/searchAuctionByRpc.do")
        return "PTOTAL";
    if (path == "/rpc/genCodeByRpc.do")
        return "RESULT";
    if (path == "/router/rest")
        return "totalResults";
    return "value";
}

// Where a value's text starts: inside the first CDATA section or the first element
// that holds text.
qsizetype FirstTextPosition(const QByteArray &body)
{
    for (const char *marker : { "<![CDATA[", "<TITLE>", "<RESULT>" }) {
        const qsizetype at = body.indexOf(marker);
        if (at >= 0)
            return at + qsizetype(qstrlen(marker));
    }
    const qsizetype declarationEnd = body.startsWith("<?") ? body.indexOf("?>") + 2 : 0;
    for (qsizetype i = qMax<qsizetype>(1, declarationEnd); i < body.size(); ++i) {
        if (body.at(i - 1) == '>' && body.at(i) != '<')
            return i;
    }
    return body.size();
}

} // namespace

QString FaultName(FaultKind kind)
{
    for (const KindName &entry : KindNames) {
        if (entry.kind == kind)
            return entry.name;
    }
    return {};
}

QJsonObject Fault::toJson() const
{
    QJsonObject object{ { u"route"_s, QString::fromLatin1(route) },
                        { u"fault"_s, FaultName(kind) },
                        { u"count"_s, remaining } };
    if (!apiMethod.isEmpty())
        object.insert(u"method"_s, apiMethod);
    if (delayMs > 0)
        object.insert(u"delayMs"_s, delayMs);
    switch (kind) {
    case FaultKind::ZeroTotal: object.insert(u"total"_s, total); break;
    case FaultKind::ShortResult: object.insert(u"result"_s, result); break;
    case FaultKind::Delay: object.insert(u"ms"_s, ms); break;
    case FaultKind::Drip: object.insert(u"interval"_s, interval); break;
    case FaultKind::HttpError: object.insert(u"status"_s, status); break;
    case FaultKind::Reset: object.insert(u"after"_s, double(after)); break;
    case FaultKind::Oversized: object.insert(u"size"_s, double(size)); break;
    case FaultKind::InvalidUtf8:
        object.insert(u"bytes"_s, QString::fromLatin1(bytes.toHex()));
        object.insert(u"where"_s, atEnd ? u"end"_s : u"text"_s);
        break;
    case FaultKind::Redirect:
        object.insert(u"status"_s, status);
        object.insert(u"location"_s, QString::fromLatin1(location));
        break;
    case FaultKind::EntityBomb:
        object.insert(u"root"_s, QString::fromLatin1(root));
        object.insert(u"element"_s, QString::fromLatin1(element));
        break;
    case FaultKind::Body:
        object.insert(u"status"_s, status);
        object.insert(u"contentType"_s, QString::fromLatin1(contentType));
        object.insert(u"bodyBytes"_s, double(body.size()));
        break;
    case FaultKind::Malformed: break;
    }
    return object;
}

bool ParseFault(const QJsonObject &object, Fault *fault, QString *error)
{
    static const QStringList known = { u"route"_s, u"method"_s, u"fault"_s, u"count"_s, u"ms"_s,
                                       u"interval"_s, u"status"_s, u"size"_s, u"after"_s, u"delayMs"_s,
                                       u"location"_s, u"body"_s, u"bodyBase64"_s, u"contentType"_s,
                                       u"total"_s, u"result"_s, u"bytes"_s, u"where"_s, u"root"_s,
                                       u"element"_s };
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!known.contains(it.key())) {
            *error = u"unknown field \"%1\""_s.arg(it.key().left(40));
            return false;
        }
    }

    Fault f;
    QString route;
    if (!ReadText(object, QLatin1String("route"), 200, &route, error))
        return false;
    if (!route.startsWith(u'/') || route.startsWith(u"/__admin"_s) || !IsHeaderSafe(route)) {
        *error = u"\"route\" must be a path such as /router/rest (and not an admin path)"_s;
        return false;
    }
    f.route = route.toLatin1();

    QString name;
    if (!ReadText(object, QLatin1String("fault"), 40, &name, error))
        return false;
    bool found = false;
    for (const KindName &entry : KindNames) {
        if (name == entry.name) {
            f.kind = entry.kind;
            found = true;
        }
    }
    if (!found) {
        QStringList names;
        for (const KindName &entry : KindNames)
            names.append(entry.name);
        *error = u"\"fault\" must be one of: %1"_s.arg(names.join(u", "_s));
        return false;
    }

    if (!ReadText(object, QLatin1String("method"), 100, &f.apiMethod, error))
        return false;
    qint64 number = 1;
    if (!ReadInteger(object, QLatin1String("count"), 1, 100000, &number, error))
        return false;
    f.remaining = int(number);
    number = 0;
    if (!ReadInteger(object, QLatin1String("delayMs"), 0, MaxMs, &number, error))
        return false;
    f.delayMs = int(number);
    number = 0;
    if (!ReadInteger(object, QLatin1String("ms"), 0, MaxMs, &number, error))
        return false;
    f.ms = int(number);
    number = f.interval;
    if (!ReadInteger(object, QLatin1String("interval"), 0, 60000, &number, error))
        return false;
    f.interval = int(number);
    number = 0;
    if (!ReadInteger(object, QLatin1String("status"), 100, 599, &number, error))
        return false;
    f.status = int(number);
    if (!ReadInteger(object, QLatin1String("size"), 0, MaxSize, &f.size, error))
        return false;
    if (!ReadInteger(object, QLatin1String("after"), 0, MaxSize, &f.after, error))
        return false;

    QString text;
    if (!ReadText(object, QLatin1String("location"), 2000, &text, error))
        return false;
    if (!IsHeaderSafe(text)) {
        *error = u"\"location\" must be printable ASCII"_s;
        return false;
    }
    f.location = text.toLatin1();
    text.clear();
    if (!ReadText(object, QLatin1String("contentType"), 200, &text, error))
        return false;
    if (!IsHeaderSafe(text)) {
        *error = u"\"contentType\" must be printable ASCII"_s;
        return false;
    }
    f.contentType = text.toLatin1();

    text.clear();
    if (!ReadText(object, QLatin1String("body"), 4 * 1024 * 1024, &text, error))
        return false;
    f.body = text.toUtf8();
    if (object.contains(u"bodyBase64"_s)) {
        text.clear();
        if (!ReadText(object, QLatin1String("bodyBase64"), 8 * 1024 * 1024, &text, error))
            return false;
        const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            *error = u"\"bodyBase64\" is not Base64"_s;
            return false;
        }
        f.body = *decoded;
    }

    if (!ReadText(object, QLatin1String("total"), 100, &f.total, error))
        return false;
    if (!ReadText(object, QLatin1String("result"), 10000, &f.result, error))
        return false;

    text.clear();
    if (!ReadText(object, QLatin1String("bytes"), 200, &text, error))
        return false;
    static const QRegularExpression hex(u"^([0-9A-Fa-f]{2})*$"_s);
    if (!hex.match(text).hasMatch()) {
        *error = u"\"bytes\" must be hexadecimal digits, two per byte"_s;
        return false;
    }
    f.bytes = QByteArray::fromHex(text.toLatin1());
    text.clear();
    if (!ReadText(object, QLatin1String("where"), 10, &text, error))
        return false;
    if (!text.isEmpty() && text != u"text" && text != u"end") {
        *error = u"\"where\" must be \"text\" or \"end\""_s;
        return false;
    }
    f.atEnd = text == u"end";

    static const QRegularExpression xmlName(u"^[A-Za-z_][A-Za-z0-9_.-]{0,63}$"_s);
    for (const auto &[key, target] : { std::pair{ QLatin1String("root"), &f.root },
                                        std::pair{ QLatin1String("element"), &f.element } }) {
        text.clear();
        if (!ReadText(object, key, 64, &text, error))
            return false;
        if (!text.isEmpty() && !xmlName.match(text).hasMatch()) {
            *error = u"\"%1\" must be an XML element name"_s.arg(key);
            return false;
        }
        *target = text.toLatin1();
    }

    if (f.kind == FaultKind::Redirect && f.status == 0)
        f.status = 302;
    if (f.kind == FaultKind::Redirect && (f.status < 300 || f.status > 399)) {
        *error = u"a redirect's \"status\" must be from 300 to 399"_s;
        return false;
    }
    if (f.kind == FaultKind::HttpError && f.status == 0)
        f.status = 500;
    if (f.kind == FaultKind::Body && f.status == 0)
        f.status = 200;
    if (f.kind == FaultKind::InvalidUtf8 && f.bytes.isEmpty())
        f.bytes = f.atEnd ? QByteArray("\xE4\xB8") : QByteArray("\xC3\x28\xA0\xA1\xFF");
    if (f.kind == FaultKind::EntityBomb) {
        if (f.root.isEmpty())
            f.root = RootFor(f.route);
        if (f.element.isEmpty())
            f.element = ElementFor(f.route);
    }
    *fault = f;
    return true;
}

bool FaultBook::add(const Fault &fault)
{
    if (m_faults.size() >= MaxQueued)
        return false;
    m_faults.append(fault);
    return true;
}

std::optional<Fault> FaultBook::take(const QByteArray &path, const QString &apiMethod)
{
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        Fault &queued = m_faults[i];
        if (queued.route != path || (!queued.apiMethod.isEmpty() && queued.apiMethod != apiMethod))
            continue;
        Fault taken = queued;
        if (--queued.remaining <= 0)
            m_faults.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

QJsonArray FaultBook::pending() const
{
    QJsonArray list;
    for (const Fault &fault : m_faults)
        list.append(fault.toJson());
    return list;
}

void ApplyFault(const Fault &fault, const HttpRequest &request, HttpReply *reply)
{
    reply->delayMs += fault.delayMs;
    switch (fault.kind) {
    case FaultKind::ZeroTotal:
    case FaultKind::ShortResult:
        break;
    case FaultKind::Delay:
        reply->delayMs += fault.ms;
        break;
    case FaultKind::Drip:
        reply->dripIntervalMs = fault.interval;
        break;
    case FaultKind::HttpError:
        reply->status = fault.status;
        reply->contentType = "text/html; charset=utf-8";
        reply->body = "<html><head><title>" + QByteArray::number(fault.status) + ' '
            + ReasonPhrase(fault.status) + "</title></head><body><h1>" + QByteArray::number(fault.status)
            + ' ' + ReasonPhrase(fault.status) + "</h1></body></html>";
        break;
    case FaultKind::Reset:
        reply->reset = true;
        reply->resetAfterBytes = fault.after;
        break;
    case FaultKind::Malformed: {
        // Cut at a tag, so the text stays valid in its encoding and only the XML breaks.
        qsizetype cut = reply->body.lastIndexOf('<', reply->body.size() / 2);
        if (cut <= 0)
            cut = reply->body.size() / 2;
        reply->body = reply->body.left(cut) + "</";
        break;
    }
    case FaultKind::Oversized: {
        // The normal reply followed by a comment that fills it up to the size: a
        // reader without a size limit still gets valid XML.
        const qint64 fill = fault.size - reply->body.size() - 7;
        if (fill > 0) {
            reply->body += "<!--";
            reply->fillerBytes = fill;
            reply->filler = 'x';
            reply->fillerTail = "-->";
        }
        break;
    }
    case FaultKind::InvalidUtf8:
        if (fault.atEnd)
            reply->body += fault.bytes;
        else
            reply->body.insert(FirstTextPosition(reply->body), fault.bytes);
        break;
    case FaultKind::Redirect:
        reply->status = fault.status;
        reply->contentType = "text/html; charset=utf-8";
        reply->body = "<html><body>Moved</body></html>";
        reply->addHeader("Location", fault.location.isEmpty() ? request.target : fault.location);
        break;
    case FaultKind::EntityBomb: {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><!DOCTYPE " + fault.root
            + " [<!ENTITY a0 \"lol\">";
        for (int level = 1; level <= 9; ++level) {
            xml += "<!ENTITY a" + QByteArray::number(level) + " \"";
            for (int k = 0; k < 10; ++k)
                xml += "&a" + QByteArray::number(level - 1) + ';';
            xml += "\">";
        }
        xml += "]><" + fault.root + "><" + fault.element + ">&a9;</" + fault.element + "></" + fault.root + '>';
        reply->status = 200;
        reply->body = xml;
        break;
    }
    case FaultKind::Body:
        reply->status = fault.status;
        reply->contentType = fault.contentType.isEmpty() ? QByteArray("text/xml; charset=utf-8") : fault.contentType;
        reply->body = fault.body;
        break;
    }
}
