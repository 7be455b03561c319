/*
 * Reads numbers off the front of a text, writes texts into addresses as percent escapes and makes
 * characters that would disturb a line visible. The readers that skip blanks share SkipLeading and
 * then take plain ASCII digits, each with its own answer to overlong runs. All escaping passes
 * through PercentEscaped, where the EscapeRule alone decides what is escaped and how non-ASCII is
 * written. EscapedForShowing asks IsUnsafeToShow about one 16-bit unit at a time, with its
 * neighbours in view. Nothing is kept between calls.
 */
#include "requests/text.h"

using namespace Qt::StringLiterals;

namespace {

bool IsSkipped(QChar c, SkipBlanks skip)
{
    switch (skip) {
    case SkipBlanks::None:
        return false;
    case SkipBlanks::Spaces:
        return c == u' ';
    case SkipBlanks::Whitespace:
        return c.isSpace();
    }
    return false;
}

qsizetype SkipLeading(QStringView text, SkipBlanks skip)
{
    qsizetype i = 0;
    while (i < text.size() && IsSkipped(text[i], skip))
        ++i;
    return i;
}

// Returns `from` itself when no digit stands there, so callers get an empty run and need no
// separate test.
qsizetype DigitRunEnd(QStringView text, qsizetype from)
{
    while (from < text.size() && IsAsciiDigit(text[from]))
        ++from;
    return from;
}

bool IsHexDigit(QChar c)
{
    return IsAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

const char UpperHex[] = "0123456789ABCDEF";

// Moves the caller's pointer on by three units. The value must fit in one byte, because its upper
// half indexes UpperHex unchecked.
void AppendEscape(QChar *&out, unsigned byte)
{
    *out++ = QLatin1Char('%');
    *out++ = QLatin1Char(UpperHex[byte >> 4]);
    *out++ = QLatin1Char(UpperHex[byte & 0xF]);
}

// One 16-bit unit above U+007F as two or three escaped bytes.
void AppendUtf8Unit(QChar *&out, unsigned u)
{
    // U+00E9 takes the short form and gives %C3%A9; U+4E2D takes the long one and gives %E4%B8%AD.
    // A surrogate goes the long way too, so U+D83D gives %ED%A0%BD.
    if (u < 0x800) {
        AppendEscape(out, 0xC0 | (u >> 6));
        AppendEscape(out, 0x80 | (u & 0x3F));
    } else {
        AppendEscape(out, 0xE0 | (u >> 12));
        AppendEscape(out, 0x80 | ((u >> 6) & 0x3F));
        AppendEscape(out, 0x80 | (u & 0x3F));
    }
}

} // namespace

bool IsAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Both parts are views into the caller's text, which must outlive them.
DecimalDigits LeadingDecimalDigits(QStringView text, SkipBlanks skip)
{
    const qsizetype wholeStart = SkipLeading(text, skip);
    qsizetype i = DigitRunEnd(text, wholeStart);
    DecimalDigits digits { text.mid(wholeStart, i - wholeStart), {} };
    if (i < text.size() && text[i] == u'.') {
        const qsizetype fractionStart = ++i;
        digits.fraction = text.mid(fractionStart, DigitRunEnd(text, fractionStart) - fractionStart);
    }
    return digits;
}

int LeadingIntNoBlanks(QStringView text)
{
    int value = 0;
    for (const QChar c : text) {
        // The limit is tested before a digit is added, so the largest result is 1000000009, which
        // fits an int. A longer run is cut, not clamped: "1234567890" gives 123456789.
        if (!IsAsciiDigit(c) || value > 100000000)
            break;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

double LeadingCountAfterWhitespace(QStringView text)
{
    double value = 0;
    // The cap is applied at every digit, so even a run of thousands of digits cannot reach
    // infinity.
    for (qsizetype i = SkipLeading(text, SkipBlanks::Whitespace);
        i < text.size() && IsAsciiDigit(text[i]); ++i)
        value = qMin(value * 10 + (text[i].unicode() - u'0'), 1e15);
    return value;
}

QString LeadingDigitsAfterWhitespace(QStringView text)
{
    qsizetype start = SkipLeading(text, SkipBlanks::Whitespace);
    const qsizetype end = DigitRunEnd(text, start);
    // For "000" this uses up the whole run, so the test for "no digits" below also covers zero.
    while (start < end && text[start] == u'0')
        ++start;
    return start == end ? u"0"_s : text.mid(start, end - start).toString();
}

double LeadingDecimalAfterSpaces(QStringView text)
{
    const DecimalDigits digits = LeadingDecimalDigits(text, SkipBlanks::Spaces);
    // The zeros around keep "5." and ".5" readable and give 0 when there are no digits.
    QString number = u"0"_s;
    // "12.5" becomes "012.50", and a text without digits "0.0".
    number.append(digits.whole).append(u'.').append(digits.fraction).append(u'0');
    return number.toDouble();
}

QString PercentEscaped(QStringView text, const EscapeRule &rule)
{
    if (text.isEmpty())
        return QString();

    bool escaped[0x80] = {};
    // The mask keeps the index inside the 128 entries.
    for (const char c : rule.ascii)
        escaped[uchar(c) & 0x7F] = true;
    if (rule.controls) {
        for (int c = 0; c <= 0x20; ++c)
            escaped[c] = true;
        escaped[0x7F] = true;
    }

    // At most nine output units per input unit (three escaped bytes).
    QString result(text.size() * 9, Qt::Uninitialized);
    // Writes through this pointer are not bounds-checked; the ninefold size above is what keeps
    // them inside the buffer.
    QChar *out = result.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        const unsigned u = ch.unicode();
        if (u < 0x80) {
            // Under keepEscapes "%41" keeps its percent sign, while "%zz" and a final "%4" get
            // "%25". The length test comes first so that the look-ahead stays inside the text.
            const bool keep = !escaped[u]
                || (u == '%' && rule.keepEscapes && i + 2 < text.size() && IsHexDigit(text[i + 1])
                    && IsHexDigit(text[i + 2]));
            if (keep)
                *out++ = ch;
            else
                AppendEscape(out, u);
        } else if (rule.nonAscii == NonAscii::Kept) {
            *out++ = ch;
        } else if (rule.nonAscii == NonAscii::Utf8PerUnit || !ch.isSurrogate()) {
            AppendUtf8Unit(out, u);
        } else {
            // A pair is one four-byte character; a lone surrogate is whatever Qt's UTF-8
            // encoder makes of it.
            const qsizetype length
                = ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2
                                                                                              : 1;
            for (const char byte : text.mid(i, length).toUtf8())
                AppendEscape(out, uchar(byte));
            // Steps over the low half of a pair, which has just been written together with the
            // high one.
            i += length - 1;
        }
    }
    // Cuts off the part of the buffer that was never written.
    result.truncate(out - result.constData());
    return result;
}

QString UrlEncodeUtf8(const QString &text)
{
    return PercentEscaped(text, GatewayValueEscapes);
}

bool IsUnsafeToShow(QStringView text, qsizetype at)
{
    const char16_t u = text[at].unicode();
    if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
        return true;
    switch (u) {
    case 0x061c: // Arabic letter mark
    case 0x200e:
    case 0x200f:
    case 0x2028: // line and paragraph separators
    case 0x2029:
        return true;
    default:
        break;
    }
    if ((u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069))
        return true;
    // Each half of a pair looks for its partner, so both units of a whole pair pass and a lone
    // half is reported wherever it stands.
    if (QChar::isHighSurrogate(u))
        return at + 1 >= text.size() || !text[at + 1].isLowSurrogate();
    if (QChar::isLowSurrogate(u))
        return at == 0 || !text[at - 1].isHighSurrogate();
    return false;
}

QString EscapedForShowing(QStringView text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!IsUnsafeToShow(text, i)) {
            shown += text[i];
            continue;
        }
        const char16_t u = text[i].unicode();
        shown += u <= 0xff ? u"\\x%1"_s.arg(uint(u), 2, 16, QLatin1Char('0'))
                           : u"\\u%1"_s.arg(uint(u), 4, 16, QLatin1Char('0'));
    }
    return shown;
}
