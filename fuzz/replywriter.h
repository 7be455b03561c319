#pragma once

// Replies written back from the values a reader returned, so that a reader can be checked
// to give every value back exactly as it was.

#include <QString>

inline QString XmlEscaped(const QString &value)
{
    QString escaped;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'&':
            escaped += QLatin1String("&amp;");
            break;
        case u'<':
            escaped += QLatin1String("&lt;");
            break;
        case u'>':
            escaped += QLatin1String("&gt;");
            break;
        case u'\r': // a literal one would be read back as a line feed
            escaped += QLatin1String("&#13;");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

inline QString XmlElement(const char *name, const QString &value)
{
    const QString tag = QLatin1String(name);
    return QLatin1Char('<') + tag + QLatin1Char('>') + XmlEscaped(value) + QLatin1String("</") + tag
        + QLatin1Char('>');
}
