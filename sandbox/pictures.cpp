/*
 * Draws item pictures and credit badges in memory and writes them out as PNG and GIF bytes. An
 * item picture takes its colours and pattern from a generator seeded with the id, is painted on an
 * RGB canvas, gets a label with digits of the id and is then encoded as PNG. A badge starts as a
 * geometric shape test, is sampled into one small symbol of palette indices, repeated side by side
 * and encoded as GIF. The encoders trust the caller for matching sizes: the pixel data must fit
 * the width and height given.
 */
#include "pictures.h"

#include "seededrandom.h"

#include <QtEndian>

#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The reflected CRC-32 that PNG prescribes. The table is built on the first call and handles a
// byte at a time; the inversions at start and end are part of the standard, and readers reject
// chunks without them.
quint32 Crc32(const QByteArray &data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t {};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xffffffffu;
    for (const char byte : data)
        crc = table[(crc ^ uchar(byte)) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

void AppendBigEndian32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

void AppendLittleEndian16(QByteArray &out, int value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

void AppendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    AppendBigEndian32(png, quint32(data.size()));
    // The checksum covers the type and the data but not the length, so those two are joined first.
    // The type must have exactly four characters.
    QByteArray body(type, 4);
    body += data;
    png += body;
    AppendBigEndian32(png, Crc32(body));
}

// Header, screen descriptor, colour table, the transparency extension where there is a
// transparent index, and the image descriptor.
QByteArray GifHead(int width, int height, const QList<quint32> &palette, int bits, int transparent)
{
    const int tableSize = 1 << bits;
    QByteArray gif("GIF89a");
    AppendLittleEndian16(gif, width);
    AppendLittleEndian16(gif, height);
    // The table size is stored as an exponent less one: for 2 bits this byte is 0x91 and 4 colours
    // follow.
    gif.append(char(0x80 | ((bits - 1) << 4) | (bits - 1))); // global table, its size
    gif.append('\0'); // background index
    gif.append('\0'); // square pixels
    for (int i = 0; i < tableSize; ++i) {
        // The table must have exactly the announced number of entries, so a short palette is
        // filled up with black.
        const quint32 colour = i < palette.size() ? palette.at(i) : 0;
        gif.append(char((colour >> 16) & 0xff));
        gif.append(char((colour >> 8) & 0xff));
        gif.append(char(colour & 0xff));
    }
    if (transparent >= 0) {
        // A graphic control block of four data bytes: the flag that a transparent index is
        // present, a zero delay in two bytes, and the index. The final zero closes the block.
        gif.append("\x21\xf9\x04", 3);
        gif.append(char(0x01));
        AppendLittleEndian16(gif, 0);
        gif.append(char(transparent));
        gif.append('\0');
    }
    gif.append(char(0x2c));
    AppendLittleEndian16(gif, 0);
    AppendLittleEndian16(gif, 0);
    AppendLittleEndian16(gif, width);
    AppendLittleEndian16(gif, height);
    gif.append('\0');
    return gif;
}

// LZW without compression: a clear code before the table would grow past the first code
// width, so every pixel is written as its own literal code.
QByteArray LiteralLzwCodes(const QByteArray &indices, int minCodeSize)
{
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    // With minCodeSize 4, clear is 16, end is 17, codes are 5 bits wide and run is 13. The first
    // literal after a clear adds no table entry and the next 12 fill 18 to 29, so the next free
    // entry is 30, still below the 32 at which codes would become 6 bits wide.
    const int codeWidth = minCodeSize + 1;
    // The decoder widens its codes once clear - 1 codes have followed a clear code.
    const int run = clear - 3;

    QByteArray codes;
    quint32 buffer = 0;
    int filled = 0;
    const auto writeCode = [&](int code) {
        // GIF packs codes from the low bit up. At most 7 bits are left over from the previous
        // code, so even a 9-bit code fits easily in the buffer.
        buffer |= quint32(code) << filled;
        filled += codeWidth;
        while (filled >= 8) {
            codes.append(char(buffer & 0xff));
            buffer >>= 8;
            filled -= 8;
        }
    };
    writeCode(clear);
    int sinceClear = 0;
    for (const char index : indices) {
        if (sinceClear == run) {
            writeCode(clear);
            sinceClear = 0;
        }
        // The mask keeps a stray index from being written as the clear or end code.
        writeCode(uchar(index) & (clear - 1));
        ++sinceClear;
    }
    writeCode(end);
    // The last bits go out in a byte of their own, with the unused high bits zero.
    if (filled > 0)
        codes.append(char(buffer & 0xff));
    return codes;
}

// Data in blocks of at most 255 bytes, each after its length, then an empty block.
void AppendSubBlocks(QByteArray &out, const QByteArray &data)
{
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const qsizetype n = qMin<qsizetype>(255, data.size() - at);
        out.append(char(n));
        out.append(data.constData() + at, n);
    }
    out.append('\0');
}

struct Rgb
{
    int r, g, b;
};

Rgb FromHsv(double h, double s, double v)
{
    // Which channel takes the chroma, which the second part, which nothing, for each
    // sixth of the hue circle.
    enum Part { Chroma, Second, None };
    static constexpr Part Sectors[6][3] = {
        { Chroma, Second, None },
        { Second, Chroma, None },
        { None, Chroma, Second },
        { None, Second, Chroma },
        { Second, None, Chroma },
        { Chroma, None, Second },
    };
    // For h 150, s 0.5, v 0.8: c is 0.4, hp is 2.5, x is 0.2 and m is 0.4. Sector 2 then gives red
    // 0.4, green 0.8 and blue 0.6, before scaling to 255. The hue may exceed 360, since it is
    // wrapped here, but must not be negative.
    const double c = v * s;
    const double hp = std::fmod(h, 360.0) / 60.0;
    const double x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1));
    const double parts[3] = { c, x, 0 };
    const Part *sector = Sectors[hp < 1 ? 0 : qMin(5, int(hp))];
    const double m = v - c;
    return { int((parts[sector[0]] + m) * 255), int((parts[sector[1]] + m) * 255),
        int((parts[sector[2]] + m) * 255) };
}

// Digits 0 to 9 in a 3 x 5 grid, one row of three bits per line.
const std::array<std::array<int, 5>, 10> DigitGlyphs = { {
    { 7, 5, 5, 5, 7 },
    { 2, 6, 2, 2, 7 },
    { 7, 1, 7, 4, 7 },
    { 7, 1, 7, 1, 7 },
    { 5, 5, 7, 1, 1 },
    { 7, 4, 7, 1, 7 },
    { 7, 4, 7, 5, 7 },
    { 7, 1, 1, 1, 1 },
    { 7, 5, 7, 5, 7 },
    { 7, 5, 7, 1, 7 },
} };

// A square RGB picture, three bytes a pixel.
struct RgbCanvas
{
    explicit RgbCanvas(int side)
        : size(side)
        , rgb(qsizetype(side) * side * 3, '\0')
    { }

    void put(int x, int y, Rgb c)
    {
        // Rows are stored top to bottom without padding, as EncodePng reads them. Coordinates are
        // not checked, so callers must stay inside the canvas.
        char *p = rgb.data() + (qsizetype(y) * size + x) * 3;
        p[0] = char(c.r);
        p[1] = char(c.g);
        p[2] = char(c.b);
    }

    int size;
    QByteArray rgb;
};

// Stripes, checks, rings or dots: whether the pixel takes the front colour.
bool PatternOn(int pattern, int period, int size, int x, int y)
{
    // Adding 1 to the half period keeps the divisor above zero. With period 10 the stripes are 6
    // pixels wide, while the checks use the full period and are 10 wide.
    switch (pattern) {
    case 0:
        return (y / (period / 2 + 1)) % 2 == 0;
    case 1:
        return (x / (period / 2 + 1)) % 2 == 0;
    case 2:
        return ((x + y) / (period / 2 + 1)) % 2 == 0;
    case 3:
        return ((x / period) + (y / period)) % 2 == 0;
    case 4: {
        const double r = std::hypot(x - size / 2.0, y - size / 2.0);
        return int(r / (period / 2.0 + 1)) % 2 == 0;
    }
    default: {
        // Coordinates relative to the middle of the current tile, so each tile has one dot. For
        // period 10 the squared radius is 10, a little over 3 pixels.
        const int cx = x % period - period / 2;
        const int cy = y % period - period / 2;
        return cx * cx + cy * cy <= (period * period) / 10;
    }
    }
}

// A white label with the digits near the bottom, three pixels to a font pixel.
void DrawLabel(RgbCanvas &canvas, const QString &digits)
{
    constexpr int scale = 3;
    // Each digit takes 4 font pixels including a gap, and the gap after the last one is taken off:
    // six digits are 6 * 12 - 3 = 69 pixels wide. The box adds 6 pixels at each side, all of which
    // must fit on the canvas.
    const int textWidth = int(digits.size()) * 4 * scale - scale;
    const int left = (canvas.size - textWidth) / 2;
    const int top = canvas.size - 5 * scale - 10;
    for (int y = top - 4; y < top + 5 * scale + 4; ++y) {
        for (int x = left - 6; x < left + textWidth + 6; ++x)
            canvas.put(x, y, { 255, 255, 255 });
    }
    for (int i = 0; i < digits.size(); ++i) {
        // The digit value is used directly as an index, so the string may hold nothing but decimal
        // digits.
        const auto &glyph = DigitGlyphs[size_t(digits.at(i).digitValue())];
        for (int row = 0; row < 5; ++row) {
            for (int col = 0; col < 3; ++col) {
                // Bit 4 is the left column and bit 1 the right one, so a row of 6 lights the left
                // and middle columns.
                if (!(glyph[size_t(row)] & (4 >> col)))
                    continue;
                for (int dy = 0; dy < scale; ++dy) {
                    for (int dx = 0; dx < scale; ++dx)
                        canvas.put(left + (i * 4 + col) * scale + dx, top + row * scale + dy,
                            { 40, 40, 40 });
                }
            }
        }
    }
}

// Palette indices of the badges.
enum : char { Clear = 0, Outline = 1, Fill = 2, Shine = 3 };

bool InHeart(double x, double y)
{
    // The implicit heart curve (x² + y² - 1)³ = x²y³, with points inside it giving zero or less.
    const double a = x * x + y * y - 1;
    return a * a * a - x * x * y * y * y <= 0;
}

bool InDiamond(double x, double y)
{
    // A rhombus centred at y = 0.1 with its lower tip at -0.9; the cut at 0.65 gives it the flat
    // top of a gemstone.
    return std::fabs(x) / 0.95 + std::fabs(y - 0.1) / 1.0 <= 1.0 && y <= 0.65;
}

bool InCrown(double x, double y)
{
    if (std::fabs(x) > 0.85)
        return false;
    if (y < -0.75)
        return false;
    if (y <= -0.35)
        return true; // the band
    {
        // Three points rising from the band.
        const double tips[] = { -0.7, 0.0, 0.7 };
        for (const double tip : tips) {
            // Each point peaks 0.8 above the band, at y = 0.45, and falls by 1.5 per unit
            // sideways. Halfway between two tips, at x = 0.35, the edge is at -0.075, which leaves
            // a visible notch.
            const double reach = 0.8 - std::fabs(x - tip) * 1.5;
            if (y <= -0.35 + reach)
                return true;
        }
    }
    return false;
}

bool InShape(BadgeKind kind, double x, double y)
{
    switch (kind) {
    case BadgeKind::Heart:
        // The heart curve reaches beyond 1 at the sides and top, so the cell is mapped to a larger
        // area, with y running from -1 to 1.5.
        return InHeart(x * 1.25, y * 1.25 + 0.25);
    case BadgeKind::Diamond:
        return InDiamond(x, y);
    case BadgeKind::BlueCrown:
    case BadgeKind::GoldenCrown:
        return InCrown(x, y);
    }
    return false;
}

// Clear, outline, fill and shine of each kind of badge.
QList<quint32> BadgePalette(BadgeKind kind)
{
    switch (kind) {
    case BadgeKind::Heart:
        return { 0xffffff, 0xa01010, 0xe4393c, 0xff9a9a };
    case BadgeKind::Diamond:
        return { 0xffffff, 0x0a3d91, 0x2f7bea, 0xa9d0ff };
    case BadgeKind::BlueCrown:
        return { 0xffffff, 0x123a80, 0x2e6bd6, 0x9cc3ff };
    case BadgeKind::GoldenCrown:
        return { 0xffffff, 0x9a6a00, 0xf2b516, 0xffe27a };
    }
    return {};
}

} // namespace

QByteArray EncodePng(int width, int height, const QByteArray &rgb)
{
    // PNG wants a filter byte in front of every row, hence width * 3 + 1 bytes each. The rows are
    // copied without a length check, so rgb must hold at least width * height * 3 bytes.
    QByteArray raw;
    raw.reserve(qsizetype(height) * (width * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.append('\0'); // no filter
        raw.append(rgb.constData() + qsizetype(y) * width * 3, qsizetype(width) * 3);
    }

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    AppendBigEndian32(header, quint32(width));
    AppendBigEndian32(header, quint32(height));
    header.append(char(8)); // bit depth
    header.append(char(2)); // colour type: RGB
    header.append(char(0)); // deflate
    header.append(char(0)); // adaptive filtering
    header.append(char(0)); // no interlace
    AppendChunk(png, "IHDR", header);
    // qCompress writes a zlib stream after a four-byte length, which PNG does not want.
    AppendChunk(png, "IDAT", qCompress(raw, 9).mid(4));
    AppendChunk(png, "IEND", QByteArray());
    return png;
}

QByteArray EncodeGif(int width, int height, const QByteArray &indices,
    const QList<quint32> &palette, int transparent)
{
    // Finds the smallest table that holds the palette: 4 colours need 2 bits, 5 need 3. GIF allows
    // no more than 8 bits, or 256 colours.
    int bits = 1;
    while ((1 << bits) < palette.size() && bits < 8)
        ++bits;
    QByteArray gif = GifHead(width, height, palette, bits, transparent);
    // The code size may be larger than the palette needs. At 2 bits a clear code would be needed
    // after every single pixel, and at 1 bit the run length would be negative; 4 bits allow 13
    // pixels between clears.
    const int minCodeSize = qMax(4, bits);
    gif.append(char(minCodeSize));
    AppendSubBlocks(gif, LiteralLzwCodes(indices, minCodeSize));
    gif.append(char(0x3b));
    return gif;
}

QByteArray ItemPicturePng(qint64 id)
{
    // The seed comes from the id alone, with the multiplication wrapping at 64 bits, so neither
    // the time nor earlier pictures affect the result.
    SeededRandom rng(quint64(id) * 0x9e3779b97f4a7c15ull + 17);
    const double hue = double(rng.below(360));
    const Rgb back = FromHsv(hue, 0.25 + 0.2 * rng.unit(), 0.95);
    const Rgb front = FromHsv(hue + 150 + double(rng.below(60)), 0.55 + 0.3 * rng.unit(), 0.75);
    const int pattern = int(rng.below(6));
    const int period = 10 + int(rng.below(18));

    RgbCanvas canvas(ItemPictureSize);
    for (int y = 0; y < canvas.size; ++y) {
        for (int x = 0; x < canvas.size; ++x)
            canvas.put(x, y, PatternOn(pattern, period, canvas.size, x, y) ? front : back);
    }
    // Only the last six digits are drawn, so 2345678901 is labelled 678901 and two ids may share a
    // label. Shorter ids are shown whole.
    DrawLabel(canvas, QString::number(id).right(6));
    return EncodePng(canvas.size, canvas.size, canvas.rgb);
}

QByteArray CreditBadgeGif(BadgeKind kind, int count)
{
    constexpr int cell = 15;
    count = qBound(1, count, 5);
    // Symbols are one transparent column apart with none after the last, so five of them are 5 *
    // 16 - 1 = 79 pixels wide.
    const int width = count * (cell + 1) - 1;
    const int height = cell;

    // Shape test at a pixel of the one-symbol cell, in [-1, 1] with y upwards.
    const auto inside = [kind](int px, int py) {
        // Pixels outside the cell count as outside the shape, so a shape touching the border still
        // gets its outline there.
        if (px < 0 || py < 0 || px >= cell || py >= cell)
            return false;
        const double x = (px + 0.5 - cell / 2.0) / (cell / 2.0);
        const double y = (cell / 2.0 - (py + 0.5)) / (cell / 2.0);
        return InShape(kind, x, y);
    };
    QByteArray symbol(cell * cell, Clear);
    for (int py = 0; py < cell; ++py) {
        for (int px = 0; px < cell; ++px) {
            if (!inside(px, py))
                continue;
            // A pixel is outline when one of its four direct neighbours is outside. The outline
            // takes precedence over the shine, which is confined to diagonals in the upper left
            // quarter.
            const bool edge = !inside(px - 1, py) || !inside(px + 1, py) || !inside(px, py - 1)
                || !inside(px, py + 1);
            const bool shine = px < cell / 2 && py < cell / 2 && (px + py) % 5 == 1;
            symbol[py * cell + px] = edge ? Outline : shine ? Shine : Fill;
        }
    }
    QByteArray indices(qsizetype(width) * height, Clear);
    for (int n = 0; n < count; ++n) {
        for (int py = 0; py < cell; ++py) {
            for (int px = 0; px < cell; ++px)
                indices[py * width + n * (cell + 1) + px] = symbol.at(py * cell + px);
        }
    }
    // The indices match the order of the colours in BadgePalette, and the transparent index passed
    // here must stay equal to Clear.
    return EncodeGif(width, height, indices, BadgePalette(kind), 0);
}

QByteArray CreditBadgeByName(const QString &fileName)
{
    static const struct
    {
        QStringView prefix;
        BadgeKind kind;
    } families[] = { { u"s_red_", BadgeKind::Heart }, { u"s_blue_", BadgeKind::Diamond },
        { u"s_cap_", BadgeKind::BlueCrown }, { u"s_crown_", BadgeKind::GoldenCrown } };
    for (const auto &family : families) {
        const QString expected = family.prefix.toString();
        for (int n = 1; n <= 5; ++n) {
            // The whole name has to match, including case: "s_red_3.gif" gives three hearts, while
            // "s_red_6.gif" and "s_red_03.gif" fall through to the empty result.
            if (fileName == expected + QString::number(n) + u".gif"_s)
                return CreditBadgeGif(family.kind, n);
        }
    }
    return {};
}
