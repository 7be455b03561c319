#include "settings/inireader.h"

#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

qsizetype LineEnd(QByteArrayView bytes, qsizetype from)
{
    while (from < bytes.size() && !IsLineEnd(bytes[from]))
        ++from;
    return from;
}

// Just after the line end at `at`: a CR or an LF alone is one, and so is a CR LF pair (or
// LF CR, as QSettings reads it). Two of the same are two: the second ends an empty line.
qsizetype AfterLineEnd(QByteArrayView bytes, qsizetype at)
{
    const char end = bytes[at++];
    if (at < bytes.size() && IsLineEnd(bytes[at]) && bytes[at] != end)
        ++at;
    return at;
}

// The file's own byte order mark is skipped where the file starts; one that begins a key or
// a value is a character of it, which QString::fromUtf8 would drop without a word.
QString FromUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(bytes);
}

QByteArrayView Trimmed(QByteArrayView bytes)
{
    while (!bytes.isEmpty() && IsBlank(bytes.front()))
        bytes = bytes.sliced(1);
    while (!bytes.isEmpty() && IsBlank(bytes.back()))
        bytes.chop(1);
    return bytes;
}

// The value from `pos` (just after "=") to the end of its line, or of its last line when
// it continues. Every byte is looked at once or twice, so a long value costs its length.
class ValueReader
{
public:
    ValueReader(QByteArrayView bytes, qsizetype pos, int &line)
        : m_bytes(bytes)
        , m_pos(pos)
        , m_line(line)
    { }

    qsizetype read(IniEntry &entry)
    {
        while (m_pos < m_bytes.size() && IsBlank(m_bytes[m_pos]))
            ++m_pos;
        const qsizetype start = m_pos;
        qsizetype end = -1; // where the written value ends, when a comment follows it
        while (m_pos < m_bytes.size()) {
            const char c = m_bytes[m_pos];
            if (IsLineEnd(c))
                break;
            if (c == '\\') {
                escape();
                continue;
            }
            if (c == '"') {
                m_quoted = !m_quoted;
                ++m_pos;
                continue;
            }
            if (c == ';' && !m_quoted) {
                // After a blank it starts a comment, as people write one; glued to the
                // value it would cut the value short without a word.
                if (m_pos == start || IsBlank(m_bytes[m_pos - 1])) {
                    end = m_pos;
                    m_pos = LineEnd(m_bytes, m_pos);
                    break;
                }
                fault(u"holds a \";\" outside double quotes, which would end the value there;"
                      " put the whole value in double quotes"_s);
            }
            if (c == ',' && !m_quoted) {
                m_items.append(FromUtf8(m_item.first(m_itemKept)));
                m_item.clear();
                m_itemKept = 0;
                m_text += c;
                m_textKept = m_text.size();
                ++m_pos;
                continue;
            }
            append(c);
            ++m_pos;
        }
        if (m_quoted) {
            fault(u"opens a double quote that the line does not close; write a double quote"
                  " inside a value as \\\""_s);
        }
        if (end < 0)
            end = m_pos;
        m_text.truncate(m_textKept);
        entry.text = FromUtf8(m_text);
        // Most values are one item written as they read: those share the text's characters,
        // so that a file of short lines costs a few allocations a line.
        const QByteArrayView item = QByteArrayView(m_item).first(m_itemKept);
        m_items.append(m_items.isEmpty() && item == m_text ? entry.text : FromUtf8(item));
        entry.items = m_items;
        const QByteArrayView written = Trimmed(m_bytes.sliced(start, end - start));
        entry.written = written == m_text ? entry.text : FromUtf8(written);
        entry.fault = m_fault;
        return m_pos;
    }

private:
    void append(char c)
    {
        const bool kept = m_quoted || !IsBlank(c);
        m_text += c;
        if (kept)
            m_textKept = m_text.size();
        if (kept || m_itemKept > 0) {
            m_item += c;
            if (kept)
                m_itemKept = m_item.size();
        }
    }

    void escape()
    {
        if (m_pos + 1 >= m_bytes.size()) {
            ++m_pos;
            return;
        }
        const char next = m_bytes[m_pos + 1];
        if (IsLineEnd(next)) {
            // The value goes on at the next line.
            m_pos = AfterLineEnd(m_bytes, m_pos + 1);
            ++m_line;
            return;
        }
        m_pos += 2;
        if (next == '\\' || next == '"') {
            append(next);
            return;
        }
        // QSettings turns "\b", "\n", "\x41" into other characters and drops unknown ones,
        // which is how a path such as C:\new or /opt/my\browser loses letters.
        if (m_fault.isEmpty()) { // the message is built once, however many escapes follow
            const bool printable = next > ' ' && next < 0x7f;
            m_fault
                = u"holds a backslash escape that Murrelin does not take (%1); write a"
                  " backslash as \\\\"_s.arg(printable ? u"\\"_s + QChar::fromLatin1(next)
                                                       : u"a backslash before byte 0x%1"_s.arg(
                                                             uchar(next), 2, 16, QLatin1Char('0')));
        }
        append('\\');
        append(next);
    }

    void fault(const QString &what)
    {
        if (m_fault.isEmpty())
            m_fault = what;
    }

    QByteArrayView m_bytes;
    qsizetype m_pos;
    int &m_line;
    bool m_quoted = false;
    QByteArray m_text;
    qsizetype m_textKept = 0;
    QByteArray m_item; // the current item, its leading blanks left out
    qsizetype m_itemKept = 0;
    QStringList m_items;
    QString m_fault;
};

} // namespace

IniFile ReadIni(QByteArrayView bytes)
{
    IniFile file;
    qsizetype pos = bytes.startsWith("\xef\xbb\xbf") ? 3 : 0;
    int line = 1;
    QString section;
    while (pos < bytes.size()) {
        const char c = bytes[pos];
        if (IsLineEnd(c)) {
            pos = AfterLineEnd(bytes, pos);
            ++line;
            continue;
        }
        if (IsBlank(c)) {
            ++pos;
            continue;
        }
        const qsizetype end = LineEnd(bytes, pos);
        const QByteArrayView content = bytes.sliced(pos, end - pos);
        if (c == ';' || c == '#') {
            pos = end;
            continue;
        }
        if (c == '[') {
            const qsizetype close = content.indexOf(']');
            if (close < 0) {
                file.fault
                    = u"line %1 opens a section with \"[\" but does not close it with \"]\""_s.arg(
                        line);
                return file;
            }
            const QString name = FromUtf8(Trimmed(content.sliced(1, close - 1)));
            if (name.compare(u"general"_s, Qt::CaseInsensitive) == 0) {
                section.clear();
            } else {
                section = name;
                file.sections.append({ name, line });
            }
            pos = end;
            continue;
        }
        const qsizetype equals = content.indexOf('=');
        if (equals < 0) {
            file.strays.append({ line, FromUtf8(Trimmed(content)) });
            pos = end;
            continue;
        }
        IniEntry entry;
        entry.section = section;
        entry.key = FromUtf8(Trimmed(content.first(equals)));
        entry.line = line;
        pos = ValueReader(bytes, pos + equals + 1, line).read(entry);
        file.entries.append(std::move(entry));
    }
    return file;
}
