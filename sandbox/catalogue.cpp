#include "catalogue.h"

#include "seededrandom.h"
#include "vocabulary.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 MaxCategoryFileSize = 64 * 1024 * 1024;

// One CSV record; quoted fields may hold commas and doubled quotes.
QStringList SplitCsvLine(QStringView line)
{
    QStringList fields;
    if (!line.contains(u'"')) {
        // The usual case, and 40 000 lines of it at every start.
        for (const QStringView field : line.split(u','))
            fields.append(field.toString());
        return fields;
    }
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < line.size() && line.at(i + 1) == u'"') {
                    field.append(u'"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field.append(c);
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            fields.append(field);
            field.clear();
        } else {
            field.append(c);
        }
    }
    fields.append(field);
    return fields;
}

int PickLevel(SeededRandom &rng)
{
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
    const int i = index.value(key, -1);
    return i < 0 ? nullptr : &list.at(i);
}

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

    m_categories.clear();
    m_categoryById.clear();
    QList<QString> parentIds;
    bool header = true;
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.startsWith(QChar(0xFEFF)))
            line = line.sliced(1);
        if (line.trimmed().isEmpty())
            continue;
        const QStringList fields = SplitCsvLine(line);
        if (header) {
            header = false;
            if (fields.value(0).trimmed() == u"cat_id")
                continue;
        }
        if (fields.size() < 3)
            continue;
        const QString id = fields.at(0).trimmed();
        if (id.isEmpty() || m_categoryById.contains(id))
            continue;
        Category category;
        category.id = id;
        category.name = fields.at(1);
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
    SeededRandom rng(seed);
    const QList<Place> places = Places();
    int placeWeight = 0;
    for (const Place &place : places)
        placeWeight += place.weight;
    const auto pickPlace = [&]() -> const Place & {
        qint64 roll = rng.below(placeWeight);
        for (const Place &place : places) {
            roll -= place.weight;
            if (roll < 0)
                return place;
        }
        return places.first();
    };

    // Leaves below a category, where goods are listed; grouping nodes never are.
    QHash<int, QList<int>> leafCache;
    const auto leavesUnder = [&](int root) -> const QList<int> & {
        auto it = leafCache.find(root);
        if (it != leafCache.end())
            return *it;
        QList<int> leaves;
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
        if (leaves.isEmpty())
            leaves.append(root);
        return *leafCache.insert(root, leaves);
    };

    QList<TopAllocation> allocations = TopAllocations();
    QSet<QString> allocated;
    for (const TopAllocation &allocation : std::as_const(allocations))
        allocated.insert(allocation.topId.toString());
    QList<QString> others;
    for (const Category &category : std::as_const(m_categories)) {
        if (category.parent < 0 && !allocated.contains(category.id))
            others.append(category.id);
    }

    QSet<QString> nicks;
    QSet<QString> numbers;
    QSet<qint64> goodsIds;
    const QDateTime delistBase(QDate(2009, 11, 20), QTime(0, 0), Qt::UTC);

    const auto run = [&](int top, int goodsCount, Family family) {
        const bool grouping = m_categories.at(top).id.contains(u'x');
        const int sellerCount = qMax(4, goodsCount / 16);
        const int firstSeller = int(m_sellers.size());
        for (int k = 0; k < sellerCount; ++k) {
            Seller seller;
            do {
                seller.nick = MakeNick(family, rng);
            } while (nicks.contains(seller.nick));
            nicks.insert(seller.nick);
            seller.memberId = UniqueNumber(rng, 100000000, 999999999, numbers);
            seller.userId = UniqueNumber(rng, 10000000, 99999999, numbers);
            seller.sid = UniqueNumber(rng, 10000000, 99999999, numbers);
            seller.shopTitle = MakeShopTitle(seller.nick, family, rng);
            seller.shopBulletin = MakeBulletin(rng);
            const int index = int(m_sellers.size());
            // The first shops cover every credit grade and both kinds of location, so
            // the first category always shows them all.
            const Place &place = index == 0 ? places.at(0)
                : index == 1                ? places.at(4)
                                            : pickPlace();
            seller.state = place.state.toString();
            seller.city = place.city.toString();
            seller.level = index <= 20 ? index : PickLevel(rng);
            if (seller.level == 0) {
                seller.score = rng.chance(0.7) ? 0 : rng.between(1, 3);
            } else {
                seller.score
                    = rng.between(GradeFloor(seller.level), GradeFloor(seller.level + 1) - 1);
            }
            const qint64 bad = qint64(std::llround(double(seller.score) * rng.unit() * 0.02));
            const qint64 neutral = qint64(std::llround(double(seller.score) * rng.unit() * 0.01));
            seller.goodNum = seller.score + bad;
            seller.totalNum = seller.goodNum + neutral + bad;
            seller.created = QDateTime(QDate(2003, 5, 10).addDays(rng.below(2240)),
                QTime(int(rng.below(24)), int(rng.below(60)), int(rng.below(60))), Qt::UTC);
            seller.guarantee = rng.chance(seller.level >= 6 ? 0.85 : 0.45);
            seller.sex = rng.chance(0.6) ? u"f"_s : u"m"_s;
            seller.category = top;
            if (grouping && !m_categories.at(top).children.isEmpty()) {
                const QList<int> &children = m_categories.at(top).children;
                seller.category = children.at(rng.below(children.size()));
            }
            m_sellers.append(seller);
        }

        for (int k = 0; k < goodsCount; ++k) {
            Goods goods;
            // A few shops sell most of a category, as on any marketplace.
            const int sellerIndex
                = firstSeller + int(std::floor(sellerCount * std::pow(rng.unit(), 1.6)));
            goods.seller = qMin(sellerIndex, firstSeller + sellerCount - 1);
            const QList<int> &leaves = leavesUnder(m_sellers.at(goods.seller).category);
            goods.category = leaves.at(rng.below(leaves.size()));

            QString noun;
            for (int c = goods.category; noun.isEmpty() && c >= 0; c = m_categories.at(c).parent)
                noun = NounFromCategoryName(m_categories.at(c).name, rng);
            if (noun.isEmpty())
                noun = u"宝贝"_s;
            goods.title = MakeTitle(family, noun, rng);
            goods.priceFen = MakePriceFen(family, goods.title, rng);
            do {
                goods.id = rng.between(2000000000, 4999999999);
            } while (goodsIds.contains(goods.id));
            goodsIds.insert(goods.id);
            goods.idText = QString::number(goods.id);
            goods.sales = int(std::floor(std::exp(rng.unit() * std::log(3000.0)))) - 1;
            goods.commissionNum = int(std::floor(goods.sales * (0.05 + 0.35 * rng.unit())));
            goods.commissionRate = int(rng.between(2, 40)) * 50;
            goods.popularity = goods.sales * 3 + goods.commissionNum * 10 + int(rng.below(500));
            goods.delist = delistBase.addSecs(rng.below(7 * 24 * 3600));
            goods.autoSend = rng.chance(AutoSendChance(family));
            for (int c = goods.category, steps = 0; c >= 0 && steps < 64;
                 c = m_categories.at(c).parent, ++steps)
                goods.path.append(c);
            m_goods.append(goods);
        }
    };

    for (const TopAllocation &allocation : std::as_const(allocations)) {
        const int top = categoryIndex(allocation.topId.toString());
        if (top >= 0)
            run(top, allocation.goods, allocation.family);
    }
    for (const QString &id : std::as_const(others))
        run(categoryIndex(id), 20, Family::Generic);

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
    text.replace(QChar(0x3000), u' ');
    return text.split(u' ', Qt::SkipEmptyParts);
}

bool ContainsAllWords(const QString &text, const QStringList &words)
{
    return std::all_of(words.begin(), words.end(),
        [&text](const QString &word) { return text.contains(word, Qt::CaseInsensitive); });
}

QString ClickAddress(const QString &base, QStringView type, const QString &id,
    const QString &publisherId, QStringView source)
{
    return base + u"/click?type="_s + type.toString() + u"&id="_s
        + QString::fromLatin1(QUrl::toPercentEncoding(id)) + u"&pid="_s
        + QString::fromLatin1(QUrl::toPercentEncoding(publisherId)) + u"&src="_s
        + source.toString();
}
