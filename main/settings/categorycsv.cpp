#include "settings/categorycsv.h"

using namespace Qt::StringLiterals;

namespace {

bool IsLineEnd(QChar c)
{
    return c == u'\n' || c == u'\r';
}

// The start of the next line after the line end at `end` (CRLF counts as one).
qsizetype NextLine(QStringView text, qsizetype end)
{
    if (end < text.size() && text.at(end) == u'\r' && end + 1 < text.size()
        && text.at(end + 1) == u'\n')
        return end + 2;
    return end + 1;
}

} // namespace

CsvRecords ReadCsv(QStringView text)
{
    CsvRecords result;
    if (text.startsWith(QChar(0xFEFF)))
        text = text.sliced(1);
    qsizetype line = 1;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype end = i;
        while (end < text.size() && !IsLineEnd(text.at(end)))
            ++end;
        const QStringView plain = text.sliced(i, end - i);
        if (!plain.contains(u'"')) {
            // The usual line, and tens of thousands of them at every sandbox start.
            if (!plain.isEmpty()) {
                QStringList fields;
                for (const QStringView field : plain.split(u','))
                    fields.append(field.toString());
                result.records.append(fields);
            }
            i = NextLine(text, end);
            ++line;
            continue;
        }
        // A quote on the line: read char by char, as a quoted field may run over lines.
        const qsizetype firstLine = line;
        QStringList fields;
        QString field;
        bool quoted = false;
        qsizetype j = i;
        for (; j < text.size(); ++j) {
            const QChar c = text.at(j);
            if (quoted) {
                if (c != u'"') {
                    if (c == u'\n')
                        ++line;
                    field.append(c);
                } else if (j + 1 < text.size() && text.at(j + 1) == u'"') {
                    field.append(u'"');
                    ++j;
                } else {
                    quoted = false;
                }
            } else if (c == u'"' && field.isEmpty()) {
                quoted = true;
            } else if (c == u',') {
                fields.append(field);
                field.clear();
            } else if (IsLineEnd(c)) {
                break;
            } else {
                field.append(c);
            }
        }
        if (quoted) {
            result.error = u"unterminated quote in the record of line %1"_s.arg(firstLine);
            return result;
        }
        fields.append(field);
        result.records.append(fields);
        i = NextLine(text, j);
        ++line;
    }
    return result;
}
