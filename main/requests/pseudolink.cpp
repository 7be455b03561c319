#include "requests/pseudolink.h"

QString LinkParam(const QString &address, const QString &key)
{
    const QString text = address.toLower();
    const QString wanted = key.toLower();

    // The text between "[" and an "=" must equal the key, so only the "=" right after
    // a key-sized run can match.
    for (qsizetype open = text.indexOf(QLatin1Char('[')); open >= 0;
        open = text.indexOf(QLatin1Char('['), open + 1)) {
        const qsizetype equals = open + 1 + wanted.size();
        if (equals >= text.size() || text.at(equals) != QLatin1Char('='))
            continue;
        if (QStringView(text).mid(open + 1, wanted.size()) != wanted)
            continue;
        const qsizetype close = text.indexOf(QLatin1Char(']'), equals + 1);
        if (close >= 0)
            return text.mid(equals + 1, close - equals - 1);
    }
    return QString();
}
