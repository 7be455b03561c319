#include "requests/createurl.h"

#include "requests/module1.h"
#include "requests/pseudolink.h"
#include "settings/settings.h"
#include "settings/tokenpool.h"

#include <cmath>

namespace {

std::function<QDateTime()> &RequestClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

QDateTime RequestTime()
{
    const auto &clock = RequestClock();
    return clock ? clock() : QDateTime::currentDateTime();
}

void SwapPairs(QStringList &keys, QStringList &values, int a, int b)
{
    keys.swapItemsAt(a, b);
    values.swapItemsAt(a, b);
}

// Affiliate RPC values go into the query as they are, except the characters that would
// start another parameter or end the query; "+" too, as that service does not read it
// back as a space. Non-ASCII text stays: the fetch layer puts UTF-8 escapes on the wire.
QString RpcValue(const QString &value)
{
    QString result;
    result.reserve(value.size());
    for (const QChar ch : value) {
        switch (ch.unicode()) {
        case u'%':
            result += QLatin1String("%25");
            break;
        case u'&':
            result += QLatin1String("%26");
            break;
        case u'=':
            result += QLatin1String("%3D");
            break;
        case u'#':
            result += QLatin1String("%23");
            break;
        case u'+':
            result += QLatin1String("%2B");
            break;
        default:
            result += ch;
        }
    }
    return result;
}

void AppendIfGiven(RequestParams &params, const QString &key, const QString &value)
{
    if (!value.isEmpty())
        params.append({ key, value });
}

} // namespace

void SetRequestClock(std::function<QDateTime()> clock)
{
    RequestClock() = std::move(clock);
}

void SortParams(QStringList &keys, QStringList &values, int low, int high)
{
    if (low >= high)
        return;
    if (high - low == 1) {
        if (keys.at(low) > keys.at(high))
            SwapPairs(keys, values, low, high);
        return;
    }

    const int pivotIndex = int(std::floor(NextRandom() * (high - low))) + low;
    SwapPairs(keys, values, pivotIndex, high);
    const QString pivot = keys.at(high);

    int i;
    int j;
    do {
        // Both scans restart from the ends after every exchange.
        i = low;
        j = high;
        while (i < j && keys.at(i) <= pivot)
            ++i;
        while (j > i && keys.at(j) >= pivot)
            --j;
        if (i < j)
            SwapPairs(keys, values, i, j);
    } while (i < j);
    SwapPairs(keys, values, i, high);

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
    list.append(QStringLiteral("api_key"), settings.appKey);
    list.append(QStringLiteral("method"), method);
    list.append(QStringLiteral("format"), QStringLiteral("xml"));
    list.append(QStringLiteral("v"), QStringLiteral("1.0"));
    list.append(
        QStringLiteral("timestamp"), timestamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    list.append(QStringLiteral("fields"), fields);
    for (const auto &pair : params)
        list.append(pair.first, pair.second);

    SortParams(list.keys, list.values, 0, int(list.keys.size()) - 1);

    QString signingText = settings.appSecret;
    QString query;
    for (qsizetype k = 0; k < list.keys.size(); ++k) {
        signingText += list.keys.at(k);
        signingText += list.values.at(k);
        query += list.keys.at(k);
        query += QLatin1Char('=');
        query += UrlEncodeUtf8(list.values.at(k));
        query += QLatin1Char('&');
    }
    query += QLatin1String("sign=");
    query += Md5Hex(signingText).toUpper();

    return settings.restGatewayBase + QLatin1String("/router/rest?") + query;
}

QString SignedRestUrl(const QString &method, const QString &fields, const RequestParams &params)
{
    const QString address = SignedRestUrlAt(method, fields, params, RequestTime());
    PauseMs(100);
    return address;
}

QString ShopsConvertUrl(const QString &sids)
{
    RequestParams params { { QStringLiteral("nick"), AppSettings().affiliateNick } };
    AppendIfGiven(params, QStringLiteral("sids"), sids);
    return SignedRestUrl(
        QStringLiteral("taobao.taobaoke.shops.convert"), QStringLiteral("click_url"), params);
}

QString ShopGetUrl(const QString &nick)
{
    if (nick.isEmpty())
        return QString();
    return SignedRestUrl(QStringLiteral("taobao.shop.get"), QStringLiteral("sid"),
        { { QStringLiteral("nick"), nick } });
}

QString UsersGetUrl(const QString &nicks)
{
    if (nicks.isEmpty())
        return QString();
    return SignedRestUrl(QStringLiteral("taobao.users.get"),
        QStringLiteral("nick,seller_credit,location.city,location.state,created"),
        { { QStringLiteral("nicks"), nicks } });
}

QString ItemsGetUrl(const QString &cid, const QString &keyword, const QString &pageNo,
    const QString &pageSize, const QString &startPrice, const QString &endPrice,
    const QString &startCredit, const QString &endCredit, const QString &sort,
    const QString &isGuarantee, const QString &autoSend, const QString &area,
    const QString &startCommissionRate, const QString &endCommissionRate)
{
    RequestParams params { { QStringLiteral("nick"), AppSettings().affiliateNick } };
    AppendIfGiven(params, QStringLiteral("keyword"), keyword);
    AppendIfGiven(params, QStringLiteral("cid"), cid);
    AppendIfGiven(params, QStringLiteral("start_price"), startPrice);
    AppendIfGiven(params, QStringLiteral("end_price"), endPrice);
    AppendIfGiven(params, QStringLiteral("start_commissionRate"), startCommissionRate);
    AppendIfGiven(params, QStringLiteral("end_commissionRate"), endCommissionRate);
    AppendIfGiven(params, QStringLiteral("start_credit"), startCredit);
    AppendIfGiven(params, QStringLiteral("end_credit"), endCredit);
    AppendIfGiven(params, QStringLiteral("sort"), sort);
    AppendIfGiven(params, QStringLiteral("is_guarantee"), isGuarantee);
    AppendIfGiven(params, QStringLiteral("auto_send"), autoSend);
    AppendIfGiven(params, QStringLiteral("page_no"), pageNo);
    AppendIfGiven(params, QStringLiteral("page_size"), pageSize);
    AppendIfGiven(params, QStringLiteral("area"), area);
    return SignedRestUrl(QStringLiteral("taobao.taobaoke.items.get"),
        QStringLiteral("iid,title,nick,pic_url,price,click_url,commission_num"), params);
}

QString SearchAuctionUrl(const QString &rowOffset, const QString &rowCount, const QString &catId,
    const QString &keyword, const QString &sortOrder, const QString &mode)
{
    // The token is used exactly as stored: some entries are percent-escaped already.
    QString query = QLatin1String("pw=") + DrawToken();
    const auto append = [&query](QLatin1String name, const QString &value) {
        if (!value.isEmpty())
            query += name + RpcValue(value);
    };
    append(QLatin1String("&keyword="), keyword);
    append(QLatin1String("&catid="), catId);
    append(QLatin1String("&rowoffset="), rowOffset);
    append(QLatin1String("&rowcount="), rowCount);
    append(QLatin1String("&mid="), mode);
    append(QLatin1String("&sr="), sortOrder);
    return AppSettings().affiliateRpcBase + QLatin1String("/rpc/searchAuctionByRpc.do?") + query;
}

QString GenCodeUrl(const QString &aid, const QString &mode)
{
    const QString token = DrawToken();
    return AppSettings().affiliateRpcBase + QLatin1String("/rpc/genCodeByRpc.do?pw=") + token
        + QLatin1String("&pid=") + RpcValue(AppSettings().publisherId) + QLatin1String("&aid=")
        + RpcValue(aid) + QLatin1String("&mode=") + RpcValue(mode);
}

QString CodeInBrackets(const QString &text)
{
    const qsizetype open = text.indexOf(QLatin1Char('['));
    if (open < 0)
        return QString();
    const qsizetype close = text.indexOf(QLatin1Char(']'), open + 1);
    if (close < 0)
        return QString();
    return text.mid(open + 1, close - open - 1);
}
