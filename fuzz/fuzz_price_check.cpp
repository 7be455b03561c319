// The advanced window compares the price texts as typed (or pasted) digit by digit; it must
// order them as their values are ordered, however long they are.

#include "fuzzinput.h"

#include "requests/module1.h"
#include "requests/text.h"
#include "search/validation.h"

using namespace Qt::StringLiterals;

namespace {

int Sign(int x)
{
    return (x > 0) - (x < 0);
}

// Digits that count towards the value: few enough and a double holds it exactly enough
// that two different values stay apart.
qsizetype ValueDigits(const QString &price)
{
    qsizetype i = 0;
    while (i < price.size() && price[i] == u' ')
        ++i;
    qsizetype digits = 0;
    bool point = false;
    for (; i < price.size(); ++i) {
        if (price[i] >= u'0' && price[i] <= u'9')
            ++digits;
        else if (price[i] == u'.' && !point)
            point = true;
        else
            break;
    }
    return digits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> f = Fields(InputBytes(data, size), 3);
    const QString a = InputText(f[0]);
    const QString b = InputText(f[1]);
    const QString detail = u"a=\""_s + a + u"\" b=\""_s + b + u'"';

    const int ab = ComparePrices(a, b);
    FUZZ_CHECK(Sign(ab) == -Sign(ComparePrices(b, a)), detail);
    FUZZ_CHECK(ComparePrices(a, a) == 0, detail);
    if (ValueDigits(a) <= 15 && ValueDigits(b) <= 15) {
        const double x = LeadingDecimalAfterSpaces(a);
        const double y = LeadingDecimalAfterSpaces(b);
        FUZZ_CHECK(Sign(ab) == (x > y) - (x < y), detail);
    }

    const QString trimmed = TrimBlanks(a);
    FUZZ_CHECK(!trimmed.startsWith(u' ') && !trimmed.endsWith(u' ') && a.contains(trimmed), detail);

    const int credits = f[2].isEmpty() ? 0 : uchar(f[2].at(0));
    const QString refusal
        = ValidateAdvancedQuery(trimmed, b, a, b, (credits & 15) - 1, (credits >> 4) - 1);
    FUZZ_CHECK(refusal.isEmpty() || refusal == KeywordAndCategoryMessage()
            || refusal == PriceOrderMessage() || refusal == CreditOrderMessage(),
        refusal);
    return 0;
}
