#include "search/validation.h"

#include "requests/text.h"

using namespace Qt::StringLiterals;

namespace {

// A price's digits as LeadingDecimalAfterSpaces reads them; leading zeros of the whole part
// and trailing zeros of the fraction change no value.
DecimalDigits NormalisedPrice(QStringView text)
{
    DecimalDigits digits = LeadingDecimalDigits(text, SkipBlanks::Spaces);
    while (!digits.whole.isEmpty() && digits.whole.front() == u'0')
        digits.whole = digits.whole.mid(1);
    while (!digits.fraction.isEmpty() && digits.fraction.back() == u'0')
        digits.fraction.chop(1);
    return digits;
}

} // namespace

int ComparePrices(const QString &a, const QString &b)
{
    const DecimalDigits x = NormalisedPrice(a);
    const DecimalDigits y = NormalisedPrice(b);
    if (x.whole.size() != y.whole.size())
        return x.whole.size() < y.whole.size() ? -1 : 1;
    if (const int whole = x.whole.compare(y.whole))
        return whole;
    return x.fraction.compare(y.fraction);
}

bool IsPriceCharacter(QChar c)
{
    return IsAsciiDigit(c) || c == u'.' || c == u'\b';
}

QString KeywordAndCategoryMessage()
{
    return u"搜索关键词和类目不能都为空！\r\n"_s;
}

QString PriceOrderMessage()
{
    return u"商品开始价格不能大于结束价格！\r\n"_s;
}

QString CreditOrderMessage()
{
    return u"开始信用不能大于结束信用！"_s;
}

QString ValidateAdvancedQuery(const QString &keyword, const QString &categoryCode,
    const QString &startPrice, const QString &endPrice, int startCreditPosition,
    int endCreditPosition)
{
    if (keyword.isEmpty() && categoryCode.isEmpty())
        return KeywordAndCategoryMessage();
    if (ComparePrices(endPrice, startPrice) < 0)
        return PriceOrderMessage();
    // An unselected list sits at -1, so a lower credit bound needs an upper one too.
    if (endCreditPosition < startCreditPosition)
        return CreditOrderMessage();
    return QString();
}
