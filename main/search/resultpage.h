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

// Head, the cells of the items in order, foot: the text written into the browser at once.
QString ResultPage(const QList<ResultItem> &items, PageForm form);

// What the advanced window shows instead of results while it is offline.
QString OfflinePageText();

// Picture address of the credit badge for a level given as text: four families of five
// grades for the levels 1 to 20; empty for any other text.
QString BadgeAddress(const QString &level, const QString &badgeImageBase);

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
