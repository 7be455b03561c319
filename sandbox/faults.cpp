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
    { FaultKind::Hold, QLatin1String("hold") },
};

// What the fault list shows of each kind besides route, kind, count, method and delay.
struct ReportedField
{
    // A kind may have several rows, one for each field it shows, or none, as with Malformed. The
    // value function turns bytes into text where JSON has no form for them.
    FaultKind kind;
    QLatin1String key;
    QJsonValue (*value)(const Fault &);
};

const ReportedField ReportedFields[] = {
    { FaultKind::ZeroTotal, "total"_L1, [](const Fault &f) -> QJsonValue { return f.total; } },
    { FaultKind::ShortResult, "result"_L1, [](const Fault &f) -> QJsonValue { return f.result; } },
    { FaultKind::Delay, "ms"_L1, [](const Fault &f) -> QJsonValue { return f.ms; } },
    { FaultKind::Drip, "interval"_L1, [](const Fault &f) -> QJsonValue { return f.interval; } },
    { FaultKind::HttpError, "status"_L1, [](const Fault &f) -> QJsonValue { return f.status; } },
    { FaultKind::Reset, "after"_L1, [](const Fault &f) -> QJsonValue { return double(f.after); } },
    { FaultKind::Oversized, "size"_L1,
        [](const Fault &f) -> QJsonValue { return double(f.size); } },
    { FaultKind::InvalidUtf8, "bytes"_L1,
        [](const Fault &f) -> QJsonValue { return QString::fromLatin1(f.bytes.toHex()); } },
    { FaultKind::InvalidUtf8, "where"_L1,
        [](const Fault &f) -> QJsonValue { return f.atEnd ? u"end"_s : u"text"_s; } },
    { FaultKind::Redirect, "status"_L1, [](const Fault &f) -> QJsonValue { return f.status; } },
    { FaultKind::Redirect, "location"_L1,
        [](const Fault &f) -> QJsonValue { return QString::fromLatin1(f.location); } },
    { FaultKind::EntityBomb, "root"_L1,
        [](const Fault &f) -> QJsonValue { return QString::fromLatin1(f.root); } },
    { FaultKind::EntityBomb, "element"_L1,
        [](const Fault &f) -> QJsonValue { return QString::fromLatin1(f.element); } },
    { FaultKind::Body, "status"_L1, [](const Fault &f) -> QJsonValue { return f.status; } },
    { FaultKind::Body, "contentType"_L1,
        [](const Fault &f) -> QJsonValue { return QString::fromLatin1(f.contentType); } },
    { FaultKind::Body, "bodyBytes"_L1,
        [](const Fault &f) -> QJsonValue { return double(f.body.size()); } },
    { FaultKind::Hold, "ms"_L1, [](const Fault &f) -> QJsonValue { return f.ms; } },
};

// One gibibyte, far below the point where a double loses whole numbers, so sizes pass through JSON
// unchanged.
constexpr qint64 MaxSize = qint64(1) << 30;
constexpr int MaxMs = 600000;

// Reads an optional field; absent, *out keeps what it holds. read gives nothing for a
// value of the wrong kind or out of range, and the message then says what rule asks for.
template<typename T, typename Read>
bool ReadOptional(const QJsonObject &object, QStringView key, Read read, const QString &rule,
    T *out, QString *error)
{
    // An explicit null is not undefined: it goes on to read and is refused, so leaving a field out
    // is the one way to keep its default.
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return true;
    const std::optional<T> result = read(value);
    // On a refusal out keeps its old value and error names the field.
    if (!result) {
        *error = u"\"%1\" must be %2"_s.arg(key, rule);
        return false;
    }
    *out = *result;
    return true;
}

// A whole number within [low, high].
template<typename T>
bool ReadInteger(
    const QJsonObject &object, QStringView key, qint64 low, qint64 high, T *out, QString *error)
{
    const auto read = [low, high](const QJsonValue &value) -> std::optional<T> {
        // JSON numbers arrive as doubles, so 3 and 3.0 are both accepted while 3.5 is refused, as
        // is the string "3". The bounds are tested before the conversion to T, so they must lie
        // within what T can hold.
        const double number = value.toDouble(std::nan(""));
        if (!value.isDouble() || std::isnan(number) || number != std::floor(number)
            || number < double(low) || number > double(high))
            return std::nullopt;
        return T(number);
    };
    return ReadOptional(
        object, key, read, u"a whole number from %1 to %2"_s.arg(low).arg(high), out, error);
}

bool ReadText(
    const QJsonObject &object, QStringView key, qsizetype maxLength, QString *out, QString *error)
{
    const auto read = [maxLength](const QJsonValue &value) -> std::optional<QString> {
        // The length is counted in UTF-16 units, so a character outside the basic plane counts as
        // two.
        if (!value.isString() || value.toString().size() > maxLength)
            return std::nullopt;
        return value.toString();
    };
    return ReadOptional(
        object, key, read, u"a text of at most %1 characters"_s.arg(maxLength), out, error);
}

// A text that must also pass a check of its own, which an absent one meets as empty;
// rule says what the check asks for.
bool ReadCheckedText(const QJsonObject &object, QStringView key, qsizetype maxLength,
    bool (*valid)(const QString &), const QString &rule, QString *out, QString *error)
{
    // Clearing first makes an absent field go through the check as empty text, and keeps a value
    // left in a reused variable from passing for this one. It is also how route becomes required:
    // IsServicePath refuses an empty text.
    out->clear();
    if (!ReadText(object, key, maxLength, out, error))
        return false;
    if (!valid(*out)) {
        *error = u"\"%1\" must be %2"_s.arg(key, rule);
        return false;
    }
    return true;
}

// The same for the names and header values a fault keeps as bytes.
bool ReadCheckedLatin1(const QJsonObject &object, QStringView key, qsizetype maxLength,
    bool (*valid)(const QString &), const QString &rule, QByteArray *out, QString *error)
{
    // The checks passed to this function admit ASCII characters only, so the conversion to Latin-1
    // below loses nothing. A check that lets other characters through would break that.
    QString text;
    if (!ReadCheckedText(object, key, maxLength, valid, rule, &text, error))
        return false;
    *out = text.toLatin1();
    return true;
}

// Values that end up in a header line: printable ASCII only, so no line break can
// smuggle in a header of its own.
bool IsHeaderSafe(const QString &text)
{
    // An empty text passes, which lets location and contentType be left out.
    return std::all_of(text.begin(), text.end(),
        [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

// The root and value element of each route's replies, for a reply that mimics one.
struct RouteElements
{
    QByteArrayView path;
    const char *root;
    const char *element;
};

// Gives an entity bomb the shape of the route's normal reply, so that a client looks for its value
// in the element that expands. A new route needs a row here, or it falls back to the general
// names.
const RouteElements ElementsOfRoutes[] = {
    { "/rpc/searchAuctionByRpc.do", "QUERYRESULT", "PTOTAL" },
    { "/rpc/genCodeByRpc.do", "CODERESULT", "RESULT" },
    { "/router/rest", "rsp", "totalResults" },
};

RouteElements ElementsFor(const QByteArray &path)
{
    for (const RouteElements &entry : ElementsOfRoutes) {
        if (path == entry.path)
            return entry;
    }
    // The path is a view of the caller's bytes, so the result must not outlive them.
    return { path, "rsp", "value" };
}

// Where a value's text starts: inside the first CDATA section or the first element
// that holds text.
qsizetype FirstTextPosition(const QByteArray &body)
{
    // The markers are tried in the order listed, not by where they stand: a CDATA section wins
    // over a TITLE that comes before it.
    for (const char *marker : { "<![CDATA[", "<TITLE>", "<RESULT>" }) {
        const qsizetype at = body.indexOf(marker);
        if (at >= 0)
            return at + qsizetype(qstrlen(marker));
    }
    const qsizetype declarationEnd = body.startsWith("<?") ? body.indexOf("?>") + 2 : 0;
    // Looks for the first character after a > that does not open another tag. In <?xml?><a>5</a>
    // the declaration ends at 7 and the 5 at position 10 is found. The start is at least 1 because
    // the test looks one byte back.
    for (qsizetype i = qMax<qsizetype>(1, declarationEnd); i < body.size(); ++i) {
        if (body.at(i - 1) == '>' && body.at(i) != '<')
            return i;
    }
    // With no text anywhere the position is the end, so an insert there becomes an append.
    return body.size();
}

bool OnlyKnownFields(const QJsonObject &object, QString *error)
{
    // Any field the readers below learn to accept must be added here as well, or ParseFault
    // refuses it before they run. Refusing unknown names makes a misspelt field an error instead
    // of a silent default.
    static const QStringList known = { u"route"_s, u"method"_s, u"fault"_s, u"count"_s, u"ms"_s,
        u"interval"_s, u"status"_s, u"size"_s, u"after"_s, u"delayMs"_s, u"location"_s, u"body"_s,
        u"bodyBase64"_s, u"contentType"_s, u"total"_s, u"result"_s, u"bytes"_s, u"where"_s,
        u"root"_s, u"element"_s };
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!known.contains(it.key())) {
            *error = u"unknown field \"%1\""_s.arg(it.key().left(40));
            return false;
        }
    }
    return true;
}

bool IsServicePath(const QString &text)
{
    // The admin test is by prefix, so any path that begins with those characters is barred, which
    // keeps a fault from being queued against the admin paths.
    return text.startsWith(u'/') && !text.startsWith(u"/__admin"_s) && IsHeaderSafe(text);
}

bool IsHexBytes(const QString &text)
{
    // Digits must come in pairs: C328 passes, C32 does not. An empty text passes and leaves the
    // bytes to the default of the kind.
    static const QRegularExpression hex(u"^([0-9A-Fa-f]{2})*$"_s);
    return hex.match(text).hasMatch();
}

bool IsPlace(const QString &text)
{
    // An empty text counts as "text", since only "end" sets atEnd.
    return text.isEmpty() || text == u"text" || text == u"end";
}

bool IsXmlNameOrEmpty(const QString &text)
{
    // The names are pasted into markup unescaped by EntityBomb, so anything that could close a tag
    // or a declaration has to be refused here.
    static const QRegularExpression xmlName(u"^[A-Za-z_][A-Za-z0-9_.-]{0,63}$"_s);
    return text.isEmpty() || xmlName.match(text).hasMatch();
}

bool ReadKind(const QJsonObject &object, FaultKind *kind, QString *error)
{
    QString name;
    // If the field is absent the name stays empty and matches no entry, so the error lists the
    // valid names; the kind is thus required.
    if (!ReadText(object, u"fault", 40, &name, error))
        return false;
    for (const KindName &entry : KindNames) {
        if (name == entry.name) {
            *kind = entry.kind;
            return true;
        }
    }
    QStringList names;
    for (const KindName &entry : KindNames)
        names.append(entry.name);
    *error = u"\"fault\" must be one of: %1"_s.arg(names.join(u", "_s));
    return false;
}

// The counts, times and sizes; an absent one keeps the default of Fault.
bool ReadNumbers(const QJsonObject &object, Fault *f, QString *error)
{
    // Reading stops at the first bad field, and error describes that one. The fields are checked
    // whatever the kind, so a bad interval is refused even for a fault that doesn't use it. Since
    // a given status is at least 100, CompleteForKind can take 0 to mean that none was given.
    return ReadInteger(object, u"count", 1, 100000, &f->remaining, error)
        && ReadInteger(object, u"delayMs", 0, MaxMs, &f->delayMs, error)
        && ReadInteger(object, u"ms", 0, MaxMs, &f->ms, error)
        && ReadInteger(object, u"interval", 0, 60000, &f->interval, error)
        && ReadInteger(object, u"status", 100, 599, &f->status, error)
        && ReadInteger(object, u"size", 0, MaxSize, &f->size, error)
        && ReadInteger(object, u"after", 0, MaxSize, &f->after, error);
}

// The header values and the body of a scripted reply.
bool ReadReplyParts(const QJsonObject &object, Fault *f, QString *error)
{
    const QString ascii = u"printable ASCII"_s;
    if (!ReadCheckedLatin1(object, u"location", 2000, IsHeaderSafe, ascii, &f->location, error)
        || !ReadCheckedLatin1(
            object, u"contentType", 200, IsHeaderSafe, ascii, &f->contentType, error))
        return false;

    QString text;
    if (!ReadText(object, u"body", 4 * 1024 * 1024, &text, error))
        return false;
    f->body = text.toUtf8();
    // When both are given, this replaces the plain body. It is the way to send bytes that are not
    // valid UTF-8, which the text field cannot express. The limit of 8 MiB of Base64 allows about
    // 6 MiB of decoded data.
    if (object.contains(u"bodyBase64"_s)) {
        text.clear();
        if (!ReadText(object, u"bodyBase64", 8 * 1024 * 1024, &text, error))
            return false;
        // Aborting on errors makes a stray character a refusal; the default mode would skip it and
        // queue a different body from the one intended.
        const auto decoded = QByteArray::fromBase64Encoding(
            text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            *error = u"\"bodyBase64\" is not Base64"_s;
            return false;
        }
        f->body = *decoded;
    }
    return true;
}

// What the content faults put into the normal reply.
bool ReadContentParts(const QJsonObject &object, Fault *f, QString *error)
{
    if (!ReadText(object, u"total", 100, &f->total, error)
        || !ReadText(object, u"result", 10000, &f->result, error))
        return false;

    // One variable serves both reads below; ReadCheckedText clears it each time, so the
    // hexadecimal digits don't leak into the check of the place.
    QString text;
    if (!ReadCheckedText(
            object, u"bytes", 200, IsHexBytes, u"hexadecimal digits, two per byte"_s, &text, error))
        return false;
    f->bytes = QByteArray::fromHex(text.toLatin1());
    if (!ReadCheckedText(object, u"where", 10, IsPlace, u"\"text\" or \"end\""_s, &text, error))
        return false;
    // Must be settled before CompleteForKind runs, as the default bytes depend on it.
    f->atEnd = text == u"end";

    const QString xmlName = u"an XML element name"_s;
    return ReadCheckedLatin1(object, u"root", 64, IsXmlNameOrEmpty, xmlName, &f->root, error)
        && ReadCheckedLatin1(object, u"element", 64, IsXmlNameOrEmpty, xmlName, &f->element, error);
}

// The defaults that depend on the kind, and the status range a redirect needs.
bool CompleteForKind(Fault *f, QString *error)
{
    if (f->kind == FaultKind::Redirect && f->status == 0)
        f->status = 302;
    if (f->kind == FaultKind::Redirect && (f->status < 300 || f->status > 399)) {
        *error = u"a redirect's \"status\" must be from 300 to 399"_s;
        return false;
    }
    if (f->kind == FaultKind::HttpError && f->status == 0)
        f->status = 500;
    if (f->kind == FaultKind::Body && f->status == 0)
        f->status = 200;
    if (f->kind == FaultKind::Hold && f->ms == 0)
        f->ms = MaxHoldMs;
    if (f->kind == FaultKind::Hold && f->ms > MaxHoldMs) {
        *error = u"a hold's \"ms\" must be at most %1"_s.arg(MaxHoldMs);
        return false;
    }
    if (f->kind == FaultKind::InvalidUtf8 && f->bytes.isEmpty())
        f->bytes = f->atEnd ? QByteArray("\xE4\xB8") : QByteArray("\xC3\x28\xA0\xA1\xFF");
    if (f->kind == FaultKind::EntityBomb) {
        const RouteElements elements = ElementsFor(f->route);
        if (f->root.isEmpty())
            f->root = elements.root;
        if (f->element.isEmpty())
            f->element = elements.element;
    }
    return true;
}

void SetHtmlPage(HttpReply *reply, int status, const QByteArray &page)
{
    reply->status = status;
    reply->contentType = "text/html; charset=utf-8";
    reply->body = page;
}

QByteArray StatusPage(int status)
{
    const QByteArray title = QByteArray::number(status) + ' ' + ReasonPhrase(status);
    return "<html><head><title>" + title + "</title></head><body><h1>" + title
        + "</h1></body></html>";
}

// Cut at a tag, so the text stays valid in its encoding and only the XML breaks.
QByteArray CutInsideTag(const QByteArray &body)
{
    // Searches backwards from the middle for the start of a tag. For <a><b>text</b></a>, 18 bytes
    // long, the search starts at 9 and finds the tag at 3, so the result is <a></ with the closing
    // tag left open.
    qsizetype cut = body.lastIndexOf('<', body.size() / 2);
    // No tag before the middle, or only the one at the very start, which would leave nothing of
    // the reply; then the plain middle has to do.
    if (cut <= 0)
        cut = body.size() / 2;
    return body.left(cut) + "</";
}

// The normal reply followed by a comment that fills it up to the size: a reader without
// a size limit still gets valid XML.
void PadToSize(HttpReply *reply, qint64 size)
{
    // The 7 bytes are the comment's opening and closing marks. A body of 200 and a size of 1000
    // give 793 filler bytes: 200 + 4 + 793 + 3 = 1000. A reply that is already too long for this
    // is left as it is.
    const qint64 fill = size - reply->body.size() - 7;
    if (fill <= 0)
        return;
    reply->body += "<!--";
    // The filler is described by a count and a character instead of being built here, so a size of
    // one gibibyte does not have to be held in the body. The character must not be a hyphen,
    // because two in a row are not allowed in an XML comment.
    reply->fillerBytes = fill;
    reply->filler = 'x';
    reply->fillerTail = "-->";
}

// Ten entities, each ten of the one before: a billion "lol"s inside element.
QByteArray EntityBomb(const QByteArray &root, const QByteArray &element)
{
    QByteArray xml
        = "<?xml version=\"1.0\" encoding=\"utf-8\"?><!DOCTYPE " + root + " [<!ENTITY a0 \"lol\">";
    // Each level refers ten times to the one below: a1 stands for 10 texts, a2 for 100, a9 for
    // 1,000,000,000. At three letters each that is 3,000,000,000 characters once expanded, from a
    // document that stays small itself.
    for (int level = 1; level <= 9; ++level) {
        xml += "<!ENTITY a" + QByteArray::number(level) + " \"";
        for (int k = 0; k < 10; ++k)
            xml += "&a" + QByteArray::number(level - 1) + ';';
        xml += "\">";
    }
    // The document type and the outer element carry the same name, as a valid document requires.
    return xml + "]><" + root + "><" + element + ">&a9;</" + element + "></" + root + '>';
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
    // The count is what is left, not what was asked for, as take lowers it with each use.
    QJsonObject object { { u"route"_s, QString::fromLatin1(route) },
        { u"fault"_s, FaultName(kind) }, { u"count"_s, remaining } };
    if (!apiMethod.isEmpty())
        object.insert(u"method"_s, apiMethod);
    if (delayMs > 0)
        object.insert(u"delayMs"_s, delayMs);
    for (const ReportedField &field : ReportedFields) {
        if (field.kind == kind)
            object.insert(field.key, field.value(*this));
    }
    return object;
}

bool ParseFault(const QJsonObject &object, Fault *fault, QString *error)
{
    // Parsed into a local value, so the caller's fault stays untouched if any step fails. The
    // order matters at the end: CompleteForKind needs the route, the kind, the status and the
    // bytes already read.
    Fault f;
    const QString routeRule = u"a path such as /router/rest (and not an admin path)"_s;
    if (!OnlyKnownFields(object, error)
        || !ReadCheckedLatin1(object, u"route", 200, IsServicePath, routeRule, &f.route, error)
        || !ReadKind(object, &f.kind, error)
        || !ReadText(object, u"method", 100, &f.apiMethod, error) || !ReadNumbers(object, &f, error)
        || !ReadReplyParts(object, &f, error) || !ReadContentParts(object, &f, error)
        || !CompleteForKind(&f, error))
        return false;
    *fault = f;
    return true;
}

bool FaultBook::add(const Fault &fault)
{
    // A full queue refuses the new fault and keeps the ones already waiting.
    if (m_faults.size() >= MaxQueued)
        return false;
    m_faults.append(fault);
    return true;
}

std::optional<Fault> FaultBook::take(const QByteArray &path, const QString &apiMethod)
{
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        Fault &queued = m_faults[i];
        // The oldest matching fault wins. One without a method matches any call on its route, so
        // queued first it goes ahead of a more specific one until it is used up.
        if (queued.route != path || (!queued.apiMethod.isEmpty() && queued.apiMethod != apiMethod))
            continue;
        // Copied before the removal, which would leave the reference pointing at a removed entry.
        // A fault with a count of 2 is handed out twice: the first use leaves 1, the second
        // removes it. The copy still shows the count from before this use.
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
    case FaultKind::Hold: // the sandbox holds it, as it alone can release it
        break;
    case FaultKind::Delay:
        reply->delayMs += fault.ms;
        break;
    case FaultKind::Drip:
        reply->dripIntervalMs = fault.interval;
        break;
    case FaultKind::HttpError:
        SetHtmlPage(reply, fault.status, StatusPage(fault.status));
        break;
    case FaultKind::Reset:
        reply->reset = true;
        reply->resetAfterBytes = fault.after;
        break;
    case FaultKind::Malformed:
        reply->body = CutInsideTag(reply->body);
        break;
    case FaultKind::Oversized:
        PadToSize(reply, fault.size);
        break;
    case FaultKind::InvalidUtf8:
        if (fault.atEnd)
            reply->body += fault.bytes;
        else
            reply->body.insert(FirstTextPosition(reply->body), fault.bytes);
        break;
    case FaultKind::Redirect:
        SetHtmlPage(reply, fault.status, "<html><body>Moved</body></html>");
        reply->addHeader("Location", fault.location.isEmpty() ? request.target : fault.location);
        break;
    case FaultKind::EntityBomb:
        reply->status = 200;
        reply->body = EntityBomb(fault.root, fault.element);
        break;
    case FaultKind::Body:
        reply->status = fault.status;
        reply->contentType = fault.contentType.isEmpty() ? QByteArray("text/xml; charset=utf-8")
                                                         : fault.contentType;
        reply->body = fault.body;
        break;
    }
}
