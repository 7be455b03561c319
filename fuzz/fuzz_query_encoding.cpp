// The signed gateway request: a value goes out through UrlEncodeUtf8, the gateway reads
// DigestBytes back from it, and the signature is Md5Hex over those bytes. Any text a user
// types (lone surrogates included) must keep the three in agreement, and our MD5 must be
// MD5.

#include "fuzzinput.h"

#include "requests/module1.h"
#include "requests/text.h"

#include <QCryptographicHash>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = InputBytes(data, size);
    FUZZ_CHECK(Md5Digest(bytes) == QCryptographicHash::hash(bytes, QCryptographicHash::Md5),
        QString::fromLatin1(bytes.toHex()));

    const QString text = InputUnits(bytes);
    const QString encoded = UrlEncodeUtf8(text);
    for (const QChar c : encoded) {
        FUZZ_CHECK(c.unicode() < 0x80 && c != u'&' && c != u'=' && c != u'#', encoded);
    }
    // A form decoder: "+" is a space, then the escapes. Every "%" left is an escape.
    QByteArray formDecoded = encoded.toLatin1();
    formDecoded.replace('+', ' ');
    formDecoded = QByteArray::fromPercentEncoding(formDecoded);
    const QByteArray digestBytes = DigestBytes(text);
    FUZZ_CHECK(formDecoded == digestBytes, encoded);

    const QByteArray expectedHex
        = QCryptographicHash::hash(digestBytes, QCryptographicHash::Md5).toHex();
    FUZZ_CHECK(Md5Hex(text) == QString::fromLatin1(expectedHex), Md5Hex(text));
    return 0;
}
