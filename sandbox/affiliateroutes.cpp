/*
 * Answers a goods search and a click-code request with XML in GBK, drawn from a shared catalogue.
 * Both calls check the access token first, then their parameters, and note the outcome in the
 * caller's log object; a failed check ends the call with an error reply. A queued fault takes
 * effect only after the checks have passed. The catalogue is held by reference, so it must outlive
 * the routes, and setBase has to run before replies can carry full addresses.
 */
#include "affiliateroutes.h"

#include "markup.h"
#include "settings/settings.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QByteArray GbkContentType = "text/xml; charset=GBK";
const QString GbkDeclaration = u"<?xml version=\"1.0\" encoding=\"GBK\"?>"_s;

// The declaration is joined on before encoding, so the whole document goes through the encoder in
// one piece.
HttpReply GbkReply(const QString &xml)
{
    HttpReply reply;
    reply.contentType = GbkContentType;
    reply.body = EncodeGbkXml(GbkDeclaration + xml);
    return reply;
}

HttpReply Refusal(
    const QString &root, const QString &code, const QString &message, QJsonObject *log)
{
    // The log gets the unescaped message; only the copy placed in the XML is escaped.
    log->insert(
        u"check"_s, QJsonObject { { u"ok"_s, false }, { u"code"_s, code }, { u"msg"_s, message } });
    // The three texts go in with a single arg call, so a percent sign followed by a digit in the
    // message is not taken for a placeholder.
    return GbkReply(u"<%1><ERRORCODE>%2</ERRORCODE><ERRORMSG>%3</ERRORMSG></%1>"_s.arg(
        root, code, XmlEscape(message)));
}

// A whole number of at most nine digits; an absent or empty value gives `absent`.
bool ReadNumber(
    const Params &params, QByteArrayView key, qint64 absent, qint64 low, qint64 high, qint64 *out)
{
    const QString text = params.value(key);
    if (text.isEmpty()) {
        *out = absent;
        return true;
    }
    // Nine digits cannot overflow the conversion below, and signs and blanks are turned away here.
    // Note that out may already hold the number when the range check fails, so callers must use it
    // only on true.
    static const QRegularExpression digits(u"^[0-9]{1,9}$"_s);
    if (!digits.match(text).hasMatch())
        return false;
    *out = text.toLongLong();
    return *out >= low && *out <= high;
}

using Order = bool (*)(const Goods *, const Goods *);

// One order of the goods search: by a number of the goods, highest or lowest first; ties
// go by id so that pages never overlap.
template<auto Key, bool HighFirst> bool Ordered(const Goods *a, const Goods *b)
{
    // Ids are unique, so no two goods compare equal and the unstable std::sort still gives one
    // fixed sequence. Two goods priced 1500 with ids 2000000005 and 2000000009 come in that order
    // whether prices run up or down.
    if (a->*Key == b->*Key)
        return a->id < b->id;
    return HighFirst ? a->*Key > b->*Key : a->*Key < b->*Key;
}

// Sort codes of the goods search.
const struct
{
    qint64 code;
    Order order;
} Orders[] = {
    { 7, Ordered<&Goods::priceFen, true> },
    { 8, Ordered<&Goods::priceFen, false> },
    { 9, Ordered<&Goods::sales, true> },
    { 10, Ordered<&Goods::sales, false> },
    { 3, Ordered<&Goods::popularity, true> },
    { 4, Ordered<&Goods::popularity, false> },
};

Order OrderFor(qint64 code)
{
    for (const auto &entry : Orders) {
        if (entry.code == code)
            return entry.order;
    }
    // Null doubles as the validity test for a sort code in search.
    return nullptr;
}

} // namespace

AffiliateRoutes::AffiliateRoutes(const Catalogue &catalogue, const Settings &settings)
    : m_catalogue(catalogue)
    , m_publisherId(settings.publisherId)
{
    // Some pool entries are stored percent-escaped; they match once both sides are decoded.
    for (const QString &token : settings.tokenPool)
        m_tokens.insert(PercentDecode(token.toUtf8(), PlusSign::Literal));
}

bool AffiliateRoutes::tokenAccepted(const Params &params) const
{
    // The pool was decoded in the constructor, so the comparison is between decoded bytes on both
    // sides.
    return params.contains("pw") && m_tokens.contains(params.bytes("pw"));
}

HttpReply AffiliateRoutes::search(const Params &params, const Fault *fault, QJsonObject *log) const
{
    const QString root = u"QUERYRESULT"_s;
    if (!tokenAccepted(params))
        return Refusal(root, u"PW_INVALID"_s, u"访问令牌无效"_s, log);

    qint64 rowOffset = 0;
    qint64 rowCount = 0;
    qint64 mode = 0;
    qint64 sort = 3;
    if (!ReadNumber(params, "rowoffset", 0, 0, 999999999, &rowOffset))
        return Refusal(root, u"PARAM_INVALID"_s, u"参数错误：rowoffset"_s, log);
    if (!ReadNumber(params, "rowcount", DefaultRowCount, 1, MaxRowCount, &rowCount))
        return Refusal(root, u"PARAM_INVALID"_s, u"参数错误：rowcount"_s, log);
    if (!ReadNumber(params, "mid", 0, 0, 1, &mode))
        return Refusal(root, u"PARAM_INVALID"_s, u"参数错误：mid"_s, log);
    // Codes within 0 to 99 that have no entry in Orders are refused here, which is what lets the
    // sort below call OrderFor without a null check.
    if (!ReadNumber(params, "sr", 3, 0, 99, &sort) || !OrderFor(sort))
        return Refusal(root, u"PARAM_INVALID"_s, u"参数错误：sr"_s, log);
    log->insert(u"check"_s, QJsonObject { { u"ok"_s, true } });

    // The total comes from the fault as text and need not be a number; the result list stays empty
    // whatever the query.
    if (fault && fault->kind == FaultKind::ZeroTotal)
        return GbkReply(
            u"<QUERYRESULT><PTOTAL>%1</PTOTAL><PRESULTS></PRESULTS></QUERYRESULT>"_s.arg(
                XmlEscape(fault->total)));

    const QString catId = params.value("catid");
    const int category = catId.isEmpty() ? -1 : m_catalogue.categoryIndex(catId);
    // Kept apart from category, because -1 there means no filter. Without this flag an unknown
    // catid would return all goods instead of none.
    const bool unknownCategory = !catId.isEmpty() && category < 0;
    const QStringList words = SearchWords(params.value("keyword"));

    QList<const Goods *> found;
    if (!unknownCategory) {
        for (const Goods &goods : m_catalogue.goods()) {
            if (category >= 0 && !Catalogue::InCategory(goods, category))
                continue;
            if (!words.isEmpty()) {
                // Mode 1 matches the words against the seller's nick, mode 0 against the goods
                // title.
                const QString &text
                    = mode == 1 ? m_catalogue.sellers().at(goods.seller).nick : goods.title;
                if (!ContainsAllWords(text, words))
                    continue;
            }
            found.append(&goods);
        }
    }
    std::sort(found.begin(), found.end(), OrderFor(sort));

    // The total counts all matches, not the rows of this page, so a client can work out how many
    // pages there are.
    QString xml = u"<QUERYRESULT><PTOTAL>%1</PTOTAL><PRESULTS>"_s.arg(found.size());
    // With 45 matches, offset 40 and count 20 give rows 40 to 44. An offset of 60 leaves end below
    // the start, so the page is empty but the total still says 45.
    const qsizetype end = qMin<qsizetype>(found.size(), rowOffset + rowCount);
    for (qsizetype i = rowOffset; i < end; ++i) {
        const Goods &goods = *found.at(i);
        const Seller &seller = m_catalogue.sellers().at(goods.seller);
        xml += u"<PRESULT><TITLE>"_s + XmlEscape(goods.title) + u"</TITLE><RESOURCEPATH>"_s
            + XmlEscape(m_base + u"/pic/"_s + goods.idText + u".png"_s)
            + u"</RESOURCEPATH><PRICE>"_s + QString::number(goods.priceFen)
            + u"</PRICE><ORIOBJID>"_s + goods.idText + u"</ORIOBJID><TOTALACTION>"_s
            + QString::number(goods.sales) + u"</TOTALACTION><CONTACT>"_s + XmlEscape(seller.nick)
            + u"</CONTACT><MEMBERID>"_s + seller.memberId + u"</MEMBERID><CATID>"_s
            + XmlEscape(m_catalogue.categories().at(goods.category).id)
            + u"</CATID><COMMISSIONRATE>"_s + QString::number(goods.commissionRate)
            + u"</COMMISSIONRATE></PRESULT>"_s;
    }
    xml += u"</PRESULTS></QUERYRESULT>"_s;
    return GbkReply(xml);
}

HttpReply AffiliateRoutes::genCode(const Params &params, const Fault *fault, QJsonObject *log) const
{
    const QString root = u"CODERESULT"_s;
    if (!tokenAccepted(params))
        return Refusal(root, u"PW_INVALID"_s, u"访问令牌无效"_s, log);
    if (params.value("pid") != m_publisherId)
        return Refusal(root, u"PID_INVALID"_s, u"推广者编号无效"_s, log);
    const QString mode = params.value("mode");
    if (mode != u"13" && mode != u"43")
        return Refusal(root, u"MODE_INVALID"_s, u"参数错误：mode"_s, log);
    log->insert(u"check"_s, QJsonObject { { u"ok"_s, true } });

    // Stays empty when aid names nothing in the catalogue; that is still a passed check and gives
    // an empty RESULT, not a refusal.
    QString result;
    const QString aid = params.value("aid");
    if (mode == u"13") {
        if (const Goods *goods = m_catalogue.goodsById(aid))
            result = ClickAddress(m_base, u"item", goods->idText, m_publisherId, u"rpc");
    } else if (const Seller *seller = m_catalogue.sellerByMemberId(aid)) {
        // The request names the seller by member id, but the address carries the shop id.
        result = ClickAddress(m_base, u"shop", seller->sid, m_publisherId, u"rpc");
    }
    // Comes after the lookup so that it replaces a found address as well as an empty one.
    if (fault && fault->kind == FaultKind::ShortResult)
        result = fault->result;
    return GbkReply(u"<CODERESULT><RESULT>"_s + XmlEscape(result) + u"</RESULT></CODERESULT>"_s);
}
