#include "requests/createurl.h"

#include "requests/module1.h"
#include "requests/text.h"
#include "settings/settings.h"
#include "settings/tokenpool.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The parameters of one signed request, two parallel lists; values are kept unencoded.
struct ParamList
{
    // Entry k of keys belongs to entry k of values; every append or swap has to touch both lists.
    QStringList keys;
    QStringList values;

    void append(const QString &key, const QString &value)
    {
        keys.append(key);
        values.append(value);
    }
};

// Handing out a reference lets SetRequestClock replace the one function-local instance, which
// starts out empty.
std::function<QDateTime()> &RequestClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

QDateTime RequestTime()
{
    const auto &clock = RequestClock();
    // Calling an empty std::function throws, so emptiness is tested first and selects the system
    // clock.
    return clock ? clock() : QDateTime::currentDateTime();
}

void SwapPairs(QStringList &keys, QStringList &values, int a, int b)
{
    keys.swapItemsAt(a, b);
    values.swapItemsAt(a, b);
}

// Affiliate RPC values go into the query as they are, except the characters that would
// start another parameter or end the query, and "+". Non-ASCII text stays: the fetch layer
// puts UTF-8 escapes on the wire.
QString RpcValue(const QString &value)
{
    return PercentEscaped(value, RpcValueEscapes);
}

void AppendIfGiven(RequestParams &params, const QString &key, const QString &value)
{
    // An omitted value takes its key with it, so it appears neither in the query nor in the signed
    // text.
    if (!value.isEmpty())
        params.append({ key, value });
}

} // namespace

void SetRequestClock(std::function<QDateTime()> clock)
{
    RequestClock() = std::move(clock);
}

// Both bounds are inclusive. An empty list arrives as low 0 and high -1 and returns without
// drawing a random number.
void SortParams(QStringList &keys, QStringList &values, int low, int high)
{
    if (low >= high)
        return;
    // Two entries need one comparison and no draw; only ranges of three or more reach the
    // generator.
    if (high - low == 1) {
        if (keys.at(low) > keys.at(high))
            SwapPairs(keys, values, low, high);
        return;
    }

    // With a draw of 0.5, low 2 and high 8 the index is floor(0.5 * 6) + 2 = 5. The chosen entry
    // is then parked at high, out of the way of the exchanges.
    const int pivotIndex = int(std::floor(NextRandom() * (high - low))) + low;
    SwapPairs(keys, values, pivotIndex, high);
    const QString pivot = keys.at(high);

    int i;
    int j;
    // Keys d, a, c, b with pivot b: i stops at d, j at a, and the exchange gives a, d, c, b. The
    // next pass meets at d, and the swap with high yields a, b, c, d.
    do {
        // Both scans restart from the ends after every exchange.
        i = low;
        j = high;
        // The left scan has to go first: it stops on a key above the pivot or at high, so the
        // meeting point can be swapped with the parked pivot.
        while (i < j && keys.at(i) <= pivot)
            ++i;
        while (j > i && keys.at(j) >= pivot)
            --j;
        if (i < j)
            SwapPairs(keys, values, i, j);
    } while (i < j);
    // The pivot is now in its final place and belongs to neither part, so both recursive ranges
    // shrink.
    SwapPairs(keys, values, i, high);

    // The shorter part is sorted first, the right one on a tie. Reversing this would hand the
    // draws to other ranges and could change how many are taken.
    if (i - low < high - i) {
        SortParams(keys, values, low, i - 1);
        SortParams(keys, values, i + 1, high);
    } else {
        SortParams(keys, values, i + 1, high);
        SortParams(keys, values, low, i - 1);
    }
}

QString SignedRestUrlAt(const QString &method, const QString &fields, const RequestParams &params,
    const QDateTime &timestamp)
{
    const Settings &settings = AppSettings();

    ParamList list;
    list.append(u"api_key"_s, settings.appKey);
    list.append(u"method"_s, method);
    list.append(u"format"_s, u"xml"_s);
    list.append(u"v"_s, u"1.0"_s);
    list.append(u"timestamp"_s, timestamp.toString(u"yyyy-MM-dd HH:mm:ss"_s));
    list.append(u"fields"_s, fields);
    for (const auto &pair : params)
        list.append(pair.first, pair.second);

    // Sorting has to follow the last append and precede the signing loop. Equal keys are all kept,
    // but their relative order is not guaranteed.
    SortParams(list.keys, list.values, 0, int(list.keys.size()) - 1);

    // For secret S and parameters a=1, b=2 the signed text is "Sa1b2" while the query is
    // "a=1&b=2&". Values are signed raw and encoded only for the query.
    QString signingText = settings.appSecret;
    QString query;
    for (qsizetype k = 0; k < list.keys.size(); ++k) {
        signingText += list.keys.at(k);
        signingText += list.values.at(k);
        query += list.keys.at(k);
        query += u'=';
        query += UrlEncodeUtf8(list.values.at(k));
        query += u'&';
    }
    // The signature stays outside the sort and the signed text; the "&" before it comes from the
    // last pair.
    query += u"sign="_s;
    query += Md5Hex(signingText).toUpper();

    return settings.restGatewayBase + u"/router/rest?"_s + query;
}

QString SignedRestUrl(const QString &method, const QString &fields, const RequestParams &params)
{
    return SignedRestUrlAt(method, fields, params, RequestTime());
}

QString ShopsConvertUrl(const QString &sids)
{
    RequestParams params { { u"nick"_s, AppSettings().affiliateNick } };
    AppendIfGiven(params, u"sids"_s, sids);
    return SignedRestUrl(u"taobao.taobaoke.shops.convert"_s, u"click_url"_s, params);
}

QString ShopGetUrl(const QString &nick)
{
    // Without a name there is no signing, draw or pause; the caller gets an empty address back.
    if (nick.isEmpty())
        return QString();
    return SignedRestUrl(u"taobao.shop.get"_s, u"sid"_s, { { u"nick"_s, nick } });
}

QString UsersGetUrl(const QString &nicks)
{
    if (nicks.isEmpty())
        return QString();
    return SignedRestUrl(u"taobao.users.get"_s,
        u"nick,seller_credit,location.city,location.state,created"_s, { { u"nicks"_s, nicks } });
}

QString ItemsGetUrl(const QString &cid, const QString &keyword, const QString &pageNo,
    const QString &pageSize, const QString &startPrice, const QString &endPrice,
    const QString &startCredit, const QString &endCredit, const QString &sort,
    const QString &isGuarantee, const QString &autoSend, const QString &area,
    const QString &startCommissionRate, const QString &endCommissionRate)
{
    // The affiliate name is sent even when empty. Append order does not set the query order, but
    // it can change which pivots are met and thus the number of draws.
    RequestParams params { { u"nick"_s, AppSettings().affiliateNick } };
    AppendIfGiven(params, u"keyword"_s, keyword);
    AppendIfGiven(params, u"cid"_s, cid);
    AppendIfGiven(params, u"start_price"_s, startPrice);
    AppendIfGiven(params, u"end_price"_s, endPrice);
    AppendIfGiven(params, u"start_commissionRate"_s, startCommissionRate);
    AppendIfGiven(params, u"end_commissionRate"_s, endCommissionRate);
    AppendIfGiven(params, u"start_credit"_s, startCredit);
    AppendIfGiven(params, u"end_credit"_s, endCredit);
    AppendIfGiven(params, u"sort"_s, sort);
    AppendIfGiven(params, u"is_guarantee"_s, isGuarantee);
    AppendIfGiven(params, u"auto_send"_s, autoSend);
    AppendIfGiven(params, u"page_no"_s, pageNo);
    AppendIfGiven(params, u"page_size"_s, pageSize);
    AppendIfGiven(params, u"area"_s, area);
    return SignedRestUrl(u"taobao.taobaoke.items.get"_s,
        u"iid,title,nick,pic_url,price,click_url,commission_num"_s, params);
}

QString SearchAuctionUrl(const QString &rowOffset, const QString &rowCount, const QString &catId,
    const QString &keyword, const QString &sortOrder, const QString &mode)
{
    // The token is used exactly as stored: some entries are percent-escaped already.
    QString query = u"pw="_s + DrawToken();
    // Each name brings its own "&" and "=", so a skipped value leaves no separator behind.
    const auto append = [&query](const QString &name, const QString &value) {
        if (!value.isEmpty())
            query += name + RpcValue(value);
    };
    append(u"&keyword="_s, keyword);
    append(u"&catid="_s, catId);
    append(u"&rowoffset="_s, rowOffset);
    append(u"&rowcount="_s, rowCount);
    append(u"&mid="_s, mode);
    append(u"&sr="_s, sortOrder);
    return AppSettings().affiliateRpcBase + u"/rpc/searchAuctionByRpc.do?"_s + query;
}

QString GenCodeUrl(const QString &aid, const QString &mode)
{
    // Here aid and mode are sent even when empty, unlike the search address, which drops empty
    // values.
    const QString token = DrawToken();
    return AppSettings().affiliateRpcBase + u"/rpc/genCodeByRpc.do?pw="_s + token + u"&pid="_s
        + RpcValue(AppSettings().publisherId) + u"&aid="_s + RpcValue(aid) + u"&mode="_s
        + RpcValue(mode);
}

QString CodeInBrackets(const QString &text)
{
    const qsizetype open = text.indexOf(u'[');
    if (open < 0)
        return QString();
    // "Sofa [12]" has its brackets at 5 and 8 and gives two characters from 6, "12". A "]" before
    // the "[" is ignored.
    const qsizetype close = text.indexOf(u']', open + 1);
    if (close < 0)
        return QString();
    return text.mid(open + 1, close - open - 1);
}
