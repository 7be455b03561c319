#pragma once

#include <QList>
#include <QString>

#include <optional>

// The result page both search windows write into their browsers: head, one cell per shown
// goods item, foot. Every value that comes from a service is escaped where it enters the
// page, so a reply can neither add markup nor leave an attribute; an address from a reply
// that is not http or https is left out instead of becoming a live link.

// A seller's row of the seller profile table, as the cell shows it.
struct SellerProfile
{
    QString nick;
    QString location;
    QString goodRate;
    QString creditScore;
    QString badge; // picture address; empty when the level has no badge
    QString badgeName; // the grade the badge shows ("三钻"); empty when there is no badge
};

// One goods item as its cell needs it.
struct ResultItem
{
    QString title;
    QString picture;
    QString priceText;
    QString salesText;
    QString goodsLink; // main window: a "catid" pseudo-link; advanced window: the click address
    QString sellerNick;
    QString memberId; // main window only: carried by the seller link
    std::optional<SellerProfile> sellerProfile;
};

// The two windows label and link their cells differently.
enum class PageForm { Main, Advanced };

QString PageHead();
QString PageFoot();
QString ResultCell(const ResultItem &item, PageForm form);

// What the page is called, so that a screen reader says what a search found when the
// keyboard comes to the page: the total's caption and the page shown, "找到商品【45】个，第1页".
QString ResultPageTitle(const QString &total, const QString &pageNo);

// The title, head, the cells of the items in order, foot: the text written into the browser
// at once. The title is the document's own and shows nowhere on the page.
QString ResultPage(const QList<ResultItem> &items, PageForm form, const QString &title);

// What a screen reader says for the two links of a cell that are stops of the keyboard: the
// goods with its price and sales, the seller with its reputation and place, each in the
// words the cell shows. The picture link, a second way to the goods, is no stop.
QString GoodsLinkName(const ResultItem &item, PageForm form);
QString SellerLinkName(const ResultItem &item);

// What the advanced window shows instead of results while it is offline.
QString OfflinePageText();

// Picture address of the credit badge for a level given as text: four families of five
// grades for the levels 1 to 20; empty for any other text.
QString BadgeAddress(const QString &level, const QString &badgeImageBase);
// The grade of that badge as the credit lists name it ("一心" to "五黄冠"); empty when the level
// has no badge.
QString BadgeName(const QString &level);

// A price in fen as yuan in its shortest form: 12800 gives "128", 12850 "128.5", 1 "0.01".
// Only the leading number of the text counts (blanks before it skipped); none reads as 0.
QString PriceText(const QString &priceInFen);

// "http://[catid=" + itemId + "]", the link of a main-window goods item. A "[" in the id
// is written as "%5B", so that the link carries no second key.
QString GoodsPseudoLink(const QString &itemId);

// The value of an advanced-window seller link, "http://[nick=" + value + "]": the nick with
// each "%" written as "%25" and each "]" as "%5D", so that the link carries the whole nick.
QString SellerLinkValue(const QString &nick);
// The nick back from such a value as LinkParam gives it (lower-cased): "%25" and "%5d" in
// either case undone, in one pass; every other character as it stands.
QString NickOfSellerLinkValue(const QString &value);

// Escapes & < > " and ' so that a text stays text both between tags and inside a quoted
// attribute value.
QString EscapeHtml(const QString &text);
