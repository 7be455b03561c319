#include "querystring.h"

#include <QStringDecoder>

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

QByteArray PercentDecode(QByteArrayView text, PlusSign plus)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        // The length test comes first so that both lookups stay inside the text: a "%4" at the
        // very end is copied unchanged.
        if (c == '%' && i + 2 < text.size() && HexValue(text.at(i + 1)) >= 0
            && HexValue(text.at(i + 2)) >= 0) {
            // For "%41" this is 4 * 16 + 1 = 65, the byte "A".
            out.append(char(HexValue(text.at(i + 1)) * 16 + HexValue(text.at(i + 2))));
            i += 2;
        } else if (c == '+' && plus == PlusSign::Space) {
            out.append(' ');
        } else {
            out.append(c);
        }
    }
    return out;
}

bool ParseQuery(QByteArrayView text, PlusSign plus, QueryPairs *pairs, int maxPairs)
{
    pairs->clear();
    qsizetype start = 0;
    // Without a further "&", end is the text's size and start becomes one more, which ends the
    // loop.
    while (start <= text.size()) {
        qsizetype end = text.indexOf('&', start);
        if (end < 0)
            end = text.size();
        const QByteArrayView piece = text.sliced(start, end - start);
        if (!piece.isEmpty()) {
            // Tested only once another non-empty piece turns up, so exactly maxPairs pieces still
            // give true.
            if (pairs->size() >= maxPairs)
                return false;
            const qsizetype eq = piece.indexOf('=');
            if (eq < 0)
                pairs->append({ PercentDecode(piece, plus), QByteArray() });
            else
                pairs->append({ PercentDecode(piece.first(eq), plus),
                    PercentDecode(piece.sliced(eq + 1), plus) });
        }
        start = end + 1;
    }
    return true;
}

bool Params::contains(QByteArrayView key) const
{
    for (const auto &pair : m_pairs) {
        if (pair.first == key)
            return true;
    }
    return false;
}

QByteArray Params::bytes(QByteArrayView key) const
{
    for (const auto &pair : m_pairs) {
        if (pair.first == key)
            return pair.second;
    }
    return {};
}

QString Params::value(QByteArrayView key) const
{
    return QString::fromUtf8(bytes(key));
}

namespace {

// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069; U+2028 and U+2029.
bool IsLayoutControl(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x200e || u == 0x200f || (u >= 0x2028 && u <= 0x202e)
        || (u >= 0x2066 && u <= 0x2069);
}

} // namespace

QString PrintableBytes(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        const uchar c = uchar(bytes.at(i));
        if (c >= 0x20 && c < 0x7f) {
            out.append(QLatin1Char(char(c)));
            ++i;
            continue;
        }
        // A valid UTF-8 sequence is kept as its character, unless that is a C1 control, a
        // bidirectional control or a line or paragraph separator: those are escaped like the
        // C0 ones, or a log reader's terminal may act on them or show the line reordered.
        int length = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
        if (c >= 0xf5)
            length = 0;
        if (length > 0 && i + length <= bytes.size()) {
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString ch = decoder(bytes.sliced(i, length));
            if (!decoder.hasError() && ch.size() <= 2 && !ch.contains(QChar::ReplacementCharacter)
                && ch.at(0).category() != QChar::Other_Control && !IsLayoutControl(ch.at(0))) {
                out.append(ch);
                i += length;
                continue;
            }
        }
        out.append(QString::asprintf("%%%02X", c));
        ++i;
    }
    return out;
}
