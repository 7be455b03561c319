#include "gatewayroutes.h"

#include "markup.h"
#include "startup/settings.h"
#include "vocabulary.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

using Outcome = GatewayRoutes::Outcome;

const QByteArray XmlContentType = "text/xml;charset=UTF-8";

// The gateway writes one line: declaration, root element, and a comment naming the
// server that answered.
QByteArray Document(const QString &root)
{
    return (u"<?xml version=\"1.0\" encoding=\"utf-8\" ?>"_s + root + u"<!--sandbox-gw01-->"_s).toUtf8();
}

QString ErrorXml(int code, const QString &message)
{
    return u"<error_rsp><code>%1</code><msg>%2</msg></error_rsp>"_s.arg(code).arg(Cdata(message));
}

Outcome Missing(const QString &name)
{
    return { 40, u"Missing Required Arguments:"_s + name, {} };
}

Outcome Invalid(const QString &name)
{
    return { 41, u"Invalid Arguments:"_s + name, {} };
}

QString Element(QStringView name, const QString &value)
{
    const QString tag = name.toString();
    return u"<"_s + tag + u">"_s + XmlEscape(value) + u"</"_s + tag + u">"_s;
}

QString TextElement(QStringView name, const QString &value)
{
    const QString tag = name.toString();
    return u"<"_s + tag + u">"_s + Cdata(value) + u"</"_s + tag + u">"_s;
}

QString Yuan(qint64 fen)
{
    return QString::number(fen / 100) + u'.' + QString::number(fen % 100).rightJustified(2, u'0');
}

QString DateText(const QDateTime &when)
{
    return when.toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

// The field list a call asks for; an unknown field is refused, as a typo should be.
bool ReadFields(const Params &params, const QStringList &allowed, QSet<QString> *fields, Outcome *refusal)
{
    const QString text = params.value("fields");
    if (text.isEmpty()) {
        *refusal = Missing(u"fields"_s);
        return false;
    }
    for (const QString &field : text.split(u',', Qt::SkipEmptyParts)) {
        if (!allowed.contains(field)) {
            *refusal = Invalid(u"fields"_s);
            return false;
        }
        fields->insert(field);
    }
    return true;
}

bool ReadWhole(const QString &text, qint64 low, qint64 high, qint64 *out)
{
    static const QRegularExpression digits(u"^[0-9]{1,9}$"_s);
    if (!digits.match(text).hasMatch())
        return false;
    *out = text.toLongLong();
    return *out >= low && *out <= high;
}

// A price in yuan such as "12", "12.5" or ".5", as fen.
bool ReadYuan(const QString &text, qint64 *fen)
{
    static const QRegularExpression form(u"^([0-9]{1,9}(\\.[0-9]*)?|\\.[0-9]+)$"_s);
    if (!form.match(text).hasMatch())
        return false;
    *fen = qint64(std::llround(text.toDouble() * 100.0));
    return true;
}

bool ReadFlag(const QString &text, bool *flag)
{
    if (text != u"true" && text != u"false")
        return false;
    *flag = text == u"true";
    return true;
}

int CreditLevel(const QString &code)
{
    static const QStringList kinds = { u"heart"_s, u"diamond"_s, u"crown"_s, u"goldencrown"_s };
    for (int k = 0; k < kinds.size(); ++k) {
        for (int n = 1; n <= 5; ++n) {
            if (code == QString::number(n) + kinds.at(k))
                return k * 5 + n;
        }
    }
    return -1;
}

qint64 CommissionVolume(const Goods &goods)
{
    return qint64(goods.commissionNum) * goods.priceFen * goods.commissionRate / 10000;
}

using Order = std::function<bool(const Goods *, const Goods *)>;

// Ties go by id so that pages never overlap.
template<typename Key>
Order By(Key key, bool descending)
{
    return [key, descending](const Goods *a, const Goods *b) {
        const auto ka = key(*a);
        const auto kb = key(*b);
        if (ka != kb)
            return descending ? kb < ka : ka < kb;
        return a->id < b->id;
    };
}

QString ZipOf(const QString &city)
{
    int sum = 0;
    for (const QChar c : city)
        sum += c.unicode();
    return QString::number(100000 + (sum % 800) * 1000);
}

} // namespace

GatewayRoutes::GatewayRoutes(const Catalogue &catalogue, const Settings &settings)
    : m_catalogue(catalogue),
      m_appKey(settings.appKey),
      m_secret(settings.appSecret.toUtf8()),
      m_publisherId(settings.publisherId),
      m_affiliateNick(settings.affiliateNick)
{
    // A publisher with no shop: no ratings, no goods.
    m_affiliate.nick = settings.affiliateNick;
    m_affiliate.userId = settings.publisherId;
    m_affiliate.state = u"浙江"_s;
    m_affiliate.city = u"杭州"_s;
    m_affiliate.created = QDateTime(QDate(2008, 6, 1), QTime(10, 0));
    m_affiliate.sex = u"m"_s;
}

QByteArray GatewayRoutes::expectedSign(const Params &params) const
{
    QueryPairs pairs;
    QSet<QByteArray> seen;
    for (const auto &pair : params.pairs()) {
        if (pair.first == "sign" || seen.contains(pair.first))
            continue;
        seen.insert(pair.first);
        pairs.append(pair);
    }
    std::sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(m_secret);
    for (const auto &pair : std::as_const(pairs)) {
        md5.addData(pair.first);
        md5.addData(pair.second);
    }
    return md5.result().toHex().toUpper();
}

HttpReply GatewayRoutes::handle(const Params &params, const Fault *fault, QJsonObject *log) const
{
    QString signState = u"unchecked"_s;
    const auto reply = [&](const QString &root) {
        log->insert(u"sign"_s, signState);
        HttpReply r;
        r.contentType = XmlContentType;
        r.body = Document(root);
        return r;
    };
    const auto refuse = [&](int code, const QString &message) {
        log->insert(u"check"_s, QJsonObject{ { u"ok"_s, false }, { u"code"_s, code }, { u"msg"_s, message } });
        return reply(ErrorXml(code, message));
    };

    const QString apiMethod = params.value("method");
    if (!apiMethod.isEmpty())
        log->insert(u"api_method"_s, apiMethod);

    if (params.bytes("api_key").isEmpty())
        return refuse(28, u"Missing App Key"_s);
    if (params.value("api_key") != m_appKey)
        return refuse(29, u"Invalid App Key"_s);

    const QString timestamp = params.value("timestamp");
    if (timestamp.isEmpty())
        return refuse(30, u"Missing Timestamp"_s);
    const QDateTime when = QDateTime::fromString(timestamp, u"yyyy-MM-dd HH:mm:ss"_s);
    if (!when.isValid() || qAbs(when.secsTo(QDateTime::currentDateTime().addSecs(m_clockOffsetSecs))) > TimestampToleranceSecs)
        return refuse(31, u"Invalid Timestamp"_s);

    const QByteArray sign = params.bytes("sign");
    if (sign.isEmpty()) {
        signState = u"missing"_s;
        return refuse(24, u"Missing Signature"_s);
    }
    if (sign != expectedSign(params)) {
        signState = u"invalid"_s;
        return refuse(25, u"Invalid Signature"_s);
    }
    signState = u"valid"_s;

    if (apiMethod.isEmpty())
        return refuse(21, u"Missing Method"_s);
    Outcome (GatewayRoutes::*method)(const Params &) const = nullptr;
    if (apiMethod == u"taobao.users.get")
        method = &GatewayRoutes::usersGet;
    else if (apiMethod == u"taobao.shop.get")
        method = &GatewayRoutes::shopGet;
    else if (apiMethod == u"taobao.taobaoke.shops.convert")
        method = &GatewayRoutes::shopsConvert;
    else if (apiMethod != u"taobao.taobaoke.items.get")
        return refuse(22, u"Invalid Method"_s);

    if (params.contains("format") && params.value("format") != u"xml")
        return refuse(23, u"Invalid Format"_s);
    if (params.bytes("v").isEmpty())
        return refuse(32, u"Missing Version"_s);
    if (params.value("v") != u"1.0")
        return refuse(34, u"Unsupported Version"_s);

    const Outcome outcome = method ? (this->*method)(params) : itemsGet(params, fault);
    if (outcome.code != 0)
        return refuse(outcome.code, outcome.msg);
    log->insert(u"check"_s, QJsonObject{ { u"ok"_s, true } });
    return reply(outcome.xml);
}

GatewayRoutes::Outcome GatewayRoutes::usersGet(const Params &params) const
{
    static const QStringList allowed = { u"user_id"_s, u"nick"_s, u"sex"_s, u"buyer_credit"_s,
                                         u"seller_credit"_s, u"location"_s, u"location.zip"_s,
                                         u"location.city"_s, u"location.state"_s, u"location.country"_s,
                                         u"created"_s, u"last_visit"_s, u"type"_s,
                                         u"consumer_protection"_s, u"status"_s, u"alipay_bind"_s };
    Outcome refusal;
    QSet<QString> fields;
    if (!ReadFields(params, allowed, &fields, &refusal))
        return refusal;
    const QString text = params.value("nicks");
    if (text.isEmpty())
        return Missing(u"nicks"_s);
    QStringList nicks;
    for (const QString &nick : text.split(u',', Qt::SkipEmptyParts)) {
        if (!nicks.contains(nick))
            nicks.append(nick);
    }
    if (nicks.isEmpty() || nicks.size() > MaxNicks)
        return Invalid(u"nicks"_s);

    const auto wants = [&fields](const QString &field) { return fields.contains(field); };
    const bool wholeLocation = wants(u"location"_s);
    QString xml = u"<rsp>"_s;
    for (const QString &nick : std::as_const(nicks)) {
        const Seller *seller = m_catalogue.sellerByNick(nick);
        if (!seller && nick == m_affiliateNick)
            seller = &m_affiliate;
        if (!seller)
            continue; // unknown nicks are left out, as the gateway does
        xml += u"<user>"_s;
        if (wants(u"user_id"_s))
            xml += Element(u"user_id", seller->userId);
        if (wants(u"nick"_s))
            xml += TextElement(u"nick", seller->nick);
        if (wants(u"sex"_s))
            xml += TextElement(u"sex", seller->sex);
        if (wants(u"buyer_credit"_s)) {
            const qint64 score = seller->totalNum % 97;
            int level = 0;
            while (level < 20 && score >= GradeFloor(level + 1))
                ++level;
            xml += u"<buyer_credit>"_s + Element(u"level", QString::number(level))
                + Element(u"score", QString::number(score)) + Element(u"total_num", QString::number(score))
                + Element(u"good_num", QString::number(score)) + u"</buyer_credit>"_s;
        }
        if (wants(u"seller_credit"_s)) {
            xml += u"<seller_credit>"_s + Element(u"level", QString::number(seller->level))
                + Element(u"score", QString::number(seller->score))
                + Element(u"total_num", QString::number(seller->totalNum))
                + Element(u"good_num", QString::number(seller->goodNum)) + u"</seller_credit>"_s;
        }
        const bool zip = wholeLocation || wants(u"location.zip"_s);
        const bool city = wholeLocation || wants(u"location.city"_s);
        const bool state = wholeLocation || wants(u"location.state"_s);
        const bool country = wholeLocation || wants(u"location.country"_s);
        if (zip || city || state || country) {
            xml += u"<location>"_s;
            if (zip)
                xml += TextElement(u"zip", ZipOf(seller->city));
            if (city)
                xml += TextElement(u"city", seller->city);
            if (state)
                xml += TextElement(u"state", seller->state);
            if (country)
                xml += TextElement(u"country", u"中国"_s);
            xml += u"</location>"_s;
        }
        if (wants(u"created"_s))
            xml += Element(u"created", DateText(seller->created));
        if (wants(u"last_visit"_s))
            xml += Element(u"last_visit", DateText(QDateTime(QDate(2009, 11, 18), QTime(9, 30), Qt::UTC).addSecs(seller->score % 86400)));
        if (wants(u"type"_s))
            xml += TextElement(u"type", u"C"_s);
        if (wants(u"consumer_protection"_s))
            xml += Element(u"consumer_protection", seller->guarantee ? u"true"_s : u"false"_s);
        if (wants(u"status"_s))
            xml += TextElement(u"status", u"normal"_s);
        if (wants(u"alipay_bind"_s))
            xml += TextElement(u"alipay_bind", u"bind"_s);
        xml += u"</user>"_s;
    }
    xml += u"</rsp>"_s;
    return { 0, {}, xml };
}

GatewayRoutes::Outcome GatewayRoutes::itemsGet(const Params &params, const Fault *fault) const
{
    static const QStringList allowed = { u"iid"_s, u"num_iid"_s, u"title"_s, u"nick"_s, u"pic_url"_s,
                                         u"price"_s, u"click_url"_s, u"commission"_s,
                                         u"commission_rate"_s, u"commission_num"_s,
                                         u"commission_volume"_s, u"shop_click_url"_s,
                                         u"seller_credit_score"_s, u"item_location"_s, u"volume"_s };
    static const QStringList sorts = { u"commissionVolume_desc"_s, u"price_desc"_s, u"price_asc"_s,
                                       u"credit_desc"_s, u"commissionNum_desc"_s, u"commissionNum_asc"_s,
                                       u"delistTime_desc"_s, u"delistTime_asc"_s };
    Outcome refusal;
    QSet<QString> fields;
    if (!ReadFields(params, allowed, &fields, &refusal))
        return refusal;

    const QString nick = params.value("nick");
    if (nick.isEmpty())
        return Missing(u"nick"_s);
    if (nick != m_affiliateNick)
        return Invalid(u"nick"_s);

    const QString keyword = params.value("keyword");
    const QString cid = params.value("cid");
    if (keyword.isEmpty() && cid.isEmpty())
        return Missing(u"cid,keyword"_s);
    static const QRegularExpression categoryId(u"^[0-9]{1,12}$"_s);
    if (!cid.isEmpty() && !categoryId.match(cid).hasMatch())
        return Invalid(u"cid"_s);

    qint64 pageNo = 1;
    qint64 pageSize = MaxPageSize;
    if (params.contains("page_no") && !ReadWhole(params.value("page_no"), 1, 999999, &pageNo))
        return Invalid(u"page_no"_s);
    if (params.contains("page_size") && !ReadWhole(params.value("page_size"), 1, MaxPageSize, &pageSize))
        return Invalid(u"page_size"_s);

    qint64 minFen = -1;
    qint64 maxFen = -1;
    if (params.contains("start_price") && !ReadYuan(params.value("start_price"), &minFen))
        return Invalid(u"start_price"_s);
    if (params.contains("end_price") && !ReadYuan(params.value("end_price"), &maxFen))
        return Invalid(u"end_price"_s);

    int minLevel = 0;
    int maxLevel = 20;
    if (params.contains("start_credit") && (minLevel = CreditLevel(params.value("start_credit"))) < 0)
        return Invalid(u"start_credit"_s);
    if (params.contains("end_credit") && (maxLevel = CreditLevel(params.value("end_credit"))) < 0)
        return Invalid(u"end_credit"_s);

    qint64 minRate = 0;
    qint64 maxRate = 10000;
    if (params.contains("start_commissionRate") && !ReadWhole(params.value("start_commissionRate"), 0, 10000, &minRate))
        return Invalid(u"start_commissionRate"_s);
    if (params.contains("end_commissionRate") && !ReadWhole(params.value("end_commissionRate"), 0, 10000, &maxRate))
        return Invalid(u"end_commissionRate"_s);

    // "false" lifts the condition; it does not ask for the opposite.
    bool guaranteeOnly = false;
    bool autoSendOnly = false;
    if (params.contains("is_guarantee") && !ReadFlag(params.value("is_guarantee"), &guaranteeOnly))
        return Invalid(u"is_guarantee"_s);
    if (params.contains("auto_send") && !ReadFlag(params.value("auto_send"), &autoSendOnly))
        return Invalid(u"auto_send"_s);

    const QString sort = params.value("sort");
    if (params.contains("sort") && !sorts.contains(sort))
        return Invalid(u"sort"_s);
    const QString area = params.value("area");

    QString xml = u"<rsp>"_s;
    if (fault && fault->kind == FaultKind::ZeroTotal) {
        xml += Element(u"totalResults", fault->total) + u"</rsp>"_s;
        return { 0, {}, xml };
    }

    const int category = cid.isEmpty() ? -1 : m_catalogue.categoryIndex(cid);
    const QStringList words = SearchWords(keyword);
    QList<const Goods *> found;
    if (cid.isEmpty() || category >= 0) {
        for (const Goods &goods : m_catalogue.goods()) {
            const Seller &seller = m_catalogue.sellers().at(goods.seller);
            if (category >= 0 && !Catalogue::InCategory(goods, category))
                continue;
            if (!ContainsAllWords(goods.title, words))
                continue;
            if ((minFen >= 0 && goods.priceFen < minFen) || (maxFen >= 0 && goods.priceFen > maxFen))
                continue;
            if (seller.level < minLevel || seller.level > maxLevel)
                continue;
            if (goods.commissionRate < minRate || goods.commissionRate > maxRate)
                continue;
            if ((guaranteeOnly && !seller.guarantee) || (autoSendOnly && !goods.autoSend))
                continue;
            if (!area.isEmpty() && seller.state != area && seller.city != area)
                continue;
            found.append(&goods);
        }
    }

    const QList<Seller> &sellers = m_catalogue.sellers();
    Order order = By([](const Goods &g) { return g.popularity; }, true);
    if (sort == u"commissionVolume_desc")
        order = By(CommissionVolume, true);
    else if (sort == u"price_desc" || sort == u"price_asc")
        order = By([](const Goods &g) { return g.priceFen; }, sort == u"price_desc");
    else if (sort == u"credit_desc")
        order = By([&sellers](const Goods &g) { return std::pair(sellers.at(g.seller).level, sellers.at(g.seller).score); }, true);
    else if (sort == u"commissionNum_desc" || sort == u"commissionNum_asc")
        order = By([](const Goods &g) { return g.commissionNum; }, sort == u"commissionNum_desc");
    else if (sort == u"delistTime_desc" || sort == u"delistTime_asc")
        order = By([](const Goods &g) { return g.delist; }, sort == u"delistTime_desc");
    std::sort(found.begin(), found.end(), order);

    const auto wants = [&fields](const QString &field) { return fields.contains(field); };
    const qint64 first = (pageNo - 1) * pageSize;
    const qint64 end = qMin<qint64>(found.size(), first + pageSize);
    for (qint64 i = first; i < end; ++i) {
        const Goods &goods = *found.at(i);
        const Seller &seller = sellers.at(goods.seller);
        xml += u"<taobaokeItem>"_s;
        if (wants(u"iid"_s))
            xml += Element(u"iid", goods.idText);
        if (wants(u"num_iid"_s))
            xml += Element(u"num_iid", goods.idText);
        if (wants(u"title"_s))
            xml += TextElement(u"title", goods.title);
        if (wants(u"nick"_s))
            xml += TextElement(u"nick", seller.nick);
        if (wants(u"pic_url"_s))
            xml += TextElement(u"pic_url", m_base + u"/pic/"_s + goods.idText + u".png"_s);
        if (wants(u"price"_s))
            xml += Element(u"price", Yuan(goods.priceFen));
        if (wants(u"click_url"_s))
            xml += TextElement(u"click_url", ClickAddress(m_base, u"item", goods.idText, m_publisherId, u"top"));
        if (wants(u"commission"_s))
            xml += Element(u"commission", Yuan(goods.priceFen * goods.commissionRate / 10000));
        if (wants(u"commission_rate"_s))
            xml += Element(u"commission_rate", QString::number(goods.commissionRate) + u".00"_s);
        if (wants(u"commission_num"_s))
            xml += Element(u"commission_num", QString::number(goods.commissionNum));
        if (wants(u"commission_volume"_s))
            xml += Element(u"commission_volume", Yuan(CommissionVolume(goods)));
        if (wants(u"shop_click_url"_s))
            xml += TextElement(u"shop_click_url", ClickAddress(m_base, u"shop", seller.sid, m_publisherId, u"top"));
        if (wants(u"seller_credit_score"_s))
            xml += Element(u"seller_credit_score", QString::number(seller.level));
        if (wants(u"item_location"_s))
            xml += TextElement(u"item_location", seller.state == seller.city ? seller.city : seller.state + u' ' + seller.city);
        if (wants(u"volume"_s))
            xml += Element(u"volume", QString::number(goods.sales));
        xml += u"</taobaokeItem>"_s;
    }
    xml += Element(u"totalResults", QString::number(found.size())) + u"</rsp>"_s;
    return { 0, {}, xml };
}

GatewayRoutes::Outcome GatewayRoutes::shopGet(const Params &params) const
{
    static const QStringList allowed = { u"sid"_s, u"cid"_s, u"nick"_s, u"title"_s, u"desc"_s,
                                         u"bulletin"_s, u"pic_path"_s, u"created"_s, u"modified"_s };
    Outcome refusal;
    QSet<QString> fields;
    if (!ReadFields(params, allowed, &fields, &refusal))
        return refusal;
    const QString nick = params.value("nick");
    if (nick.isEmpty())
        return Missing(u"nick"_s);

    const Seller *seller = m_catalogue.sellerByNick(nick);
    if (!seller)
        return { 0, {}, u"<rsp></rsp>"_s };
    const auto wants = [&fields](const QString &field) { return fields.contains(field); };
    QString xml = u"<rsp><shop>"_s;
    if (wants(u"sid"_s))
        xml += Element(u"sid", seller->sid);
    if (wants(u"cid"_s))
        xml += Element(u"cid", m_catalogue.categories().at(seller->category).id);
    if (wants(u"nick"_s))
        xml += TextElement(u"nick", seller->nick);
    if (wants(u"title"_s))
        xml += TextElement(u"title", seller->shopTitle);
    if (wants(u"desc"_s))
        xml += TextElement(u"desc", seller->shopTitle + u"，"_s + seller->shopBulletin);
    if (wants(u"bulletin"_s))
        xml += TextElement(u"bulletin", seller->shopBulletin);
    if (wants(u"pic_path"_s))
        xml += TextElement(u"pic_path", m_base + u"/pic/"_s + seller->sid + u".png"_s);
    if (wants(u"created"_s))
        xml += Element(u"created", DateText(seller->created));
    if (wants(u"modified"_s))
        xml += Element(u"modified", DateText(seller->created.addDays(300)));
    xml += u"</shop></rsp>"_s;
    return { 0, {}, xml };
}

GatewayRoutes::Outcome GatewayRoutes::shopsConvert(const Params &params) const
{
    static const QStringList allowed = { u"user_id"_s, u"shop_title"_s, u"click_url"_s,
                                         u"commission_rate"_s, u"seller_credit"_s, u"shop_type"_s,
                                         u"total_auction"_s, u"auction_count"_s };
    Outcome refusal;
    QSet<QString> fields;
    if (!ReadFields(params, allowed, &fields, &refusal))
        return refusal;
    const QString nick = params.value("nick");
    if (nick.isEmpty())
        return Missing(u"nick"_s);
    if (nick != m_affiliateNick)
        return Invalid(u"nick"_s);
    const QString text = params.value("sids");
    if (text.isEmpty())
        return Missing(u"sids"_s);
    static const QRegularExpression shopId(u"^[0-9]{1,12}$"_s);
    const QStringList sids = text.split(u',', Qt::SkipEmptyParts);
    if (sids.isEmpty() || sids.size() > MaxSids
        || !std::all_of(sids.begin(), sids.end(), [](const QString &sid) { return shopId.match(sid).hasMatch(); }))
        return Invalid(u"sids"_s);

    const auto wants = [&fields](const QString &field) { return fields.contains(field); };
    QString xml = u"<rsp>"_s;
    for (const QString &sid : sids) {
        const Seller *seller = m_catalogue.sellerBySid(sid);
        if (!seller)
            continue;
        const qsizetype sellerIndex = seller - m_catalogue.sellers().constData();
        const auto count = std::count_if(m_catalogue.goods().begin(), m_catalogue.goods().end(),
                                         [sellerIndex](const Goods &g) { return g.seller == sellerIndex; });
        xml += u"<taobaokeShop>"_s;
        if (wants(u"user_id"_s))
            xml += Element(u"user_id", seller->userId);
        if (wants(u"shop_title"_s))
            xml += TextElement(u"shop_title", seller->shopTitle);
        if (wants(u"click_url"_s))
            xml += TextElement(u"click_url", ClickAddress(m_base, u"shop", seller->sid, m_publisherId, u"top"));
        if (wants(u"commission_rate"_s))
            xml += Element(u"commission_rate", u"5.00"_s);
        if (wants(u"seller_credit"_s))
            xml += Element(u"seller_credit", QString::number(seller->level));
        if (wants(u"shop_type"_s))
            xml += TextElement(u"shop_type", u"C"_s);
        if (wants(u"total_auction"_s))
            xml += Element(u"total_auction", QString::number(count));
        if (wants(u"auction_count"_s))
            xml += Element(u"auction_count", QString::number(count));
        xml += u"</taobaokeShop>"_s;
    }
    xml += u"</rsp>"_s;
    return { 0, {}, xml };
}
