#include "search/resultpage.h"

#include "requests/module1.h"
#include "requests/text.h"
#include "search/searchtotal.h"
#include "search/vocabularies.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// An address that IsWebAddress turns down becomes an empty attribute, so the item still gets its
// cell, but without its link or picture.
QString EscapedAddress(const QString &address)
{
    return IsWebAddress(address) ? EscapeHtml(address) : QString();
}

// The main window reads both of its keys from every link, so a "[" inside a value would
// open a second key in the same link: a click on an item whose id is "1[nick_id=2" would
// open a shop as well. The value keeps the "[" escaped instead.
QString MainLinkValue(const QString &value)
{
    QString escaped = value;
    return escaped.replace(u'[', u"%5B"_s);
}

// The level 1 to 20 a text names, 0 for any other text.
int BadgeLevel(const QString &level)
{
    const QString digits = level.trimmed();
    if (digits.isEmpty())
        return 0;
    for (QChar c : digits) {
        if (!IsAsciiDigit(c))
            return 0;
    }
    qsizetype lead = 0;
    while (lead < digits.size() && digits[lead] == u'0')
        ++lead;
    if (digits.size() - lead > 2)
        return 0;
    const int value = QStringView(digits).mid(lead).toInt();
    return value >= 1 && value <= 20 ? value : 0;
}

} // namespace

// The web view's page script main/desktop/scripts/grid.js relies on this markup: it regroups
// the ".listbox > dl" lists cell by cell from each dt. Change them together.
QString PageHead()
{
    // Opens a div and a dl that PageFoot closes, so the two must be used as a pair.
    return u"<style type='text/css'>body { margin: 0; padding: 0;  font-size: 12px; "
           "font-family:Verdana,Arial,sans-serif; text-align: center; color: #000; }"
           "a{color:#0044dd; text-decoration:none;}"
           "a:hover{color:#FF5500; text-decoration:underline;}img { border:0;}"
           "em { font-style:normal;}.listbox { width:760px; margin:5px auto; clear:both;}"
           ".listbox dl { width:760px; margin:0 auto; clear:both;}"
           ".listbox dl dt { width:190px; float:left; height:380px;}"
           ".listbox dl dt span { width:164px; height:164px; border:1px #e4e4e4 solid; "
           "display:block; overflow:hidden;}"
           ".listbox dl dt span img { margin:2px;}"
           ".listbox dl dt p { line-height:16px; margin-top:5px; margin-bottom:5px; "
           "width:150px; overflow:hidden;}"
           ".listbox dl dt p a { color:#3366cc;}"
           "#tkname { height:36px; overflow:hidden; line-height:18px; width:160px;}"
           "#tkprice em {  font-weight:bold; color:#CC0000;}"
           "#tksale em { font-weight:bold; color:#F30;}"
           "#tkshop  {white-space:nowrap; overflow:hidden;}"
           "#tkshop em { font-size:14px; font-weight:bold; white-space:nowrap; overflow:hidden;}"
           "#tknick em { font-weight:bold; color:#7A951D;}"
           "</style><div class='listbox'><dl>"_s;
}

QString PageFoot()
{
    return u"</dl></div>"_s;
}

QString GoodsLinkName(const ResultItem &item, PageForm form)
{
    const bool advanced = form == PageForm::Advanced;
    return item.title + (advanced ? u"，淘宝网价格："_s : u"，淘宝价："_s) + item.priceText
        + (advanced ? u"元，总销售量："_s : u"元，已售："_s) + item.salesText + u"件"_s;
}

QString SellerLinkName(const ResultItem &item)
{
    QString name = u"卖家："_s + item.sellerNick;
    if (item.sellerProfile) {
        const SellerProfile &profile = *item.sellerProfile;
        name += u"，好评："_s + profile.goodRate + u"，信用："_s + profile.creditScore;
        if (!profile.badgeName.isEmpty())
            name += u'，' + profile.badgeName;
        name += u"，所在地："_s + profile.location;
    }
    return name;
}

// Beside the cell as designed: the title and seller links say the whole cell (aria-label),
// the picture link, which says the goods too, leaves the keyboard's way (tabindex), and the
// badge names its grade (alt). None of it shows. The engine reads a hidden (aria-hidden)
// link all the same, so the picture link keeps a name.
QString ResultCell(const ResultItem &item, PageForm form)
{
    const QString link = EscapedAddress(item.goodsLink);
    const QString picture = EscapedAddress(item.picture);
    const QString title = EscapeHtml(item.title);
    const QString nick = EscapeHtml(item.sellerNick);
    const QString goodsName = u" aria-label='"_s + EscapeHtml(GoodsLinkName(item, form)) + u'\'';
    const QString sellerName = u" aria-label='"_s + EscapeHtml(SellerLinkName(item)) + u'\'';
    const QString unreached = u" tabindex='-1'"_s + goodsName;
    const bool advanced = form == PageForm::Advanced;

    QString cell;
    cell += u"<dt><span><a href='"_s + link
        + (advanced ? u"' target=_blank"_s + unreached + u"><IMG  width=160  src='"_s
                    : u"'"_s + unreached + u" ><IMG  width=160  src='"_s)
        + picture + u"' ></a></span>"_s;
    cell += (advanced ? u"<p id='tkprice'>淘宝网价格：<em>"_s : u"<p id='tkprice'>淘宝价：<em>"_s)
        + EscapeHtml(item.priceText) + u"</em>元</p>"_s;
    cell += (advanced ? u"<p id='tksale'>  总销售量：<em st>"_s : u"<p id='tksale'>已售：<em>"_s)
        + EscapeHtml(item.salesText) + u"</em>件</p></dt>"_s;
    cell += u"<p id='tkname'><a href='"_s + link
        + (advanced ? u"' target=_blank"_s + goodsName + u'>' : u"'"_s + goodsName + u" >"_s)
        + title + u"</a></p>"_s;
    if (advanced) {
        cell += u"<p id='tkshop'>卖家：<em><a href='http://[nick="_s
            + EscapeHtml(SellerLinkValue(item.sellerNick)) + u"]'"_s + sellerName + u'>' + nick
            + u"</a></em></p>"_s;
    } else {
        cell += u"<p id='tkshop'>卖家：<a href='http://[nick_id="_s
            + EscapeHtml(MainLinkValue(item.memberId)) + u"]'"_s + sellerName + u'>' + nick
            + u"</a></p>"_s;
    }
    if (item.sellerProfile) {
        const SellerProfile &profile = *item.sellerProfile;
        cell += u"<p id='tknick'>好评：<em>"_s + EscapeHtml(profile.goodRate) + u"</em></p></dt>"_s;
        cell += u"<p >信用："_s + EscapeHtml(profile.creditScore) + u"</p></dt>"_s;
        cell += u"<IMG   src='"_s + EscapeHtml(profile.badge) + u"' alt='"_s
            + EscapeHtml(profile.badgeName) + u"' ></dt>"_s;
        cell += u"<p >所在地："_s + EscapeHtml(profile.location) + u"</p></dt>"_s;
    }
    return cell;
}

QString ResultPageTitle(const QString &total, const QString &pageNo)
{
    const int page = std::max(1, LeadingIntNoBlanks(pageNo));
    return TotalCaption(total) + u"，第"_s + QString::number(page) + u"页"_s;
}

QString ResultPage(const QList<ResultItem> &items, PageForm form, const QString &title)
{
    // Before the style sheet, the title goes to the document's head.
    QString page = u"<title>"_s + EscapeHtml(title) + u"</title>"_s + PageHead();
    for (const ResultItem &item : items)
        page += ResultCell(item, form);
    page += PageFoot();
    return page;
}

QString OfflinePageText()
{
    return u"请检查网络连接！"_s;
}

QString BadgeAddress(const QString &level, const QString &badgeImageBase)
{
    const int value = BadgeLevel(level);
    if (value == 0)
        return {};
    static const char16_t *const families[] = { u"s_red_", u"s_blue_", u"s_cap_", u"s_crown_" };
    const int family = (value - 1) / 5;
    return badgeImageBase + u"/newrank/"_s + QString::fromUtf16(families[family])
        + QString::number(value - family * 5) + u".gif"_s;
}

QString BadgeName(const QString &level)
{
    const int value = BadgeLevel(level);
    return value == 0 ? QString() : CreditGradeLabel(value);
}

QString PriceText(const QString &priceInFen)
{
    const DecimalDigits digits = LeadingDecimalDigits(priceInFen, SkipBlanks::Whitespace);
    // Padding to three digits leaves at least one for the yuan: "5" becomes "005" and reads 0.05,
    // and a text without a number becomes "000" and reads 0.
    QString whole = digits.whole.toString();
    // Dividing by 100 moves the decimal point two digits to the left; working on the digits
    // keeps every price exact, however long.
    if (whole.size() < 3)
        whole = QString(3 - whole.size(), u'0') + whole;
    QString yuan = whole.left(whole.size() - 2);
    // Digits behind a point in the fen value go after the two cents: "12.5" gives 0 yuan and
    // "125", shown as 0.125.
    QString cents = whole.right(2) + digits.fraction.toString();
    qsizetype lead = 0;
    // Stops before the last digit, so a price below one yuan keeps its "0".
    while (lead < yuan.size() - 1 && yuan[lead] == u'0')
        ++lead;
    yuan.remove(0, lead);
    // A price of "1050" loses one zero and reads 10.5; "12000" loses both, and the point goes with
    // them.
    while (!cents.isEmpty() && cents.back() == u'0')
        cents.chop(1);
    return cents.isEmpty() ? yuan : yuan + u'.' + cents;
}

QString GoodsPseudoLink(const QString &itemId)
{
    return u"http://[catid="_s + MainLinkValue(itemId) + u"]"_s;
}

QString SellerLinkValue(const QString &nick)
{
    QString value = nick;
    return value.replace(u'%', u"%25"_s).replace(u']', u"%5D"_s);
}

QString NickOfSellerLinkValue(const QString &value)
{
    QString nick;
    nick.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QStringView next = QStringView(value).mid(i + 1, 2);
        if (value.at(i) == u'%' && next.compare(u"25"_s) == 0) {
            nick += u'%';
            i += 2;
        } else if (value.at(i) == u'%' && next.compare(u"5d"_s, Qt::CaseInsensitive) == 0) {
            nick += u']';
            i += 2;
        } else {
            nick += value.at(i);
        }
    }
    return nick;
}

QString EscapeHtml(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    // One pass over the source, so the ampersands of escapes already written are not escaped
    // again.
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            escaped += u"&amp;"_s;
            break;
        case u'<':
            escaped += u"&lt;"_s;
            break;
        case u'>':
            escaped += u"&gt;"_s;
            break;
        case u'"':
            escaped += u"&quot;"_s;
            break;
        // The cells put attribute values in single quotes, so without this case a quote in a nick
        // would end its href early.
        case u'\'':
            escaped += u"&#39;"_s;
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}
