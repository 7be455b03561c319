#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// Request addresses of the two remote services. The builders return the complete address
// and never fetch; an empty argument means that the value is not given.
//
// The builders run no events: a signed address is paced by its caller, which waits
// SignedRequestPauseMs (requests/pause.h) after building it and before fetching it.

using RequestParams = QList<QPair<QString, QString>>;

// The signed gateway address of `method` with the common parameters, the field list and
// `params` (every pair given is sent, empty or not), stamped by the request clock.
QString SignedRestUrl(const QString &method, const QString &fields, const RequestParams &params);

// The same address stamped with `timestamp` (local time) instead of the request clock.
QString SignedRestUrlAt(const QString &method, const QString &fields, const RequestParams &params,
    const QDateTime &timestamp);

// Where SignedRestUrl takes its timestamp from; an empty function restores the system's
// local clock. For tests.
void SetRequestClock(std::function<QDateTime()> clock);

// Sorts keys[low..high] by ordinal key order, values moving with their keys. A quicksort
// whose pivot comes from the shared generator, so the number of draws it makes is part
// of the token sequence.
void SortParams(QStringList &keys, QStringList &values, int low, int high);

// The four gateway calls, each through SignedRestUrl.
QString ShopsConvertUrl(const QString &sids);
QString ShopGetUrl(const QString &nick);
QString UsersGetUrl(const QString &nicks);
QString ItemsGetUrl(const QString &cid, const QString &keyword, const QString &pageNo,
    const QString &pageSize, const QString &startPrice, const QString &endPrice,
    const QString &startCredit, const QString &endCredit, const QString &sort,
    const QString &isGuarantee, const QString &autoSend, const QString &area,
    const QString &startCommissionRate, const QString &endCommissionRate);

// Affiliate RPC addresses; each draws one access token.
QString SearchAuctionUrl(const QString &rowOffset, const QString &rowCount, const QString &catId,
    const QString &keyword, const QString &sortOrder, const QString &mode);
QString GenCodeUrl(const QString &aid, const QString &mode);

// The code of a list entry "label     [code]": the text between the first "[" and the
// first "]" after it; empty when there is none.
QString CodeInBrackets(const QString &text);
