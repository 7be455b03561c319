#include "requestlog.h"

#include <QDateTime>
#include <QJsonDocument>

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
    while (!m_entries.empty()
           && (qsizetype(m_entries.size()) > MaxEntries || m_bytes > MaxBytes)) {
        m_bytes -= m_entries.front().line.size();
        m_entries.pop_front();
    }
    return seq;
}

QByteArray RequestLog::jsonLines(qint64 since, const QString &path) const
{
    QByteArray out;
    for (const Entry &entry : m_entries) {
        if (entry.seq > since && (path.isEmpty() || entry.path == path))
            out += entry.line;
    }
    return out;
}

void RequestLog::clear()
{
    m_entries.clear();
    m_bytes = 0;
}
