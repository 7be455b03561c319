#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Decoded key and value bytes, in the order they came.
using QueryPairs = QList<QPair<QByteArray, QByteArray>>;

// Form decoding reads "+" as a space; the affiliate service reads it as itself.
enum class PlusSign { Space, Literal };

// "%XX" becomes its byte; a "%" not followed by two hexadecimal digits stays as it is.
QByteArray PercentDecode(QByteArrayView text, PlusSign plus);

// Splits at "&" (empty pieces are skipped) and each piece at its first "=". False when
// the text holds more than maxPairs pieces; pairs then holds the first maxPairs.
bool ParseQuery(QByteArrayView text, PlusSign plus, QueryPairs *pairs, int maxPairs = 256);

// The parameters of one request. Where a key repeats, the first value counts.
class Params
{
public:
    Params() = default;
    explicit Params(QueryPairs pairs)
        : m_pairs(std::move(pairs))
    { }

    bool contains(QByteArrayView key) const;
    QByteArray bytes(QByteArrayView key) const;
    QString value(QByteArrayView key) const; // UTF-8; empty when absent
    const QueryPairs &pairs() const { return m_pairs; }

private:
    QueryPairs m_pairs;
};

// Bytes as readable text for the request log: UTF-8 where valid, "%XX" for other bytes
// and for control characters.
QString PrintableBytes(QByteArrayView bytes);
