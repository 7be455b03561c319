#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <initializer_list>

// Shared walking of the services' XML replies. A reply reaches us as text that is already
// decoded, so whatever encoding it declares is not applied again. A reply that carries a
// DTD is refused: none of the services sends one, and entity declarations are how a small
// reply is blown up into a huge one.

// Moves the reader onto the root element. False when the reply has no root element, is not
// XML or carries a DTD.
bool OpenReplyRoot(QXmlStreamReader &reader);

// Text of the current element with that of all its descendants (CDATA included); leaves
// the reader on the element's end.
QString ElementText(QXmlStreamReader &reader);

// Reads the children of the current element. For each name, the text of the first child of
// that name, in the order of names (empty when there is none); other children are skipped.
QStringList ReadChildTexts(QXmlStreamReader &reader, std::initializer_list<QLatin1String> names);

// Reads the rest of the reply. True when the whole reply was well-formed XML; a reply that
// breaks off or goes wrong anywhere counts as unreadable as a whole.
bool FinishReply(QXmlStreamReader &reader);
