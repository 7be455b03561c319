#pragma once

// What every fuzz target shares: the input turned into the values the code reads, and a
// failed property ended the way a crash is, so libFuzzer keeps the input that shows it.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

inline QByteArray InputBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Text as a decoded reply holds it.
inline QString InputText(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

// Text made of raw UTF-16 units, lone surrogates included: what a text box or a reply
// decoded by another charset can hand over.
inline QString InputUnits(const QByteArray &bytes)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    std::memcpy(text.data(), bytes.constData(), size_t(text.size()) * 2);
    return text;
}

// The input cut at zero bytes into count fields, for targets that take several values;
// missing fields are empty, the last one keeps any further zero bytes.
inline QList<QByteArray> Fields(const QByteArray &bytes, int count)
{
    QList<QByteArray> fields;
    qsizetype start = 0;
    while (fields.size() < count - 1) {
        const qsizetype zero = bytes.indexOf('\0', start);
        if (zero < 0)
            break;
        fields.append(bytes.mid(start, zero - start));
        start = zero + 1;
    }
    fields.append(bytes.mid(start));
    while (fields.size() < count)
        fields.append(QByteArray());
    return fields;
}

[[noreturn]] inline void PropertyFailed(
    const char *property, const QString &detail, const char *file, int line)
{
    std::fprintf(stderr, "\nProperty failed (%s:%d): %s\n%s\n", file, line, property,
        detail.toUtf8().constData());
    std::abort();
}

#define FUZZ_CHECK(condition, detail)                                                              \
    do {                                                                                           \
        if (!(condition))                                                                          \
            PropertyFailed(#condition, (detail), __FILE__, __LINE__);                              \
    } while (false)
