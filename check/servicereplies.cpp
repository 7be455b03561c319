#include "servicereplies.h"

#include "search/replyxml.h"

#include <QLocale>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace {

// The first child texts of those names under the root of a reply whose root is `root`
// (any root when empty); nullopt when the reply cannot be read or the root differs.
std::optional<QStringList> RootChildTexts(
    const QString &text, QLatin1String root, std::initializer_list<QLatin1String> names)
{
    QXmlStreamReader reader(text);
    if (!OpenReplyRoot(reader, text) || (root.size() > 0 && reader.name() != root))
        return std::nullopt;
    const QStringList texts = ReadChildTexts(reader, names);
    if (!FinishReply(reader))
        return std::nullopt;
    return texts;
}

} // namespace

std::optional<ServiceRefusal> ReadAffiliateRefusal(const QString &text)
{
    const auto texts = RootChildTexts(text, QLatin1String(), { "ERRORCODE"_L1, "ERRORMSG"_L1 });
    if (!texts || texts->at(0).trimmed().isEmpty())
        return std::nullopt;
    return ServiceRefusal { texts->at(0).trimmed(), texts->at(1).trimmed() };
}

std::optional<ServiceRefusal> ReadGatewayError(const QString &text)
{
    const auto texts = RootChildTexts(text, "error_rsp"_L1, { "code"_L1, "msg"_L1 });
    if (!texts)
        return std::nullopt;
    return ServiceRefusal { texts->at(0).trimmed(), texts->at(1).trimmed() };
}

QString ReplyRootName(const QString &text)
{
    QXmlStreamReader reader(text);
    if (!OpenReplyRoot(reader, text))
        return {};
    const QString name = reader.name().toString();
    return FinishReply(reader) ? name : QString();
}

QDateTime ParseHttpDate(const QByteArray &value)
{
    // Date and time apart: read as one, the time would be taken in the local zone, where
    // it may not exist (a daylight-saving gap).
    const QString text = QString::fromLatin1(value).trimmed();
    if (text.size() != 29 || !text.endsWith(u" GMT"_s))
        return {};
    const QDate date = QLocale::c().toDate(text.left(16), u"ddd, dd MMM yyyy"_s);
    const QTime time = QLocale::c().toTime(text.mid(17, 8), u"HH:mm:ss"_s);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, QTimeZone::utc());
}
