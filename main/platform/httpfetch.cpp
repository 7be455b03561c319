#include "platform/httpfetch.h"

#include "platform/commandqueue.h"
#include "requests/text.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

bool IsWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme();
    return scheme == u"http"_s || scheme == u"https"_s;
}

QByteArray CharsetFromContentType(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts.at(i).trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && (value.startsWith('"') || value.startsWith('\'')))
            value = value.mid(1, value.size() - 2);
        return value.trimmed();
    }
    return {};
}

QByteArray CharsetFromXmlDeclaration(const QByteArray &body)
{
    // Only a declaration at the very start counts, as in any XML reader.
    const QByteArray head = body.left(256);
    if (!head.startsWith("<?xml"))
        return {};
    const qsizetype end = head.indexOf("?>");
    if (end < 0)
        return {};
    static const QRegularExpression encoding(uR"(encoding\s*=\s*["']([A-Za-z0-9._:-]+)["'])"_s);
    const auto match = encoding.match(QString::fromLatin1(head.left(end)));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

// GB18030 is a superset of GBK and GB2312 that decodes every text they can hold;
// browsers read those labels the same way.
QStringDecoder DecoderFor(const QByteArray &charset)
{
    const QByteArray name = charset.toLower();
    if (name.isEmpty() || name == "gbk" || name == "gb2312" || name == "x-gbk" || name == "csgb2312"
        || name == "gb_2312-80" || name == "chinese")
        return QStringDecoder("GB18030");
    QStringDecoder decoder(name.constData());
    return decoder.isValid() ? std::move(decoder) : QStringDecoder("GB18030");
}

// Deletes the reply of one request when the request's scope ends, unless the
// access manager has already taken it down with the fetch object.
struct ReplyOwner
{
    QPointer<QNetworkReply> reply;
    ~ReplyOwner() { delete reply.data(); }
};

enum class HopEnd { Finished, TimedOut, TooLarge, Orphaned };

// One request of a fetch as it came back, read off the reply before the reply goes.
struct Hop
{
    // Unset when the wait ended otherwise, as when the application quits its loops.
    std::optional<HopEnd> end;
    QByteArray body; // at most the byte cap
    int status = 0;
    QByteArray date;
    QByteArray contentType;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    QUrl location;
};

// Sends one GET and waits for it to end, within the deadline and the byte cap. Only an
// Orphaned hop comes back without the reply's status and headers: the reply went down with
// the access manager (and the fetch object that owned it) while the caller waited.
class HopWait
{
public:
    HopWait(QNetworkAccessManager &manager, const QUrl &url, qint64 maxBytes)
        : m_owner { manager.get(Request(url)) }
        , m_reply(m_owner.reply)
        , m_maxBytes(maxBytes)
    { }

    Hop run(const QDeadlineTimer &deadline)
    {
        QObject::connect(m_reply, &QNetworkReply::metaDataChanged, &m_loop, [this] {
            const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > m_maxBytes)
                end(HopEnd::TooLarge);
        });
        QObject::connect(m_reply, &QNetworkReply::readyRead, &m_loop, [this] {
            m_hop.body += m_reply->readAll();
            if (m_hop.body.size() > m_maxBytes)
                end(HopEnd::TooLarge);
        });
        QObject::connect(
            m_reply, &QNetworkReply::finished, &m_loop, [this] { end(HopEnd::Finished); });
        // The access manager goes down with the fetch object, and its replies with it, when
        // a handler run during the wait destroys the fetch object.
        QObject::connect(m_reply, &QObject::destroyed, &m_loop, [this] { end(HopEnd::Orphaned); });
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &m_loop, [this] { end(HopEnd::TimedOut); });
        timer.start(std::chrono::milliseconds(qMax<qint64>(0, deadline.remainingTime())));

        if (m_reply->isFinished()) {
            m_hop.end = HopEnd::Finished;
        } else {
            // The window keeps painting while it waits; the person's input waits with it.
            const CommandQueue::Wait wait;
            m_loop.exec();
        }
        if (m_hop.end != HopEnd::Orphaned)
            readReply();
        return std::move(m_hop);
    }

private:
    static QNetworkRequest Request(const QUrl &url)
    {
        QNetworkRequest request(url);
        request.setAttribute(
            QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        return request;
    }

    // The first end stands, except that a reply gone with its manager overrides any. An end
    // before the reply finished cuts it off.
    void end(HopEnd why)
    {
        if (why == HopEnd::Orphaned || !m_hop.end)
            m_hop.end = why;
        if (why != HopEnd::Finished && why != HopEnd::Orphaned && m_owner.reply)
            m_owner.reply->abort();
        m_loop.quit();
    }

    // The rest of the body within the cap, the status and the headers.
    void readReply()
    {
        if (m_hop.end == HopEnd::Finished) {
            m_hop.body += m_reply->readAll();
            if (m_hop.body.size() > m_maxBytes)
                m_hop.end = HopEnd::TooLarge;
        }
        if (m_hop.end == HopEnd::TooLarge)
            m_hop.body.truncate(m_maxBytes);
        m_hop.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        m_hop.date = m_reply->rawHeader("Date");
        m_hop.contentType = m_reply->rawHeader("Content-Type");
        m_hop.error = m_reply->error();
        if (m_hop.error != QNetworkReply::NoError)
            m_hop.errorString = m_reply->errorString();
        m_hop.location = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    }

    ReplyOwner m_owner; // declared first: the reply goes last, after the loop and the timer
    QNetworkReply *const m_reply;
    const qint64 m_maxBytes;
    QEventLoop m_loop;
    Hop m_hop;
};

// Where a fetch goes after a hop that was not abandoned.
struct HopVerdict
{
    enum Kind { Finished, Redirect, Failed } kind;
    QString error; // Failed only
    QUrl next; // Redirect only
};

// Judges a hop of the fetch of `url` that has followed `redirects` redirects so far.
HopVerdict JudgeHop(
    const Hop &hop, const QUrl &url, int redirects, qint64 maxBytes, int timeoutSeconds)
{
    const auto failed
        = [](const QString &why) { return HopVerdict { HopVerdict::Failed, why, {} }; };
    if (hop.end == HopEnd::TimedOut)
        return failed(u"no complete reply within %1 s"_s.arg(timeoutSeconds));
    if (hop.end == HopEnd::TooLarge)
        return failed(u"reply larger than %1 bytes"_s.arg(maxBytes));
    const int status = hop.status;
    if (status >= 400)
        return failed(u"HTTP status %1"_s.arg(status));
    if (hop.error != QNetworkReply::NoError)
        return failed(hop.errorString);
    if (status >= 300 && status < 400) {
        if (!hop.location.isValid() || hop.location.isEmpty())
            return failed(u"HTTP status %1 without a location"_s.arg(status));
        if (redirects >= HttpFetch::MaxRedirects)
            return failed(u"more than %1 redirects"_s.arg(HttpFetch::MaxRedirects));
        const QUrl next = url.resolved(hop.location);
        if (!IsWebScheme(next) || next.host().isEmpty())
            return failed(u"redirect away from http and https"_s);
        return { HopVerdict::Redirect, {}, next };
    }
    if (status < 200 || status >= 300)
        return failed(u"HTTP status %1"_s.arg(status));
    return { HopVerdict::Finished, {}, {} };
}

} // namespace

QUrl RequestUrl(const QString &address)
{
    return QUrl::fromEncoded(
        PercentEscaped(address, AddressEscapes).toLatin1(), QUrl::TolerantMode);
}

QString DecodeReplyBody(const QByteArray &body, const QByteArray &contentType)
{
    if (const auto bom = QStringConverter::encodingForData(body)) {
        QStringDecoder decoder(*bom);
        return decoder(body);
    }
    QByteArray charset = CharsetFromContentType(contentType);
    if (charset.isEmpty())
        charset = CharsetFromXmlDeclaration(body);
    QStringDecoder decoder = DecoderFor(charset);
    return decoder(body);
}

NetworkHttpFetch::NetworkHttpFetch(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{ }

NetworkHttpFetch::~NetworkHttpFetch() = default;

void NetworkHttpFetch::setRequestTimeout(int seconds)
{
    m_timeoutSeconds = qMax(1, seconds);
}

FetchResult NetworkHttpFetch::fetchText(const QString &address, qint64 maxBytes)
{
    return fetch(address, true, maxBytes);
}

FetchResult NetworkHttpFetch::fetchBytes(const QString &address, qint64 maxBytes)
{
    return fetch(address, false, maxBytes);
}

FetchResult NetworkHttpFetch::fetch(const QString &address, bool asText, qint64 maxBytes)
{
    FetchResult result;
    QUrl url = RequestUrl(address);
    if (!url.isValid() || !IsWebScheme(url) || url.host().isEmpty()) {
        result.error = u"not an http or https address"_s;
        return result;
    }

    const int timeoutSeconds = m_timeoutSeconds;
    std::chrono::milliseconds bound = std::chrono::seconds(timeoutSeconds);
    if (m_ceiling.count() > 0)
        bound = qMin(bound, m_ceiling);
    const QDeadlineTimer deadline { bound };
    const QPointer<NetworkHttpFetch> self(this);

    for (int redirects = 0;; ++redirects) {
        const Hop hop = HopWait(*m_manager, url, maxBytes).run(deadline);
        result.bytes = hop.body;
        if (!self || hop.end == HopEnd::Orphaned) {
            result.error = u"the fetch was abandoned"_s;
            return result;
        }
        result.httpStatus = hop.status;
        result.date = hop.date;

        const HopVerdict verdict = JudgeHop(hop, url, redirects, maxBytes, timeoutSeconds);
        switch (verdict.kind) {
        case HopVerdict::Redirect:
            url = verdict.next;
            continue;
        case HopVerdict::Failed:
            result.error = verdict.error;
            return result;
        case HopVerdict::Finished:
            break;
        }
        result.ok = true;
        if (asText)
            result.text = DecodeReplyBody(hop.body, hop.contentType);
        return result;
    }
}
