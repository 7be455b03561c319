/*
 * Fetches the profiles of several sellers in one request; an empty address, a null inet and a
 * failed fetch all give the same empty table.
 */
#include "browse/sellerlookup.h"

#include "platform/httpfetch.h"
#include "requests/createurl.h"
#include "requests/module1.h"
#include "startup/settings.h"

SellerProfileTable LookUpSellers(HttpFetch *inet, const QStringList &sellerNicks)
{
    const QString address = UsersGetUrl(JoinSellerNicks(sellerNicks));
    if (address.isEmpty() || !inet)
        return {};
    const FetchResult fetched = inet->fetchBytes(address);
    if (!fetched.ok)
        return {};
    return ReadSellerProfiles(Utf8BytesToText(fetched.bytes), AppSettings().badgeImageBase);
}
