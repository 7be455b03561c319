#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

// Reading numbers out of texts and writing texts into addresses. Every reader here reads
// only the number the text starts with and ignores what follows; they differ in the
// blanks they skip, whether they take a decimal point and what they do with long numbers,
// and each caller depends on its own rule.

// '0' to '9' only: other scripts' digits are not part of any number the services send.
bool IsAsciiDigit(QChar c);

// The blanks a reader skips before the number.
enum class SkipBlanks {
    None,
    Spaces, // U+0020 only
    Whitespace, // every QChar::isSpace character, line breaks and U+3000 included
};

// The digits of a leading decimal number: the run of digits, then, after one ".", the
// next run. "1.2.3" gives 1 and 2; "5." gives 5 and nothing; ".5" nothing and 5.
struct DecimalDigits
{
    QStringView whole;
    QStringView fraction;
};
DecimalDigits LeadingDecimalDigits(QStringView text, SkipBlanks skip);

// No blanks skipped, no sign, no point: the value of the digits at the very start, 0
// when there are none. Reading stops once the value passes 100000000, so it never
// overflows (a page number or a row count is never that large).
int LeadingIntNoBlanks(QStringView text);

// Whitespace skipped, no sign, no point: the value of the leading digits, held at 1e15
// so that a ratio of two such counts stays finite.
double LeadingCountAfterWhitespace(QStringView text);

// Whitespace skipped, no sign, no point: the leading digits as text, exact however many
// there are, without leading zeros; "0" when there are none.
QString LeadingDigitsAfterWhitespace(QStringView text);

// U+0020 blanks skipped, no sign: digits with at most one decimal point, as a double;
// 0 when there are none. "12.5" reads 12.5, "1.2.3" 1.2, ".5" 0.5, "-5" and "" 0.
double LeadingDecimalAfterSpaces(QStringView text);

// ---- Percent escapes ----------------------------------------------------------------

// How an escaper writes a character above U+007F.
enum class NonAscii {
    Kept, // as it is: the fetch layer puts it on the wire as UTF-8 escapes later
    Utf8PerUnit, // each 16-bit unit as its own UTF-8 escapes, a surrogate too
    Utf8, // UTF-8 escapes of the character; a surrogate pair is one character
};

// What an escaper writes as "%XX" (upper-case hexadecimal, one escape per byte).
struct EscapeRule
{
    QLatin1StringView ascii; // ASCII characters that are always escaped
    bool controls; // U+0000 to U+0020 and U+007F escaped as well
    bool keepEscapes; // a "%" followed by two hexadecimal digits stays as it is
    NonAscii nonAscii;
};

// A value of the signed gateway's query. The gateway signs what a form decoder reads back
// from it (DigestBytes), so "+" and the space stay and the set must not change.
inline constexpr EscapeRule GatewayValueEscapes { QLatin1StringView("%&=#"), false, false,
    NonAscii::Utf8PerUnit };
// A value of the affiliate RPC query: that service does not read "+" back as a space.
inline constexpr EscapeRule RpcValueEscapes { QLatin1StringView("%&=#+"), false, false,
    NonAscii::Kept };
// A whole address as it goes on the wire: escapes already in it stay, a "%" that starts
// none becomes "%25".
inline constexpr EscapeRule AddressEscapes { QLatin1StringView("%"), true, true, NonAscii::Utf8 };

QString PercentEscaped(QStringView text, const EscapeRule &rule);

// PercentEscaped(text, GatewayValueEscapes).
QString UrlEncodeUtf8(const QString &text);

// ---- Texts shown to a person ------------------------------------------------------

// True for a character that a message, a report or a log line never shows as it is: the C0
// and C1 controls and DEL (a line feed or a carriage return forges a line, U+009B is a
// terminal's control sequence), the line and paragraph separators, the bidirectional
// controls (which reorder what follows on the line) and a surrogate without its partner.
bool IsUnsafeToShow(QStringView text, qsizetype at);

// The text with each such character written as an escape: "\x0a", "\x9b" up to U+00FF,
// "\u202e" above it. Whatever a service or a file holds then stays on its own line and
// shows what it is.
QString EscapedForShowing(QStringView text);
