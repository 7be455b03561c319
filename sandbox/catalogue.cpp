#include "catalogue.h"

#include "seededrandom.h"
#include "settings/categorycsv.h"
#include "vocabulary.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>
#include <QTimeZone>
#include <QUrl>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Checked against the file's size before reading, so a file over the limit is not loaded into
// memory.
constexpr qint64 MaxCategoryFileSize = 64 * 1024 * 1024;

int PickLevel(SeededRandom &rng)
{
    // One draw picks the band, a second the grade within it: 7% get grade 0, 38% grades 1 to 5,
    // 38% grades 6 to 10, 14% grades 11 to 15 and 3% the top five.
    const double u = rng.unit();
    if (u < 0.07)
        return 0;
    if (u < 0.45)
        return int(rng.between(1, 5));
    if (u < 0.83)
        return int(rng.between(6, 10));
    if (u < 0.97)
        return int(rng.between(11, 15));
    return int(rng.between(16, 20));
}

QString UniqueNumber(SeededRandom &rng, qint64 low, qint64 high, QSet<QString> &taken)
{
    // Draws again until a number is free, so the range must be much larger than the count of
    // numbers taken from it; a used-up range would loop forever.
    for (;;) {
        const QString id = QString::number(rng.between(low, high));
        if (!taken.contains(id)) {
            taken.insert(id);
            return id;
        }
    }
}

// The entry an index names for key; null for a key it does not know.
template<typename T>
const T *Indexed(const QList<T> &list, const QHash<QString, int> &index, const QString &key)
{
    // The pointer returned points into the list and holds only as long as the list is not changed.
    const int i = index.value(key, -1);
    return i < 0 ? nullptr : &list.at(i);
}

// Makes sellers and goods from one seeded sequence of draws. The order of the draws is
// the catalogue: drawing one number more or less anywhere changes every id after it.
class CatalogueMaker
{
public:
    CatalogueMaker(quint64 seed, const QList<Category> &categories, QList<Seller> &sellers,
        QList<Goods> &goods)
        : m_rng(seed)
        , m_places(Places())
        , m_categories(categories)
        , m_sellers(sellers)
        , m_goods(goods)
    {
        for (const Place &place : std::as_const(m_places))
            m_placeWeight += place.weight;
    }

    // The sellers of a top-level category, then its goods.
    void fillTop(int top, int goodsCount, Family family)
    {
        // Sixteen goods per seller, but at least four sellers: 320 goods get 20 sellers, 20 goods
        // get 4.
        const int sellerCount = qMax(4, goodsCount / 16);
        // The sellers made here form one unbroken block from this index on, and makeGoods picks
        // from that block by offset.
        const int firstSeller = int(m_sellers.size());
        for (int k = 0; k < sellerCount; ++k)
            m_sellers.append(makeSeller(top, family));
        for (int k = 0; k < goodsCount; ++k)
            m_goods.append(makeGoods(firstSeller, sellerCount, family));
    }

private:
    Seller makeSeller(int top, Family family)
    {
        Seller seller;
        do {
            seller.nick = MakeNick(family, m_rng);
        } while (m_nicks.contains(seller.nick));
        m_nicks.insert(seller.nick);
        seller.memberId = UniqueNumber(m_rng, 100000000, 999999999, m_numbers);
        seller.userId = UniqueNumber(m_rng, 10000000, 99999999, m_numbers);
        seller.sid = UniqueNumber(m_rng, 10000000, 99999999, m_numbers);
        seller.shopTitle = MakeShopTitle(seller.nick, family, m_rng);
        seller.shopBulletin = MakeBulletin(m_rng);
        const int index = int(m_sellers.size());
        // The first shops cover every credit grade and both kinds of location, so the
        // first category always shows them all.
        const Place &place = index == 0 ? m_places.at(0)
            : index == 1                ? m_places.at(4)
                                        : pickPlace();
        seller.state = place.state.toString();
        seller.city = place.city.toString();
        seller.level = index <= 20 ? index : PickLevel(m_rng);
        drawRatings(seller);
        seller.created = QDateTime(QDate(2003, 5, 10).addDays(m_rng.below(2240)),
            QTime(int(m_rng.below(24)), int(m_rng.below(60)), int(m_rng.below(60))),
            QTimeZone::utc());
        seller.guarantee = m_rng.chance(seller.level >= 6 ? 0.85 : 0.45);
        seller.sex = m_rng.chance(0.6) ? u"f"_s : u"m"_s;
        seller.category = top;
        const Category &topCategory = m_categories.at(top);
        if (topCategory.id.contains(u'x') && !topCategory.children.isEmpty())
            seller.category = topCategory.children.at(m_rng.below(topCategory.children.size()));
        return seller;
    }

    // A score within the seller's credit grade, and the ratings behind it.
    void drawRatings(Seller &seller)
    {
        if (seller.level == 0) {
            seller.score = m_rng.chance(0.7) ? 0 : m_rng.between(1, 3);
        } else {
            // The upper bound is one below the next grade's floor. For grade 20 this asks
            // GradeFloor for 21, so that function must accept one grade more than sellers can
            // have.
            seller.score
                = m_rng.between(GradeFloor(seller.level), GradeFloor(seller.level + 1) - 1);
        }
        // The score is good minus bad ratings, so the good ones are worked back from it. With a
        // score of 1000 and both draws at 0.5, there are 10 bad and 5 neutral ratings, which gives
        // 1010 good ones and 1025 in total.
        const qint64 bad = qint64(std::llround(double(seller.score) * m_rng.unit() * 0.02));
        const qint64 neutral = qint64(std::llround(double(seller.score) * m_rng.unit() * 0.01));
        seller.goodNum = seller.score + bad;
        seller.totalNum = seller.goodNum + neutral + bad;
    }

    Goods makeGoods(int firstSeller, int sellerCount, Family family)
    {
        Goods goods;
        // A few shops sell most of a category, as on any marketplace.
        const int sellerIndex
            = firstSeller + int(std::floor(sellerCount * std::pow(m_rng.unit(), 1.6)));
        goods.seller = qMin(sellerIndex, firstSeller + sellerCount - 1);
        const QList<int> &leaves = leavesUnder(m_sellers.at(goods.seller).category);
        goods.category = leaves.at(m_rng.below(leaves.size()));

        goods.title = MakeTitle(family, nounFor(goods.category), m_rng);
        goods.priceFen = MakePriceFen(family, goods.title, m_rng);
        do {
            goods.id = m_rng.between(2000000000, 4999999999);
        } while (m_goodsIds.contains(goods.id));
        m_goodsIds.insert(goods.id);
        goods.idText = QString::number(goods.id);
        goods.sales = int(std::floor(std::exp(m_rng.unit() * std::log(3000.0)))) - 1;
        goods.commissionNum = int(std::floor(goods.sales * (0.05 + 0.35 * m_rng.unit())));
        goods.commissionRate = int(m_rng.between(2, 40)) * 50;
        goods.popularity = goods.sales * 3 + goods.commissionNum * 10 + int(m_rng.below(500));
        goods.delist = DelistBase.addSecs(m_rng.below(7 * 24 * 3600));
        goods.autoSend = m_rng.chance(AutoSendChance(family));
        for (int c = goods.category, steps = 0; c >= 0 && steps < 64;
            c = m_categories.at(c).parent, ++steps)
            goods.path.append(c);
        return goods;
    }

    // The noun of a goods title: from its category's name, or the nearest one above.
    QString nounFor(int category)
    {
        QString noun;
        // Climbs until a name yields a noun; past the top level the general word is used.
        for (int c = category; noun.isEmpty() && c >= 0; c = m_categories.at(c).parent)
            noun = NounFromCategoryName(m_categories.at(c).name, m_rng);
        return noun.isEmpty() ? u"宝贝"_s : noun;
    }

    const Place &pickPlace()
    {
        // Weighted choice: with weights 5, 3 and 2, a roll of 6 falls to 1 after the first place
        // and to -2 after the second, so the second is taken.
        qint64 roll = m_rng.below(m_placeWeight);
        for (const Place &place : std::as_const(m_places)) {
            roll -= place.weight;
            if (roll < 0)
                return place;
        }
        // Not reached as long as the roll stays below the sum of the weights; it gives the
        // function a result on every path.
        return m_places.first();
    }

    // Leaves below a category, where goods are listed; grouping nodes never are.
    const QList<int> &leavesUnder(int root)
    {
        auto it = m_leafCache.find(root);
        if (it != m_leafCache.end())
            return *it;
        QList<int> leaves;
        // A depth-first walk with its own stack. It takes the last child first, and the resulting
        // order matters because goods pick their leaf by position in this list.
        QList<int> stack { root };
        while (!stack.isEmpty()) {
            const int c = stack.takeLast();
            const Category &category = m_categories.at(c);
            if (category.children.isEmpty()) {
                if (!category.id.contains(u'x'))
                    leaves.append(c);
            } else {
                stack.append(category.children);
            }
        }
        // Keeps the list from being empty, since makeGoods draws an index below its size.
        if (leaves.isEmpty())
            leaves.append(root);
        return *m_leafCache.insert(root, leaves);
    }

    inline static const QDateTime DelistBase { QDate(2009, 11, 20), QTime(0, 0), QTimeZone::utc() };

    SeededRandom m_rng;
    const QList<Place> m_places;
    int m_placeWeight = 0;
    const QList<Category> &m_categories;
    QList<Seller> &m_sellers;
    QList<Goods> &m_goods;
    QHash<int, QList<int>> m_leafCache;
    QSet<QString> m_nicks;
    QSet<QString> m_numbers;
    QSet<qint64> m_goodsIds;
};

} // namespace

bool Catalogue::load(const QString &categoryFile, quint64 seed, QString *error)
{
    if (!readCategories(categoryFile, error))
        return false;
    generate(seed);
    return true;
}

bool Catalogue::readCategories(const QString &file, QString *error)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = u"cannot read the category file %1: %2"_s.arg(file, in.errorString());
        return false;
    }
    if (in.size() > MaxCategoryFileSize) {
        *error = u"the category file %1 is too large"_s.arg(file);
        return false;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(in.readAll());
    if (decoder.hasError()) {
        *error = u"the category file %1 is not UTF-8"_s.arg(file);
        return false;
    }

    const CsvRecords read = ReadCsv(text);
    if (!read.ok()) {
        *error = u"the category file %1: %2"_s.arg(file, read.error);
        return false;
    }

    m_categories.clear();
    m_categoryById.clear();
    // Runs parallel to m_categories: a row adds to both or to neither. Parents are looked up only
    // after the last row, so a child may stand before its parent in the file.
    QList<QString> parentIds;
    bool header = true;
    for (const QStringList &fields : read.records) {
        if (fields.size() == 1 && fields.at(0).trimmed().isEmpty())
            continue; // a blank line
        // The first record that is not blank is skipped only if it starts with cat_id, so a table
        // without a header loses no row.
        if (header) {
            header = false;
            if (fields.value(0).trimmed() == u"cat_id")
                continue;
        }
        if (fields.size() < 3)
            continue;
        const QString id = fields.at(0).trimmed();
        // The first row with an id wins; later ones are dropped, name and parent included.
        if (id.isEmpty() || m_categoryById.contains(id))
            continue;
        Category category;
        category.id = id;
        category.name = fields.at(1);
        // The size before the append is the index the new category is about to get.
        m_categoryById.insert(id, int(m_categories.size()));
        m_categories.append(category);
        parentIds.append(fields.at(2).trimmed());
    }
    if (m_categories.isEmpty()) {
        *error = u"the category file %1 holds no categories"_s.arg(file);
        return false;
    }

    for (int i = 0; i < m_categories.size(); ++i) {
        const int parent = m_categoryById.value(parentIds.at(i), -1);
        // A category whose parent is unknown (or itself) stands at the top.
        if (parent >= 0 && parent != i) {
            m_categories[i].parent = parent;
            m_categories[parent].children.append(i);
        }
    }
    // A loop of its own, because the climb needs the parents of all categories to be set.
    for (int i = 0; i < m_categories.size(); ++i) {
        int top = i;
        // The walk is bounded, so a cycle in the file cannot hang us.
        for (int steps = 0; m_categories.at(top).parent >= 0 && steps < 64; ++steps)
            top = m_categories.at(top).parent;
        m_categories[i].top = top;
    }
    return true;
}

void Catalogue::generate(quint64 seed)
{
    CatalogueMaker maker(seed, m_categories, m_sellers, m_goods);
    const QList<TopAllocation> allocations = TopAllocations();
    QSet<QString> allocated;
    // Collected for all allocations, including those whose category the file lacks.
    for (const TopAllocation &allocation : allocations)
        allocated.insert(allocation.topId.toString());
    // Listed before any goods are made, so the order of the draws stays the same.
    QList<QString> others;
    for (const Category &category : std::as_const(m_categories)) {
        if (category.parent < 0 && !allocated.contains(category.id))
            others.append(category.id);
    }

    for (const TopAllocation &allocation : allocations) {
        const int top = categoryIndex(allocation.topId.toString());
        // An allocation whose category is not in the file is passed over and draws nothing.
        if (top >= 0)
            maker.fillTop(top, allocation.goods, allocation.family);
    }
    // Top-level categories without an allocation follow in file order, with 20 goods and so 4
    // sellers each.
    for (const QString &id : std::as_const(others))
        maker.fillTop(categoryIndex(id), 20, Family::Generic);
    buildIndexes();
}

void Catalogue::buildIndexes()
{
    // Positions are stored, not pointers. The maker has kept these keys unique, so no insert
    // replaces an earlier entry.
    for (int i = 0; i < m_goods.size(); ++i)
        m_goodsById.insert(m_goods.at(i).idText, i);
    for (int i = 0; i < m_sellers.size(); ++i) {
        m_sellerByNick.insert(m_sellers.at(i).nick, i);
        m_sellerByMemberId.insert(m_sellers.at(i).memberId, i);
        m_sellerBySid.insert(m_sellers.at(i).sid, i);
    }
}

const Goods *Catalogue::goodsById(const QString &id) const
{
    // The key is the id as text, compared exactly, so the same number with leading zeros is not
    // found.
    return Indexed(m_goods, m_goodsById, id);
}

const Seller *Catalogue::sellerByNick(const QString &nick) const
{
    return Indexed(m_sellers, m_sellerByNick, nick);
}

const Seller *Catalogue::sellerByMemberId(const QString &memberId) const
{
    return Indexed(m_sellers, m_sellerByMemberId, memberId);
}

const Seller *Catalogue::sellerBySid(const QString &sid) const
{
    return Indexed(m_sellers, m_sellerBySid, sid);
}

QStringList SearchWords(const QString &keyword)
{
    QString text = keyword;
    // Turns the full-width blank into a plain one, so a single split handles both. A keyword of
    // nothing but blanks gives an empty list, which the goods search takes as no filter.
    text.replace(QChar(0x3000), u' ');
    return text.split(u' ', Qt::SkipEmptyParts);
}

bool ContainsAllWords(const QString &text, const QStringList &words)
{
    // With no words the answer is true. The words may occur in any order and may overlap.
    return std::all_of(words.begin(), words.end(),
        [&text](const QString &word) { return text.contains(word, Qt::CaseInsensitive); });
}

QString ClickAddress(const QString &base, QStringView type, const QString &id,
    const QString &publisherId, QStringView source)
{
    // The id and publisher id are percent-encoded, so a character such as & in them cannot start a
    // new parameter. The base, type and source go in as they are and must already fit an address.
    return base + u"/click?type="_s + type.toString() + u"&id="_s
        + QString::fromLatin1(QUrl::toPercentEncoding(id)) + u"&pid="_s
        + QString::fromLatin1(QUrl::toPercentEncoding(publisherId)) + u"&src="_s
        + source.toString();
}
