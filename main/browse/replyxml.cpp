/*
 * Walks an XML reply with one shared reader, from OpenReplyRoot through the children to
 * FinishReply; errors stay in the reader, so texts read along the way count only once FinishReply
 * returns true.
 */
#include "browse/replyxml.h"

using namespace Qt::StringLiterals;

bool OpenReplyRoot(QXmlStreamReader &reader)
{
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
    return reader.readElementText(QXmlStreamReader::IncludeChildElements);
}

QStringList ReadChildTexts(QXmlStreamReader &reader, std::initializer_list<QLatin1String> names)
{
    QStringList texts;
    texts.resize(qsizetype(names.size()));
    QList<bool> seen(qsizetype(names.size()), false);
    while (reader.readNextStartElement()) {
        qsizetype index = 0;
        for (const QLatin1String &name : names) {
            // A name already served no longer matches, so a repeated child is skipped and cannot
            // overwrite the first text.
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
    // Reading on to the end is what turns a cut-off reply into an error; atEnd() is also true
    // after one.
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}
