/*
 * Builds complete HTTP replies for the sandbox's web pages and images. The HTML pages go through
 * one helper that adds the frame and style, and failed lookups end in a 404 page made the same
 * way. Goods, sellers and shops are looked up in a catalogue that is held by reference, while the
 * images come from the picture generators. Only item pictures are cached here, so that is the one
 * request that changes the object.
 */
#include "pages.h"

#include "markup.h"
#include "pictures.h"
#include "settings/settings.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

const QString Style
    = u"<style>body{font-family:'WenQuanYi Zen Hei','Microsoft YaHei',SimSun,sans-serif;"
      "margin:0;background:#fff8f2;color:#333;font-size:14px}"
      ".box{width:680px;margin:40px auto;padding:24px 32px;background:#fff;"
      "border:1px solid #f0c9a8;border-radius:6px}"
      "h1{color:#e4393c;font-size:22px;margin:0 0 12px}"
      "li{margin:6px 0}.note{color:#888;font-size:12px}.warn{color:#c00}"
      "img{border:1px solid #eee}</style>"_s;

// Works in whole numbers to avoid rounding: 1205 gives "12.05" and 5 gives "0.05". The amount must
// not be negative, since both the quotient and the remainder would carry the sign.
QString Yuan(qint64 fen)
{
    return QString::number(fen / 100) + u'.' + QString::number(fen % 100).rightJustified(2, u'0');
}

} // namespace

// The title is escaped here but the body is inserted as markup, so callers must escape any outside
// text they put into it.
HttpReply HtmlReply(int status, const QString &title, const QString &body)
{
    HttpReply reply;
    reply.status = status;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = (u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>"_s
        + HtmlEscape(title) + u"</title>"_s + Style + u"</head><body><div class=\"box\">"_s + body
        + u"</div></body></html>"_s)
                     .toUtf8();
    return reply;
}

// The catalogue is kept as a reference and must outlive this object; of the settings only the
// publisher id is kept. Pictures are inserted at QCache's default cost of 1, so 400 means at most
// 400 pictures.
Pages::Pages(const Catalogue &catalogue, const Settings &settings)
    : m_catalogue(catalogue)
    , m_publisherId(settings.publisherId)
    , m_pictures(400)
{ }

HttpReply Pages::index() const
{
    return HtmlReply(200, u"Murrelin 本机沙盒"_s,
        u"<h1>Murrelin 本机沙盒</h1>"
        "<p>这台电脑上的沙盒代替了购物助手要访问的两个远程服务：淘客商品搜索和推广链接，"
        "以及开放平台的签名接口。所有商品、卖家和店铺都是演示数据。</p><ul>"
        "<li><a href=\"/start/main.html\">主窗口的起始页</a></li>"
        "<li><a href=\"/start/advanced.html\">高级搜索窗口的起始页</a></li>"
        "<li><a href=\"/probe/\">网络连通性探测页</a></li></ul>"
        "<p class=\"note\">共有商品 %1 件，卖家 %2 位。</p>"_s.arg(m_catalogue.goods().size())
            .arg(m_catalogue.sellers().size()));
}

HttpReply Pages::probe() const
{
    // The program takes the network as working when this page mentions 百度.
    return HtmlReply(200, u"百度 — 连通性探测页"_s,
        u"<h1>百度</h1><p>这是本机沙盒代替门户网站首页的探测页。"
        "购物助手读到页面里的“百度”二字，就知道网络可用。</p>"_s);
}

HttpReply Pages::startPage(bool advanced) const
{
    if (advanced) {
        return HtmlReply(200, u"高级搜索"_s,
            u"<h1>高级搜索</h1>"
            "<p>在上方选好类目、价格区间、卖家信用和所在地区，"
            "也可以只要消费者保障或自动发货的宝贝，然后点“搜索”。</p>"
            "<ul><li>关键词和类目至少填一项。</li>"
            "<li>点卖家的名字，会打开他的店铺。</li>"
            "<li>点宝贝图片或标题，会在浏览器里打开宝贝页面。</li></ul>"
            "<p class=\"note\">这里是本机沙盒，所有商品和卖家都是演示数据。</p>"_s);
    }
    return HtmlReply(200, u"欢迎使用"_s,
        u"<h1>欢迎使用 Murrelin 购物助手！</h1>"
        "<p>在左边的类目树里点一个类目，就能看到这个类目下的热销宝贝；"
        "也可以在上方输入关键词，按宝贝或按掌柜搜索。</p>"
        "<ul><li>点宝贝图片或标题，会在浏览器里打开宝贝页面。</li>"
        "<li>点卖家的名字，会打开他的店铺。</li>"
        "<li>想按价格、信用和地区筛选，请点“高级搜索”。</li></ul>"
        "<p class=\"note\">这里是本机沙盒，所有商品和卖家都是演示数据。祝您购物愉快！</p>"_s);
}

HttpReply Pages::click(const Params &params) const
{
    const QString type = params.value("type");
    const QString id = params.value("id");
    const QString pid = params.value("pid");

    // The id from the link is shown even when it differs from the configured one, with a warning
    // added. An empty id replaces the whole line, and none of these cases stops the page from
    // being served.
    QString credit = u"<p>本次访问记入推广者 <b>%1</b> 名下。</p>"_s.arg(HtmlEscape(pid));
    if (pid.isEmpty())
        credit = u"<p class=\"warn\">这个链接没有推广者编号，本次访问不记入任何推广者名下。</p>"_s;
    else if (pid != m_publisherId)
        credit += u"<p class=\"warn\">注意：这个推广者编号不是本程序配置的推广者。</p>"_s;

    if (type == u"item") {
        const Goods *goods = m_catalogue.goodsById(id);
        if (!goods) {
            return HtmlReply(404, u"宝贝不存在"_s,
                u"<h1>宝贝不存在</h1><p>没有找到编号为 %1 的宝贝。</p>"_s.arg(HtmlEscape(id)));
        }
        // Goods refer to their seller by position in the seller list, not by an id.
        const Seller &seller = m_catalogue.sellers().at(goods->seller);
        // All values go into a single arg call, which fills the markers in one pass. With chained
        // calls, a title containing "%3" would have that text replaced by a later value.
        return HtmlReply(200, goods->title,
            u"<h1>您打开了宝贝</h1><p><img src=\"/pic/%1.png\" width=\"160\" alt=\"\"></p>"
            "<p>宝贝：<b>%2</b>（编号 %1）</p><p>价格：%3 元　卖家：%4</p>%5"_s.arg(goods->idText,
                HtmlEscape(goods->title), Yuan(goods->priceFen), HtmlEscape(seller.nick), credit));
    }
    if (type == u"shop") {
        const Seller *seller = m_catalogue.sellerBySid(id);
        if (!seller) {
            return HtmlReply(404, u"店铺不存在"_s,
                u"<h1>店铺不存在</h1><p>没有找到编号为 %1 的店铺。</p>"_s.arg(HtmlEscape(id)));
        }
        // Where state and city have the same name it is printed once, otherwise both appear with a
        // space between them.
        return HtmlReply(200, seller->shopTitle,
            u"<h1>您打开了店铺</h1><p>店铺：<b>%1</b>（编号 %2）</p><p>掌柜：%3　所在地：%4</p>%5"_s
                .arg(HtmlEscape(seller->shopTitle), seller->sid, HtmlEscape(seller->nick),
                    HtmlEscape(seller->state == seller->city ? seller->city
                                                             : seller->state + u' ' + seller->city),
                    credit));
    }
    return HtmlReply(400, u"链接无效"_s,
        u"<h1>链接无效</h1><p>推广链接的类型“%1”不认识。</p>"_s.arg(HtmlEscape(type)));
}

HttpReply Pages::picture(const QByteArray &name)
{
    // Only ASCII digits and a lower-case suffix pass. The limit of 12 digits also keeps the number
    // well within qint64, so the conversion to the cache key cannot overflow.
    static const QRegularExpression form(u"^([0-9]{1,12})\\.png$"_s);
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(name));
    if (!match.hasMatch())
        return notFound("/pic/" + name);
    const QString id = match.captured(1);
    // Goods and shops have pictures; other numbers do not.
    if (!m_catalogue.goodsById(id) && !m_catalogue.sellerBySid(id))
        return notFound("/pic/" + name);

    const qint64 key = id.toLongLong();
    // The cache owns the inserted array and may delete it on a later insert. The reply therefore
    // takes its own QByteArray, which shares the data and stays valid after an eviction.
    if (!m_pictures.contains(key))
        m_pictures.insert(key, new QByteArray(ItemPicturePng(key)));
    HttpReply reply;
    reply.contentType = "image/png";
    reply.body = *m_pictures.object(key);
    reply.addHeader("Cache-Control", "max-age=86400");
    return reply;
}

HttpReply Pages::badge(const QByteArray &name) const
{
    // An empty result is how the generator reports a name it does not know, so it must not be sent
    // as an image.
    const QByteArray gif = CreditBadgeByName(QString::fromLatin1(name));
    if (gif.isEmpty())
        return notFound("/newrank/" + name);
    HttpReply reply;
    reply.contentType = "image/gif";
    reply.body = gif;
    reply.addHeader("Cache-Control", "max-age=86400");
    return reply;
}

HttpReply Pages::notFound(const QByteArray &path) const
{
    // The path comes from the request and can hold any bytes. It is made into text first and
    // escaped after that, so that "<" in an address shows up as a character on the page.
    return HtmlReply(404, u"找不到页面"_s,
        u"<h1>找不到页面</h1><p>沙盒上没有 %1 这个地址。</p>"_s.arg(
            HtmlEscape(PrintableBytes(path))));
}
