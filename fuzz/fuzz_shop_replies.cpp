// shop.get and shops.convert: a shop id that goes into the next request, and a click
// address that is handed to the web browser.

#include "fuzzinput.h"
#include "replywriter.h"

#include "requests/module1.h"
#include "search/advancedreplies.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = InputText(InputBytes(data, size));

    const QString sid = ReadShopSid(text);
    const QString shop = u"<rsp><shop>"_s + XmlElement("sid", sid) + u"</shop></rsp>"_s;
    FUZZ_CHECK(ReadShopSid(shop) == sid, shop);

    const QString click = ReadShopClickUrl(text);
    FUZZ_CHECK(click.isEmpty() || IsWebAddress(click), click);
    const QString shops
        = u"<rsp><taobaokeShop>"_s + XmlElement("click_url", click) + u"</taobaokeShop></rsp>"_s;
    FUZZ_CHECK(ReadShopClickUrl(shops) == click, shops);
    return 0;
}
