#pragma once

#include <QByteArray>
#include <QString>

// Text routines: trimming, the text forms of the signed gateway requests and their
// answers, and the MD5 digest.
// All pure functions. A text is walked one 16-bit unit at a time: a character above
// U+FFFF is two surrogate units and each is encoded by itself.

// The text without leading and trailing U+0020 blanks; tabs, line breaks, U+00A0 and
// U+3000 stay.
QString TrimBlanks(const QString &text);

// The bytes a form decoder reads back from UrlEncodeUtf8's output (requests/text.h): "+" becomes a
// space, other ASCII its own byte, other units their UTF-8 bytes. The signature covers these.
QByteArray DigestBytes(const QString &text);

// MD5 of DigestBytes(text), 32 lower-case hexadecimal characters.
QString Md5Hex(const QString &text);

// MD5 (RFC 1321) of raw bytes: the 16 digest bytes.
QByteArray Md5Digest(const QByteArray &bytes);
void Md5Digest(const char *data, qsizetype size, unsigned char digest[16]);

// Lenient UTF-8 decoding of an answer body. Overlong forms are accepted and following
// bytes are taken whatever their high bits; values above U+FFFF become a surrogate pair
// (U+FFFD above U+10FFFF); a stray continuation byte gives U+FFFD; a sequence cut off by
// the end gives "?" and ends the text.
QString Utf8BytesToText(const QByteArray &bytes);

// The address without its leading and trailing blanks and control characters (U+0000 to
// U+0020), which browsers drop from an address as well.
QString WebAddressTrimmed(const QString &address);

// True for an http or https address, its leading blanks and control characters ignored.
// The windows' link handlers let only such an address go ahead: never a local file, a
// script or another program's scheme.
bool IsWebAddress(const QString &address);
