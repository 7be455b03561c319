#pragma once

#include "platform/httpfetch.h"

#include <QHash>
#include <QList>

#include <functional>

// Answers fetches from a script instead of the network and records every request.
// Replies queued for an address are handed out in order; the last one repeats.
// Addresses without a reply fail.
class FakeHttpFetch final : public HttpFetch
{
public:
    struct Request
    {
        QString address;
        bool asText = false;
        int timeoutSeconds = 0;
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

    FetchResult fetchText(const QString &address) override { return fetch(address, true); }
    FetchResult fetchBytes(const QString &address) override
    {
        FetchResult result = fetch(address, false);
        result.text.clear();
        return result;
    }

private:
    FetchResult fetch(const QString &address, bool asText)
    {
        const Request request { address, asText, m_timeout };
        requests.append(request);
        if (onFetch)
            onFetch(request);
        if (answer)
            return answer(request);
        QList<FetchResult> &queue = m_replies[address];
        if (queue.isEmpty()) {
            FetchResult failed;
            failed.error = QStringLiteral("no scripted reply");
            return failed;
        }
        return queue.size() > 1 ? queue.takeFirst() : queue.first();
    }

    QHash<QString, QList<FetchResult>> m_replies;
    int m_timeout = DefaultRequestTimeoutSeconds;
};
