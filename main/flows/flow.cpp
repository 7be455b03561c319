/*
 * The steps that flows share: a signed fetch, a repeated unsigned fetch and the seller lookup.
 * Each hands back its result when done, so a flow calls them in turn and checks quitting between
 * them.
 */
#include "flows/flow.h"

#include "platform/commandqueue.h"
#include "platform/offthread.h"
#include "requests/createurl.h"
#include "requests/module1.h"
#include "requests/pause.h"
#include "settings/settings.h"

Flow::Flow(HttpFetch &inet, const Settings &settings, QObject *parent)
    : QObject(parent)
    , m_inet(inet)
    , m_settings(settings)
{ }

bool Flow::quitting()
{
    return CommandQueue::quitting();
}

FetchResult Flow::fetchSigned(const QString &address, bool asText, qint64 maxBytes)
{
    // Waiting before every signed request also spaces two that follow each other.
    PauseMs(SignedRequestPauseMs);
    return asText ? m_inet.fetchText(address, maxBytes) : m_inet.fetchBytes(address, maxBytes);
}

bool Flow::fetchUntil(int maxFetches, qint64 maxBytes, const std::function<QString()> &address,
    const std::function<bool(const QString &reply, int fetches)> &enough)
{
    QString reply;
    for (int fetches = 1; fetches <= maxFetches; ++fetches) {
        // Once the program quits its fetches end at once; nothing more goes out.
        if (quitting())
            return false;
        // The address is built anew for each attempt. After a failure, enough sees the last good
        // reply again, or empty text if none came yet.
        const FetchResult fetched = m_inet.fetchText(address(), maxBytes);
        if (fetched.ok)
            reply = fetched.text;
        if (enough(reply, fetches))
            break;
    }
    // Also reached when the fetches run out, so true does not mean that enough was satisfied.
    return true;
}

SellerProfileTable Flow::lookUpSellers(const QStringList &sellerNicks)
{
    const QString nicks = JoinSellerNicks(sellerNicks);
    const QString address = UsersGetUrl(nicks);
    // Without an address there is neither a pause nor a request.
    if (address.isEmpty())
        return {};
    const FetchResult fetched = fetchSigned(address, false, HttpFetch::SearchReplyBytes);
    if (!fetched.ok)
        return {};
    // No more users than nicks asked for.
    const int asked = int(qMin<qsizetype>(nicks.count(u',') + 1, SellerProfileRows));
    // Two commas in nicks make asked 3, unless SellerProfileRows is lower.
    return RunOffThread([bytes = fetched.bytes, badges = m_settings.badgeImageBase, asked] {
        return ReadSellerProfiles(Utf8BytesToText(bytes), badges, asked);
    }).value_or(SellerProfileTable());
}
