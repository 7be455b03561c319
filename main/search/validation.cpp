#include "search/validation.h"

using namespace Qt::StringLiterals;

namespace {

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The digits that make up a price's value, before and after its decimal point.
struct PriceDigits
{
    QStringView whole;
    QStringView fraction;
};

PriceDigits ReadPriceDigits(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    const qsizetype wholeStart = i;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    PriceDigits digits { text.mid(wholeStart, i - wholeStart), {} };
    if (i < text.size() && text[i] == u'.') {
        const qsizetype fractionStart = ++i;
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        digits.fraction = text.mid(fractionStart, i - fractionStart);
    }
    return digits;
}

// Leading zeros of the whole part and trailing zeros of the fraction change no value.
PriceDigits Normalised(PriceDigits digits)
{
    while (!digits.whole.isEmpty() && digits.whole.front() == u'0')
        digits.whole = digits.whole.mid(1);
    while (!digits.fraction.isEmpty() && digits.fraction.back() == u'0')
        digits.fraction.chop(1);
    return digits;
}

} // namespace

double PriceValue(const QString &text)
{
    const PriceDigits digits = ReadPriceDigits(text);
    // The zeros around keep "5." and ".5" readable and give 0 when there are no digits.
    QString number = u"0"_s;
    number.append(digits.whole).append(u'.').append(digits.fraction).append(u'0');
    return number.toDouble();
}

int ComparePrices(const QString &a, const QString &b)
{
    const PriceDigits x = Normalised(ReadPriceDigits(a));
    const PriceDigits y = Normalised(ReadPriceDigits(b));
    if (x.whole.size() != y.whole.size())
        return x.whole.size() < y.whole.size() ? -1 : 1;
    if (const int whole = x.whole.compare(y.whole))
        return whole;
    return x.fraction.compare(y.fraction);
}

bool IsPriceCharacter(QChar c)
{
    return IsDigit(c) || c == u'.' || c == u'\b';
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
