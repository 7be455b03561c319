#pragma once

#include "platform/httpfetch.h"

#include <QHash>
#include <QList>

#include <functional>

// Answers fetches from a script instead of the network and records every request.
// Replies queued for an address are handed out in order; the last one repeats.
// Addresses without a reply fail, and so does a reply over the fetch's byte cap, as on the
// network.
class FakeHttpFetch final : public HttpFetch
{
public:
    struct Request
    {
        QString address;
        bool asText = false;
        int timeoutSeconds = 0;
        qint64 maxBytes = MaxReplyBytes;
    };

    // Called for each fetch before the queued replies; may run events, fetch again...
    std::function<void(const Request &)> onFetch;

    // When set, answers every fetch in place of the queued replies.
    std::function<FetchResult(const Request &)> answer;

    QList<Request> requests;

    void setRequestTimeout(int seconds) override { m_timeout = qMax(1, seconds); }
    int requestTimeout() const override { return m_timeout; }

    void addReply(const QString &address, const FetchResult &result)
    {
        m_replies[address].append(result);
    }
    void addText(const QString &address, const QString &text)
    {
        FetchResult result;
        result.ok = true;
        result.httpStatus = 200;
        result.text = text;
        result.bytes = text.toUtf8();
        addReply(address, result);
    }
    void addBytes(const QString &address, const QByteArray &bytes)
    {
        FetchResult result;
        result.ok = true;
        result.httpStatus = 200;
        result.bytes = bytes;
        addReply(address, result);
    }
    void addFailure(
        const QString &address, const QString &error = QStringLiteral("scripted failure"))
    {
        FetchResult result;
        result.error = error;
        addReply(address, result);
    }

    QStringList addresses() const
    {
        QStringList list;
        for (const Request &request : requests)
            list << request.address;
        return list;
    }

    FetchResult fetchText(const QString &address, qint64 maxBytes = MaxReplyBytes) override
    {
        return fetch(address, true, maxBytes);
    }
    FetchResult fetchBytes(const QString &address, qint64 maxBytes = MaxReplyBytes) override
    {
        FetchResult result = fetch(address, false, maxBytes);
        result.text.clear();
        return result;
    }

private:
    FetchResult fetch(const QString &address, bool asText, qint64 maxBytes)
    {
        const Request request { address, asText, m_timeout, maxBytes };
        requests.append(request);
        if (onFetch)
            onFetch(request);
        FetchResult result;
        if (answer) {
            result = answer(request);
        } else {
            QList<FetchResult> &queue = m_replies[address];
            if (queue.isEmpty()) {
                result.error = QStringLiteral("no scripted reply");
                return result;
            }
            result = queue.size() > 1 ? queue.takeFirst() : queue.first();
        }
        // A scripted reply may give only its text; that counts as at least as many bytes.
        if (result.ok && qMax(result.bytes.size(), result.text.size()) > maxBytes) {
            result.ok = false;
            result.text.clear();
            result.bytes.truncate(maxBytes);
            result.error = QStringLiteral("reply larger than %1 bytes").arg(maxBytes);
        }
        return result;
    }

    QHash<QString, QList<FetchResult>> m_replies;
    int m_timeout = DefaultRequestTimeoutSeconds;
};
