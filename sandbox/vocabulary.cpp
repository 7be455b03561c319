/*
 * Builds marketplace titles, prices and seller names by drawing from fixed word tables with a
 * generator the caller passes in. A family selects its row of Styles, which supplies the words and
 * the price range. The price of a Virtual item is read back from the face value in its title, so
 * the title has to be made first. The generator is the only state that calls change: results
 * repeat only while the seed, the order of calls and the tables stay the same. The tables are
 * filled during static initialisation, so static initialisers elsewhere must not call these
 * functions.
 */
#include "vocabulary.h"

#include <QList>

#include <cmath>
#include <iterator>

using namespace Qt::StringLiterals;

namespace {

using Words = QList<QStringView>;

// Word lists and tables: one entry per family or row, laid out by hand.
// clang-format off
const Words CommonPrefixes = { u"特价", u"包邮", u"正品", u"热卖", u"爆款", u"清仓", u"厂家直销",
                               u"限时抢购", u"皇冠推荐", u"新品上市", u"店长推荐", u"年终特惠",
                               u"【包邮】", u"【正品】", u"秒杀" };

// The words are views of string literals, which live as long as the program, so a picked view
// stays valid. No list may be empty, because pick() on an empty one would take a remainder by
// zero.
struct Style
{
    Family family;
    Words prefixes;
    Words adjectives;
    Words suffixes;
    // Prices are in fen, 100 to the yuan, so 2900 means 29.00 yuan. The lower bound must be above
    // zero because MakePriceFen takes its logarithm.
    qint64 minFen;
    qint64 maxFen;
    Words shopWords;
};

// Each family's title words, price range in fen and shop-name words.
const Style Styles[] = {
    { Family::Clothing,
      { u"2009冬装新款", u"09秋冬新款", u"韩国代购", u"外贸原单", u"新款" },
      { u"韩版", u"欧美风", u"修身", u"显瘦", u"百搭", u"甜美", u"淑女", u"学院风", u"复古", u"纯棉",
        u"加厚", u"蕾丝", u"雪纺", u"宽松", u"英伦", u"休闲", u"气质", u"碎花", u"时尚", u"经典",
        u"长款", u"短款", u"高腰" },
      { u"多色可选", u"实拍", u"送腰带", u"大码", u"现货", u"包邮", u"特价促销" },
      2900, 39900,
      { u"衣橱", u"服饰", u"小屋", u"时装屋", u"潮流馆", u"女人街", u"衣舍" } },
    { Family::Shoes,
      { u"2009秋冬新款", u"新款", u"外贸原单" },
      { u"真皮", u"平底", u"高跟", u"坡跟", u"防滑", u"透气", u"英伦", u"休闲", u"韩版", u"舒适" },
      { u"正品保证", u"包邮", u"送鞋垫", u"专柜同款", u"现货" },
      3900, 59900,
      { u"鞋坊", u"鞋城", u"鞋业", u"运动馆" } },
    { Family::Bags,
      { u"2009新款", u"外贸原单", u"新款" },
      { u"真皮", u"牛皮", u"时尚", u"韩版", u"大容量", u"复古", u"单肩", u"手提", u"斜挎" },
      { u"正品", u"包邮", u"送钱包", u"专柜品质" },
      2900, 89900,
      { u"包包", u"皮具", u"箱包" } },
    { Family::Phone,
      { u"正品行货", u"全新", u"港行", u"特价" },
      { u"双卡双待", u"智能", u"触屏", u"300万像素", u"GPS导航", u"WIFI", u"超薄" },
      { u"全国联保", u"送2G卡", u"顺丰包邮", u"正品保证", u"一年质保" },
      29900, 529900,
      { u"数码", u"通讯", u"手机城", u"数码港" } },
    { Family::Laptop,
      { u"正品行货", u"全新", u"特价" },
      { u"酷睿2双核", u"2G内存", u"250G硬盘", u"14英寸", u"独立显卡", u"上网本", u"超薄" },
      { u"全国联保", u"送大礼包", u"顺丰包邮", u"三年质保" },
      299900, 1299900,
      { u"电脑", u"科技", u"电脑城" } },
    { Family::Digital,
      { u"原装", u"正品行货", u"全新", u"特价" },
      { u"超薄", u"高清", u"大容量", u"便携", u"升级版", u"套装", u"原装正品", u"无线" },
      { u"全国联保", u"一年质保", u"送礼包", u"顺丰包邮", u"假一罚十" },
      500, 299900,
      { u"数码", u"电子", u"科技", u"数码港" } },
    { Family::Home,
      { u"新款", u"特价", u"包邮" },
      { u"田园风", u"欧式", u"简约", u"创意", u"环保", u"实木", u"纯手工", u"加厚", u"不锈钢", u"韩式",
        u"卡通" },
      { u"包邮", u"多款可选", u"实物拍摄", u"厂家直销" },
      590, 199900,
      { u"家居", u"生活馆", u"杂货铺", u"家纺" } },
    { Family::Food,
      { u"新货", u"特价", u"包邮" },
      { u"特级", u"有机", u"手工", u"农家", u"散装", u"原味", u"正宗", u"特产" },
      { u"500g", u"250g", u"礼盒装", u"满39包邮", u"新鲜直达" },
      390, 29900,
      { u"特产", u"零食铺", u"茶庄", u"食品行" } },
    { Family::Baby,
      { u"新款", u"正品", u"特价" },
      { u"宝宝", u"婴儿", u"儿童", u"环保", u"安全无毒", u"益智", u"纯棉", u"卡通" },
      { u"包邮", u"正品保证", u"多色可选" },
      990, 99900,
      { u"母婴", u"宝贝屋", u"童装", u"玩具屋" } },
    { Family::Beauty,
      { u"专柜正品", u"正品", u"特价" },
      { u"保湿", u"美白", u"补水", u"控油", u"祛痘", u"紧致", u"天然", u"滋润" },
      { u"送小样", u"假一赔十", u"专柜代购", u"包邮" },
      990, 59900,
      { u"美妆", u"化妆品", u"香水屋", u"美容坊" } },
    { Family::Books,
      { u"正版", u"全新", u"特价" },
      { u"畅销", u"2009版", u"经典", u"珍藏版", u"全套" },
      { u"包邮", u"正版保证", u"当天发货" },
      390, 12900,
      { u"书屋", u"书店", u"音像" } },
    { Family::Sports,
      { u"正品", u"新款", u"特价" },
      { u"专业", u"户外", u"透气", u"防水", u"加厚", u"轻便", u"耐磨" },
      { u"包邮", u"正品保证", u"送配件" },
      1990, 99900,
      { u"运动", u"户外", u"体育用品" } },
    { Family::Auto,
      { u"正品", u"特价", u"新款" },
      { u"专车专用", u"汽车", u"通用型", u"改装", u"原厂", u"高档" },
      { u"包邮", u"包安装", u"送礼品" },
      990, 199900,
      { u"汽车用品", u"车饰", u"车品" } },
    { Family::Jewelry,
      { u"正品", u"新款", u"特价" },
      { u"925纯银", u"韩国", u"时尚", u"复古", u"水晶", u"情侣", u"镀金", u"天然" },
      { u"送礼盒", u"包邮", u"专柜品质" },
      990, 299900,
      { u"饰品", u"银饰", u"首饰坊", u"收藏" } },
    { Family::Toys,
      { u"正品", u"新款", u"特价" },
      { u"益智", u"毛绒", u"遥控", u"拼装", u"卡通", u"仿真" },
      { u"包邮", u"送电池", u"正品保证" },
      990, 59900,
      { u"玩具", u"模型", u"玩具屋" } },
    { Family::Virtual,
      { u"自动发货", u"秒充", u"官方直充" },
      { u"全国通用", u"24小时自动", u"极速" },
      { u"自动充值", u"秒到", u"信誉保证", u"24小时自动发货" },
      100, 30000,
      { u"充值", u"点卡", u"网游专营", u"充值中心" } },
    { Family::Services,
      { u"特价", u"包邮", u"正品" },
      { u"专业", u"定制", u"同城", u"精美" },
      { u"当天送达", u"全国配送", u"满意为止" },
      1000, 99900,
      { u"服务", u"工作室", u"花店" } },
    { Family::Pets,
      { u"正品", u"特价", u"包邮" },
      { u"宠物", u"狗狗", u"猫咪", u"天然", u"营养" },
      { u"包邮", u"多规格", u"正品保证" },
      590, 39900,
      { u"宠物店", u"萌宠屋" } },
    { Family::Adult,
      { u"正品", u"特价" },
      { u"进口", u"超薄", u"情趣" },
      { u"隐私包装", u"包邮" },
      990, 29900,
      { u"计生", u"情趣" } },
    { Family::Generic,
      { u"特价", u"新款", u"正品" },
      { u"精品", u"热销", u"新款", u"实用", u"高档" },
      { u"包邮", u"正品保证", u"假一赔十" },
      990, 99900,
      { u"小铺", u"小店", u"商行", u"百货", u"精品店" } },
};

// clang-format on

const Style &StyleOf(Family family)
{
    // A linear search is enough for a table of this size, and it leaves the order of the rows free
    // except for the last one.
    for (const Style &style : Styles) {
        if (style.family == family)
            return style;
    }
    // The generic row has to stay last, since a family without a row of its own gets whatever
    // stands at the end.
    return Styles[std::size(Styles) - 1]; // the generic one
}

// Brand and model are drawn as a pair, so a title never joins one maker's name to another maker's
// model.
struct Model
{
    QStringView brand;
    QStringView model;
};

// clang-format off
const QList<Model> Phones = {
    { u"诺基亚", u"5800XM" }, { u"诺基亚", u"N97" }, { u"诺基亚", u"E63" }, { u"诺基亚", u"6300" },
    { u"诺基亚", u"N85" }, { u"三星", u"S5230" }, { u"三星", u"i908E" }, { u"三星", u"E958" },
    { u"索尼爱立信", u"W995" }, { u"索尼爱立信", u"C905" }, { u"摩托罗拉", u"A1600" },
    { u"摩托罗拉", u"E8" }, { u"多普达", u"T5388" }, { u"HTC", u"Hero" }, { u"联想", u"i60" },
    { u"金立", u"V88" }, { u"天语", u"E62" }, { u"苹果", u"iPhone 3GS" }, { u"黑莓", u"8900" },
    { u"LG", u"KM900" } };

const QList<Model> Laptops = {
    { u"联想", u"ThinkPad X200" }, { u"联想", u"Y450" }, { u"惠普", u"CQ40" }, { u"惠普", u"dv4" },
    { u"戴尔", u"Inspiron 1420" }, { u"戴尔", u"XPS M1330" }, { u"华硕", u"F83" },
    { u"华硕", u"Eee PC 1000HE" }, { u"宏碁", u"4736G" }, { u"索尼", u"VGN-CS" }, { u"东芝", u"M800" },
    { u"苹果", u"MacBook Pro" }, { u"神舟", u"优雅HP" }, { u"方正", u"T400" } };

// Whole yuan. MakeTitle writes the chosen value in front of 元 and MakePriceFen parses it from
// there, so both rely on plain digits.
const QList<int> FaceValues = { 10, 20, 30, 50, 100, 200, 300 };

// Shared by all families; the family shows only in the shop word that some forms of MakeNick add.
const Words NickFirsts = {
    u"小雪", u"阿敏", u"快乐", u"阳光", u"蓝色", u"紫色", u"甜甜", u"可爱", u"淘气", u"糖果", u"魔法",
    u"幸福", u"星星", u"月亮", u"草莓", u"苹果", u"橙子", u"木棉", u"百合", u"薰衣草", u"水晶", u"彩虹",
    u"天使", u"精灵", u"猫咪", u"兔兔", u"熊宝宝", u"咖啡", u"丫头", u"小鱼", u"豆豆", u"芒果", u"樱桃",
    u"海豚", u"飞鱼", u"红叶", u"青青", u"晨曦", u"雨涵", u"佳佳", u"小猪", u"阿土", u"大白", u"老王",
    u"老张", u"阿福", u"小刀", u"铁牛", u"飘雪", u"流星", u"静静", u"笑笑", u"麦兜", u"布丁", u"果果" };
const Words NickLatin = { u"love", u"coco", u"lily", u"kk", u"happy", u"sunny", u"baby", u"mm", u"amy",
                          u"jack" };
const Words NickDigits = { u"2008", u"520", u"88", u"168", u"1314", u"99", u"666", u"2009" };

const Words ShopEndings = { u"的小店", u"的网店", u"旗舰店", u"专卖店", u"精品店" };
const Words Bulletins = {
    u"欢迎光临本店！所有宝贝均为实物拍摄，请放心购买。",
    u"本店支持消费者保障，假一赔十，七天无理由退换。",
    u"每天下午四点前付款当天发货，节假日照常发货。",
    u"新店开张，全场八折，满100元包邮！",
    u"诚信经营，顾客至上。有问题请旺旺留言，看到即回复。" };
// clang-format on

QString Joined(std::initializer_list<QStringView> parts)
{
    // Appending copies the characters, so the result owns its text and does not depend on the
    // views passed in.
    QString out;
    for (const QStringView part : parts)
        out.append(part);
    return out;
}

} // namespace

QList<TopAllocation> TopAllocations()
{
    using F = Family;
    // Several rows can share a family: the style belongs to the row, not to one category. The ids
    // are text because not all of them are numbers, as "x1" shows. The counts add up to 6370
    // goods, so changing a row changes the size of the catalogue described here.
    return {
        { u"16", 600, F::Clothing },
        { u"30", 260, F::Clothing },
        { u"50006843", 200, F::Shoes },
        { u"50010388", 120, F::Shoes },
        { u"1625", 160, F::Clothing },
        { u"50006842", 160, F::Bags },
        { u"50010404", 140, F::Clothing },
        { u"1512", 220, F::Phone },
        { u"1101", 120, F::Laptop },
        { u"11", 140, F::Digital },
        { u"1201", 100, F::Digital },
        { u"14", 120, F::Digital },
        { u"50008090", 160, F::Digital },
        { u"50008168", 60, F::Digital },
        { u"20", 110, F::Digital },
        { u"50007218", 100, F::Digital },
        { u"21", 160, F::Home },
        { u"2128", 80, F::Home },
        { u"50008164", 90, F::Home },
        { u"50008163", 110, F::Home },
        { u"27", 100, F::Home },
        { u"50002766", 160, F::Food },
        { u"35", 110, F::Baby },
        { u"50005998", 80, F::Baby },
        { u"50008165", 150, F::Clothing },
        { u"29", 90, F::Pets },
        { u"1801", 180, F::Beauty },
        { u"50010788", 140, F::Beauty },
        { u"50002768", 100, F::Beauty },
        { u"33", 120, F::Books },
        { u"34", 80, F::Books },
        { u"50010728", 100, F::Sports },
        { u"2203", 90, F::Sports },
        { u"26", 100, F::Auto },
        { u"1705", 120, F::Jewelry },
        { u"50005700", 80, F::Jewelry },
        { u"23", 70, F::Jewelry },
        { u"25", 90, F::Toys },
        { u"28", 60, F::Jewelry },
        { u"40", 60, F::Virtual },
        { u"99", 120, F::Virtual },
        { u"50004958", 80, F::Virtual },
        { u"50008907", 50, F::Virtual },
        { u"2813", 40, F::Adult },
        { u"50003754", 40, F::Services },
        { u"50007216", 60, F::Services },
        { u"50008075", 50, F::Services },
        { u"50011150", 40, F::Generic },
        { u"x1", 600, F::Generic },
    };
}

QList<Place> Places()
{
    // One row per city, so a state with several cities appears several times; 浙江 has four rows
    // with a combined weight of 19. The weights are relative and total 104, not 100, so no other
    // row needs adjusting when one is added.
    return {
        { u"上海", u"上海", 10 },
        { u"北京", u"北京", 7 },
        { u"天津", u"天津", 2 },
        { u"重庆", u"重庆", 2 },
        { u"浙江", u"杭州", 10 },
        { u"浙江", u"宁波", 3 },
        { u"浙江", u"温州", 3 },
        { u"浙江", u"金华", 3 },
        { u"广东", u"广州", 8 },
        { u"广东", u"深圳", 7 },
        { u"广东", u"东莞", 2 },
        { u"广东", u"汕头", 1 },
        { u"江苏", u"南京", 3 },
        { u"江苏", u"苏州", 4 },
        { u"江苏", u"无锡", 2 },
        { u"江苏", u"常州", 1 },
        { u"福建", u"福州", 2 },
        { u"福建", u"厦门", 2 },
        { u"福建", u"泉州", 2 },
        { u"湖南", u"长沙", 2 },
        { u"湖北", u"武汉", 2 },
        { u"四川", u"成都", 3 },
        { u"辽宁", u"大连", 1 },
        { u"辽宁", u"沈阳", 1 },
        { u"黑龙江", u"哈尔滨", 1 },
        { u"山东", u"济南", 1 },
        { u"山东", u"青岛", 2 },
        { u"安徽", u"合肥", 1 },
        { u"河北", u"石家庄", 1 },
        { u"河南", u"郑州", 1 },
        { u"陕西", u"西安", 1 },
        { u"广西", u"南宁", 1 },
        { u"江西", u"南昌", 1 },
        { u"甘肃", u"兰州", 1 },
        { u"贵州", u"贵阳", 1 },
        { u"海南", u"海口", 1 },
        { u"吉林", u"长春", 1 },
        { u"内蒙古", u"呼和浩特", 1 },
        { u"宁夏", u"银川", 1 },
        { u"青海", u"西宁", 1 },
        { u"山西", u"太原", 1 },
        { u"西藏", u"拉萨", 1 },
        { u"新疆", u"乌鲁木齐", 1 },
        { u"云南", u"昆明", 1 },
    };
}

QString NounFromCategoryName(const QString &name, SeededRandom &rng)
{
    // Splitting drops parts with no characters, but a part of blanks only becomes empty after
    // trimming, hence the second emptiness test below.
    QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
    for (QString &part : parts)
        part = part.trimmed();
    // Catch-all parts go one by one, not the whole name: "其它/帽子" still yields "帽子". Matching on
    // the start also removes longer forms such as "其它配件".
    parts.removeIf([](const QString &part) {
        return part.isEmpty() || part.startsWith(u"其它"_s) || part.startsWith(u"其他"_s)
            || part.startsWith(u"更多"_s);
    });
    // A name made up of catch-all parts gives an empty string and takes no draw, so the caller has
    // to handle a missing noun.
    if (parts.isEmpty())
        return {};
    // A single remaining part still costs one draw, since below(1) advances the generator before
    // returning 0.
    return parts.at(rng.below(parts.size()));
}

QString MakeTitle(Family family, const QString &noun, SeededRandom &rng)
{
    // Each branch below consumes its own number of draws, so adding, removing or reordering one
    // changes the titles and everything drawn after them from the same seed.
    const Style &style = StyleOf(family);
    QString title;
    // Parts are separated by a space, except at the start and after a closing 】, which separates
    // by itself: "【包邮】" followed by "韩版毛衣" becomes "【包邮】韩版毛衣".
    const auto add = [&title](QStringView part) {
        if (!title.isEmpty() && !title.endsWith(u'】'))
            title.append(u' ');
        title.append(part);
    };

    // Six titles in ten get a prefix, half of those from the family's list and half from the
    // common one, so about 30% each.
    if (rng.chance(0.6))
        add(rng.chance(0.5) ? rng.pick(style.prefixes) : rng.pick(CommonPrefixes));

    // Phones and laptops lead with a real brand and model, cards with their noun and face value;
    // the other families use adjectives joined to the noun.
    switch (family) {
    case Family::Phone: {
        // With the model N97, the adjective 智能 and the noun 手机 this gives "诺基亚 N97 智能手机".
        const Model &model = rng.pick(Phones);
        add(Joined({ model.brand, u" ", model.model }));
        add(Joined({ rng.pick(style.adjectives), noun }));
        break;
    }
    case Family::Laptop: {
        const Model &model = rng.pick(Laptops);
        add(Joined({ model.brand, u" ", model.model }));
        add(Joined({ rng.pick(style.adjectives), u" ", noun }));
        break;
    }
    case Family::Virtual: {
        // The face value follows the noun as its own part, such as "50元". MakePriceFen looks for
        // the first 元 in the title, so this form must not change on its own.
        const int face = rng.pick(FaceValues);
        add(noun);
        add(QString::number(face) + u"元"_s);
        add(rng.pick(style.adjectives));
        break;
    }
    default: {
        QString body;
        // The first adjective is redrawn once if the prefix already contains it. If the second
        // draw is contained too, it is left out, which keeps the number of draws bounded.
        QStringView first = rng.pick(style.adjectives);
        if (title.contains(first))
            first = rng.pick(style.adjectives); // "新款 新款..." reads like a slip
        if (!title.contains(first))
            body.append(first);
        // Half of these titles try a second adjective. It is compared with the first by substring
        // and dropped on a match, so the body carries zero to two adjectives before the noun.
        if (rng.chance(0.5)) {
            const QStringView second = rng.pick(style.adjectives);
            if (!body.contains(second))
                body.append(second);
        }
        body.append(noun);
        add(body);
        break;
    }
    }

    if (rng.chance(0.6))
        add(rng.pick(style.suffixes));
    if (rng.chance(0.15))
        add(u"款号"_s + QString::number(rng.between(1001, 9899)));
    // The limit counts UTF-16 units, not bytes, and cuts from the end, so a suffix or style number
    // is lost before the noun.
    return title.left(60);
}

qint64 MakePriceFen(Family family, const QString &title, SeededRandom &rng)
{
    // Cards skip the log-uniform draw, because their price has to agree with the amount printed in
    // the title.
    if (family == Family::Virtual) {
        // Cards sell a little under their face value.
        const qsizetype yuan = title.indexOf(u"元"_s);
        // Walks back over the digits before 元: in "点卡 50元" it stops at the 5 and the slice is
        // "50". Without a 元, indexOf gives -1, the loop does not run and 50 is assumed.
        qsizetype start = yuan;
        while (start > 0 && title.at(start - 1).isDigit())
            --start;
        const int face = yuan > 0 ? title.mid(start, yuan - start).toInt() : 50;
        // A face value of 50 gives between 4750 and 5000 fen. The floor of 100 fen also covers a 元
        // with no digits before it, where the face value parses as 0.
        return qMax<qint64>(100, qint64(std::floor(face * 100 * (0.95 + 0.05 * rng.unit()))));
    }
    const Style &style = StyleOf(family);
    // Log-uniform, so cheap goods are common and dear ones rare.
    const double low = std::log(double(style.minFen));
    const double high = std::log(double(style.maxFen));
    // Drawing evenly between the logarithms makes equal ratios equally likely. For clothing, 2900
    // to 39900, the midpoint 0.5 gives about 10756 fen, well below the arithmetic middle of 21400.
    const qint64 fen = qint64(std::exp(low + (high - low) * rng.unit()));
    // Only whole yuan are kept, as the ending below supplies the rest. The bounds therefore limit
    // the draw and not the exact result: 590 fen becomes 5 yuan and may end as 500.
    const qint64 yuan = qMax<qint64>(1, fen / 100);
    // One draw selects the ending; the thresholds are cumulative, so the shares are 40, 15, 10,
    // 10, 15 and 10 percent. For 107 yuan they give 10700, 10790, 10780, 10750, 10900 and 10701 to
    // 10799.
    const double ending = rng.unit();
    if (ending < 0.40)
        return yuan * 100;
    if (ending < 0.55)
        return yuan * 100 + 90;
    if (ending < 0.65)
        return yuan * 100 + 80;
    if (ending < 0.75)
        return yuan * 100 + 50;
    // Replaces the last digit of the yuan with 9, so 107 becomes 109 and 5 becomes 9; the price
    // can rise by up to nine yuan.
    if (ending < 0.90)
        return (yuan / 10 * 10 + 9) * 100;
    return yuan * 100 + rng.between(1, 99);
}

double AutoSendChance(Family family)
{
    // Returns a probability and draws nothing itself, so calling it leaves the random sequence
    // alone.
    switch (family) {
    case Family::Virtual:
        return 0.85;
    case Family::Services:
        return 0.2;
    default:
        return 0.03;
    }
}

QString MakeNick(Family family, SeededRandom &rng)
{
    const Style &style = StyleOf(family);
    // A single draw chooses the form, with shares of 40, 20, 15, 10, 10 and 5 percent. Nothing
    // remembers earlier nicks, so two calls may return the same one and uniqueness is up to the
    // caller.
    const double form = rng.unit();
    // The elements of a braced list are evaluated left to right, which fixes the order of the
    // draws; plain function arguments would not promise that.
    if (form < 0.40)
        return Joined({ rng.pick(NickFirsts), rng.pick(style.shopWords) });
    if (form < 0.60)
        return Joined({ rng.pick(NickFirsts), u"的", rng.pick(style.shopWords) });
    if (form < 0.75)
        return Joined({ rng.pick(NickFirsts), rng.pick(style.shopWords), rng.pick(NickDigits) });
    if (form < 0.85)
        return Joined({ rng.pick(NickLatin), rng.pick(style.shopWords) });
    // Both words come from the same list and may be equal, giving a doubled nick such as "笑笑笑笑".
    if (form < 0.95)
        return Joined({ rng.pick(NickFirsts), rng.pick(NickFirsts) });
    return Joined({ rng.pick(NickLatin), u"_", rng.pick(NickDigits) });
}

QString MakeShopTitle(const QString &nick, Family, SeededRandom &rng)
{
    // The nick is kept whole at the front, so a shop can be recognised by its seller.
    return nick + rng.pick(ShopEndings).toString();
}

QString MakeBulletin(SeededRandom &rng)
{
    return rng.pick(Bulletins).toString();
}

qint64 GradeFloor(int level)
{
    // Lowest score of each level. Level 1 runs from 4 to 10, because level 2 starts at 11. The
    // entry at index 21 exists to close grade 20, which ends at 20000000.
    static const qint64 floors[] = { 0, 4, 11, 41, 91, 151, 251, 501, 1001, 2001, 5001, 10001,
        20001, 50001, 100001, 200001, 500001, 1000001, 2000001, 5000001, 10000001, 20000001 };
    // Levels outside the table are clamped: -1 gives 0, and 22 or more gives 20000001. The bound
    // must follow the table if its length changes.
    return floors[qBound(0, level, 21)];
}
