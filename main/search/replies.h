#pragma once

#include "search/resultpage.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Readers of the main window's service replies and the seller profile table that both
// windows' searches fill. The readers take the reply as text and never fail: a reply that is
// not well-formed XML, or lacks what is read, gives empty values. A missing element reads as
// the empty text. A reader keeps no more rows than its request asked for: a reply may hold
// any number, but a page shows only what it asked for.

// One PRESULT of the goods search, its values as received.
struct GoodsRecord
{
    QString title;
    QString resourcePath;
    QString price; // fen
    QString oriObjId;
    QString totalAction;
    QString contact; // seller nick
    QString memberId;
};

struct GoodsReply
{
    // QUERYRESULT/PTOTAL. A reply without it leaves the search's earlier total in force, which
    // an empty total would not, so the two are told apart.
    std::optional<QString> total;
    QList<GoodsRecord> items; // QUERYRESULT/PRESULTS/PRESULT in reply order, the first maxItems
};

GoodsReply ReadGoodsReply(const QString &text, int maxItems);

// One user of the users.get reply, its values as received.
struct UserRecord
{
    QString nick;
    QString state;
    QString city;
    QString level;
    QString score;
    QString totalNum;
    QString goodNum;
};

// The first maxUsers rsp/user elements in reply order.
QList<UserRecord> ReadUsersReply(const QString &text, int maxUsers);

constexpr int SellerProfileRows = 40;

// Always SellerProfileRows rows; rows that no user filled hold empty texts.
struct SellerProfileTable
{
    QList<SellerProfile> rows = QList<SellerProfile>(SellerProfileRows);
};

// Rows from the users in order, row 0 first; users after the table's last row are dropped.
SellerProfileTable SellerProfilesFromUsers(
    const QList<UserRecord> &users, const QString &badgeImageBase);

// ReadUsersReply followed by SellerProfilesFromUsers.
SellerProfileTable ReadSellerProfiles(
    const QString &usersReplyText, const QString &badgeImageBase, int maxUsers);

// The first row whose nick equals `nick` exactly. Unfilled rows have an empty nick, so an
// empty nick finds one of them while the table is not full.
std::optional<SellerProfile> FindSellerProfile(
    const SellerProfileTable &table, const QString &nick);

// The city alone when state and city are the same, otherwise state, a blank, city.
QString SellerLocation(const QString &state, const QString &city);

// "0%" when there are no ratings, otherwise the share of good ones with two decimals, as in
// "87.50%". Texts that are not numbers count as 0.
QString GoodRate(const QString &goodNum, const QString &totalNum);

// Each distinct non-empty nick once, in order of first appearance, joined with ",".
QString JoinSellerNicks(const QStringList &nicks);

// The seller nick of every record of a page, read by `nick`, including those that get no
// cell.
template<typename Record>
QStringList SellerNicksOf(const QList<Record> &records, QString Record::*nick)
{
    QStringList nicks;
    nicks.reserve(records.size());
    for (const Record &record : records)
        nicks.append(record.*nick);
    return nicks;
}

// The items of a page as `toItem` makes them, each with its seller's profile from the
// table; records without a title are left out.
template<typename Record, typename ToItem>
QList<ResultItem> ResultItemsOf(
    const QList<Record> &records, const SellerProfileTable &table, ToItem toItem)
{
    QList<ResultItem> items;
    for (const Record &record : records) {
        if (record.title.isEmpty())
            continue;
        ResultItem item = toItem(record);
        item.sellerProfile = FindSellerProfile(table, item.sellerNick);
        items.append(item);
    }
    return items;
}

// The CONTACT of every record, including those that get no cell.
QStringList GoodsSellerNicks(const QList<GoodsRecord> &records);

// The items of the main page: records with an empty title are left out.
QList<ResultItem> MainResultItems(
    const QList<GoodsRecord> &records, const SellerProfileTable &table);

// RESULT under the root element of a click-code reply, as received; nullopt when the reply
// cannot be read or has no RESULT. Whether it may go to the web browser is the caller's check.
std::optional<QString> ReadClickCodeResult(const QString &text);

// A click address counts as received once it is longer than five characters.
bool IsClickAddressReceived(const QString &result);
