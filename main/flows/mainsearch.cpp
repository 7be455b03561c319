/*
 * Turns the main window's state into a query and runs it as one goods search. Fetches repeat until
 * a reply settles the total, then that reply's sellers are looked up together and the finished
 * page goes out by signal. Replies are parsed off this thread, and a quit during a wait ends the
 * search without a signal.
 */
#include "flows/mainsearch.h"

#include "platform/offthread.h"
#include "requests/createurl.h"
#include "requests/text.h"
#include "search/frmainstate.h"
#include "search/resultpage.h"
#include "search/searchtotal.h"

using namespace Qt::StringLiterals;

namespace {

// A total of 0 (or none read yet) asks again, four fetches at most.
constexpr int GoodsFetches = 4;

} // namespace

MainQuery MainQuery::From(const FrMainState &state)
{
    MainQuery query;
    query.catId = state.searchCatId;
    query.keyword = state.searchKeyword;
    // Page text that yields no number above 0 becomes page 1, so the offset worked out in run()
    // cannot go negative.
    query.page = std::max(1, LeadingIntNoBlanks(state.pageNo));
    query.rowCount = std::max(0, LeadingIntNoBlanks(state.rowCount));
    query.sortCode = state.sortCode;
    query.mode = state.searchMode;
    return query;
}

void MainSearch::run(const MainQuery &query)
{
    // Page 1 starts at row 0 and page 3, at 20 a page, at row 40.
    const QString rowOffset = QString::number((query.page - 1) * ItemsPerPage);
    const QString rowCount = query.rowCount > 0 ? QString::number(query.rowCount) : QString();
    // The rows asked for are all a page shows; pages hold 20 when the request names none.
    const int rows = query.rowCount > 0 ? query.rowCount : ItemsPerPage;

    QString total = u"0"_s;
    GoodsReply goods;
    const bool done = fetchUntil(
        GoodsFetches, HttpFetch::SearchReplyBytes,
        [&] {
            return SearchAuctionUrl(
                rowOffset, rowCount, query.catId, query.keyword, query.sortCode, query.mode);
        },
        [&](const QString &reply, int fetches) {
            std::optional<GoodsReply> read
                = RunOffThread([reply, rows] { return ReadGoodsReply(reply, rows); });
            if (!read)
                return true; // the program quits
            goods = std::move(*read);
            // A reply without a total keeps the one from an earlier attempt, though its goods
            // still replace the earlier ones.
            if (goods.total)
                total = *goods.total;
            return !ContinueGoodsSearch(total, fetches);
        });
    if (!done || quitting())
        return;
    const SellerProfileTable sellers = lookUpSellers(GoodsSellerNicks(goods.items));
    // The seller lookup waits too, so a quit may have come since the check above.
    if (quitting())
        return;
    emit pageReady(ResultPage(MainResultItems(goods.items, sellers), PageForm::Main,
                       ResultPageTitle(total, QString::number(query.page))),
        total);
}
