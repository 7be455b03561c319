#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QXmlStreamReader>

#include <initializer_list>

// Shared walking of the services' XML replies. A reply reaches us as text that is already
// decoded, so whatever encoding it declares is not applied again. A reply that carries a
// DTD is refused: none of the services sends one, and entity declarations are how a small
// reply is blown up into a huge one.
//
// Reading costs time linear in the reply and stack independent of its depth: values are
// read without recursion, namespaces are not resolved (their lookup grows with the depth
// of nested declarations, and the services use none), and the attribute bound below keeps
// the XML reader's duplicate-attribute check, quadratic in the attributes of one tag, small.

// Longest text kept of one value; longer ones are cut. No value the pages show comes near it.
constexpr qsizetype MaxReplyValueChars = 4096;

// A reply with a tag carrying more attributes than this is refused before it is parsed.
// The services' replies carry none or a few (list="true" and the like), so a small bound
// keeps every real reply and the sandbox's while holding the duplicate check to a constant.
constexpr int MaxReplyTagAttributes = 16;

// A scan of the reply text, in time linear in it, that tells whether every tag carries at
// most MaxReplyTagAttributes attributes and the reply has no DTD. Comments, CDATA sections,
// processing instructions and quoted values (which may hold '>') are stepped over.
bool PassesReplyPreScan(QStringView text);

// Moves the reader, made on `text`, onto the root element. False when the reply fails the
// pre-scan, has no root element, is not XML or carries a DTD.
bool OpenReplyRoot(QXmlStreamReader &reader, QStringView text);

// Text of the current element (CDATA included), cut at MaxReplyValueChars; leaves the
// reader on the element's end. A value that holds an element is no value: the reader
// stops with an error, so the reply as a whole counts as unreadable.
QString ElementText(QXmlStreamReader &reader);

// Reads the children of the current element. For each name, the text of the first child of
// that name, in the order of names (empty when there is none); other children are skipped.
QStringList ReadChildTexts(QXmlStreamReader &reader, std::initializer_list<QLatin1String> names);

// Reads the rest of the reply. True when the whole reply was well-formed XML; a reply that
// breaks off or goes wrong anywhere counts as unreadable as a whole.
bool FinishReply(QXmlStreamReader &reader);
