/*
 * Walks XML replies with one forward-only reader that the functions hand on. OpenReplyRoot has to
 * come first and FinishReply last; between them ElementText and ReadChildTexts begin on an
 * element's start and, unless an error stops them, leave the reader on its end. Errors stay in the
 * reader itself: once one is raised, the loops stop and FinishReply answers false, so callers need
 * no checks in between.
 */
#include "search/replyxml.h"

using namespace Qt::StringLiterals;

namespace {

// Just past the next `end` at or after `from`; the end of the text when none comes.
qsizetype PastNext(QStringView text, qsizetype from, QStringView end)
{
    const qsizetype at = text.indexOf(end, from);
    return at < 0 ? text.size() : at + end.size();
}

} // namespace

bool PassesReplyPreScan(QStringView text)
{
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const qsizetype open = text.indexOf(u'<', i);
        if (open < 0)
            break;
        const QStringView markup = text.mid(open);
        // The longer openings are tested first, as comments and CDATA sections also begin with the
        // two characters that mark a DTD below.
        if (markup.startsWith(u"<!--")) {
            // Searching from behind the opening keeps its own dashes from counting as part of the
            // end.
            i = PastNext(text, open + 4, u"-->");
        } else if (markup.startsWith(u"<![CDATA[")) {
            i = PastNext(text, open + 9, u"]]>");
        } else if (markup.startsWith(u"<?")) {
            i = PastNext(text, open + 2, u"?>");
        } else if (markup.startsWith(u"<!")) {
            return false; // a DTD, which the reader would refuse after parsing all of it
        } else {
            // A tag: each quoted value is one attribute's.
            int attributes = 0;
            i = open + 1;
            while (i < size && text[i] != u'>') {
                const QChar c = text[i];
                if (c == u'"' || c == u'\'') {
                    if (++attributes > MaxReplyTagAttributes)
                        return false;
                    // Only the same kind of quote closes the value, so the other kind and a
                    // closing bracket inside it are stepped over.
                    const qsizetype close = text.indexOf(c, i + 1);
                    i = close < 0 ? size : close + 1;
                } else {
                    ++i;
                }
            }
            // Steps over the closing bracket; in a tag that never closes this goes past the end,
            // which the outer condition allows for.
            ++i;
        }
    }
    return true;
}

bool OpenReplyRoot(QXmlStreamReader &reader, QStringView text)
{
    if (!PassesReplyPreScan(text)) {
        reader.raiseError(u"A reply with a DTD or too many attributes on a tag is refused."_s);
        return false;
    }
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            return true;
        case QXmlStreamReader::DTD:
            reader.raiseError(u"A reply with a DTD is refused."_s);
            return false;
        default:
            break;
        }
    }
    return false;
}

QString ElementText(QXmlStreamReader &reader)
{
    QString text;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            // A full value is still read to its end element, only without being kept, so the
            // reader's final position does not depend on the length.
            if (text.size() < MaxReplyValueChars)
                text += reader.text().left(MaxReplyValueChars - text.size());
            break;
        case QXmlStreamReader::EndElement:
            // A cut must not leave half of a surrogate pair behind.
            if (text.size() == MaxReplyValueChars && text.back().isHighSurrogate())
                text.chop(1);
            return text;
        case QXmlStreamReader::StartElement:
            reader.raiseError(u"A value holds an element."_s);
            return {};
        default:
            break; // comments and processing instructions
        }
    }
    return {};
}

QStringList ReadChildTexts(QXmlStreamReader &reader, std::initializer_list<QLatin1String> names)
{
    QStringList texts;
    texts.resize(qsizetype(names.size()));
    QList<bool> seen(qsizetype(names.size()), false);
    while (reader.readNextStartElement()) {
        qsizetype index = 0;
        // Stops at the first unread name that fits. With none, index ends at the number of names
        // and the child is skipped, as a repeated one is.
        for (const QLatin1String &name : names) {
            if (!seen[index] && reader.name() == name)
                break;
            ++index;
        }
        if (index < qsizetype(names.size())) {
            texts[index] = ElementText(reader);
            seen[index] = true;
        } else {
            reader.skipCurrentElement();
        }
    }
    return texts;
}

bool FinishReply(QXmlStreamReader &reader)
{
    // Errors behind the last value read surface only by parsing on; after a raised error the
    // reader is already at its end and the loop does not run.
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}
