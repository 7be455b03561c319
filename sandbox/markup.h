#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// Escaping for the replies. Characters that XML 1.0 forbids are dropped, so no value
// can make a reply unreadable by accident.
QString XmlEscape(QStringView text);
// A CDATA section; a "]]>" inside the text is split across two sections.
QString Cdata(QStringView text);
QString HtmlEscape(QStringView text);

// The XML text in GBK; a character GBK lacks is written as a character reference, which
// is only valid where the text is element content (the affiliate replies use no CDATA).
QByteArray EncodeGbkXml(const QString &xml);
