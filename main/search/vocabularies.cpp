/*
 * Builds the texts of the filter lists from constant tables, with no state kept between calls.
 * Each table row is turned into a string, its label is measured in columns, and blanks are added
 * until the bracketed code starts at the column set for that list. InitialFilterLists collects the
 * finished lists together with their starting selections. Row order carries meaning: a credit
 * row's place is its level, and the category widths and the preselected sort order also go by
 * position.
 */
#include "search/vocabularies.h"

#include <iterator>

using namespace Qt::StringLiterals;

namespace {

// Both pointers refer to null-terminated literals that last for the whole run, so rows own
// nothing.
struct LabelAndCode
{
    const char16_t *label;
    const char16_t *code;
};

// A row's place decides its padding, so inserting one before the eighteenth shifts which labels
// get the wider column.
const LabelAndCode categories[] = {
    { u"女装/女士精品", u"16" },
    { u"男装", u"30" },
    { u"女鞋", u"50006843" },
    { u"运动鞋", u"50010388" },
    { u"女士内衣/男士内衣/家居服", u"1625" },
    { u"箱包皮具/热销女包/男包", u"50006842" },
    { u"服饰配件/皮带/帽子/围巾", u"50010404" },
    { u"手机", u"1512" },
    { u"笔记本电脑", u"1101" },
    { u"电脑硬件/台式整机/网络设备", u"11" },
    { u"MP3/MP4/iPod/录音笔", u"1201" },
    { u"数码相机/摄像机/图形冲印", u"14" },
    { u"3C数码配件市场", u"50008090" },
    { u"网络服务/电脑软件", u"50008168" },
    { u"电玩/配件/游戏/攻略", u"20" },
    { u"办公设备/文具/耗材", u"50007218" },
    { u"居家日用/厨房餐饮/卫浴洗浴", u"21" },
    { u"时尚家饰/工艺品/十字绣", u"2128" },
    { u"家具/家具定制/宜家代购", u"50008164" },
    { u"家纺/床品/地毯/布艺", u"50008163" },
    { u"装潢/灯具/五金/安防/卫浴", u"27" },
    { u"食品/茶叶/零食/特产", u"50002766" },
    { u"奶粉/尿片/母婴用品", u"35" },
    { u"益智玩具/童车/童床/书包", u"50005998" },
    { u"童装/童鞋/孕妇装", u"50008165" },
    { u"宠物/宠物食品及用品", u"29" },
    { u"美容护肤/美体/精油", u"1801" },
    { u"彩妆/香水/美发/工具", u"50010788" },
    { u"个人护理/保健/按摩器材", u"50002768" },
    { u"书籍/杂志/报纸", u"33" },
    { u"音乐/影视/明星/乐器", u"34" },
    { u"运动/瑜伽/健身/球迷用品", u"50010728" },
    { u"户外/登山/野营/涉水", u"2203" },
    { u"汽车/配件/改装/摩托/自行车", u"26" },
    { u"饰品/流行首饰/时尚饰品", u"1705" },
    { u"品牌手表/流行手表", u"50005700" },
    { u"古董/邮币/字画/收藏", u"23" },
    { u"玩具/模型/娃娃/人偶", u"25" },
    { u"ZIPPO/瑞士军刀/眼镜", u"28" },
    { u"腾讯QQ专区", u"40" },
    { u"网络游戏点卡", u"99" },
    { u"移动/联通/小灵通充值中心", u"50004958" },
    { u"IP卡/网络电话/手机号码", u"50008907" },
    { u"成人用品/避孕用品/情趣内衣", u"2813" },
    { u"网店装修/物流快递/图片存储", u"50003754" },
    { u"鲜花速递/蛋糕配送/园艺花艺", u"50007216" },
    { u"演出/旅游/吃喝玩乐折扣券", u"50008075" },
    { u"其它", u"50011150" },
};

// Lowest grade first: row 0 is level 1. CreditGradeLabel indexes by this order, and the credit
// check in ValidateAdvancedQuery compares list positions, so new order here changes both.
const LabelAndCode credits[] = {
    { u"一心", u"1heart" },
    { u"两心", u"2heart" },
    { u"三心", u"3heart" },
    { u"四心", u"4heart" },
    { u"五心", u"5heart" },
    { u"一钻", u"1diamond" },
    { u"两钻", u"2diamond" },
    { u"三钻", u"3diamond" },
    { u"四钻", u"4diamond" },
    { u"五钻", u"5diamond" },
    { u"一蓝冠", u"1crown" },
    { u"两蓝冠", u"2crown" },
    { u"三蓝冠", u"3crown" },
    { u"四蓝冠", u"4crown" },
    { u"五蓝冠", u"5crown" },
    { u"一黄冠", u"1goldencrown" },
    { u"二黄冠", u"2goldencrown" },
    { u"三黄冠", u"3goldencrown" },
    { u"四黄冠", u"4goldencrown" },
    { u"五黄冠", u"5goldencrown" },
};

// CreditSortIndex points into this table, so moving rows means adjusting it.
const LabelAndCode sorts[] = {
    { u"商品热度从高到低", u"commissionVolume_desc" },
    { u"价格从高到低", u"price_desc" },
    { u"价格从低到高", u"price_asc" },
    { u"信用等级从高到低", u"credit_desc" },
    { u"成交量成高到低", u"commissionNum_desc" },
    { u"成交量从低到高", u"commissionNum_asc" },
    { u"商品下架时间从高到低", u"delistTime_desc" },
    { u"商品下架时间从低到高", u"delistTime_asc" },
};

// clang-format off
const char16_t *const areas[] = {
    u"安徽", u"北京", u"长沙", u"常州", u"成都", u"重庆", u"大连", u"东莞", u"福建", u"福州",
    u"甘肃", u"广东", u"广西", u"广州", u"贵州", u"哈尔滨", u"海南", u"杭州", u"合肥", u"河北",
    u"河南", u"黑龙江", u"湖北", u"湖南", u"吉林", u"济南", u"江苏", u"江西", u"辽宁", u"内蒙古",
    u"南昌", u"南京", u"南宁", u"宁波", u"宁夏", u"青岛", u"青海", u"山东", u"山西", u"陕西",
    u"上海", u"深圳", u"沈阳", u"石家庄", u"四川", u"苏州", u"天津", u"温州", u"无锡", u"武汉",
    u"西安", u"西藏", u"厦门", u"新疆", u"云南", u"浙江", u"郑州",
};
// clang-format on

// Label and blanks fill these columns. The categories from 18 on take one column more.
constexpr int CategoryColumns = 63;
constexpr int LaterCategoryColumns = 64;
// Counted from 1, which makes 时尚家饰/工艺品/十字绣 the first row with the wider column.
constexpr int FirstLaterCategory = 18;
constexpr int AreaColumns = 14;
constexpr int CreditColumns = 19;
constexpr int SortColumns = 27;
// Counted from 0, as the sort list has no extra entry in front: index 3 is credit_desc.
constexpr int CreditSortIndex = 3;

QString Text(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// CJK characters and punctuation, Hangul, the compatibility ideographs and the full-width
// forms: what a list font draws twice as wide.
bool IsWide(char32_t codePoint)
{
    // Both ends of a range belong to it. Stopping at 0xFF60 leaves the half-width katakana that
    // follow at one column.
    static const char32_t ranges[][2] = {
        { 0x2E80, 0xA4CF },
        { 0xAC00, 0xD7A3 },
        { 0xF900, 0xFAFF },
        { 0xFE30, 0xFE4F },
        { 0xFF00, 0xFF60 },
        { 0xFFE0, 0xFFE6 },
        { 0x20000, 0x3FFFD },
    };
    for (const auto &range : ranges) {
        if (codePoint >= range[0] && codePoint <= range[1])
            return true;
    }
    return false;
}

} // namespace

int LabelColumns(const QString &label)
{
    int columns = 0;
    // Going by code points counts a surrogate pair once and lets the range above 0xFFFF match.
    for (char32_t codePoint : label.toUcs4())
        columns += IsWide(codePoint) ? 2 : 1;
    return columns;
}

QString ListEntry(const QString &label, int columns, const QString &code)
{
    // 男装 takes 4 columns, so a width of 63 gives 59 blanks before "[30]". A label as wide as the
    // column or wider is kept whole and gets no blanks.
    return label + QString(qMax(columns - LabelColumns(label), 0), u' ') + u'[' + code + u']';
}

QStringList CategoryEntries()
{
    // This entry stands for no restriction and carries no bracketed code. It takes index 0, so
    // number below equals the index of the entry being added.
    QStringList entries { u"所有类目"_s };
    int number = 1;
    for (const LabelAndCode &category : categories) {
        const int columns = number < FirstLaterCategory ? CategoryColumns : LaterCategoryColumns;
        entries.append(ListEntry(Text(category.label), columns, Text(category.code)));
        ++number;
    }
    return entries;
}

QStringList AreaEntries()
{
    QStringList entries { u"所有地区"_s };
    // An area's name is also its code: 北京 becomes the name, 10 blanks and "[北京]".
    for (const char16_t *area : areas)
        entries.append(ListEntry(Text(area), AreaColumns, Text(area)));
    return entries;
}

QStringList CreditEntries()
{
    // The blank first entry puts level n at index n, so comparing two selected positions compares
    // the levels.
    QStringList entries { u"  "_s };
    for (const LabelAndCode &credit : credits)
        entries.append(ListEntry(Text(credit.label), CreditColumns, Text(credit.code)));
    return entries;
}

QString CreditGradeLabel(int level)
{
    // Levels outside the table give an empty text instead of reading past it; level 8 reads row 7,
    // 三钻.
    if (level < 1 || level > int(std::size(credits)))
        return {};
    return Text(credits[level - 1].label);
}

QStringList SortEntries()
{
    QStringList entries;
    for (const LabelAndCode &sort : sorts)
        entries.append(ListEntry(Text(sort.label), SortColumns, Text(sort.code)));
    return entries;
}

FilterLists InitialFilterLists()
{
    FilterLists lists;
    lists.category = { CategoryEntries(), 0 };
    lists.page = { { u"1"_s }, 0 };
    lists.area = { AreaEntries(), 0 };
    // With both credit lists at -1 the positions are equal, so ValidateAdvancedQuery accepts an
    // untouched pair.
    lists.startCredit = { CreditEntries(), -1 };
    lists.endCredit = { CreditEntries(), -1 };
    lists.sort = { SortEntries(), CreditSortIndex };
    return lists;
}
