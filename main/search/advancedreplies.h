#pragma once

#include "search/replies.h"
#include "search/resultpage.h"

#include <QList>
#include <QString>

// Readers of the advanced window's Open Platform replies. Like the main window's readers they
// never fail: what cannot be read gives empty values, and they keep no more rows than asked.

// The advanced page list stops one short of the main window's.
constexpr int AdvancedPageListCap = 99;

// One taobaokeItem of the items.get reply, its values as received.
struct TaobaokeItemRecord
{
    QString title;
    QString picUrl;
    QString price; // yuan, shown as received
    QString clickUrl;
    QString commissionNum;
    QString nick;
};

struct ItemsReply
{
    QString total = QStringLiteral("0"); // rsp/totalResults; "0" when it cannot be read
    QList<TaobaokeItemRecord> items; // rsp/taobaokeItem in reply order, the first maxItems
};

ItemsReply ReadItemsReply(const QString &text, int maxItems);

// shop/sid under the root of a shop.get reply; empty when there is none.
QString ReadShopSid(const QString &text);

// taobaokeShop/click_url under the root of a shops.convert reply; empty when there is none.
// The value is handed to the web browser, so one that is not http or https reads as empty.
QString ReadShopClickUrl(const QString &text);

// The nick of every item, including those that get no cell.
QStringList ItemSellerNicks(const QList<TaobaokeItemRecord> &records);

// The items of the advanced page: records with an empty title are left out.
QList<ResultItem> AdvancedResultItems(
    const QList<TaobaokeItemRecord> &records, const SellerProfileTable &table);
