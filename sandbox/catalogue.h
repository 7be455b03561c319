#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVarLengthArray>

// The marketplace the sandbox sells from: the shipped category tree, and sellers and
// goods generated from a seed. Both services answer from this one catalogue, so an id
// found by one of them is known to the other.

struct Category
{
    QString id;
    QString name;
    int parent = -1; // index; -1 at the top level
    int top = -1; // index of the top-level category above it (itself at the top)
    QList<int> children;
};

struct Seller
{
    QString nick;
    QString userId;
    QString memberId; // the affiliate service's id of the seller
    QString sid; // shop id
    QString shopTitle;
    QString shopBulletin;
    QString state;
    QString city;
    int level = 0; // credit grade 0 to 20
    qint64 score = 0;
    qint64 totalNum = 0; // ratings received
    qint64 goodNum = 0;
    QDateTime created;
    bool guarantee = false; // consumer guarantee signed
    int category = -1; // the shop's main category (top level)
    QString sex; // "m" or "f"
};

struct Goods
{
    qint64 id = 0;
    QString idText;
    QString title;
    int category = -1;
    int seller = -1;
    qint64 priceFen = 0;
    int sales = 0; // recent sales, all channels
    int commissionNum = 0; // sales through the affiliate network
    int commissionRate = 0; // in 1/100 percent: 550 is 5.50%
    int popularity = 0;
    QDateTime delist;
    bool autoSend = false;
    QVarLengthArray<int, 8> path; // its category, then every category above it
};

class Catalogue
{
public:
    static constexpr quint64 DefaultSeed = 20091111;

    // Reads the category table (cat_id,cat_name,parent_id) and generates the rest.
    bool load(const QString &categoryFile, quint64 seed, QString *error);

    const QList<Category> &categories() const { return m_categories; }
    const QList<Seller> &sellers() const { return m_sellers; }
    const QList<Goods> &goods() const { return m_goods; }

    int categoryIndex(const QString &id) const { return m_categoryById.value(id, -1); }
    const Goods *goodsById(const QString &id) const;
    const Seller *sellerByNick(const QString &nick) const;
    const Seller *sellerByMemberId(const QString &memberId) const;
    const Seller *sellerBySid(const QString &sid) const;

    static bool InCategory(const Goods &goods, int category)
    {
        return std::find(goods.path.begin(), goods.path.end(), category) != goods.path.end();
    }

private:
    bool readCategories(const QString &file, QString *error);
    void generate(quint64 seed);
    void buildIndexes();

    QList<Category> m_categories;
    QList<Seller> m_sellers;
    QList<Goods> m_goods;
    QHash<QString, int> m_categoryById;
    QHash<QString, int> m_goodsById;
    QHash<QString, int> m_sellerByNick;
    QHash<QString, int> m_sellerByMemberId;
    QHash<QString, int> m_sellerBySid;
};

// The words of a search text: split at blanks, ideographic ones included.
QStringList SearchWords(const QString &keyword);
// Every word occurs in text; Latin letters match in either case.
bool ContainsAllWords(const QString &text, const QStringList &words);

// The landing address of an affiliate click on the sandbox: type is "item" or "shop",
// source names the service that issued it.
QString ClickAddress(const QString &base, QStringView type, const QString &id,
    const QString &publisherId, QStringView source);
