/*
 * Makes text fit to stand in an XML or HTML reply, and encodes finished XML as GBK bytes. The XML
 * functions walk the text by code point and share one test for what XML permits; the HTML one goes
 * unit by unit and drops nothing. Escaping has to come first and the GBK step last, on the whole
 * document, because that step leaves markup characters alone.
 */
#include "markup.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

using namespace Qt::StringLiterals;

namespace {

bool AllowedInXml(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
        || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Walks text by code point; lone surrogates come out as 0xFFFF, which XML forbids.
template<typename Visit> void ForEachCodePoint(QStringView text, Visit visit)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            // The visitor gets the code point and its original units: D83D DE00 arrives once, as
            // 0x1F600 with a two-unit view. The extra step keeps the low half from being visited
            // again.
            visit(QChar::surrogateToUcs4(c, text.at(i + 1)), text.sliced(i, 2));
            ++i;
        } else if (c.isSurrogate()) {
            visit(char32_t(0xFFFF), text.sliced(i, 1));
        } else {
            visit(char32_t(c.unicode()), text.sliced(i, 1));
        }
    }
}

// The characters markup reserves; XML and HTML differ only in how they write the apostrophe.
QStringView EntityFor(char32_t c, QStringView apostrophe)
{
    switch (c) {
    case '&':
        return u"&amp;";
    case '<':
        return u"&lt;";
    case '>':
        return u"&gt;";
    case '"':
        return u"&quot;";
    case '\'':
        return apostrophe;
    }
    return {};
}

bool GbkHas(char32_t c, QStringView units)
{
    // Shared by all calls without a lock, so they must stay on one thread. Once it holds 100000
    // entries, further new characters are converted each time.
    static QHash<char32_t, bool> known;
    const auto it = known.constFind(c);
    if (it != known.constEnd())
        return *it;
    QStringEncoder encoder("GBK");
    const QByteArray bytes = encoder(units);
    bool ok = !encoder.hasError() && !bytes.isEmpty();
    if (ok) {
        // Some converters substitute silently; a round trip tells.
        QStringDecoder decoder("GBK");
        ok = QString(decoder(bytes)) == units;
    }
    if (known.size() < 100000)
        known.insert(c, ok);
    return ok;
}

} // namespace

QString XmlEscape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    ForEachCodePoint(text, [&out](char32_t c, QStringView units) {
        const QStringView entity = EntityFor(c, u"&apos;");
        if (!entity.isNull())
            out += entity;
        else if (AllowedInXml(c))
            out += units;
    });
    return out;
}

QString Cdata(QStringView text)
{
    QString clean;
    clean.reserve(text.size());
    ForEachCodePoint(text, [&clean](char32_t c, QStringView units) {
        if (AllowedInXml(c))
            clean += units;
    });
    // Must follow the filtering, because dropping a character between "]]" and ">" can form a new
    // terminator. For "a]]>b" the first section ends after "a]]" and the second starts with ">b".
    clean.replace(u"]]>"_s, u"]]]]><![CDATA[>"_s);
    return u"<![CDATA["_s + clean + u"]]>"_s;
}

QString HtmlEscape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const QStringView entity = EntityFor(c.unicode(), u"&#39;");
        if (!entity.isNull())
            out += entity;
        else
            out += c;
    }
    return out;
}

QByteArray EncodeGbkXml(const QString &xml)
{
    QString safe;
    safe.reserve(xml.size());
    ForEachCodePoint(xml, [&safe](char32_t c, QStringView units) {
        // ASCII skips the lookup, so tags and entities pass unchanged. If GbkHas refuses U+1F600,
        // it becomes &#x1F600;, which is plain ASCII.
        if (c < 0x80 || GbkHas(c, units))
            safe += units;
        else
            safe += u"&#x"_s + QString::number(uint(c), 16).toUpper() + u';';
    });
    QStringEncoder encoder("GBK");
    return encoder(safe);
}
