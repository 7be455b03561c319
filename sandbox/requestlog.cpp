/*
 * Keeps finished JSON lines in a queue and hands them out in pieces. append() numbers each entry,
 * replaces the secret in the serialised text and drops old entries to stay within the bounds;
 * jsonLines() relies on the rising numbers to find its start.
 */
#include "requestlog.h"

#include <QDateTime>
#include <QJsonDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

qint64 RequestLog::append(QJsonObject entry)
{
    const qint64 seq = m_nextSeq++;
    entry.insert(u"seq"_s, double(seq));
    entry.insert(u"time"_s, QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact);
    if (!m_secret.isEmpty()) {
        const QString text = QString::fromUtf8(line);
        if (text.contains(m_secret, Qt::CaseInsensitive))
            line = QString(text).replace(m_secret, u"[app secret]"_s, Qt::CaseInsensitive).toUtf8();
    }
    line.append('\n');

    m_bytes += line.size();
    m_entries.push_back({ seq, entry.value(u"path"_s).toString(), line });
    // m_bytes must lose the line's size before the pop. A single line larger than MaxBytes is
    // dropped as well.
    while (!m_entries.empty() && (qsizetype(m_entries.size()) > MaxEntries || m_bytes > MaxBytes)) {
        m_bytes -= m_entries.front().line.size();
        m_entries.pop_front();
    }
    return seq;
}

RequestLog::Piece RequestLog::jsonLines(qint64 since, const QString &path, int limit) const
{
    Piece piece;
    // Sequence numbers rise along the log.
    auto it = std::partition_point(m_entries.begin(), m_entries.end(),
        [since](const Entry &entry) { return entry.seq <= since; });
    for (; it != m_entries.end(); ++it) {
        if (!path.isEmpty() && it->path != path)
            continue;
        // Reached only by a matching entry, so more is never set when nothing is left.
        if (piece.count >= limit
            || (piece.count > 0 && piece.lines.size() + it->line.size() > MaxPieceBytes)) {
            piece.more = true;
            break;
        }
        piece.lines += it->line;
        ++piece.count;
    }
    return piece;
}

void RequestLog::clear()
{
    // m_nextSeq runs on, so a reader's old `since` stays valid.
    m_entries.clear();
    m_bytes = 0;
}
