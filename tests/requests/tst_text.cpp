#include "requests/text.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// One row of a table of three texts: the input, which reader or rule, what comes out.
void Row(const char *name, const QString &input, const QString &variant, const QString &expected)
{
    // The three values go into the columns in the order they were declared, so a data function
    // must add exactly three QString columns before its first row. The variant becomes part of the
    // row's name, which keeps rows with the same input apart, as in "empty: gateway" and "empty:
    // address".
    QTest::addRow("%s: %s", name, qPrintable(variant)) << input << variant << expected;
}

// Each reader's result as text, so that one table holds them all.
QString Read(const QString &variant, const QString &input)
{
    if (variant == u"int, no blanks"_s)
        return QString::number(LeadingIntNoBlanks(input));
    if (variant == u"count, whitespace"_s)
        return QString::number(LeadingCountAfterWhitespace(input), 'g', 15);
    if (variant == u"digits, whitespace"_s)
        return LeadingDigitsAfterWhitespace(input);
    if (variant == u"decimal, spaces"_s)
        return QString::number(LeadingDecimalAfterSpaces(input), 'g', 15);
    // Any name not matched so far ends here, and one other than the whitespace variant means
    // spaces only. A misspelled name would quietly test that reader.
    const SkipBlanks skip
        = variant == u"decimal digits, whitespace"_s ? SkipBlanks::Whitespace : SkipBlanks::Spaces;
    const DecimalDigits digits = LeadingDecimalDigits(input, skip);
    // The bar keeps an empty part visible: "5." gives "5|", ".5" gives "|5", and a text without a
    // number gives the bar alone.
    return digits.whole.toString() + u'|' + digits.fraction.toString();
}

EscapeRule Rule(const QString &name)
{
    if (name == u"gateway"_s)
        return GatewayValueEscapes;
    if (name == u"rpc"_s)
        return RpcValueEscapes;
    // Any other name also falls through to the rule for whole addresses.
    return AddressEscapes;
}

} // namespace

class TestText : public QObject
{
    Q_OBJECT

private slots:
    void asciiDigits();
    void leadingNumber_data();
    void leadingNumber();
    void percentEscaped_data();
    void percentEscaped();
    void urlEncodeUtf8IsTheGatewayRule();
    void escapedForShowing_data();
    void escapedForShowing();
};

void TestText::asciiDigits()
{
    QString taken;
    // The range takes in the digits of many other scripts. Collecting what passes shows a wrongly
    // accepted character as well as a missing digit.
    for (char16_t u = 0; u < 0x3000; ++u) {
        if (IsAsciiDigit(QChar(u)))
            taken += QChar(u);
    }
    // Characters are collected in code order, so the ten digits must appear in this order and
    // nothing else with them.
    QCOMPARE(taken, u"0123456789"_s);
    QVERIFY(!IsAsciiDigit(QChar(0xFF11))); // fullwidth one
}

void TestText::leadingNumber_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("expected");

    const QString intNoBlanks = u"int, no blanks"_s;
    const QString count = u"count, whitespace"_s;
    const QString digits = u"digits, whitespace"_s;
    const QString decimal = u"decimal, spaces"_s;
    const QString digitsWs = u"decimal digits, whitespace"_s;
    const QString digitsSp = u"decimal digits, spaces"_s;

    Row("empty", QString(), intNoBlanks, u"0"_s);
    Row("empty", QString(), count, u"0"_s);
    Row("empty", QString(), digits, u"0"_s);
    Row("empty", QString(), decimal, u"0"_s);
    // Without digits both parts are empty; this reader does not fall back to a zero as the others
    // do.
    Row("empty", QString(), digitsWs, u"|"_s);

    Row("plain", u"37 items"_s, intNoBlanks, u"37"_s);
    Row("plain", u"37 items"_s, count, u"37"_s);
    Row("plain", u"37 items"_s, digits, u"37"_s);
    Row("plain", u"37 items"_s, decimal, u"37"_s);

    // Blanks: none skipped, spaces only, or every kind of whitespace.
    Row("spaces first", u"  12"_s, intNoBlanks, u"0"_s);
    Row("spaces first", u"  12"_s, count, u"12"_s);
    Row("spaces first", u"  12"_s, digits, u"12"_s);
    Row("spaces first", u"  12"_s, decimal, u"12"_s);
    Row("spaces first", u"  12"_s, digitsWs, u"12|"_s);
    Row("spaces first", u"  12"_s, digitsSp, u"12|"_s);
    Row("tab first", u"\t12"_s, count, u"12"_s);
    Row("tab first", u"\t12"_s, digits, u"12"_s);
    // The tab is not skipped here, so the number ends before it begins and the result is 0.
    Row("tab first", u"\t12"_s, decimal, u"0"_s);
    Row("tab first", u"\t12"_s, digitsWs, u"12|"_s);
    Row("tab first", u"\t12"_s, digitsSp, u"|"_s);
    Row("ideographic space first", u"\u300012"_s, digits, u"12"_s);
    Row("ideographic space first", u"\u300012"_s, decimal, u"0"_s);

    // No reader takes a sign.
    Row("minus", u"-5"_s, intNoBlanks, u"0"_s);
    Row("minus", u"-5"_s, count, u"0"_s);
    Row("minus", u"-5"_s, digits, u"0"_s);
    Row("minus", u"-5"_s, decimal, u"0"_s);
    Row("plus", u"+5"_s, decimal, u"0"_s);
    Row("plus", u"+5"_s, digitsWs, u"|"_s);

    // Only the decimal readers go past a point.
    Row("point", u"12.50"_s, intNoBlanks, u"12"_s);
    Row("point", u"12.50"_s, count, u"12"_s);
    Row("point", u"12.50"_s, digits, u"12"_s);
    Row("point", u"12.50"_s, decimal, u"12.5"_s);
    Row("point", u"12.50"_s, digitsWs, u"12|50"_s);
    // The second point ends the number, leaving 1 and the fraction 2.
    Row("second point", u"1.2.3"_s, decimal, u"1.2"_s);
    Row("second point", u"1.2.3"_s, digitsWs, u"1|2"_s);
    Row("leading point", u".5"_s, intNoBlanks, u"0"_s);
    // A missing whole part counts as zero here, while the digit reader in the next row reports it
    // as empty.
    Row("leading point", u".5"_s, decimal, u"0.5"_s);
    Row("leading point", u".5"_s, digitsWs, u"|5"_s);
    Row("trailing point", u"5."_s, decimal, u"5"_s);
    Row("trailing point", u"5."_s, digitsWs, u"5|"_s);
    Row("point alone", u"."_s, decimal, u"0"_s);
    Row("digits up to a letter", u"3a4"_s, decimal, u"3"_s);
    Row("letter first", u"abc"_s, decimal, u"0"_s);

    // Leading zeros.
    Row("leading zeros", u"007"_s, intNoBlanks, u"7"_s);
    Row("leading zeros", u"007"_s, digits, u"7"_s);
    // One zero stays when there is nothing but zeros, so the text is never empty.
    Row("zeros only", u"000"_s, digits, u"0"_s);
    // This reader hands back the digits as they stand, leading zeros included.
    Row("leading zeros", u"007"_s, digitsWs, u"007|"_s);

    // Long numbers: the int reader stops once past 100000000, the count is held at 1e15,
    // the digit text stays exact.
    Row("ten digits", u"1000000005"_s, intNoBlanks, u"1000000005"_s);
    // After nine digits the value is 999999999, already past the limit, so the last two digits are
    // left out.
    Row("eleven digits", u"99999999999"_s, intNoBlanks, u"999999999"_s);
    // Nine digits give exactly 100000000, which is not yet past the limit, so a tenth is taken.
    // The most this can reach is 1000000009, which still fits an int.
    Row("thirteen digits", u"1000000005999"_s, intNoBlanks, u"1000000005"_s);
    Row("fifteen digits", u"999999999999999"_s, count, u"999999999999999"_s);
    // The sixteen nines exceed the bound, so the count becomes 1e15 instead of growing on.
    Row("sixteen digits", u"9999999999999999"_s, count, u"1e+15"_s);
    // Thirty digits are more than a double or a 64-bit integer holds exactly, so this result can
    // only come from copying digits.
    Row("thirty digits", u"123456789012345678901234567890"_s, digits,
        u"123456789012345678901234567890"_s);

    // Digits of other scripts are no digits.
    Row("Arabic-Indic three", u"\u0663"_s, intNoBlanks, u"0"_s);
    Row("fullwidth one", u"\uFF11"_s, digits, u"0"_s);
    Row("fullwidth one", u"\uFF11"_s, decimal, u"0"_s);
}

void TestText::leadingNumber()
{
    QFETCH(QString, input);
    QFETCH(QString, variant);
    QFETCH(QString, expected);

    // Results are compared as text, so the notation chosen in Read is part of what a row expects.
    QCOMPARE(Read(variant, input), expected);
}

void TestText::percentEscaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("escaped");

    const QString gateway = u"gateway"_s;
    const QString rpc = u"rpc"_s;
    const QString address = u"address"_s;

    Row("empty", QString(), gateway, QString());
    Row("empty", QString(), address, QString());
    Row("ASCII with spaces", u"Hello World 09"_s, gateway, u"Hello World 09"_s);
    Row("timestamp", u"2009-10-11 08:05:09"_s, gateway, u"2009-10-11 08:05:09"_s);
    Row("other punctuation stays", u"/:?@!$'()*,;.-_~<>[]{}|\\^`\""_s, gateway,
        u"/:?@!$'()*,;.-_~<>[]{}|\\^`\""_s);
    // The same characters under the second rule: both query rules leave this punctuation alone.
    Row("other punctuation stays", u"/:?@!$'()*,;.-_~<>[]{}|\\^`\""_s, rpc,
        u"/:?@!$'()*,;.-_~<>[]{}|\\^`\""_s);
    Row("ampersand", u"H&M"_s, gateway, u"H%26M"_s);
    Row("equals", u"a=b"_s, gateway, u"a%3Db"_s);
    Row("percent", u"50%"_s, gateway, u"50%25"_s);
    Row("hash", u"#1"_s, gateway, u"%231"_s);
    Row("query characters", u"a&b=c#d"_s, rpc, u"a%26b%3Dc%23d"_s);
    Row("query characters", u"a&b=c#d"_s, address, u"a&b=c#d"_s);

    // "+": the gateway reads it back as a space and signs that, the RPC service does not.
    Row("plus", u"C++"_s, gateway, u"C++"_s);
    Row("plus", u"C++"_s, rpc, u"C%2B%2B"_s);
    Row("plus", u"C++"_s, address, u"C++"_s);

    // An escape already there is a value for the query rules, kept for whole addresses.
    Row("already escaped", u"%3D"_s, gateway, u"%253D"_s);
    // The percent sign itself is escaped to %25 and the 3D after it stays, which gives %253D.
    Row("already escaped", u"%3D"_s, rpc, u"%253D"_s);
    // The escape is kept as written, with its lower-case hex digit.
    Row("already escaped", u"%3d"_s, address, u"%3d"_s);
    // Only one hex digit follows, so this is no escape and the percent sign becomes %25.
    Row("percent before the end", u"a%4"_s, address, u"a%254"_s);
    Row("percent before no hex", u"%zz"_s, address, u"%25zz"_s);

    // Blanks and controls only in whole addresses.
    Row("space", u"a b"_s, rpc, u"a b"_s);
    Row("space", u"a b"_s, address, u"a%20b"_s);
    Row("tab", u"\t"_s, address, u"%09"_s);
    // This is a text of one NUL character, not an empty one, so a reader that stops at NUL would
    // give nothing.
    Row("NUL", QString(QChar(0)), address, u"%00"_s);
    Row("DEL", QString(QChar(0x7F)), gateway, QString(QChar(0x7F)));
    Row("DEL", QString(QChar(0x7F)), address, u"%7F"_s);

    // Non-ASCII: kept, one group per 16-bit unit, or one group per character.
    Row("U+0080", QString(QChar(0x80)), gateway, u"%C2%80"_s);
    Row("e acute", u"é"_s, gateway, u"%C3%A9"_s);
    // The last character with two UTF-8 bytes: its eleven bits are all ones, 11111 and 111111,
    // which gives DF and BF. U+0800 in the next row is the first that needs three.
    Row("U+07FF", QString(QChar(0x7FF)), gateway, u"%DF%BF"_s);
    Row("U+0800", QString(QChar(0x800)), gateway, u"%E0%A0%80"_s);
    Row("U+0900", QString(QChar(0x900)), gateway, u"%E0%A4%80"_s);
    Row("zhong", u"中"_s, gateway, u"%E4%B8%AD"_s);
    Row("zhong", u"中"_s, rpc, u"中"_s);
    Row("zhong", u"中"_s, address, u"%E4%B8%AD"_s);
    Row("U+FFFF", QString(QChar(0xFFFF)), gateway, u"%EF%BF%BF"_s);
    // The character is stored as the units D83D and DE00. The gateway rule encodes each by itself,
    // as ED A0 BD and ED B8 80, while the address rule joins them into the four bytes of proper
    // UTF-8.
    Row("surrogate pair", u"\U0001F600"_s, gateway, u"%ED%A0%BD%ED%B8%80"_s);
    Row("surrogate pair", u"\U0001F600"_s, rpc, u"\U0001F600"_s);
    Row("surrogate pair", u"\U0001F600"_s, address, u"%F0%9F%98%80"_s);
    Row("lone surrogate", QString(QChar(0xD83D)), gateway, u"%ED%A0%BD"_s);
    // Half a pair has no UTF-8 form, so a question mark takes its place and is escaped as %3F.
    Row("lone surrogate", QString(QChar(0xD83D)), address, u"%3F"_s);
    Row("mixed", u"女装 A&B"_s, gateway, u"%E5%A5%B3%E8%A3%85 A%26B"_s);
    Row("mixed", u"女装 A&B"_s, rpc, u"女装 A%26B"_s);
}

void TestText::percentEscaped()
{
    QFETCH(QString, text);
    QFETCH(QString, rule);
    QFETCH(QString, escaped);

    QCOMPARE(PercentEscaped(text, Rule(rule)), escaped);
}

void TestText::urlEncodeUtf8IsTheGatewayRule()
{
    // The text holds characters on which the rules differ: + and the Chinese ones set the gateway
    // rule apart from the RPC rule, and the blanks, &, = and # set it apart from the address rule.
    const QString text = u"女装 C++ 50% a&b=c#d"_s;
    QCOMPARE(UrlEncodeUtf8(text), PercentEscaped(text, GatewayValueEscapes));
}

void TestText::escapedForShowing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain and Chinese text") << u"签名 ok 正常 \\x0a"_s << u"签名 ok 正常 \\x0a"_s;
    QTest::newRow("line feed, carriage return, tab") << u"a\nb\rc\td"_s << u"a\\x0ab\\x0dc\\x09d"_s;
    QTest::newRow("NUL, escape, DEL")
        << QString(u"a\0b\x1b[2Jc\x7f"_s) << u"a\\x00b\\x1b[2Jc\\x7f"_s;
    QTest::newRow("C1 controls") << u"a\u0085b\u009bc\u009f"_s << u"a\\x85b\\x9bc\\x9f"_s;
    QTest::newRow("no-break space is text") << u"a\u00a0b"_s << u"a\u00a0b"_s;
    QTest::newRow("bidirectional controls")
        << u"\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069"_s
        << u"\\u061c\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d\\u202e\\u2066\\u2067\\u2068\\u2069"_s;
    QTest::newRow("their neighbours are text")
        << u"\u200d\u2029x\u2065\u206a\u202f"_s << u"\u200d\\u2029x\u2065\u206a\u202f"_s;
    QTest::newRow("line separator") << u"a\u2028b"_s << u"a\\u2028b"_s;
    QTest::newRow("surrogate pair kept") << u"a😀b"_s << u"a😀b"_s;
    QTest::newRow("lone surrogates") << QString(QChar(0xd800)) + u"x"_s + QChar(0xdc00)
            + QChar(0xd83d) << u"\\ud800x\\udc00\\ud83d"_s;
    QTest::newRow("reversed pair") << QString(QChar(0xde00)) + QChar(0xd83d) << u"\\ude00\\ud83d"_s;
}

void TestText::escapedForShowing()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);

    QCOMPARE(EscapedForShowing(text), shown);
}

QTEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
