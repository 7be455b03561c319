// taobaoke.items.get, read and turned into the advanced window's page.

#include "fuzzinput.h"
#include "pagecheck.h"
#include "replywriter.h"

#include "search/advancedreplies.h"
#include "search/replyxml.h"
#include "search/searchtotal.h"

namespace {

// The counterpart of ReadItemsReply for the round trip below. The total is a plain string here,
// not an optional, so totalResults is written even when it is empty.
QString Written(const ItemsReply &reply)
{
    QString xml = u"<rsp>"_s;
    for (const TaobaokeItemRecord &r : reply.items) {
        xml += u"<taobaokeItem>"_s + XmlElement("title", r.title) + XmlElement("pic_url", r.picUrl)
            + XmlElement("price", r.price) + XmlElement("click_url", r.clickUrl)
            + XmlElement("commission_num", r.commissionNum) + XmlElement("nick", r.nick)
            + u"</taobaokeItem>"_s;
    }
    return xml + XmlElement("totalResults", reply.total) + u"</rsp>"_s;
}

// Equal sizes are established before the loop, since it indexes both lists with the same i.
bool Same(const ItemsReply &a, const ItemsReply &b)
{
    if (a.total != b.total || a.items.size() != b.items.size())
        return false;
    for (qsizetype i = 0; i < a.items.size(); ++i) {
        const TaobaokeItemRecord &x = a.items[i];
        const TaobaokeItemRecord &y = b.items[i];
        if (x.title != y.title || x.picUrl != y.picUrl || x.price != y.price
            || x.clickUrl != y.clickUrl || x.commissionNum != y.commissionNum || x.nick != y.nick)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ItemsReply reply = ReadItemsReply(InputText(InputBytes(data, size)), ItemsPerPage);
    FUZZ_CHECK(reply.items.size() <= ItemsPerPage, QString::number(reply.items.size()));
    FUZZ_CHECK(reply.total.size() <= MaxReplyValueChars, reply.total);
    for (const TaobaokeItemRecord &r : reply.items) {
        for (const QString *value :
            { &r.title, &r.picUrl, &r.price, &r.clickUrl, &r.commissionNum, &r.nick })
            FUZZ_CHECK(value->size() <= MaxReplyValueChars, *value);
    }

    const QString written = Written(reply);
    // Whatever the reader accepted must come back unchanged once XmlElement has written it, markup
    // characters included. The first reading already kept to ItemsPerPage, so the same limit cuts
    // nothing off here.
    FUZZ_CHECK(Same(ReadItemsReply(written, ItemsPerPage), reply),
        u"values change when read again:\n"_s + written);

    SellerProfileTable table;
    // Steps by two so that the page gets records with a filled row and records without one; the
    // row limit guards table.rows[i].
    for (qsizetype i = 0; i < reply.items.size() && i < SellerProfileRows; i += 2) {
        const TaobaokeItemRecord &r = reply.items[i];
        // The row borrows texts from the reply itself, so the seller part of a cell is also built
        // from fuzzed values.
        table.rows[i] = { r.nick, r.title, r.commissionNum, r.price,
            BadgeAddress(r.commissionNum, u"http://127.0.0.1:8930"_s), r.nick };
    }
    CheckResultPage(AdvancedResultItems(reply.items, table), PageForm::Advanced);
    return 0;
}
