/*
 * Resolves a seller's nick to a shop id and that id to a click address, the second request waiting
 * for the first, and reports once at the end.
 */
#include "flows/shopchain.h"

#include "platform/offthread.h"
#include "requests/createurl.h"
#include "search/advancedreplies.h"

void ShopChain::open(const QString &nick)
{
    QString sid;
    const FetchResult shop = fetchSigned(ShopGetUrl(nick), true, HttpFetch::SmallReplyBytes);
    // A failed fetch, or a parse cut short by the quit, leaves sid empty.
    if (shop.ok)
        sid = RunOffThread([text = shop.text] { return ReadShopSid(text); }).value_or(QString());
    if (quitting())
        return;
    // Without a shop id the conversion is still asked, and the browser then starts bare.
    QString clickUrl;
    const FetchResult converted
        = fetchSigned(ShopsConvertUrl(sid), true, HttpFetch::SmallReplyBytes);
    if (converted.ok) {
        clickUrl = RunOffThread([text = converted.text] {
            return ReadShopClickUrl(text);
        }).value_or(QString());
    }
    if (quitting())
        return;
    emit addressReady(clickUrl);
}
