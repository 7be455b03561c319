/*
 * Asks for the sellers of a page in one request and reads the reply into the table, each step
 * running only if the one before it gave something to work on.
 */
#include "search/sellerlookup.h"

#include "platform/httpfetch.h"
#include "requests/createurl.h"
#include "requests/module1.h"
#include "requests/pause.h"
#include "settings/settings.h"

SellerProfileTable LookUpSellers(HttpFetch &inet, const QStringList &sellerNicks)
{
    const QString nicks = JoinSellerNicks(sellerNicks);
    const QString address = UsersGetUrl(nicks);
    if (address.isEmpty())
        return {};
    // With no address the function has already returned, so the wait is spent only on a real
    // request.
    PauseMs(SignedRequestPauseMs);
    const FetchResult fetched = inet.fetchBytes(address, HttpFetch::SearchReplyBytes);
    if (!fetched.ok)
        return {};
    // No more users than nicks asked for.
    const int asked = int(qMin<qsizetype>(nicks.count(u',') + 1, SellerProfileRows));
    // Two joined nicks hold one comma, so asked is 2; SellerProfileRows is its upper limit.
    return ReadSellerProfiles(Utf8BytesToText(fetched.bytes), AppSettings().badgeImageBase, asked);
}
