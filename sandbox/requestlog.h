#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <deque>

// Every request the sandbox answered, as JSON lines, so a test can check exactly what
// a program sent. Bounded: the oldest entries go first.
class RequestLog
{
public:
    static constexpr qsizetype MaxEntries = 20000;
    static constexpr qsizetype MaxBytes = 32 * 1024 * 1024;

    // secret is written as "[app secret]" wherever a request happens to carry it.
    explicit RequestLog(QString secret)
        : m_secret(std::move(secret))
    { }

    // Adds "seq" and "time" and returns the sequence number.
    qint64 append(QJsonObject entry);
    // A piece of the log is at most this many entries and, past its first entry, this many
    // bytes, so that no request copies the whole log.
    static constexpr int DefaultPiece = 1000;
    static constexpr int MaxPiece = 1000;
    static constexpr qsizetype MaxPieceBytes = 256 * 1024;

    struct Piece
    {
        QByteArray lines;
        int count = 0;
        bool more = false; // entries past the piece were left for the next request
    };
    // Entries after sequence number `since`, oldest first, optionally only those of one
    // path; at most `limit` (1 to MaxPiece) of them.
    Piece jsonLines(qint64 since, const QString &path, int limit) const;
    void clear();
    qint64 lastSeq() const { return m_nextSeq - 1; }

private:
    struct Entry
    {
        qint64 seq;
        QString path;
        QByteArray line;
    };

    QString m_secret;
    std::deque<Entry> m_entries;
    qsizetype m_bytes = 0;
    qint64 m_nextSeq = 1;
};
