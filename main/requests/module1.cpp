/*
 * Converts text to bytes and back, digests bytes with MD5 and trims or recognises web addresses.
 * To sign, Md5Hex turns the text into bytes, Md5Digest runs the whole blocks straight from that
 * memory and then a padded copy of the rest, and the four state words become sixteen bytes and
 * finally hexadecimal digits. Answers take the opposite way through Utf8BytesToText. The
 * conversions reserve the largest possible result, write through a moving pointer and cut the
 * result to the length used; nothing is kept between calls.
 */
#include "requests/module1.h"

#include <QtEndian>

#include <cstring>

namespace {

const char LowerHex[] = "0123456789abcdef";

// ---- MD5 (RFC 1321) -------------------------------------------------------------------

inline quint32 RotateLeft(quint32 x, int s)
{
    // The shift must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined; the
    // steps below use 4 to 23.
    return (x << s) | (x >> (32 - s));
}

// F in its select form: one operation fewer than the textbook and/or/not form.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// A step changes only its first argument and reads the other three. It expands to two statements
// and repeats its arguments, so it cannot be the body of an unbraced if, and the arguments must be
// plain variables. The calls rotate the names a, d, c, b instead of moving values between
// variables.
#define MD5_STEP(f, a, b, c, d, x, t, s)                                                           \
    a += f(b, c, d) + (x) + (t);                                                                   \
    a = RotateLeft(a, s) + (b)

// G(b, c, d) = (b & d) | (c & ~d): the two halves share no bit, so they can be added one
// at a time, and the half without b starts before the previous step has finished.
#define MD5_STEP_G(a, b, c, d, x, t, s)                                                            \
    a += (x) + (t) + (~(d) & (c));                                                                 \
    a += (d) & (b);                                                                                \
    a = RotateLeft(a, s) + (b)

// The defaults are the starting values MD5 prescribes. The state carries over between Md5Blocks
// calls, which lets one message be fed in several runs of blocks, as long as they come in order.
struct Md5State
{
    quint32 a = 0x67452301u;
    quint32 b = 0xefcdab89u;
    quint32 c = 0x98badcfeu;
    quint32 d = 0x10325476u;
};

// Runs the compression function over count 64-byte blocks read straight from data.
void Md5Blocks(Md5State &state, const uchar *data, qsizetype count)
{
    // The rounds work on local copies, written back once after the last block; with a count of 0
    // the state stays as it was.
    quint32 a = state.a;
    quint32 b = state.b;
    quint32 c = state.c;
    quint32 d = state.d;

    for (; count > 0; --count, data += 64) {
        // Words are read in little-endian order whatever the host's order or the data's alignment:
        // bytes 78 56 34 12 become 0x12345678.
        quint32 x[16];
        for (int k = 0; k < 16; ++k)
            x[k] = qFromLittleEndian<quint32>(data + 4 * k);

        // The values from before the block are needed again after the four rounds, when they are
        // added to the result.
        const quint32 aa = a, bb = b, cc = c, dd = d;

        // The first round takes the words in order. Each step uses the result of the one before,
        // so steps cannot be reordered, and each constant and shift belongs to its position.
        MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478u, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756u, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070dbu, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceeeu, 22);
        MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0fafu, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62au, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613u, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501u, 22);
        MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8u, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7afu, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1u, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7beu, 22);
        MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122u, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193u, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438eu, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821u, 22);

        // The second round starts at word 1 and advances by 5 modulo 16: 1, 6, 11, 0 and so on.
        MD5_STEP_G(a, b, c, d, x[1], 0xf61e2562u, 5);
        MD5_STEP_G(d, a, b, c, x[6], 0xc040b340u, 9);
        MD5_STEP_G(c, d, a, b, x[11], 0x265e5a51u, 14);
        MD5_STEP_G(b, c, d, a, x[0], 0xe9b6c7aau, 20);
        MD5_STEP_G(a, b, c, d, x[5], 0xd62f105du, 5);
        MD5_STEP_G(d, a, b, c, x[10], 0x02441453u, 9);
        MD5_STEP_G(c, d, a, b, x[15], 0xd8a1e681u, 14);
        MD5_STEP_G(b, c, d, a, x[4], 0xe7d3fbc8u, 20);
        MD5_STEP_G(a, b, c, d, x[9], 0x21e1cde6u, 5);
        MD5_STEP_G(d, a, b, c, x[14], 0xc33707d6u, 9);
        MD5_STEP_G(c, d, a, b, x[3], 0xf4d50d87u, 14);
        MD5_STEP_G(b, c, d, a, x[8], 0x455a14edu, 20);
        MD5_STEP_G(a, b, c, d, x[13], 0xa9e3e905u, 5);
        MD5_STEP_G(d, a, b, c, x[2], 0xfcefa3f8u, 9);
        MD5_STEP_G(c, d, a, b, x[7], 0x676f02d9u, 14);
        MD5_STEP_G(b, c, d, a, x[12], 0x8d2a4c8au, 20);

        // The third round starts at word 5 and advances by 3 modulo 16: 5, 8, 11, 14, 1.
        MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942u, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681u, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122u, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380cu, 23);
        MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44u, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9u, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60u, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70u, 23);
        MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6u, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fau, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085u, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05u, 23);
        MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039u, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5u, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8u, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665u, 23);

        // The fourth round starts at word 0 and advances by 7 modulo 16: 0, 7, 14, 5.
        MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244u, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97u, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7u, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039u, 21);
        MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3u, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92u, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47du, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1u, 21);
        MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4fu, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0u, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314u, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1u, 21);
        MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82u, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235u, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bbu, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391u, 21);

        // These sums wrap modulo 2^32, as the algorithm requires and unsigned arithmetic
        // guarantees. They are also the starting values of the next block.
        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }

    state.a = a;
    state.b = b;
    state.c = c;
    state.d = d;
}

#undef MD5_STEP
#undef MD5_STEP_G
#undef MD5_F
#undef MD5_H
#undef MD5_I

// ---- UTF-8 decoding -------------------------------------------------------------------

void AppendCodePoint(QChar *&out, quint32 value)
{
    // The caller must leave room for two units: U+1F600 is written as D83D DE00. Values in the
    // surrogate range pass through as single units.
    if (value <= 0xFFFF) {
        *out++ = QChar(char16_t(value));
    } else if (value <= 0x10FFFF) {
        *out++ = QChar(QChar::highSurrogate(value));
        *out++ = QChar(QChar::lowSurrogate(value));
    } else {
        *out++ = QChar(QChar::ReplacementCharacter);
    }
}

} // namespace

QString TrimBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start] == u' ')
        ++start;
    // Stopping at start keeps the length from going negative; a text of blanks alone gives an
    // empty result.
    while (end > start && text[end - 1] == u' ')
        --end;
    return text.mid(start, end - start);
}

QByteArray DigestBytes(const QString &text)
{
    // Three bytes per unit is the most any branch writes, so the buffer never has to grow inside
    // the loop.
    QByteArray result(text.size() * 3, Qt::Uninitialized);
    char *out = result.data();
    for (const QChar ch : text) {
        const unsigned u = ch.unicode();
        // This test has to precede the general ASCII branch, which would keep the plus. "a+é"
        // becomes 61 20 C3 A9.
        if (u == '+') {
            *out++ = ' ';
        } else if (u < 0x80) {
            *out++ = char(u);
        } else if (u < 0x800) {
            *out++ = char(0xC0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3F));
        } else {
            *out++ = char(0xE0 | (u >> 12));
            *out++ = char(0x80 | ((u >> 6) & 0x3F));
            *out++ = char(0x80 | (u & 0x3F));
        }
    }
    result.truncate(out - result.constData());
    return result;
}

void Md5Digest(const char *data, qsizetype size, unsigned char digest[16])
{
    Md5State state;
    const auto *bytes = reinterpret_cast<const uchar *>(data);
    // Whole blocks are digested in place; only what is left over, at most 63 bytes, is copied.
    const qsizetype fullBlocks = size / 64;
    Md5Blocks(state, bytes, fullBlocks);

    // The tail, 0x80, zeros and the length in bits: one block, or two when fewer than
    // nine bytes are left free after the tail.
    uchar last[128] = {};
    const qsizetype tail = size - fullBlocks * 64;
    // With nothing left over the copy is skipped, so a null pointer with size 0 is never handed to
    // memcpy.
    if (tail > 0)
        std::memcpy(last, bytes + fullBlocks * 64, size_t(tail));
    // The marker is written even after an empty tail; a message of exactly 64 bytes therefore gets
    // a further block of padding.
    last[tail] = 0x80;
    // A tail of 55 bytes plus marker and eight length bytes fills 64 exactly; 56 would need 65 and
    // takes the second block.
    const qsizetype lastSize = tail < 56 ? 64 : 128;
    // The length counts the whole message, not the tail: three bytes give 24 bits, stored as 18
    // followed by seven zero bytes.
    qToLittleEndian<quint64>(quint64(size) << 3, last + lastSize - 8);
    Md5Blocks(state, last, lastSize / 64);

    // The lowest byte of each word comes first, whatever the host's byte order.
    qToLittleEndian<quint32>(state.a, digest);
    qToLittleEndian<quint32>(state.b, digest + 4);
    qToLittleEndian<quint32>(state.c, digest + 8);
    qToLittleEndian<quint32>(state.d, digest + 12);
}

QByteArray Md5Digest(const QByteArray &bytes)
{
    QByteArray digest(16, Qt::Uninitialized);
    Md5Digest(bytes.constData(), bytes.size(), reinterpret_cast<unsigned char *>(digest.data()));
    return digest;
}

QString Md5Hex(const QString &text)
{
    const QByteArray bytes = DigestBytes(text);
    unsigned char digest[16];
    Md5Digest(bytes.constData(), bytes.size(), digest);
    QString result(32, Qt::Uninitialized);
    QChar *out = result.data();
    // The high half of each byte comes first and zeros are kept, so 0x0B gives "0b" and the length
    // is 32 even for empty text.
    for (const unsigned char byte : digest) {
        *out++ = QLatin1Char(LowerHex[byte >> 4]);
        *out++ = QLatin1Char(LowerHex[byte & 0xF]);
    }
    return result;
}

namespace {

// The length of the sequence a lead byte starts, by its run of leading one bits: two to
// six, a byte of six ones or more starting six; 1 for a byte that starts none.
int SequenceLength(uchar b)
{
    // Longer runs are tried first because a byte that matches a long mask matches the shorter ones
    // too. 0xE2 fails at 0xF0 and matches 0xE0, giving 3.
    for (int length = 6; length >= 2; --length) {
        const auto lead = uchar(0xFF << (8 - length));
        if ((b & lead) == lead)
            return length;
    }
    return 1;
}

} // namespace

QString Utf8BytesToText(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype size = bytes.size();
    // Never more units than bytes: a surrogate pair needs at least four bytes.
    QString result(size, Qt::Uninitialized);
    QChar *out = result.data();

    qsizetype pos = 0;
    while (pos < size) {
        const uchar b = data[pos];
        const int length = SequenceLength(b);
        // Length 1 covers plain ASCII as well as a stray continuation byte; either way one byte is
        // consumed, so the loop moves on.
        if (length == 1) {
            *out++ = b < 0x80 ? QChar(QLatin1Char(char(b))) : QChar(QChar::ReplacementCharacter);
            ++pos;
            continue;
        }
        // The lead byte's bits below its run of ones and the zero after it.
        quint32 value = b & (0x7F >> length);

        // This check must come before the following bytes are read. A three-byte lead with one
        // byte after it ends the text here, and that byte is dropped.
        if (pos + length > size) {
            *out++ = QLatin1Char('?');
            break;
        }
        // For E2 82 AC the lead leaves 2, the next byte makes 0x82 and the last 0x20AC. Even six
        // bytes carry at most 31 bits, which fit the value.
        for (int k = 1; k < length; ++k)
            value = (value << 6) | (data[pos + k] & 0x3F);
        AppendCodePoint(out, value);
        pos += length;
    }
    result.truncate(out - result.constData());
    return result;
}

namespace {

bool IsAddressBlank(QChar c)
{
    // The comparison takes in NUL, tab and line breaks along with the space, but not U+00A0.
    return c.unicode() <= 0x20;
}

} // namespace

QString WebAddressTrimmed(const QString &address)
{
    qsizetype start = 0;
    qsizetype end = address.size();
    while (start < end && IsAddressBlank(address[start]))
        ++start;
    // Only the ends are trimmed; blanks inside the address stay.
    while (end > start && IsAddressBlank(address[end - 1]))
        --end;
    return address.mid(start, end - start);
}

bool IsWebAddress(const QString &address)
{
    qsizetype start = 0;
    while (start < address.size() && IsAddressBlank(address[start]))
        ++start;
    const QStringView rest = QStringView(address).mid(start);
    return rest.startsWith(u"http://", Qt::CaseInsensitive)
        || rest.startsWith(u"https://", Qt::CaseInsensitive);
}
