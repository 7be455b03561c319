/*
 * Checks the program's four filter lists (categories, areas, credit ranks and sort orders) against
 * a second copy written out by hand. Test rows name a list by a short text, which one helper turns
 * into the program's entries; the rows then test exact text, the code pulled out of the brackets,
 * list sizes and the padding that lines the codes up. The padding test counts columns with its own
 * small function, and the program's column counter is tested separately on a few labels. The
 * starting choice in each filter is checked too. No state passes from one test to the next.
 */
#include "requests/createurl.h"
#include "search/vocabularies.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Turns the list name in a test row into the program's entries. A name that is none of the first
// three gives the sort list, so a misspelt name in a row is compared with sort entries and fails
// there on the text.
QStringList EntriesOf(const QString &list)
{
    if (list == u"category")
        return CategoryEntries();
    if (list == u"area")
        return AreaEntries();
    if (list == u"credit")
        return CreditEntries();
    return SortEntries();
}

// The column rule, written out once more here so that the lists are checked against the
// rule and not against themselves: every character of these labels is ASCII or Chinese.
int Columns(QStringView label)
{
    int columns = 0;
    // Walks UTF-16 units, not characters. '/' (0x2F) counts 1 and 女 (0x5973) counts 2, so 女装/女士精品
    // gives 6 * 2 + 1 = 13. A character made of two units would count 4 here, which is why this
    // helper suits these labels but not text of every kind.
    for (QChar c : label)
        columns += c.unicode() >= 0x2E80 ? 2 : 1;
    return columns;
}

// Label and blanks of each list fill this many columns; category rows 18 on take 64.
int RuleColumns(const QString &list, int index)
{
    // The width changes between rows 17 and 18. Row 17 has a label of 26 columns and 37 blanks,
    // together 63; row 18 has 22 columns and 42 blanks, together 64. An entry inserted before row
    // 18 shifts this border, so the 18 has to move with it.
    if (list == u"category")
        return index < 18 ? 63 : 64;
    if (list == u"area")
        return 14;
    if (list == u"credit")
        return 19;
    return 27;
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data fills a
// table first, and the slot without that ending then runs once for each row, so the two names have
// to stay paired.
class TestVocabularies : public QObject
{
    Q_OBJECT

private slots:
    void entry_data();
    void entry();
    void listsWithoutCode();
    void columnRule_data();
    void columnRule();
    void initialSelections();
    void labelColumns_data();
    void labelColumns();
};

// The rows below restate the program's lists on purpose: they are the labels and codes the
// service must receive and the window must show, written out by hand once more, so that a
// change to a list has to be made twice to pass. Reading them from vocabularies.cpp would
// check the lists against themselves.
void TestVocabularies::entry_data()
{
    // The values streamed into a row below must follow the order and the types of these columns,
    // and QFETCH finds them by the same names. The number of blanks has its own column because
    // trailing blanks inside a literal would be hard to count by eye.
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("blanks");
    QTest::addColumn<QString>("code");

    // Read as the label, then 50 blanks, then "[16]": the label takes 13 columns, so the bracket
    // opens after column 63. The index is the position in the program's list, and position 0 is
    // left to listsWithoutCode().
    QTest::addRow("category 1") << u"category"_s << 1 << u"女装/女士精品"_s << 50 << u"16"_s;
    QTest::addRow("category 2") << u"category"_s << 2 << u"男装"_s << 59 << u"30"_s;
    QTest::addRow("category 3") << u"category"_s << 3 << u"女鞋"_s << 59 << u"50006843"_s;
    QTest::addRow("category 4") << u"category"_s << 4 << u"运动鞋"_s << 57 << u"50010388"_s;
    QTest::addRow("category 5") << u"category"_s << 5 << u"女士内衣/男士内衣/家居服"_s << 39
                                << u"1625"_s;
    QTest::addRow("category 6") << u"category"_s << 6 << u"箱包皮具/热销女包/男包"_s << 41
                                << u"50006842"_s;
    QTest::addRow("category 7") << u"category"_s << 7 << u"服饰配件/皮带/帽子/围巾"_s << 40
                                << u"50010404"_s;
    QTest::addRow("category 8") << u"category"_s << 8 << u"手机"_s << 59 << u"1512"_s;
    QTest::addRow("category 9") << u"category"_s << 9 << u"笔记本电脑"_s << 53 << u"1101"_s;
    QTest::addRow("category 10") << u"category"_s << 10 << u"电脑硬件/台式整机/网络设备"_s << 37
                                 << u"11"_s;
    // Mixed labels need fewer blanks than their length suggests. MP3/MP4/iPod/录音笔 has 13 ASCII
    // characters and 3 Chinese ones, 13 + 6 = 19 columns, so 44 blanks bring it to 63.
    QTest::addRow("category 11") << u"category"_s << 11 << u"MP3/MP4/iPod/录音笔"_s << 44
                                 << u"1201"_s;
    QTest::addRow("category 12") << u"category"_s << 12 << u"数码相机/摄像机/图形冲印"_s << 39
                                 << u"14"_s;
    QTest::addRow("category 13") << u"category"_s << 13 << u"3C数码配件市场"_s << 49
                                 << u"50008090"_s;
    QTest::addRow("category 14") << u"category"_s << 14 << u"网络服务/电脑软件"_s << 46
                                 << u"50008168"_s;
    QTest::addRow("category 15") << u"category"_s << 15 << u"电玩/配件/游戏/攻略"_s << 44
                                 << u"20"_s;
    QTest::addRow("category 16") << u"category"_s << 16 << u"办公设备/文具/耗材"_s << 45
                                 << u"50007218"_s;
    QTest::addRow("category 17") << u"category"_s << 17 << u"居家日用/厨房餐饮/卫浴洗浴"_s << 37
                                 << u"21"_s;
    // From this row on the blanks bring the label to 64 columns instead of 63.
    QTest::addRow("category 18") << u"category"_s << 18 << u"时尚家饰/工艺品/十字绣"_s << 42
                                 << u"2128"_s;
    QTest::addRow("category 19") << u"category"_s << 19 << u"家具/家具定制/宜家代购"_s << 42
                                 << u"50008164"_s;
    QTest::addRow("category 20") << u"category"_s << 20 << u"家纺/床品/地毯/布艺"_s << 45
                                 << u"50008163"_s;
    QTest::addRow("category 21") << u"category"_s << 21 << u"装潢/灯具/五金/安防/卫浴"_s << 40
                                 << u"27"_s;
    QTest::addRow("category 22") << u"category"_s << 22 << u"食品/茶叶/零食/特产"_s << 45
                                 << u"50002766"_s;
    QTest::addRow("category 23") << u"category"_s << 23 << u"奶粉/尿片/母婴用品"_s << 46 << u"35"_s;
    QTest::addRow("category 24") << u"category"_s << 24 << u"益智玩具/童车/童床/书包"_s << 41
                                 << u"50005998"_s;
    QTest::addRow("category 25") << u"category"_s << 25 << u"童装/童鞋/孕妇装"_s << 48
                                 << u"50008165"_s;
    QTest::addRow("category 26") << u"category"_s << 26 << u"宠物/宠物食品及用品"_s << 45
                                 << u"29"_s;
    QTest::addRow("category 27") << u"category"_s << 27 << u"美容护肤/美体/精油"_s << 46
                                 << u"1801"_s;
    QTest::addRow("category 28") << u"category"_s << 28 << u"彩妆/香水/美发/工具"_s << 45
                                 << u"50010788"_s;
    QTest::addRow("category 29") << u"category"_s << 29 << u"个人护理/保健/按摩器材"_s << 42
                                 << u"50002768"_s;
    QTest::addRow("category 30") << u"category"_s << 30 << u"书籍/杂志/报纸"_s << 50 << u"33"_s;
    QTest::addRow("category 31") << u"category"_s << 31 << u"音乐/影视/明星/乐器"_s << 45
                                 << u"34"_s;
    QTest::addRow("category 32") << u"category"_s << 32 << u"运动/瑜伽/健身/球迷用品"_s << 41
                                 << u"50010728"_s;
    QTest::addRow("category 33") << u"category"_s << 33 << u"户外/登山/野营/涉水"_s << 45
                                 << u"2203"_s;
    QTest::addRow("category 34") << u"category"_s << 34 << u"汽车/配件/改装/摩托/自行车"_s << 38
                                 << u"26"_s;
    QTest::addRow("category 35") << u"category"_s << 35 << u"饰品/流行首饰/时尚饰品"_s << 42
                                 << u"1705"_s;
    QTest::addRow("category 36") << u"category"_s << 36 << u"品牌手表/流行手表"_s << 47
                                 << u"50005700"_s;
    QTest::addRow("category 37") << u"category"_s << 37 << u"古董/邮币/字画/收藏"_s << 45
                                 << u"23"_s;
    QTest::addRow("category 38") << u"category"_s << 38 << u"玩具/模型/娃娃/人偶"_s << 45
                                 << u"25"_s;
    QTest::addRow("category 39") << u"category"_s << 39 << u"ZIPPO/瑞士军刀/眼镜"_s << 45
                                 << u"28"_s;
    QTest::addRow("category 40") << u"category"_s << 40 << u"腾讯QQ专区"_s << 54 << u"40"_s;
    QTest::addRow("category 41") << u"category"_s << 41 << u"网络游戏点卡"_s << 52 << u"99"_s;
    QTest::addRow("category 42") << u"category"_s << 42 << u"移动/联通/小灵通充值中心"_s << 40
                                 << u"50004958"_s;
    QTest::addRow("category 43") << u"category"_s << 43 << u"IP卡/网络电话/手机号码"_s << 42
                                 << u"50008907"_s;
    QTest::addRow("category 44") << u"category"_s << 44 << u"成人用品/避孕用品/情趣内衣"_s << 38
                                 << u"2813"_s;
    QTest::addRow("category 45") << u"category"_s << 45 << u"网店装修/物流快递/图片存储"_s << 38
                                 << u"50003754"_s;
    QTest::addRow("category 46") << u"category"_s << 46 << u"鲜花速递/蛋糕配送/园艺花艺"_s << 38
                                 << u"50007216"_s;
    QTest::addRow("category 47") << u"category"_s << 47 << u"演出/旅游/吃喝玩乐折扣券"_s << 40
                                 << u"50008075"_s;
    QTest::addRow("category 48") << u"category"_s << 48 << u"其它"_s << 60 << u"50011150"_s;
    // For areas the code is the label itself, so the same Chinese text stands before the blanks
    // and between the brackets. A changed spelling has to be changed in both columns of the row.
    QTest::addRow("area 1") << u"area"_s << 1 << u"安徽"_s << 10 << u"安徽"_s;
    QTest::addRow("area 2") << u"area"_s << 2 << u"北京"_s << 10 << u"北京"_s;
    QTest::addRow("area 3") << u"area"_s << 3 << u"长沙"_s << 10 << u"长沙"_s;
    QTest::addRow("area 4") << u"area"_s << 4 << u"常州"_s << 10 << u"常州"_s;
    QTest::addRow("area 5") << u"area"_s << 5 << u"成都"_s << 10 << u"成都"_s;
    QTest::addRow("area 6") << u"area"_s << 6 << u"重庆"_s << 10 << u"重庆"_s;
    QTest::addRow("area 7") << u"area"_s << 7 << u"大连"_s << 10 << u"大连"_s;
    QTest::addRow("area 8") << u"area"_s << 8 << u"东莞"_s << 10 << u"东莞"_s;
    QTest::addRow("area 9") << u"area"_s << 9 << u"福建"_s << 10 << u"福建"_s;
    QTest::addRow("area 10") << u"area"_s << 10 << u"福州"_s << 10 << u"福州"_s;
    QTest::addRow("area 11") << u"area"_s << 11 << u"甘肃"_s << 10 << u"甘肃"_s;
    QTest::addRow("area 12") << u"area"_s << 12 << u"广东"_s << 10 << u"广东"_s;
    QTest::addRow("area 13") << u"area"_s << 13 << u"广西"_s << 10 << u"广西"_s;
    QTest::addRow("area 14") << u"area"_s << 14 << u"广州"_s << 10 << u"广州"_s;
    QTest::addRow("area 15") << u"area"_s << 15 << u"贵州"_s << 10 << u"贵州"_s;
    // Three Chinese characters take 6 columns, so 8 blanks are enough to reach 14, where a name of
    // two characters needs 10.
    QTest::addRow("area 16") << u"area"_s << 16 << u"哈尔滨"_s << 8 << u"哈尔滨"_s;
    QTest::addRow("area 17") << u"area"_s << 17 << u"海南"_s << 10 << u"海南"_s;
    QTest::addRow("area 18") << u"area"_s << 18 << u"杭州"_s << 10 << u"杭州"_s;
    QTest::addRow("area 19") << u"area"_s << 19 << u"合肥"_s << 10 << u"合肥"_s;
    QTest::addRow("area 20") << u"area"_s << 20 << u"河北"_s << 10 << u"河北"_s;
    QTest::addRow("area 21") << u"area"_s << 21 << u"河南"_s << 10 << u"河南"_s;
    QTest::addRow("area 22") << u"area"_s << 22 << u"黑龙江"_s << 8 << u"黑龙江"_s;
    QTest::addRow("area 23") << u"area"_s << 23 << u"湖北"_s << 10 << u"湖北"_s;
    QTest::addRow("area 24") << u"area"_s << 24 << u"湖南"_s << 10 << u"湖南"_s;
    QTest::addRow("area 25") << u"area"_s << 25 << u"吉林"_s << 10 << u"吉林"_s;
    QTest::addRow("area 26") << u"area"_s << 26 << u"济南"_s << 10 << u"济南"_s;
    QTest::addRow("area 27") << u"area"_s << 27 << u"江苏"_s << 10 << u"江苏"_s;
    QTest::addRow("area 28") << u"area"_s << 28 << u"江西"_s << 10 << u"江西"_s;
    QTest::addRow("area 29") << u"area"_s << 29 << u"辽宁"_s << 10 << u"辽宁"_s;
    QTest::addRow("area 30") << u"area"_s << 30 << u"内蒙古"_s << 8 << u"内蒙古"_s;
    QTest::addRow("area 31") << u"area"_s << 31 << u"南昌"_s << 10 << u"南昌"_s;
    QTest::addRow("area 32") << u"area"_s << 32 << u"南京"_s << 10 << u"南京"_s;
    QTest::addRow("area 33") << u"area"_s << 33 << u"南宁"_s << 10 << u"南宁"_s;
    QTest::addRow("area 34") << u"area"_s << 34 << u"宁波"_s << 10 << u"宁波"_s;
    QTest::addRow("area 35") << u"area"_s << 35 << u"宁夏"_s << 10 << u"宁夏"_s;
    QTest::addRow("area 36") << u"area"_s << 36 << u"青岛"_s << 10 << u"青岛"_s;
    QTest::addRow("area 37") << u"area"_s << 37 << u"青海"_s << 10 << u"青海"_s;
    QTest::addRow("area 38") << u"area"_s << 38 << u"山东"_s << 10 << u"山东"_s;
    QTest::addRow("area 39") << u"area"_s << 39 << u"山西"_s << 10 << u"山西"_s;
    QTest::addRow("area 40") << u"area"_s << 40 << u"陕西"_s << 10 << u"陕西"_s;
    QTest::addRow("area 41") << u"area"_s << 41 << u"上海"_s << 10 << u"上海"_s;
    QTest::addRow("area 42") << u"area"_s << 42 << u"深圳"_s << 10 << u"深圳"_s;
    QTest::addRow("area 43") << u"area"_s << 43 << u"沈阳"_s << 10 << u"沈阳"_s;
    QTest::addRow("area 44") << u"area"_s << 44 << u"石家庄"_s << 8 << u"石家庄"_s;
    QTest::addRow("area 45") << u"area"_s << 45 << u"四川"_s << 10 << u"四川"_s;
    QTest::addRow("area 46") << u"area"_s << 46 << u"苏州"_s << 10 << u"苏州"_s;
    QTest::addRow("area 47") << u"area"_s << 47 << u"天津"_s << 10 << u"天津"_s;
    QTest::addRow("area 48") << u"area"_s << 48 << u"温州"_s << 10 << u"温州"_s;
    QTest::addRow("area 49") << u"area"_s << 49 << u"无锡"_s << 10 << u"无锡"_s;
    QTest::addRow("area 50") << u"area"_s << 50 << u"武汉"_s << 10 << u"武汉"_s;
    QTest::addRow("area 51") << u"area"_s << 51 << u"西安"_s << 10 << u"西安"_s;
    QTest::addRow("area 52") << u"area"_s << 52 << u"西藏"_s << 10 << u"西藏"_s;
    QTest::addRow("area 53") << u"area"_s << 53 << u"厦门"_s << 10 << u"厦门"_s;
    QTest::addRow("area 54") << u"area"_s << 54 << u"新疆"_s << 10 << u"新疆"_s;
    QTest::addRow("area 55") << u"area"_s << 55 << u"云南"_s << 10 << u"云南"_s;
    QTest::addRow("area 56") << u"area"_s << 56 << u"浙江"_s << 10 << u"浙江"_s;
    QTest::addRow("area 57") << u"area"_s << 57 << u"郑州"_s << 10 << u"郑州"_s;
    // Credit entries are padded to 19 columns: a label of two characters has 15 blanks (4 + 15)
    // and one of three has 13 (6 + 13).
    QTest::addRow("credit 1") << u"credit"_s << 1 << u"一心"_s << 15 << u"1heart"_s;
    QTest::addRow("credit 2") << u"credit"_s << 2 << u"两心"_s << 15 << u"2heart"_s;
    QTest::addRow("credit 3") << u"credit"_s << 3 << u"三心"_s << 15 << u"3heart"_s;
    QTest::addRow("credit 4") << u"credit"_s << 4 << u"四心"_s << 15 << u"4heart"_s;
    QTest::addRow("credit 5") << u"credit"_s << 5 << u"五心"_s << 15 << u"5heart"_s;
    QTest::addRow("credit 6") << u"credit"_s << 6 << u"一钻"_s << 15 << u"1diamond"_s;
    QTest::addRow("credit 7") << u"credit"_s << 7 << u"两钻"_s << 15 << u"2diamond"_s;
    QTest::addRow("credit 8") << u"credit"_s << 8 << u"三钻"_s << 15 << u"3diamond"_s;
    QTest::addRow("credit 9") << u"credit"_s << 9 << u"四钻"_s << 15 << u"4diamond"_s;
    QTest::addRow("credit 10") << u"credit"_s << 10 << u"五钻"_s << 15 << u"5diamond"_s;
    QTest::addRow("credit 11") << u"credit"_s << 11 << u"一蓝冠"_s << 13 << u"1crown"_s;
    QTest::addRow("credit 12") << u"credit"_s << 12 << u"两蓝冠"_s << 13 << u"2crown"_s;
    QTest::addRow("credit 13") << u"credit"_s << 13 << u"三蓝冠"_s << 13 << u"3crown"_s;
    QTest::addRow("credit 14") << u"credit"_s << 14 << u"四蓝冠"_s << 13 << u"4crown"_s;
    QTest::addRow("credit 15") << u"credit"_s << 15 << u"五蓝冠"_s << 13 << u"5crown"_s;
    QTest::addRow("credit 16") << u"credit"_s << 16 << u"一黄冠"_s << 13 << u"1goldencrown"_s;
    QTest::addRow("credit 17") << u"credit"_s << 17 << u"二黄冠"_s << 13 << u"2goldencrown"_s;
    QTest::addRow("credit 18") << u"credit"_s << 18 << u"三黄冠"_s << 13 << u"3goldencrown"_s;
    QTest::addRow("credit 19") << u"credit"_s << 19 << u"四黄冠"_s << 13 << u"4goldencrown"_s;
    QTest::addRow("credit 20") << u"credit"_s << 20 << u"五黄冠"_s << 13 << u"5goldencrown"_s;
    // The sort rows start at index 0, unlike the other three lists, because their first entry
    // already carries a code. The width is 27 columns: eight characters give 16, plus 11 blanks.
    QTest::addRow("sort 0") << u"sort"_s << 0 << u"商品热度从高到低"_s << 11
                            << u"commissionVolume_desc"_s;
    QTest::addRow("sort 1") << u"sort"_s << 1 << u"价格从高到低"_s << 15 << u"price_desc"_s;
    QTest::addRow("sort 2") << u"sort"_s << 2 << u"价格从低到高"_s << 15 << u"price_asc"_s;
    QTest::addRow("sort 3") << u"sort"_s << 3 << u"信用等级从高到低"_s << 11 << u"credit_desc"_s;
    QTest::addRow("sort 4") << u"sort"_s << 4 << u"成交量成高到低"_s << 13
                            << u"commissionNum_desc"_s;
    QTest::addRow("sort 5") << u"sort"_s << 5 << u"成交量从低到高"_s << 13
                            << u"commissionNum_asc"_s;
    QTest::addRow("sort 6") << u"sort"_s << 6 << u"商品下架时间从高到低"_s << 7
                            << u"delistTime_desc"_s;
    QTest::addRow("sort 7") << u"sort"_s << 7 << u"商品下架时间从低到高"_s << 7
                            << u"delistTime_asc"_s;
}

void TestVocabularies::entry()
{
    QFETCH(QString, list);
    QFETCH(int, index);
    QFETCH(QString, label);
    QFETCH(int, blanks);
    QFETCH(QString, code);

    // The list is fetched anew for each row, so a row depends on no row before it.
    const QStringList entries = EntriesOf(list);
    // Has to come before the indexing below, since QStringList may not be indexed past its end.
    // QVERIFY leaves the function when it fails, so a list that has become too short is reported
    // as a failed row and not as a crash.
    QVERIFY(index < entries.size());
    // Rebuilds the whole entry from its parts, so one blank too many or a different bracket fails.
    // For "credit 6" the expected text is 一钻, 15 blanks and [1diamond].
    QCOMPARE(entries[index], label + QString(blanks, u' ') + u'[' + code + u']');
    // Takes the code back out of the program's own entry with the function under test, which ties
    // the text that is shown to the value it yields.
    QCOMPARE(CodeInBrackets(entries[index]), code);
}

// The entries that stand for "no filter" carry no code, so no parameter is sent for them.
void TestVocabularies::listsWithoutCode()
{
    const QStringList categories = CategoryEntries();
    const QStringList areas = AreaEntries();
    const QStringList credits = CreditEntries();
    // The sizes are the coded rows of entry_data() plus the one entry without a code: 48 + 1, 57 +
    // 1 and 20 + 1, while all 8 sort entries have codes. These checks catch an entry appended at
    // the end of a list, which the row by row comparison would not notice.
    QCOMPARE(categories.size(), 49);
    QCOMPARE(areas.size(), 58);
    QCOMPARE(credits.size(), 21);
    QCOMPARE(SortEntries().size(), 8);

    QCOMPARE(categories[0], u"所有类目"_s);
    QCOMPARE(areas[0], u"所有地区"_s);
    // The "no filter" credit entry is two blanks and not an empty text.
    QCOMPARE(credits[0], u"  "_s);
    // The sort list is left out because it has no entry of this kind. A null and an empty QString
    // compare equal, so either result passes here.
    for (const QString &entry : { categories[0], areas[0], credits[0] })
        QCOMPARE(CodeInBrackets(entry), QString());
}

void TestVocabularies::columnRule_data()
{
    QTest::addColumn<QString>("list");
    // One row for each list, named after it, so a failure tells which list broke the rule. The
    // texts are those EntriesOf() and RuleColumns() compare with.
    for (const char *list : { "category", "area", "credit", "sort" })
        QTest::newRow(list) << QString::fromLatin1(list);
}

void TestVocabularies::columnRule()
{
    QFETCH(QString, list);

    // Goes through the program's entries and not through the handwritten rows, so an entry added
    // to a list is measured even before it has a row in entry_data().
    const QStringList entries = EntriesOf(list);
    // The sort list has no entry without a code; the others start with one.
    const int first = list == u"sort" ? 0 : 1;
    // Starting at 1 skips the entry without a code, which has no bracket and would fail the first
    // check in the loop.
    for (int index = first; index < entries.size(); ++index) {
        const QString &entry = entries[index];
        // The first blank ends the label, so a label may hold no blank of its own: the part after
        // it would be taken for padding and the check of the blanks would fail.
        const qsizetype blanksStart = entry.indexOf(u' ');
        const qsizetype codeStart = entry.indexOf(u'[');
        // indexOf() gives -1 when nothing is found, so the two comparisons also cover a missing
        // blank and a missing bracket, and "greater than 0" rules out an empty label. The mid()
        // and left() calls below rely on this order of positions.
        QVERIFY2(blanksStart > 0 && codeStart > blanksStart, qPrintable(entry));
        QVERIFY2(entry.endsWith(u']'), qPrintable(entry));
        const QStringView blanks = QStringView(entry).mid(blanksStart, codeStart - blanksStart);
        // Between label and bracket only U+0020 may stand. A tab or a full-width space would make
        // the count smaller than the length, even if the code still seemed to line up.
        QCOMPARE(blanks.count(u' '), blanks.size());
        const int label = Columns(QStringView(entry).left(blanksStart));
        // For category 18 the label gives 22 and the padding 42, and RuleColumns() answers 64 for
        // that index.
        QCOMPARE(label + int(blanks.size()), RuleColumns(list, index));
    }
}

void TestVocabularies::initialSelections()
{
    // One call gives all the filters with their entries and their selected positions. The entries
    // are compared with the list functions, whose content the other tests pin down.
    const FilterLists lists = InitialFilterLists();

    QCOMPARE(lists.category.entries, CategoryEntries());
    QCOMPARE(lists.category.selected, 0);
    QCOMPARE(lists.area.entries, AreaEntries());
    QCOMPARE(lists.area.selected, 0);
    QCOMPARE(lists.startCredit.entries, CreditEntries());
    // -1 means that nothing is selected. The credit filters start that way, while category and
    // area start on their first entry, the one without a code.
    QCOMPARE(lists.startCredit.selected, -1);
    QCOMPARE(lists.endCredit.entries, CreditEntries());
    QCOMPARE(lists.endCredit.selected, -1);
    // Before any search there is a single page, given as the text "1" and already selected.
    QCOMPARE(lists.page.entries, QStringList { u"1"_s });
    QCOMPARE(lists.page.selected, 0);
    QCOMPARE(lists.sort.entries, SortEntries());
    // The selection is checked by its code and not by its position, so the sort list may be
    // reordered without a change here. value() gives an empty text for a position outside the
    // list, so a wrong selection fails the comparison instead of reading past the end.
    QCOMPARE(CodeInBrackets(lists.sort.entries.value(lists.sort.selected)), u"credit_desc"_s);
}

void TestVocabularies::labelColumns_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("columns");

    // A null text has to be accepted and measures 0 columns.
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("chinese") << u"一心"_s << 4;
    QTest::newRow("mixed") << u"MP3/MP4/iPod/录音笔"_s << 19;
    // The colon U+FF1A is full-width and counts 2 like the two Chinese characters before it: 3 * 2
    // = 6.
    QTest::newRow("full-width colon") << u"卖家："_s << 6;
    // U+20000 is stored as two UTF-16 units but is one character, so the answer must be 2.
    // Counting unit by unit, as Columns() above does, would give 4.
    QTest::newRow("outside the basic plane") << u"\U00020000"_s << 2;
}

void TestVocabularies::labelColumns()
{
    QFETCH(QString, label);
    QFETCH(int, columns);

    // Tests the program's own counter, against numbers worked out by hand and not against
    // Columns().
    QCOMPARE(LabelColumns(label), columns);
}

// This main function creates no application object, which is enough because the tests only compare
// texts and numbers and need no event loop. The .moc file is included below because the class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TestVocabularies)
#include "tst_vocabularies.moc"
