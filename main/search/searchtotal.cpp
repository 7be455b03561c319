/*
 * Reads a total, kept as text, in three ways: whether to fetch again, how to caption it, and how
 * many pages to list. The first and the last share one path: IsNumberText must accept the text
 * before SplitNumber cuts it at the point and AllZeros judges the halves.
 */
#include "search/searchtotal.h"

#include "requests/text.h"

using namespace Qt::StringLiterals;

namespace {

// The digits before and after the decimal point of a number text.
struct NumberParts
{
    QStringView whole;
    QStringView fraction;
};

// Cuts at the first point only, so "1.2.3" leaves "2.3" as fraction and IsNumberText refuses it.
// The parts are views and must not outlive the caller's text.
NumberParts SplitNumber(QStringView text)
{
    text = text.trimmed();
    const qsizetype point = text.indexOf(u'.');
    if (point < 0)
        return { text, {} };
    return { text.left(point), text.mid(point + 1) };
}

QStringView WithoutLeadingZeros(QStringView digits)
{
    qsizetype i = 0;
    while (i < digits.size() && digits[i] == u'0')
        ++i;
    return digits.mid(i);
}

bool AllZeros(QStringView digits)
{
    return WithoutLeadingZeros(digits).isEmpty();
}

} // namespace

bool IsNumberText(const QString &text)
{
    const NumberParts parts = SplitNumber(text);
    if (parts.whole.isEmpty() && parts.fraction.isEmpty())
        return false;
    for (QChar c : parts.whole) {
        if (!IsAsciiDigit(c))
            return false;
    }
    for (QChar c : parts.fraction) {
        if (!IsAsciiDigit(c))
            return false;
    }
    return true;
}

bool ContinueGoodsSearch(const QString &total, int attempts)
{
    if (attempts > 3)
        return false;
    // Needed because AllZeros is true for no digits, so an empty total would pass for 0.
    if (!IsNumberText(total))
        return false;
    const NumberParts parts = SplitNumber(total);
    return AllZeros(parts.whole) && AllZeros(parts.fraction);
}

QString TotalCaption(const QString &total)
{
    return u"找到商品【"_s + LeadingDigitsAfterWhitespace(total) + u"】个"_s;
}

int PageListCount(const QString &total, int cap)
{
    if (cap <= 0 || !IsNumberText(total))
        return 0;
    const NumberParts parts = SplitNumber(total);
    const QStringView whole = WithoutLeadingZeros(parts.whole);
    // Nine digits are far beyond any cap times the page size and still fit a qint64.
    if (whole.size() > 9)
        return cap;
    const qint64 items = whole.isEmpty() ? 0 : whole.toLongLong();
    qint64 pages = items / ItemsPerPage;
    // A started page counts: 41 gives 2 and a rest, so 3; "40.5" also gives 3 through its
    // fraction.
    if (items % ItemsPerPage != 0 || !AllZeros(parts.fraction))
        ++pages;
    return int(qMin<qint64>(pages, cap));
}

QStringList PageListEntries(int count)
{
    QStringList entries;
    entries.reserve(qMax(count, 0));
    for (int page = 1; page <= count; ++page)
        entries.append(QString::number(page));
    return entries;
}
