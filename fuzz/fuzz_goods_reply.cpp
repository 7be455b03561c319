// The goods search reply, as the affiliate service (or anyone on the way) sends it, read
// and turned into the main window's page.

#include "fuzzinput.h"
#include "pagecheck.h"
#include "replywriter.h"

#include "search/replies.h"
#include "search/replyxml.h"
#include "search/searchtotal.h"

namespace {

// Turns the parsed records back into a reply of the shape ReadGoodsReply takes, so that the fuzzer
// can read the same values a second time and compare them.
QString Written(const GoodsReply &reply)
{
    QString xml = u"<QUERYRESULT>"_s;
    // An absent total and an empty one are different values of the optional. Writing an empty
    // PTOTAL for an absent one would blur the two, and Same tells them apart.
    if (reply.total)
        xml += XmlElement("PTOTAL", *reply.total);
    xml += u"<PRESULTS>"_s;
    for (const GoodsRecord &r : reply.items) {
        xml += u"<PRESULT>"_s + XmlElement("TITLE", r.title)
            + XmlElement("RESOURCEPATH", r.resourcePath) + XmlElement("PRICE", r.price)
            + XmlElement("ORIOBJID", r.oriObjId) + XmlElement("TOTALACTION", r.totalAction)
            + XmlElement("CONTACT", r.contact) + XmlElement("MEMBERID", r.memberId)
            + u"</PRESULT>"_s;
    }
    return xml + u"</PRESULTS></QUERYRESULT>"_s;
}

// Compares field by field. The sizes are compared first, which keeps b.items[i] in range in the
// loop below.
bool Same(const GoodsReply &a, const GoodsReply &b)
{
    if (a.total != b.total || a.items.size() != b.items.size())
        return false;
    for (qsizetype i = 0; i < a.items.size(); ++i) {
        const GoodsRecord &x = a.items[i];
        const GoodsRecord &y = b.items[i];
        if (x.title != y.title || x.resourcePath != y.resourcePath || x.price != y.price
            || x.oriObjId != y.oriObjId || x.totalAction != y.totalAction || x.contact != y.contact
            || x.memberId != y.memberId)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const GoodsReply reply = ReadGoodsReply(InputText(InputBytes(data, size)), ItemsPerPage);
    FUZZ_CHECK(reply.items.size() <= ItemsPerPage, QString::number(reply.items.size()));
    FUZZ_CHECK(reply.total.value_or(QString()).size() <= MaxReplyValueChars, *reply.total);
    for (const GoodsRecord &r : reply.items) {
        for (const QString *value : { &r.title, &r.resourcePath, &r.price, &r.oriObjId,
                 &r.totalAction, &r.contact, &r.memberId })
            FUZZ_CHECK(value->size() <= MaxReplyValueChars, *value);
    }

    const QString written = Written(reply);
    // The second reading is held against the first, not against the fuzzer's bytes, so a damaged
    // input is fine: only what the reader made of it must survive. Both readings use the same item
    // limit.
    FUZZ_CHECK(Same(ReadGoodsReply(written, ItemsPerPage), reply),
        u"values change when read again:\n"_s + written);

    // A seller row for every other record, so cells with and without one are both checked.
    SellerProfileTable table;
    // The second bound keeps i inside the table when the reply has more records than the table has
    // rows. With five records and enough rows, rows 0, 2 and 4 are filled while 1 and 3 keep their
    // defaults.
    for (qsizetype i = 0; i < reply.items.size() && i < SellerProfileRows; i += 2) {
        const GoodsRecord &r = reply.items[i];
        table.rows[i] = { r.contact, r.title, GoodRate(r.price, r.totalAction), r.memberId,
            BadgeAddress(r.totalAction, u"http://127.0.0.1:8930"_s), r.contact };
    }
    const QList<ResultItem> items = MainResultItems(reply.items, table);
    for (const ResultItem &item : items) {
        FUZZ_CHECK(!item.title.isEmpty(), item.title);
    }
    CheckResultPage(items, PageForm::Main);
    return 0;
}
