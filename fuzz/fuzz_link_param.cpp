// Reply values end up inside the page's action links, so LinkParam may see any text; the
// list entries CodeInBrackets reads come from the category table.

#include "fuzzinput.h"

#include "requests/createurl.h"
#include "requests/pseudolink.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> fields = Fields(InputBytes(data, size), 3);
    const QString key = InputText(fields[0]);
    const QString address = InputText(fields[1]);

    const QString value = LinkParam(address, key);
    if (!value.isEmpty()) {
        FUZZ_CHECK(!value.contains(u']'), value);
        FUZZ_CHECK(address.toLower().contains(u'[' + key.toLower() + u'=' + value + u']'), value);
    }

    // A link the page writes gives its value back, whatever the value holds but "]".
    const QString written = InputText(fields[2]);
    if (!key.isEmpty() && !key.contains(u'[') && !key.contains(u']') && !key.contains(u'=')
        && !written.contains(u']')) {
        const QString link = u"http://["_s + key + u'=' + written + u']';
        FUZZ_CHECK(
            LinkParam(link, key) == written.toLower(), link + u" gives "_s + LinkParam(link, key));
    }

    const QString code = CodeInBrackets(address);
    const qsizetype open = address.indexOf(u'[');
    if (open >= 0 && address.indexOf(u']', open + 1) >= 0)
        FUZZ_CHECK(address.mid(open).startsWith(u'[' + code + u']') && !code.contains(u']'), code);
    else
        FUZZ_CHECK(code.isEmpty(), code);
    return 0;
}
