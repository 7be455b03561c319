/*
 * Turns the advanced window's XML replies into item records, a shop id or a shop address, and item
 * records into page items. Each reader opens the reply with OpenReplyRoot, walks the root's
 * children and ends with FinishReply, whose verdict covers the whole text: an error after the
 * wanted values still discards them. Seller nicks and page items come from the templates shared
 * with the main window.
 */
#include "search/advancedreplies.h"

#include "requests/module1.h"
#include "search/replyxml.h"

using namespace Qt::StringLiterals;

namespace {

TaobaokeItemRecord ReadItemRecord(QXmlStreamReader &reader)
{
    // ReadChildTexts gives one text per name in this order, so names and indexes must change
    // together.
    const QStringList texts = ReadChildTexts(reader,
        { "title"_L1, "pic_url"_L1, "price"_L1, "click_url"_L1, "commission_num"_L1, "nick"_L1 });
    return { texts[0], texts[1], texts[2], texts[3], texts[4], texts[5] };
}

// The text of root/child/grandchild, first of each name; empty when any step is missing or
// the reply cannot be read.
QString ReadGrandchild(const QString &text, QLatin1String child, QLatin1String grandchild)
{
    QXmlStreamReader reader(text);
    QString value;
    if (OpenReplyRoot(reader, text)) {
        bool childSeen = false;
        while (reader.readNextStartElement()) {
            if (!childSeen && reader.name() == child) {
                // The first child settles the answer even when it lacks the grandchild; a later
                // one of the same name is skipped.
                value = ReadChildTexts(reader, { grandchild })[0];
                childSeen = true;
            } else {
                reader.skipCurrentElement();
            }
        }
    }
    if (!FinishReply(reader))
        return {};
    return value;
}

} // namespace

ItemsReply ReadItemsReply(const QString &text, int maxItems)
{
    QXmlStreamReader reader(text);
    ItemsReply reply;
    // A flag of its own, since total starts as "0" and its value cannot tell whether the element
    // was met.
    bool totalSeen = false;
    if (OpenReplyRoot(reader, text) && reader.name() == "rsp"_L1) {
        while (reader.readNextStartElement()) {
            if (!totalSeen && reader.name() == "totalResults"_L1) {
                reply.total = ElementText(reader);
                totalSeen = true;
            } else if (reader.name() == "taobaokeItem"_L1 && reply.items.size() < maxItems) {
                reply.items.append(ReadItemRecord(reader));
            } else {
                reader.skipCurrentElement();
            }
        }
    }
    if (!FinishReply(reader))
        return {};
    return reply;
}

QString ReadShopSid(const QString &text)
{
    return ReadGrandchild(text, "shop"_L1, "sid"_L1);
}

QString ReadShopClickUrl(const QString &text)
{
    const QString address = ReadGrandchild(text, "taobaokeShop"_L1, "click_url"_L1);
    return IsWebAddress(address) ? address : QString();
}

QStringList ItemSellerNicks(const QList<TaobaokeItemRecord> &records)
{
    return SellerNicksOf(records, &TaobaokeItemRecord::nick);
}

QList<ResultItem> AdvancedResultItems(
    const QList<TaobaokeItemRecord> &records, const SellerProfileTable &table)
{
    // The member id stays empty because advanced cells link shops by nick; ResultItemsOf fills in
    // the profile.
    return ResultItemsOf(records, table, [](const TaobaokeItemRecord &record) {
        return ResultItem { record.title, record.picUrl, record.price, record.commissionNum,
            record.clickUrl, record.nick, QString(), std::nullopt };
    });
}
