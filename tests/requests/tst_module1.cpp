/*
 * Checks a set of text helpers against fixed expectations and against Qt's own MD5. The digest
 * path is tested in stages: DigestBytes turns text into the bytes to be signed, Md5Digest hashes
 * raw bytes, and Md5Hex must agree with both chained and written as lower-case hex. A small form
 * decoder ties DigestBytes to UrlEncodeUtf8, so that the signed bytes are those a receiver reads
 * back. The remaining tests pin how lenient the UTF-8 reader is and which characters the two
 * trimming helpers remove. Random inputs come from fixed seeds, so a failure can be repeated.
 */
#include "requests/module1.h"
#include "requests/text.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Appends each UTF-16 unit as given, with no check for pairing, so rows can spell out surrogates
// and control characters by number.
QString FromUnits(std::initializer_list<char16_t> units)
{
    QString text;
    for (const char16_t u : units)
        text += QChar(u);
    return text;
}

// A text mixing ASCII and Chinese whose UTF-8 form is exactly `bytes` long.
QString MixedText(QRandomGenerator &random, int bytes)
{
    QString text;
    while (bytes > 0) {
        // A Chinese character needs three bytes, so with one or two bytes left only ASCII is
        // chosen and the count lands exactly on zero.
        if (bytes >= 3 && random.bounded(2) == 0) {
            // The range is U+4E00 to U+9DFF, where every code point takes three UTF-8 bytes and
            // none is a surrogate. Characters above U+FFFF must stay out, because DigestBytes
            // encodes their two halves separately and would no longer equal toUtf8().
            text += QChar(char16_t(0x4E00 + random.bounded(0x5000)));
            bytes -= 3;
        } else {
            // Printable ASCII without "+", so DigestBytes is the plain UTF-8 form.
            char16_t c;
            do {
                c = char16_t(0x20 + random.bounded(0x5F));
            } while (c == u'+');
            text += QChar(c);
            bytes -= 1;
        }
    }
    return text;
}

// Reverses form encoding independently of the helpers under test. Non-ASCII text left unescaped by
// the encoder would not survive toLatin1() as its UTF-8 bytes, so the comparison would fail.
QByteArray FormDecode(const QString &encoded)
{
    QByteArray bytes = encoded.toLatin1();
    // Must come before the percent decoding: "%2B" then still yields a real "+", whereas in the
    // other order it would end up as a space.
    bytes.replace('+', ' ');
    return QByteArray::fromPercentEncoding(bytes);
}

} // namespace

// Qt Test runs each private slot as a test and pairs it by name with a slot ending in _data, whose
// rows are fetched one at a time. Renaming one of a pair means renaming the other.
class TestModule1 : public QObject
{
    Q_OBJECT

private slots:
    void trimBlanks_data();
    void trimBlanks();

    void md5ReferenceSuite_data();
    void md5ReferenceSuite();
    void md5MatchesQtOnBlockEdges_data();
    void md5MatchesQtOnBlockEdges();
    void md5MatchesQtOnEveryShortLength();
    void md5HexDigestsTheSignedForm();

    void digestBytes_data();
    void digestBytes();
    void digestBytesIsWhatAFormDecoderReadsBack_data();
    void digestBytesIsWhatAFormDecoderReadsBack();

    void utf8BytesToText_data();
    void utf8BytesToText();
    void utf8BytesToTextRoundTripsValidText();

    void webAddress_data();
    void webAddress();
};

void TestModule1::trimBlanks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");

    QTest::newRow("blanks around") << u"  连 衣裙  "_s << u"连 衣裙"_s;
    QTest::newRow("blanks only") << u"   "_s << u""_s;
    // Only U+0020 counts as a blank here.
    QTest::newRow("tab stays") << u"\ta "_s << u"\ta"_s;
    // QString::trimmed() would strip this character, as well as tabs and no-break spaces, so it
    // cannot stand in for TrimBlanks.
    QTest::newRow("ideographic space stays") << u"\u3000a"_s << u"\u3000a"_s;
    QTest::newRow("trailing ideographic space stays") << u"连衣裙\u3000 "_s << u"连衣裙\u3000"_s;
    QTest::newRow("no-break space and line breaks stay") << u" \u00A0a\r\n "_s << u"\u00A0a\r\n"_s;
}

void TestModule1::trimBlanks()
{
    QFETCH(QString, text);
    QFETCH(QString, trimmed);

    QCOMPARE(TrimBlanks(text), trimmed);
}

void TestModule1::md5ReferenceSuite_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digest");

    QTest::newRow("empty") << QString() << u"d41d8cd98f00b204e9800998ecf8427e"_s;
    QTest::newRow("a") << u"a"_s << u"0cc175b9c0f1b6a831c399e269772661"_s;
    QTest::newRow("abc") << u"abc"_s << u"900150983cd24fb0d6963f7d28e17f72"_s;
    QTest::newRow("message digest") << u"message digest"_s << u"f96b697d7cb7938d525a2f31aaf161d0"_s;
    QTest::newRow("alphabet") << u"abcdefghijklmnopqrstuvwxyz"_s
                              << u"c3fcd3d76192e4007dfb496cca67e13b"_s;
    QTest::newRow("alphanumeric")
        << u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"_s
        << u"d174ab98d277d9f5a5611c2c9f419d9f"_s;
    QTest::newRow("eight times 1234567890")
        << u"12345678901234567890123456789012345678901234567890123456789012345678901234567890"_s
        << u"57edf4a22be3c955ac49da2e2107b67a"_s;
}

void TestModule1::md5ReferenceSuite()
{
    QFETCH(QString, text);
    QFETCH(QString, digest);

    // The rows are pure ASCII without "+", so Latin-1 bytes and the form Md5Hex digests are the
    // same and one expected value serves both checks.
    QCOMPARE(QString::fromLatin1(Md5Digest(text.toLatin1()).toHex()), digest);
    // Kept leading zeros ("00", "04", "09" in the empty text's digest), lower case.
    QCOMPARE(Md5Hex(text), digest);
}

void TestModule1::md5MatchesQtOnBlockEdges_data()
{
    QTest::addColumn<QString>("text");

    QRandomGenerator random(20091011);
    // MD5 works on 64-byte blocks and appends at least nine bytes: a marker and an eight-byte
    // length. So 55 bytes still fit one block (55 + 9 = 64) while 56 need a second; 119 and 120
    // are the same edge one block later.
    for (const int bytes : { 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 121, 127, 128, 129, 1000 }) {
        const QString text = MixedText(random, bytes);
        QTest::addRow("%d bytes", bytes) << text;
    }
    QTest::newRow("Chinese only") << u"女装/女士精品 连衣裙 价格从高到低"_s;
}

void TestModule1::md5MatchesQtOnBlockEdges()
{
    QFETCH(QString, text);

    const QByteArray utf8 = text.toUtf8();
    // Guards the next comparisons: Md5Hex hashes the DigestBytes form, so it can match Qt's hash
    // of the UTF-8 only if the two are equal for this text.
    QCOMPARE(DigestBytes(text), utf8);
    const QByteArray expected = QCryptographicHash::hash(utf8, QCryptographicHash::Md5);
    QCOMPARE(Md5Digest(utf8), expected);
    QCOMPARE(Md5Hex(text), QString::fromLatin1(expected.toHex()));
}

void TestModule1::md5MatchesQtOnEveryShortLength()
{
    // Every tail length and the one- or two-block padding, on arbitrary bytes,
    // plus a buffer of many blocks with an odd tail.
    QRandomGenerator random(1321);
    QByteArray bytes(300, Qt::Uninitialized);
    // The count is in 32-bit words, not bytes: 300 / 4 = 75 words cover the buffer.
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    for (int length = 0; length <= bytes.size(); ++length) {
        const QByteArray part = bytes.left(length);
        QCOMPARE(Md5Digest(part), QCryptographicHash::hash(part, QCryptographicHash::Md5));
    }

    QByteArray large((1 << 20) + 37, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32 *>(large.data()), large.size() / 4);
    QCOMPARE(Md5Digest(large), QCryptographicHash::hash(large, QCryptographicHash::Md5));
}

void TestModule1::md5HexDigestsTheSignedForm()
{
    // The signature covers a space where the text has "+".
    QCOMPARE(Md5Hex(u"a+b"_s), Md5Hex(u"a b"_s));
    QCOMPARE(Md5Hex(u"a+b"_s),
        QString::fromLatin1(QCryptographicHash::hash("a b"_ba, QCryptographicHash::Md5).toHex()));
    // Percent escapes are not decoded before hashing, so "a%2Bb" is digested as five literal
    // characters.
    QVERIFY(Md5Hex(u"a+b"_s) != Md5Hex(u"a%2Bb"_s));
}

void TestModule1::digestBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("plus is a space") << u"a+b"_s << "\x61\x20\x62"_ba;
    QTest::newRow("space") << u"a b"_s << "a b"_ba;
    QTest::newRow("escaped characters are themselves") << u"50%&=#"_s << "50%&=#"_ba;
    QTest::newRow("e acute") << u"é"_s << "\xC3\xA9"_ba;
    QTest::newRow("zhong") << u"中"_s << "\xE4\xB8\xAD"_ba;
    // Each half is encoded as its own three-byte group, so U+1F600 gives six bytes here instead of
    // the standard F0 9F 98 80. Replacing DigestBytes with toUtf8() would break this row.
    QTest::newRow("surrogate pair, one group per unit")
        << FromUnits({ 0xD83D, 0xDE00 }) << "\xED\xA0\xBD\xED\xB8\x80"_ba;
}

void TestModule1::digestBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    QCOMPARE(DigestBytes(text), bytes);
}

void TestModule1::digestBytesIsWhatAFormDecoderReadsBack_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("plain") << u"taobao.users.get"_s;
    // Expects "C", three spaces, "and C". UrlEncodeUtf8 therefore may not write "+" as "%2B",
    // which would read back as a plus sign and differ from the signed bytes.
    QTest::newRow("plus and space") << u"C++ and C"_s;
    QTest::newRow("query characters") << u"H&M a=b 50% #1"_s;
    QTest::newRow("Chinese and Latin") << u"张三,李四 café"_s;
}

void TestModule1::digestBytesIsWhatAFormDecoderReadsBack()
{
    QFETCH(QString, text);

    QCOMPARE(FormDecode(UrlEncodeUtf8(text)), DigestBytes(text));
}

void TestModule1::utf8BytesToText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    const QString replacement = FromUnits({ 0xFFFD });

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("ASCII") << "<rsp>ok</rsp>"_ba << u"<rsp>ok</rsp>"_s;
    QTest::newRow("zhong") << "\xE4\xB8\xAD"_ba << u"中"_s;
    QTest::newRow("two-byte") << "caf\xC3\xA9"_ba << u"café"_s;
    // An incomplete sequence at the end becomes one "?" for all its bytes, unlike the U+FFFD used
    // for stray or out-of-range values.
    QTest::newRow("truncated last sequence") << "\x41\xE4\xB8"_ba << u"A?"_s;
    QTest::newRow("lone lead byte at the end") << "AB\xC3"_ba << u"AB?"_s;
    QTest::newRow("0xFF reads as a six-byte lead") << "x\xFF\x80"_ba << u"x?"_s;
    // Overlong forms are decoded by value, not rejected; the result is a string of length one
    // holding U+0000, not an empty string.
    QTest::newRow("overlong two-byte zero") << "\xC0\x80"_ba << FromUnits({ 0 });
    QTest::newRow("overlong six-byte zero") << "\xFC\x80\x80\x80\x80\x80"_ba << FromUnits({ 0 });
    // Only the low six bits of a following byte count: 0x78 and 0xB8 both give 0x38, so the value
    // is still U+4E2D.
    QTest::newRow("following byte taken whatever its high bits") << "\xE4\x78\xAD"_ba << u"中"_s;
    QTest::newRow("four-byte sequence gives a surrogate pair")
        << "\xF0\x9F\x98\x80"_ba << FromUnits({ 0xD83D, 0xDE00 });
    // The payload bits are 0, 0, 0x1F, 0x18, 0, which make 0x1F600. The surrogate split thus
    // depends on the decoded value, not on the sequence length.
    QTest::newRow("overlong five-byte above U+FFFF")
        << "\xF8\x80\x9F\x98\x80"_ba << FromUnits({ 0xD83D, 0xDE00 });
    QTest::newRow("U+10FFFF") << "\xF4\x8F\xBF\xBF"_ba << FromUnits({ 0xDBFF, 0xDFFF });
    // Decodes to 0x110000, one past the limit. The whole sequence is consumed for a single
    // replacement, and reading resumes at "z".
    QTest::newRow("above U+10FFFF") << "\xF4\x90\x80\x80z"_ba << replacement + u"z"_s;
    QTest::newRow("largest six-byte value") << "\xFD\xBF\xBF\xBF\xBF\xBF"_ba << replacement;
    // The literal is split because "\x80B" would be read as one longer hex escape, "B" being a hex
    // digit.
    QTest::newRow("stray continuation byte")
        << "A\x80"_ba + "B\xBF"_ba << u"A"_s + replacement + u"B"_s + replacement;
}

void TestModule1::utf8BytesToText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    QCOMPARE(Utf8BytesToText(bytes), text);
}

void TestModule1::utf8BytesToTextRoundTripsValidText()
{
    const QString text = u"<user><nick>张三</nick><city>杭州</city></user> café ✓ 😀 €"_s;
    QCOMPARE(Utf8BytesToText(text.toUtf8()), text);
}

void TestModule1::webAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("web");
    QTest::addColumn<QString>("trimmed");

    QTest::newRow("http") << u"http://img.example/a.jpg"_s << true << u"http://img.example/a.jpg"_s;
    QTest::newRow("https in capitals")
        << u"HTTPS://img.example/a.jpg"_s << true << u"HTTPS://img.example/a.jpg"_s;
    QTest::newRow("pseudo-link") << u"http://[catid=1]"_s << true << u"http://[catid=1]"_s;
    QTest::newRow("leading blank") << u" http://a.example/"_s << true << u"http://a.example/"_s;
    QTest::newRow("line breaks of a pretty-printed reply")
        << u"\n    http://s.click.example/t?e=1\r\n  "_s << true
        << u"http://s.click.example/t?e=1"_s;
    // Trimming here covers U+0000 through U+0020 at both ends, wider than TrimBlanks, which
    // removes just U+0020.
    QTest::newRow("tab, NUL and U+001F around")
        << FromUnits({ 0x09, 0x00, 0x1F }) + u"https://h/x"_s + FromUnits({ 0x1F, 0x00 }) << true
        << u"https://h/x"_s;
    QTest::newRow("inner blanks stay") << u" http://h/a b "_s << true << u"http://h/a b"_s;
    QTest::newRow("no-break space is no blank")
        << u"\u00A0http://h/"_s << false << u"\u00A0http://h/"_s;
    QTest::newRow("only blanks") << u" \r\n\t"_s << false << QString();
    QTest::newRow("script") << u"javascript:alert(1)"_s << false << u"javascript:alert(1)"_s;
    // The control character is trimmed off, yet the answer stays false: the scheme is judged on
    // what remains.
    QTest::newRow("script behind a control character")
        << u"\x01javascript:alert(1)"_s << false << u"javascript:alert(1)"_s;
    QTest::newRow("data") << u"data:text/html,<b>x</b>"_s << false << u"data:text/html,<b>x</b>"_s;
    QTest::newRow("file") << u"file:///etc/passwd"_s << false << u"file:///etc/passwd"_s;
    QTest::newRow("no scheme") << u"//img.example/a.jpg"_s << false << u"//img.example/a.jpg"_s;
    QTest::newRow("command-line option") << u" --new-window"_s << false << u"--new-window"_s;
    QTest::newRow("empty") << QString() << false << QString();
}

void TestModule1::webAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, web);
    QFETCH(QString, trimmed);

    QCOMPARE(IsWebAddress(address), web);
    QCOMPARE(WebAddressTrimmed(address), trimmed);
    // Trimming must not change the verdict, so a caller may test the address before or after it.
    QCOMPARE(IsWebAddress(trimmed), web);
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestModule1)
#include "tst_module1.moc"
