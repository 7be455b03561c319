/*
 * Takes an accepted advanced search from its stored state to a finished result page. The state is
 * copied into a query, the query becomes one signed request, and the sellers named by the returned
 * items are looked up in a second step. The page text and the total then leave together through
 * pageReady.
 */
#include "flows/advancedsearch.h"

#include "platform/offthread.h"
#include "requests/createurl.h"
#include "requests/module1.h"
#include "search/advancedreplies.h"
#include "search/frsearchstate.h"
#include "search/resultpage.h"
#include "search/searchtotal.h"

AdvancedQuery AdvancedQuery::From(const FrSearchState &state)
{
    // Held by value, so a later change to the state does not alter a search already under way.
    AdvancedQuery query;
    query.catId = state.searchCatId;
    query.keyword = state.searchKeyword;
    query.page = state.pageNo;
    query.startPrice = state.startPrice;
    query.endPrice = state.endPrice;
    query.startCredit = state.startCredit;
    query.endCredit = state.endCredit;
    query.sortCode = state.sortCode;
    query.guarantee = state.isGuarantee;
    query.autoSend = state.autoSend;
    query.areaCode = state.areaCode;
    return query;
}

void AdvancedSearch::run(const AdvancedQuery &query)
{
    const int pageSize = ItemsPerPage; // also the most items the reply may bring to the page
    const QString address
        = ItemsGetUrl(query.catId, query.keyword, query.page, QString::number(pageSize),
            query.startPrice, query.endPrice, query.startCredit, query.endCredit, query.sortCode,
            query.guarantee, query.autoSend, query.areaCode, QString(), QString());
    ItemsReply reply; // one attempt; a failed one leaves no items and the total 0
    const FetchResult fetched = fetchSigned(address, false, HttpFetch::SearchReplyBytes);
    if (fetched.ok) {
        reply = RunOffThread([bytes = fetched.bytes, pageSize] {
            return ReadItemsReply(Utf8BytesToText(bytes), pageSize);
        }).value_or(ItemsReply());
    }
    // Only quitting ends the run here. After a failed fetch it goes on with no items, so the
    // listener still gets its pageReady.
    if (quitting())
        return;
    const SellerProfileTable sellers = lookUpSellers(ItemSellerNicks(reply.items));
    // Asked again because the lookup may have paused and fetched since the last check.
    if (quitting())
        return;
    emit pageReady(ResultPage(AdvancedResultItems(reply.items, sellers), PageForm::Advanced,
                       ResultPageTitle(reply.total, query.page)),
        reply.total);
}
