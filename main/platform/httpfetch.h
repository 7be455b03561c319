#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;

// The outcome of one fetch. A fetch succeeds only when a 2xx reply arrived complete,
// within the request time-out, no larger than its byte cap, after at most MaxRedirects
// redirects that stayed on http or https. Anything else (no connection, reset, time-out,
// HTTP status 400 and up, a cut-off body) fails: callers then keep what they had.
struct FetchResult
{
    bool ok = false;
    QString text; // fetchText only: the body decoded by the charset the reply declares
    QByteArray bytes; // the body as received, also when the fetch failed
    int httpStatus = 0;
    QByteArray date; // the reply's Date header as received, empty when it had none
    QString error; // why it failed; empty on success
};

// A synchronous HTTP GET for the user-interface thread: the caller waits, but painting,
// timers and other replies keep being handled while it does, so a timer's handler may
// start another fetch on the same object meanwhile. The person's commands wait until the
// fetch returns (CommandQueue).
class HttpFetch
{
public:
    // The transfer control's time-out, which the windows and the connectivity monitor set.
    static constexpr int DefaultRequestTimeoutSeconds = 10;
    // The byte cap of a fetch: MaxReplyBytes unless the caller asks for less. A search reply
    // is decoded here and read on a worker thread while the window waits, so its cap bounds
    // how long the wait lasts (a page of 20 goods is under 5 KiB); replies that are small by
    // nature get less.
    static constexpr qint64 MaxReplyBytes = 8 * 1024 * 1024;
    static constexpr qint64 SearchReplyBytes = 256 * 1024;
    static constexpr qint64 SmallReplyBytes = 64 * 1024;
    static constexpr int MaxRedirects = 5;

    virtual ~HttpFetch() = default;

    // Bounds a whole fetch, redirects included; values below 1 are taken as 1.
    virtual void setRequestTimeout(int seconds) = 0;
    virtual int requestTimeout() const = 0;

    virtual FetchResult fetchText(const QString &address, qint64 maxBytes = MaxReplyBytes) = 0;
    virtual FetchResult fetchBytes(const QString &address, qint64 maxBytes = MaxReplyBytes) = 0;
};

// The request address for an address text: escapes already in the text stay, a "%"
// that starts no escape becomes "%25", and blanks, other unsafe ASCII and non-ASCII
// characters go out as UTF-8 percent escapes.
QUrl RequestUrl(const QString &address);

// The charset the reply declares: a byte-order mark, else the Content-Type charset,
// else the XML declaration's encoding, else GBK, which the affiliate service means
// when it declares nothing. An unknown charset name also falls back to GBK.
QString DecodeReplyBody(const QByteArray &body, const QByteArray &contentType);

class NetworkHttpFetch final : public QObject, public HttpFetch
{
    Q_OBJECT
public:
    explicit NetworkHttpFetch(QObject *parent = nullptr);
    ~NetworkHttpFetch() override;

    void setRequestTimeout(int seconds) override;
    int requestTimeout() const override { return m_timeoutSeconds; }
    // For tests that meet the time-out on purpose: no fetch waits longer than this,
    // whatever the request time-out. Zero (the program's setting) leaves it alone.
    void setTimeoutCeiling(std::chrono::milliseconds ceiling) { m_ceiling = ceiling; }

    FetchResult fetchText(const QString &address, qint64 maxBytes = MaxReplyBytes) override;
    FetchResult fetchBytes(const QString &address, qint64 maxBytes = MaxReplyBytes) override;

private:
    FetchResult fetch(const QString &address, bool asText, qint64 maxBytes);

    QNetworkAccessManager *m_manager;
    int m_timeoutSeconds = DefaultRequestTimeoutSeconds;
    std::chrono::milliseconds m_ceiling { 0 };
};
