// Any values in a cell, both windows' forms, with and without a seller row.

#include "fuzzinput.h"
#include "pagecheck.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> f = Fields(InputBytes(data, size), 13);
    const uchar shape = f[0].isEmpty() ? 0 : uchar(f[0].at(0));
    const PageForm form = shape & 1 ? PageForm::Advanced : PageForm::Main;

    ResultItem item { InputText(f[1]), InputText(f[2]), InputText(f[3]), InputText(f[4]),
        InputText(f[5]), InputText(f[6]), InputText(f[7]), std::nullopt };
    if (shape & 2) {
        item.sellerProfile = SellerProfile { InputText(f[8]), InputText(f[9]), InputText(f[10]),
            InputText(f[11]), BadgeAddress(InputText(f[12]), u"http://127.0.0.1:8930"_s),
            BadgeName(InputText(f[12])) };
    }
    QList<ResultItem> items { item };
    if (shape & 4)
        items.prepend(ResultItem { u"x"_s, {}, {}, {}, {}, {}, {}, std::nullopt });
    CheckResultPage(items, form);

    // The price the main window shows is built from the reply's fen.
    static const QRegularExpression yuan(u"^(0|[1-9]\\d*)(\\.\\d*[1-9])?$"_s);
    const QString price = PriceText(item.priceText);
    FUZZ_CHECK(yuan.match(price).hasMatch(), item.priceText + u" gives "_s + price);
    return 0;
}
