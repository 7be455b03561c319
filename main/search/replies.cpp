/*
 * Turns the services' XML replies into records, seller profiles and page items. Each reader takes
 * the same path: OpenReplyRoot moves onto the root, a loop walks the children, and FinishReply
 * decides at the end whether what was gathered counts. Every branch of a loop must consume its
 * element to the end, by reading or skipping it, or the walk would descend into it. Users become a
 * fixed-size table, which is searched by nick when the items of a page are built.
 */
#include "search/replies.h"

#include "requests/module1.h"
#include "requests/text.h"
#include "search/replyxml.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace {

GoodsRecord ReadGoodsRecord(QXmlStreamReader &reader)
{
    // The names stand in the order of GoodsRecord's members, since the texts are assigned by
    // position below; change both together.
    const QStringList texts = ReadChildTexts(reader,
        { "TITLE"_L1, "RESOURCEPATH"_L1, "PRICE"_L1, "ORIOBJID"_L1, "TOTALACTION"_L1, "CONTACT"_L1,
            "MEMBERID"_L1 });
    return { texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6] };
}

UserRecord ReadUserRecord(QXmlStreamReader &reader)
{
    UserRecord user;
    // The flags make the first element of each name count even when it is empty; testing the
    // stored text instead would let a later duplicate replace it.
    bool nickSeen = false;
    bool locationSeen = false;
    bool creditSeen = false;
    while (reader.readNextStartElement()) {
        if (!nickSeen && reader.name() == "nick"_L1) {
            user.nick = ElementText(reader);
            nickSeen = true;
        } else if (!locationSeen && reader.name() == "location"_L1) {
            const QStringList texts = ReadChildTexts(reader, { "state"_L1, "city"_L1 });
            user.state = texts[0];
            user.city = texts[1];
            locationSeen = true;
        } else if (!creditSeen && reader.name() == "seller_credit"_L1) {
            const QStringList texts
                = ReadChildTexts(reader, { "level"_L1, "score"_L1, "total_num"_L1, "good_num"_L1 });
            user.level = texts[0];
            user.score = texts[1];
            user.totalNum = texts[2];
            user.goodNum = texts[3];
            creditSeen = true;
        } else {
            reader.skipCurrentElement();
        }
    }
    return user;
}

} // namespace

GoodsReply ReadGoodsReply(const QString &text, int maxItems)
{
    QXmlStreamReader reader(text);
    GoodsReply reply;
    if (OpenReplyRoot(reader, text) && reader.name() == "QUERYRESULT"_L1) {
        while (reader.readNextStartElement()) {
            // The optional serves as its own "seen" flag: an empty PTOTAL still sets it, and a
            // second one is skipped.
            if (!reply.total && reader.name() == "PTOTAL"_L1) {
                reply.total = ElementText(reader);
            } else if (reader.name() == "PRESULTS"_L1) {
                while (reader.readNextStartElement()) {
                    // Rows beyond maxItems are skipped rather than ending the loop, as the rest
                    // must still be walked to learn whether the reply is well-formed. The limit
                    // spans all PRESULTS elements together.
                    if (reader.name() == "PRESULT"_L1 && reply.items.size() < maxItems)
                        reply.items.append(ReadGoodsRecord(reader));
                    else
                        reader.skipCurrentElement();
                }
            } else {
                reader.skipCurrentElement();
            }
        }
    }
    // An error after good rows discards those rows and the total as well, so a page is never built
    // from half a reply.
    if (!FinishReply(reader))
        return {};
    return reply;
}

QList<UserRecord> ReadUsersReply(const QString &text, int maxUsers)
{
    QXmlStreamReader reader(text);
    QList<UserRecord> users;
    if (OpenReplyRoot(reader, text) && reader.name() == "rsp"_L1) {
        while (reader.readNextStartElement()) {
            if (reader.name() == "user"_L1 && users.size() < maxUsers)
                users.append(ReadUserRecord(reader));
            else
                reader.skipCurrentElement();
        }
    }
    // As with the goods, users read before an error are dropped.
    if (!FinishReply(reader))
        return {};
    return users;
}

SellerProfileTable SellerProfilesFromUsers(
    const QList<UserRecord> &users, const QString &badgeImageBase)
{
    SellerProfileTable table;
    // The table's rows already exist and are filled by index, so the count must not pass its size.
    const qsizetype filled = qMin<qsizetype>(users.size(), SellerProfileRows);
    for (qsizetype row = 0; row < filled; ++row) {
        const UserRecord &user = users[row];
        // Values are placed by position and must follow the member order of SellerProfile.
        table.rows[row] = { user.nick, SellerLocation(user.state, user.city),
            GoodRate(user.goodNum, user.totalNum), user.score,
            BadgeAddress(user.level, badgeImageBase), BadgeName(user.level) };
    }
    return table;
}

// Two limits apply: with maxUsers 60, up to 60 users are read but only the first 40 reach the
// table.
SellerProfileTable ReadSellerProfiles(
    const QString &usersReplyText, const QString &badgeImageBase, int maxUsers)
{
    return SellerProfilesFromUsers(ReadUsersReply(usersReplyText, maxUsers), badgeImageBase);
}

std::optional<SellerProfile> FindSellerProfile(const SellerProfileTable &table, const QString &nick)
{
    // The comparison is case-sensitive, and when a nick occurs twice the earlier row wins.
    for (const SellerProfile &row : table.rows) {
        if (row.nick == nick)
            return row;
    }
    return std::nullopt;
}

QString SellerLocation(const QString &state, const QString &city)
{
    // Two empty texts are equal too, so an unknown location stays empty instead of becoming a lone
    // blank.
    return state == city ? city : state + u' ' + city;
}

QString GoodRate(const QString &goodNum, const QString &totalNum)
{
    const double total = LeadingCountAfterWhitespace(totalNum);
    // Keeps the division below from dividing by zero; a total that does not start with digits
    // lands here too.
    if (total == 0)
        return u"0%"_s;
    // 7 good ones of 8 give "87.50%".
    return QString::number(LeadingCountAfterWhitespace(goodNum) / total * 100, 'f', 2) + u'%';
}

QString JoinSellerNicks(const QStringList &nicks)
{
    // The set only answers whether a nick was seen; the list keeps the order, which a QSet does
    // not. "b", "a", "b" and an empty nick give "b,a".
    QStringList distinct;
    QSet<QString> seen;
    for (const QString &nick : nicks) {
        if (!nick.isEmpty() && !seen.contains(nick)) {
            seen.insert(nick);
            distinct.append(nick);
        }
    }
    return distinct.join(u',');
}

QStringList GoodsSellerNicks(const QList<GoodsRecord> &records)
{
    return SellerNicksOf(records, &GoodsRecord::contact);
}

QList<ResultItem> MainResultItems(
    const QList<GoodsRecord> &records, const SellerProfileTable &table)
{
    // The profile is left as nullopt here because ResultItemsOf sets it afterwards, looking it up
    // by the item's sellerNick.
    return ResultItemsOf(records, table, [](const GoodsRecord &record) {
        return ResultItem { record.title, record.resourcePath, PriceText(record.price),
            record.totalAction, GoodsPseudoLink(record.oriObjId), record.contact, record.memberId,
            std::nullopt };
    });
}

std::optional<QString> ReadClickCodeResult(const QString &text)
{
    QXmlStreamReader reader(text);
    std::optional<QString> result;
    if (OpenReplyRoot(reader, text)) {
        while (reader.readNextStartElement()) {
            // The root's name is not checked, and only its direct children are considered. An
            // empty RESULT gives an empty text, not nullopt, and still blocks later ones.
            if (!result && reader.name() == "RESULT"_L1)
                result = ElementText(reader);
            else
                reader.skipCurrentElement();
        }
    }
    if (!FinishReply(reader))
        return std::nullopt;
    return result;
}

bool IsClickAddressReceived(const QString &result)
{
    // Only the length counts: five characters fail and six pass, whatever they are.
    return result.size() > 5;
}
