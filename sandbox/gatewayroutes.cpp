#include "gatewayroutes.h"

#include "markup.h"
#include "settings/settings.h"
#include "vocabulary.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

using Outcome = GatewayRoutes::Outcome;

const QByteArray XmlContentType = "text/xml;charset=UTF-8";

// The gateway writes one line: declaration, root element, and a comment naming the
// server that answered.
QByteArray Document(const QString &root)
{
    return (u"<?xml version=\"1.0\" encoding=\"utf-8\" ?>"_s + root + u"<!--sandbox-gw01-->"_s)
        .toUtf8();
}

QString ErrorXml(int code, const QString &message)
{
    // The number goes in first and the message last, so a "%1" inside the message is not taken for
    // a placeholder.
    return u"<error_rsp><code>%1</code><msg>%2</msg></error_rsp>"_s.arg(code).arg(Cdata(message));
}

// The refusals carry no XML; handle turns their code and message into the error document.
Outcome Missing(const QString &name)
{
    return { 40, u"Missing Required Arguments:"_s + name, {} };
}

Outcome Invalid(const QString &name)
{
    return { 41, u"Invalid Arguments:"_s + name, {} };
}

// Only the value is escaped. The name is written as it stands, so it has to be a valid element
// name already.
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

// Expects an amount that is not negative. The padding keeps the second decimal in place: 1205 fen
// gives 12 and 5, written "12.05" rather than "12.5".
QString Yuan(qint64 fen)
{
    return QString::number(fen / 100) + u'.' + QString::number(fen % 100).rightJustified(2, u'0');
}

// The same layout that handle demands of a timestamp, without a zone.
QString DateText(const QDateTime &when)
{
    return when.toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

// The field list a call asks for; an unknown field is refused, as a typo should be.
bool ReadFields(
    const Params &params, const QStringList &allowed, QSet<QString> *fields, Outcome *refusal)
{
    // Names must match exactly, with no trimming, so "nick, sex" is refused for " sex". Empty
    // parts are skipped: "nick,,sex" asks for two fields, and a lone "," passes with no field at
    // all, which gives empty rows.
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

// Nine digits at most, so the conversion cannot overflow. A number out of range has already been
// stored when false comes back, so callers must drop the target on failure.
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
    // The two alternatives demand a digit on at least one side of the point: "12." and ".5" pass,
    // "." does not. A sign or an exponent is refused too.
    static const QRegularExpression form(u"^([0-9]{1,9}(\\.[0-9]*)?|\\.[0-9]+)$"_s);
    if (!form.match(text).hasMatch())
        return false;
    *fen = qint64(std::llround(text.toDouble() * 100.0));
    // Rounding matters because the product may fall just short of the whole number: 19.99 * 100 is
    // slightly under 1999 as a double, and truncation would lose a fen. Extra decimals round as
    // well, so "1.239" becomes 124.
    return true;
}

// Only the two lower-case words count; "1" or "True" fail and leave the flag as it was.
bool ReadFlag(const QString &text, bool *flag)
{
    if (text != u"true" && text != u"false")
        return false;
    *flag = text == u"true";
    return true;
}

// Maps a grade code to a level from 1 to 20, five to a kind: "1heart" is 1, "3diamond" is 1 * 5 +
// 3 = 8 and "5goldencrown" is 20. The order of the kinds therefore carries meaning. Anything else
// gives -1, which the query reader takes as a refusal.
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

// Total commission in fen, with the rate in ten-thousandths of the price: 10 sales at 5000 fen and
// rate 500 give 2500. The cast makes the whole product 64-bit, and dividing last keeps the
// fraction until the end.
qint64 CommissionVolume(const Goods &goods)
{
    return qint64(goods.commissionNum) * goods.priceFen * goods.commissionRate / 10000;
}

using Order = std::function<bool(const Goods *, const Goods *)>;

// Ties go by id so that pages never overlap.
template<typename Key> Order By(Key key, bool descending)
{
    // The key is captured by value, so the returned order can outlive this call. Descending swaps
    // only the key comparison; equal keys still go by rising id. The tie rule is needed because
    // std::sort does not keep equal elements in place.
    return [key, descending](const Goods *a, const Goods *b) {
        const auto ka = key(*a);
        const auto kb = key(*b);
        if (ka != kb)
            return descending ? kb < ka : ka < kb;
        return a->id < b->id;
    };
}

// Made up from the characters, so one city keeps one code. The result lies between 100000 and
// 899000 and thus has six digits: "AB" sums to 65 + 66 = 131 and gives 231000.
QString ZipOf(const QString &city)
{
    int sum = 0;
    for (const QChar c : city)
        sum += c.unicode();
    return QString::number(100000 + (sum % 800) * 1000);
}

// How a field's value is written: escaped, as CDATA, or as the elements it already is.
enum class Form { Plain, Text, Nested };

// One answer field of a gateway method: the name "fields" asks for it by, and how one
// answer row gives its value. A name "group.part" is written as <part> inside <group>,
// and asking for "group" asks for all of its parts.
template<typename Row> struct Field
{
    QString name;
    Form form;
    // A plain function pointer, so the lambdas in the tables cannot capture anything; whatever a
    // value needs has to be reachable from the row.
    QString (*value)(const Row &);
};

// Gives the names accepted in "fields": each table name, plus each group name once. "location.zip"
// and "location.city" add both names and a single "location".
template<typename Row, std::size_t N> QStringList FieldNames(const Field<Row> (&table)[N])
{
    QStringList names;
    for (const Field<Row> &field : table) {
        names.append(field.name);
        const qsizetype dot = field.name.indexOf(u'.');
        if (dot > 0 && !names.contains(field.name.left(dot)))
            names.append(field.name.left(dot));
    }
    return names;
}

// A nested value is wrapped without escaping, since it is markup already; text from the catalogue
// must not be given that form directly.
QString Written(Form form, const QString &tag, const QString &value)
{
    switch (form) {
    case Form::Plain:
        return Element(tag, value);
    case Form::Text:
        return TextElement(tag, value);
    case Form::Nested:
        break;
    }
    return u"<"_s + tag + u">"_s + value + u"</"_s + tag + u">"_s;
}

// The elements of one row: the fields asked for, in the order of the table.
template<typename Row, std::size_t N>
QString RowXml(const Field<Row> (&table)[N], const QSet<QString> &wanted, const Row &row)
{
    // Parts of one group must stand next to each other in the table, because the group is closed
    // as soon as a row of another group, or of none, is written. Asking for "nick,location.city"
    // gives a nick element followed by a location element holding only city.
    QString xml;
    QString open; // the group whose element is still open
    for (const Field<Row> &field : table) {
        const qsizetype dot = field.name.indexOf(u'.');
        const QString group = dot < 0 ? QString() : field.name.left(dot);
        // A field is written when asked for by its full name or through its group. Skipped fields
        // do not touch the open group, so a gap between two parts does not split it.
        if (!wanted.contains(field.name) && (group.isEmpty() || !wanted.contains(group)))
            continue;
        if (group != open) {
            if (!open.isEmpty())
                xml += u"</"_s + open + u">"_s;
            if (!group.isEmpty())
                xml += u"<"_s + group + u">"_s;
            open = group;
        }
        // Without a dot the index is -1, so mid(0) takes the whole name; with one, only the part
        // after the dot becomes the tag.
        xml += Written(field.form, field.name.mid(dot + 1), field.value(row));
    }
    if (!open.isEmpty())
        xml += u"</"_s + open + u">"_s;
    return xml;
}

QString Credit(qint64 level, qint64 score, qint64 total, qint64 good)
{
    return Element(u"level", QString::number(level)) + Element(u"score", QString::number(score))
        + Element(u"total_num", QString::number(total))
        + Element(u"good_num", QString::number(good));
}

// Buyers' credit is not kept; it is made up from the seller's, small, and the same
// count of every kind.
QString BuyerCredit(const Seller &seller)
{
    // The remainder keeps the score between 0 and 96. The level then climbs while the score
    // reaches the floor of the next one, and the bound is tested first so that no floor beyond
    // level 20 is asked for. A total of 200 gives a score of 6.
    const qint64 score = seller.totalNum % 97;
    int level = 0;
    while (level < 20 && score >= GradeFloor(level + 1))
        ++level;
    return Credit(level, score, score, score);
}

const Field<Seller> UserFields[] = {
    { u"user_id"_s, Form::Plain, [](const Seller &s) { return s.userId; } },
    { u"nick"_s, Form::Text, [](const Seller &s) { return s.nick; } },
    { u"sex"_s, Form::Text, [](const Seller &s) { return s.sex; } },
    { u"buyer_credit"_s, Form::Nested, BuyerCredit },
    { u"seller_credit"_s, Form::Nested,
        [](const Seller &s) { return Credit(s.level, s.score, s.totalNum, s.goodNum); } },
    { u"location.zip"_s, Form::Text, [](const Seller &s) { return ZipOf(s.city); } },
    { u"location.city"_s, Form::Text, [](const Seller &s) { return s.city; } },
    { u"location.state"_s, Form::Text, [](const Seller &s) { return s.state; } },
    { u"location.country"_s, Form::Text, [](const Seller &) { return u"中国"_s; } },
    { u"created"_s, Form::Plain, [](const Seller &s) { return DateText(s.created); } },
    { u"last_visit"_s, Form::Plain,
        [](const Seller &s) {
            const QDateTime start(QDate(2009, 11, 18), QTime(9, 30), QTimeZone::utc());
            return DateText(start.addSecs(s.score % 86400));
        } },
    { u"type"_s, Form::Text, [](const Seller &) { return u"C"_s; } },
    { u"consumer_protection"_s, Form::Plain,
        [](const Seller &s) { return s.guarantee ? u"true"_s : u"false"_s; } },
    { u"status"_s, Form::Text, [](const Seller &) { return u"normal"_s; } },
    { u"alipay_bind"_s, Form::Text, [](const Seller &) { return u"bind"_s; } },
};

// Where the click addresses of an answer point.
struct Links
{
    // References only: the two strings must outlive the row that holds these links.
    const QString &base;
    const QString &publisherId;

    QString click(QStringView type, const QString &id) const
    {
        return ClickAddress(base, type, id, publisherId, u"top");
    }
};

// A view built for a single RowXml call; it copies neither goods nor seller and must not be kept
// longer than they live.
struct ItemRow
{
    const Goods &goods;
    const Seller &seller;
    Links links;
};

// Money is worked out in fen and formatted last: a price of 5000 at rate 500 gives a commission of
// 250 fen, written "2.50". The rate itself goes out unscaled, as "500.00". seller_credit_score
// carries the seller's level from 0 to 20 scale used by the search, not the score.
const Field<ItemRow> ItemFields[] = {
    { u"iid"_s, Form::Plain, [](const ItemRow &r) { return r.goods.idText; } },
    { u"num_iid"_s, Form::Plain, [](const ItemRow &r) { return r.goods.idText; } },
    { u"title"_s, Form::Text, [](const ItemRow &r) { return r.goods.title; } },
    { u"nick"_s, Form::Text, [](const ItemRow &r) { return r.seller.nick; } },
    { u"pic_url"_s, Form::Text,
        [](const ItemRow &r) { return r.links.base + u"/pic/"_s + r.goods.idText + u".png"_s; } },
    { u"price"_s, Form::Plain, [](const ItemRow &r) { return Yuan(r.goods.priceFen); } },
    { u"click_url"_s, Form::Text,
        [](const ItemRow &r) { return r.links.click(u"item", r.goods.idText); } },
    { u"commission"_s, Form::Plain,
        [](const ItemRow &r) { return Yuan(r.goods.priceFen * r.goods.commissionRate / 10000); } },
    { u"commission_rate"_s, Form::Plain,
        [](const ItemRow &r) { return QString::number(r.goods.commissionRate) + u".00"_s; } },
    { u"commission_num"_s, Form::Plain,
        [](const ItemRow &r) { return QString::number(r.goods.commissionNum); } },
    { u"commission_volume"_s, Form::Plain,
        [](const ItemRow &r) { return Yuan(CommissionVolume(r.goods)); } },
    { u"shop_click_url"_s, Form::Text,
        [](const ItemRow &r) { return r.links.click(u"shop", r.seller.sid); } },
    { u"seller_credit_score"_s, Form::Plain,
        [](const ItemRow &r) { return QString::number(r.seller.level); } },
    { u"item_location"_s, Form::Text,
        [](const ItemRow &r) {
            // Where state and city have the same name it is written once instead of twice.
            const Seller &s = r.seller;
            return s.state == s.city ? s.city : s.state + u' ' + s.city;
        } },
    { u"volume"_s, Form::Plain, [](const ItemRow &r) { return QString::number(r.goods.sales); } },
};

struct ShopRow
{
    const Seller &seller;
    const QString &categoryId;
    const QString &base;
};

// The modified date is always 300 days after creation, so it needs no stored value and stays the
// same between calls.
const Field<ShopRow> ShopFields[] = {
    { u"sid"_s, Form::Plain, [](const ShopRow &r) { return r.seller.sid; } },
    { u"cid"_s, Form::Plain, [](const ShopRow &r) { return r.categoryId; } },
    { u"nick"_s, Form::Text, [](const ShopRow &r) { return r.seller.nick; } },
    { u"title"_s, Form::Text, [](const ShopRow &r) { return r.seller.shopTitle; } },
    { u"desc"_s, Form::Text,
        [](const ShopRow &r) { return r.seller.shopTitle + u"，"_s + r.seller.shopBulletin; } },
    { u"bulletin"_s, Form::Text, [](const ShopRow &r) { return r.seller.shopBulletin; } },
    { u"pic_path"_s, Form::Text,
        [](const ShopRow &r) { return r.base + u"/pic/"_s + r.seller.sid + u".png"_s; } },
    { u"created"_s, Form::Plain, [](const ShopRow &r) { return DateText(r.seller.created); } },
    { u"modified"_s, Form::Plain,
        [](const ShopRow &r) { return DateText(r.seller.created.addDays(300)); } },
};

// The goods count is supplied by shopsConvert, since a seller's row alone does not give it.
struct ShopLinkRow
{
    const Seller &seller;
    qsizetype goodsCount;
    Links links;
};

const Field<ShopLinkRow> ShopLinkFields[] = {
    { u"user_id"_s, Form::Plain, [](const ShopLinkRow &r) { return r.seller.userId; } },
    { u"shop_title"_s, Form::Text, [](const ShopLinkRow &r) { return r.seller.shopTitle; } },
    { u"click_url"_s, Form::Text,
        [](const ShopLinkRow &r) { return r.links.click(u"shop", r.seller.sid); } },
    { u"commission_rate"_s, Form::Plain, [](const ShopLinkRow &) { return u"5.00"_s; } },
    { u"seller_credit"_s, Form::Plain,
        [](const ShopLinkRow &r) { return QString::number(r.seller.level); } },
    { u"shop_type"_s, Form::Text, [](const ShopLinkRow &) { return u"C"_s; } },
    { u"total_auction"_s, Form::Plain,
        [](const ShopLinkRow &r) { return QString::number(r.goodsCount); } },
    { u"auction_count"_s, Form::Plain,
        [](const ShopLinkRow &r) { return QString::number(r.goodsCount); } },
};

// The calls made on the affiliate's behalf name it.
std::optional<Outcome> AffiliateNickRefusal(const Params &params, const QString &affiliateNick)
{
    // An empty result means the call may go on. The name is compared exactly, and a missing one is
    // told apart from a wrong one by its code.
    const QString nick = params.value("nick");
    if (nick.isEmpty())
        return Missing(u"nick"_s);
    if (nick != affiliateNick)
        return Invalid(u"nick"_s);
    return std::nullopt;
}

// Keep this list in step with SortOrder: a name accepted here but without a branch there would
// silently sort by popularity.
const QStringList Sorts = { u"commissionVolume_desc"_s, u"price_desc"_s, u"price_asc"_s,
    u"credit_desc"_s, u"commissionNum_desc"_s, u"commissionNum_asc"_s, u"delistTime_desc"_s,
    u"delistTime_asc"_s };

// What an items search asks for, read and checked.
struct ItemQuery
{
    QString keyword;
    QString cid;
    qint64 pageNo = 1;
    qint64 pageSize = GatewayRoutes::MaxPageSize;
    // -1 means no limit, which leaves 0 usable as a real price bound.
    qint64 minFen = -1;
    qint64 maxFen = -1;
    // The defaults admit level 0 as well. An explicit start_credit is at least 1, because no grade
    // code stands for 0, so giving one leaves out unrated sellers.
    int minLevel = 0;
    int maxLevel = 20;
    qint64 minRate = 0;
    qint64 maxRate = 10000;
    // "false" lifts the condition; it does not ask for the opposite.
    bool guaranteeOnly = false;
    bool autoSendOnly = false;
    QString sort;
    QString area;
};

std::optional<Outcome> ReadItemQuery(const Params &params, ItemQuery *q)
{
    q->keyword = params.value("keyword");
    q->cid = params.value("cid");
    // Either one is enough to search by, so the refusal names both.
    if (q->keyword.isEmpty() && q->cid.isEmpty())
        return Missing(u"cid,keyword"_s);
    static const QRegularExpression categoryId(u"^[0-9]{1,12}$"_s);
    if (!q->cid.isEmpty() && !categoryId.match(q->cid).hasMatch())
        return Invalid(u"cid"_s);

    using Read = std::function<bool(const QString &)>;
    // These helpers bind a range and a target into one signature, so that the table below can
    // treat numbers, prices, flags and grades alike. They hold pointers into the query, which is
    // fine as they run before this function returns.
    const auto whole = [](qint64 low, qint64 high, qint64 *out) {
        return Read([=](const QString &text) { return ReadWhole(text, low, high, out); });
    };
    const auto level = [](int *out) {
        // A bad code leaves -1 in the query, but the refusal that follows keeps it from being
        // used.
        return Read([out](const QString &text) { return (*out = CreditLevel(text)) >= 0; });
    };
    // With several bad arguments, the first in this order is the one named in the refusal. Bounds
    // are checked singly, not against each other: a start price above the end price is accepted
    // and matches nothing.
    const std::pair<const char *, Read> optional[] = {
        { "page_no", whole(1, 999999, &q->pageNo) },
        { "page_size", whole(1, GatewayRoutes::MaxPageSize, &q->pageSize) },
        { "start_price", [q](const QString &text) { return ReadYuan(text, &q->minFen); } },
        { "end_price", [q](const QString &text) { return ReadYuan(text, &q->maxFen); } },
        { "start_credit", level(&q->minLevel) },
        { "end_credit", level(&q->maxLevel) },
        { "start_commissionRate", whole(0, 10000, &q->minRate) },
        { "end_commissionRate", whole(0, 10000, &q->maxRate) },
        { "is_guarantee", [q](const QString &text) { return ReadFlag(text, &q->guaranteeOnly); } },
        { "auto_send", [q](const QString &text) { return ReadFlag(text, &q->autoSendOnly); } },
        { "sort",
            [q](const QString &text) {
                q->sort = text;
                return Sorts.contains(text);
            } },
    };
    for (const auto &[name, read] : optional) {
        // An absent argument keeps its default. One that is present but empty goes to its reader,
        // and each of these readers rejects empty text, so "page_no=" is refused.
        if (params.contains(name) && !read(params.value(name)))
            return Invalid(QString::fromLatin1(name));
    }
    // Free text with no check: an area nobody lives in gives an empty result, not a refusal.
    q->area = params.value("area");
    return std::nullopt;
}

// The bounds are inclusive at both ends. The area has to equal the seller's state or city in full;
// part of a name does not match.
bool Matches(const ItemQuery &q, const Goods &goods, const Seller &seller)
{
    return (q.minFen < 0 || goods.priceFen >= q.minFen)
        && (q.maxFen < 0 || goods.priceFen <= q.maxFen) && seller.level >= q.minLevel
        && seller.level <= q.maxLevel && goods.commissionRate >= q.minRate
        && goods.commissionRate <= q.maxRate && (!q.guaranteeOnly || seller.guarantee)
        && (!q.autoSendOnly || goods.autoSend)
        && (q.area.isEmpty() || seller.state == q.area || seller.city == q.area);
}

QList<const Goods *> Found(const Catalogue &catalogue, const ItemQuery &q)
{
    // -1 stands for two things, no category asked for and an unknown one, so the next test looks
    // at the text again. An unknown category finds nothing rather than everything.
    const int category = q.cid.isEmpty() ? -1 : catalogue.categoryIndex(q.cid);
    if (!q.cid.isEmpty() && category < 0)
        return {};
    const QStringList words = SearchWords(q.keyword);
    // Pointers into the catalogue's own goods, in catalogue order; they hold only while that list
    // is unchanged.
    QList<const Goods *> found;
    for (const Goods &goods : catalogue.goods()) {
        if ((category < 0 || Catalogue::InCategory(goods, category))
            && ContainsAllWords(goods.title, words)
            && Matches(q, goods, catalogue.sellers().at(goods.seller)))
            found.append(&goods);
    }
    return found;
}

Order SortOrder(const QString &sort, const QList<Seller> &sellers)
{
    if (sort == u"commissionVolume_desc")
        return By(CommissionVolume, true);
    if (sort == u"price_desc" || sort == u"price_asc")
        return By([](const Goods &g) { return g.priceFen; }, sort == u"price_desc");
    if (sort == u"credit_desc") {
        // A pair compares its first part first, so the score decides only between sellers of equal
        // level. The sellers are captured by reference and must outlive the returned order.
        return By(
            [&sellers](const Goods &g) {
                return std::pair(sellers.at(g.seller).level, sellers.at(g.seller).score);
            },
            true);
    }
    if (sort == u"commissionNum_desc" || sort == u"commissionNum_asc")
        return By([](const Goods &g) { return g.commissionNum; }, sort == u"commissionNum_desc");
    if (sort == u"delistTime_desc" || sort == u"delistTime_asc")
        return By([](const Goods &g) { return g.delist; }, sort == u"delistTime_desc");
    // Reached when no sort was given: the most popular goods come first.
    return By([](const Goods &g) { return g.popularity; }, true);
}

} // namespace

GatewayRoutes::GatewayRoutes(const Catalogue &catalogue, const Settings &settings)
    : m_catalogue(catalogue)
    , m_appKey(settings.appKey)
    , m_secret(settings.appSecret.toUtf8())
    , m_publisherId(settings.publisherId)
    , m_affiliateNick(settings.affiliateNick)
{
    // A publisher with no shop: no ratings, no goods.
    m_affiliate.nick = settings.affiliateNick;
    // This seller is not in the catalogue, so usersGet falls back to it for the affiliate's nick.
    // Fields not set here keep the defaults of Seller.
    m_affiliate.userId = settings.publisherId;
    m_affiliate.state = u"浙江"_s;
    m_affiliate.city = u"杭州"_s;
    m_affiliate.created = QDateTime(QDate(2008, 6, 1), QTime(10, 0));
    m_affiliate.sex = u"m"_s;
}

// The digest covers the secret followed by each name and value, sorted by name, with nothing in
// between. With secret "s", v=1.0 and method=m it is taken over "smethodmv1.0".
QByteArray GatewayRoutes::expectedSign(const Params &params) const
{
    QueryPairs pairs;
    QSet<QByteArray> seen;
    for (const auto &pair : params.pairs()) {
        // The signature cannot cover itself. Of a repeated name only the first value is signed,
        // and this also leaves the names unique, so the sort below has one possible result.
        if (pair.first == "sign" || seen.contains(pair.first))
            continue;
        seen.insert(pair.first);
        pairs.append(pair);
    }
    std::sort(
        pairs.begin(), pairs.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(m_secret);
    for (const auto &pair : std::as_const(pairs)) {
        md5.addData(pair.first);
        md5.addData(pair.second);
    }
    // Upper-case hex; handle compares bytes exactly, so the same digest in lower case is refused.
    return md5.result().toHex().toUpper();
}

HttpReply GatewayRoutes::handle(const Params &params, const Fault *fault, QJsonObject *log) const
{
    // Captured by reference below, so the log shows how far the check had got when the reply was
    // made: a refusal over key or timestamp is logged as "unchecked".
    QString signState = u"unchecked"_s;
    const auto reply = [&](const QString &root) {
        log->insert(u"sign"_s, signState);
        HttpReply r;
        r.contentType = XmlContentType;
        r.body = Document(root);
        return r;
    };
    // A refusal is logged and then sent as an ordinary reply; the error is in the XML body, and no
    // HTTP status is set here.
    const auto refuse = [&](int code, const QString &message) {
        log->insert(u"check"_s,
            QJsonObject { { u"ok"_s, false }, { u"code"_s, code }, { u"msg"_s, message } });
        return reply(ErrorXml(code, message));
    };

    // Logged before the checks so that refused calls can still be told apart. An empty method is
    // refused only in answer, after the signature has passed.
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
    // The text has no zone and is read as local time, matching the local clock it is compared
    // with. The offset shifts that clock, and the absolute value allows the same distance into the
    // past and the future.
    if (!when.isValid()
        || qAbs(when.secsTo(QDateTime::currentDateTime().addSecs(m_clockOffsetSecs)))
            > TimestampToleranceSecs)
        return refuse(31, u"Invalid Timestamp"_s);

    const QByteArray sign = params.bytes("sign");
    if (sign.isEmpty()) {
        signState = u"missing"_s;
        return refuse(24, u"Missing Signature"_s);
    }
    // Runs over the raw bytes of the parameters, and before answer, so a badly signed call never
    // reaches a method.
    if (sign != expectedSign(params)) {
        signState = u"invalid"_s;
        return refuse(25, u"Invalid Signature"_s);
    }
    signState = u"valid"_s;

    const Outcome outcome = answer(apiMethod, params, fault);
    if (outcome.code != 0)
        return refuse(outcome.code, outcome.msg);
    log->insert(u"check"_s, QJsonObject { { u"ok"_s, true } });
    return reply(outcome.xml);
}

// The checks of the call itself, in the gateway's order: the method, the format and
// version, the fields; then the method's own.
GatewayRoutes::Outcome GatewayRoutes::answer(
    const QString &apiMethod, const Params &params, const Fault *fault) const
{
    if (apiMethod.isEmpty())
        return { 21, u"Missing Method"_s, {} };
    struct Method
    {
        QStringView name;
        Outcome (GatewayRoutes::*run)(const Call &) const;
        QStringList fields;
    };
    // Built once, on the first call. A new method needs only a row here: its field names come from
    // the same table that writes its answer.
    static const Method methods[] = {
        { u"taobao.users.get", &GatewayRoutes::usersGet, FieldNames(UserFields) },
        { u"taobao.taobaoke.items.get", &GatewayRoutes::itemsGet, FieldNames(ItemFields) },
        { u"taobao.shop.get", &GatewayRoutes::shopGet, FieldNames(ShopFields) },
        { u"taobao.taobaoke.shops.convert", &GatewayRoutes::shopsConvert,
            FieldNames(ShopLinkFields) },
    };
    const auto method = std::find_if(std::begin(methods), std::end(methods),
        [&apiMethod](const Method &m) { return apiMethod == m.name; });
    if (method == std::end(methods))
        return { 22, u"Invalid Method"_s, {} };

    // The format may be left out, but the version may not.
    if (params.contains("format") && params.value("format") != u"xml")
        return { 23, u"Invalid Format"_s, {} };
    if (params.bytes("v").isEmpty())
        return { 32, u"Missing Version"_s, {} };
    if (params.value("v") != u"1.0")
        return { 34, u"Unsupported Version"_s, {} };

    // The fields start out empty and are filled by ReadFields, so a method runs only with names
    // from its own table.
    Call call { params, {}, fault };
    Outcome refusal;
    if (!ReadFields(params, method->fields, &call.fields, &refusal))
        return refusal;
    return (this->*method->run)(call);
}

GatewayRoutes::Outcome GatewayRoutes::usersGet(const Call &call) const
{
    const QString text = call.params.value("nicks");
    if (text.isEmpty())
        return Missing(u"nicks"_s);
    QStringList nicks;
    // Repeats are dropped before the limit is applied, so "a,a,b" counts as two and gives two
    // users, in the order first named. A lone "," leaves no nick and is invalid rather than
    // missing.
    for (const QString &nick : text.split(u',', Qt::SkipEmptyParts)) {
        if (!nicks.contains(nick))
            nicks.append(nick);
    }
    if (nicks.isEmpty() || nicks.size() > MaxNicks)
        return Invalid(u"nicks"_s);

    QString xml = u"<rsp>"_s;
    for (const QString &nick : std::as_const(nicks)) {
        // The catalogue goes first: the stand-alone affiliate answers only when no seller has that
        // nick.
        const Seller *seller = m_catalogue.sellerByNick(nick);
        if (!seller && nick == m_affiliateNick)
            seller = &m_affiliate;
        // Unknown nicks are left out, as the gateway does.
        if (seller)
            xml += u"<user>"_s + RowXml(UserFields, call.fields, *seller) + u"</user>"_s;
    }
    xml += u"</rsp>"_s;
    return { 0, {}, xml };
}

GatewayRoutes::Outcome GatewayRoutes::itemsGet(const Call &call) const
{
    if (const auto refusal = AffiliateNickRefusal(call.params, m_affiliateNick))
        return *refusal;
    ItemQuery query;
    if (const auto refusal = ReadItemQuery(call.params, &query))
        return *refusal;

    QString xml = u"<rsp>"_s;
    // Placed after the argument checks, so a faulty query is still refused while this fault is
    // queued. The total is written as the fault's text and need not be 0.
    if (call.fault && call.fault->kind == FaultKind::ZeroTotal) {
        xml += Element(u"totalResults", call.fault->total) + u"</rsp>"_s;
        return { 0, {}, xml };
    }

    const QList<Seller> &sellers = m_catalogue.sellers();
    QList<const Goods *> found = Found(m_catalogue, query);
    // Sorting comes before the page is cut, otherwise each page would be ordered only within
    // itself.
    std::sort(found.begin(), found.end(), SortOrder(query.sort, sellers));

    // Pages count from 1: page 3 of size 10 starts at index 20, and with 25 found it ends at 25
    // and holds five items. A page past the end has its start beyond its end, so the loop is
    // skipped and only the total is sent.
    const qint64 first = (query.pageNo - 1) * query.pageSize;
    const qint64 end = qMin<qint64>(found.size(), first + query.pageSize);
    for (qint64 i = first; i < end; ++i) {
        const Goods &goods = *found.at(i);
        const ItemRow row { goods, sellers.at(goods.seller), { m_base, m_publisherId } };
        xml += u"<taobaokeItem>"_s + RowXml(ItemFields, call.fields, row) + u"</taobaokeItem>"_s;
    }
    // Counts the matches before paging, so a client can work out how many pages there are.
    xml += Element(u"totalResults", QString::number(found.size())) + u"</rsp>"_s;
    return { 0, {}, xml };
}

// Takes the nick of the shop's owner, not the affiliate's, so it is not held against the
// configured one. An unknown nick is a success with an empty root element, not an error.
GatewayRoutes::Outcome GatewayRoutes::shopGet(const Call &call) const
{
    const QString nick = call.params.value("nick");
    if (nick.isEmpty())
        return Missing(u"nick"_s);

    const Seller *seller = m_catalogue.sellerByNick(nick);
    if (!seller)
        return { 0, {}, u"<rsp></rsp>"_s };
    const ShopRow row { *seller, m_catalogue.categories().at(seller->category).id, m_base };
    return { 0, {}, u"<rsp><shop>"_s + RowXml(ShopFields, call.fields, row) + u"</shop></rsp>"_s };
}

GatewayRoutes::Outcome GatewayRoutes::shopsConvert(const Call &call) const
{
    if (const auto refusal = AffiliateNickRefusal(call.params, m_affiliateNick))
        return *refusal;
    const QString text = call.params.value("sids");
    if (text.isEmpty())
        return Missing(u"sids"_s);
    static const QRegularExpression shopId(u"^[0-9]{1,12}$"_s);
    const QStringList sids = text.split(u',', Qt::SkipEmptyParts);
    const auto isShopId = [](const QString &sid) { return shopId.match(sid).hasMatch(); };
    // One malformed id refuses the whole call, while a well-formed but unknown id is merely left
    // out below. Repeated ids are kept here: they count towards the limit and are answered once
    // for each mention.
    if (sids.isEmpty() || sids.size() > MaxSids || !std::all_of(sids.begin(), sids.end(), isShopId))
        return Invalid(u"sids"_s);

    const QList<Goods> &goods = m_catalogue.goods();
    QString xml = u"<rsp>"_s;
    for (const QString &sid : sids) {
        const Seller *seller = m_catalogue.sellerBySid(sid);
        if (!seller)
            continue;
        // Goods refer to their seller by position, so the pointer is turned back into an index.
        // This holds only if it points into that same list of sellers.
        const qsizetype sellerIndex = seller - m_catalogue.sellers().constData();
        const auto count = std::count_if(goods.begin(), goods.end(),
            [sellerIndex](const Goods &g) { return g.seller == sellerIndex; });
        const ShopLinkRow row { *seller, count, { m_base, m_publisherId } };
        const QString fields = RowXml(ShopLinkFields, call.fields, row);
        xml += u"<taobaokeShop>"_s + fields + u"</taobaokeShop>"_s;
    }
    xml += u"</rsp>"_s;
    return { 0, {}, xml };
}
