#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The query of a recorded address as name/value pairs in the order sent, exactly as
// written (not decoded), so a test sees what went over the wire; empty without a query.
inline QList<QPair<QString, QString>> QueryPairs(const QString &address)
{
    QList<QPair<QString, QString>> pairs;
    const qsizetype mark = address.indexOf(u'?');
    if (mark < 0)
        return pairs;
    for (const QString &part : address.mid(mark + 1).split(u'&')) {
        const qsizetype equals = part.indexOf(u'=');
        if (equals < 0)
            pairs.append({ part, QString() });
        else
            pairs.append({ part.left(equals), part.mid(equals + 1) });
    }
    return pairs;
}
