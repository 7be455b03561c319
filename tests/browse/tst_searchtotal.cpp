/*
 * Checks how the total reported by a goods search, kept as text, is turned into three things:
 * whether to fetch again, the caption shown, and the number of pages to list. The three read the
 * same text with different strictness, and the rows show where they part: trailing words are
 * accepted by the caption but not by the other two. PageListEntries then turns a page count into
 * the list's labels.
 */
#include "search/searchtotal.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Too large for a 64-bit integer, so a total that passes through one would show up in every table
// below.
const QString thirtyDigits = u"123456789012345678901234567890"_s;
}

class TestSearchTotal : public QObject
{
    Q_OBJECT

private slots:
    void continueGoodsSearch_data();
    void continueGoodsSearch();
    void caption_data();
    void caption();
    void pageListCount_data();
    void pageListCount();
    void pageListEntries();
};

// A total of zero is fetched again after attempts 1 to 3 and given up after the fourth. Text that
// is not wholly a number, empty text included, is not zero and ends the search at once: "0.0"
// repeats, "0x" does not.
void TestSearchTotal::continueGoodsSearch_data()
{
    QTest::addColumn<QString>("total");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<bool>("again");

    QTest::newRow("0 after the first fetch") << u"0"_s << 1 << true;
    QTest::newRow("0 after the third fetch") << u"0"_s << 3 << true;
    QTest::newRow("0 after the fourth fetch") << u"0"_s << 4 << false;
    QTest::newRow("zeros") << u"000"_s << 1 << true;
    QTest::newRow("zero with a point") << u"0.0"_s << 1 << true;
    QTest::newRow("37") << u"37"_s << 1 << false;
    QTest::newRow("empty") << QString() << 1 << false;
    QTest::newRow("not a number") << u"n/a"_s << 1 << false;
    QTest::newRow("0 with trailing text") << u"0x"_s << 1 << false;
    QTest::newRow("30 digits") << thirtyDigits << 1 << false;
}

void TestSearchTotal::continueGoodsSearch()
{
    QFETCH(QString, total);
    QFETCH(int, attempts);
    QFETCH(bool, again);

    QCOMPARE(ContinueGoodsSearch(total, attempts), again);
}

void TestSearchTotal::caption_data()
{
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("caption");

    QTest::newRow("37") << u"37"_s << u"找到商品【37】个"_s;
    QTest::newRow("0") << u"0"_s << u"找到商品【0】个"_s;
    QTest::newRow("empty") << QString() << u"找到商品【0】个"_s;
    QTest::newRow("not a number") << u"n/a"_s << u"找到商品【0】个"_s;
    QTest::newRow("leading zeros") << u"0042"_s << u"找到商品【42】个"_s;
    // The caption takes the leading digits and stops there, so 45.7 is cut to 45, not rounded.
    QTest::newRow("leading digits") << u" 12 items"_s << u"找到商品【12】个"_s;
    QTest::newRow("decimal") << u"45.7"_s << u"找到商品【45】个"_s;
    QTest::newRow("30 digits") << thirtyDigits << u"找到商品【"_s + thirtyDigits + u"】个"_s;
}

void TestSearchTotal::caption()
{
    QFETCH(QString, total);
    QFETCH(QString, caption);

    QCOMPARE(TotalCaption(total), caption);
}

void TestSearchTotal::pageListCount_data()
{
    QTest::addColumn<QString>("total");
    QTest::addColumn<int>("cap");
    QTest::addColumn<int>("count");

    // The main cap comes from the header, this one is set here; 5000 goods give 100 pages under
    // the first and 99 under the second.
    const int advancedCap = 99;
    // Twenty goods to a page, rounded up: 45 / 20 = 2.25 gives 3 pages, while 40 gives exactly 2.
    QTest::newRow("45") << u"45"_s << MainPageListCap << 3;
    QTest::newRow("40") << u"40"_s << MainPageListCap << 2;
    QTest::newRow("41") << u"41"_s << MainPageListCap << 3;
    QTest::newRow("1") << u"1"_s << MainPageListCap << 1;
    QTest::newRow("0") << u"0"_s << MainPageListCap << 0;
    QTest::newRow("empty") << QString() << MainPageListCap << 0;
    QTest::newRow("not a number") << u"37 items"_s << MainPageListCap << 0;
    // The fraction must survive until the division: 40.5 / 20 = 2.025 gives 3, but a total cut to
    // 40 first would give 2.
    QTest::newRow("fraction starts a page") << u"40.5"_s << MainPageListCap << 3;
    QTest::newRow("2000, main") << u"2000"_s << MainPageListCap << 100;
    QTest::newRow("1981, main") << u"1981"_s << MainPageListCap << 100;
    QTest::newRow("1980, main") << u"1980"_s << MainPageListCap << 99;
    QTest::newRow("5000, main") << u"5000"_s << MainPageListCap << 100;
    QTest::newRow("5000, advanced") << u"5000"_s << advancedCap << 99;
    QTest::newRow("1980, advanced") << u"1980"_s << advancedCap << 99;
    QTest::newRow("45, advanced") << u"45"_s << advancedCap << 3;
    // The cap has to apply before the count is narrowed to int, which this quotient would
    // overflow.
    QTest::newRow("30 digits, main") << thirtyDigits << MainPageListCap << 100;
    QTest::newRow("30 digits, advanced") << thirtyDigits << advancedCap << 99;
    // Long text with a small value: judging size by the number of characters would give the cap
    // instead of 3.
    QTest::newRow("leading zeros") << u"00000000000000000045"_s << MainPageListCap << 3;
}

void TestSearchTotal::pageListCount()
{
    QFETCH(QString, total);
    QFETCH(int, cap);
    QFETCH(int, count);

    QCOMPARE(PageListCount(total, cap), count);
}

void TestSearchTotal::pageListEntries()
{
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    QCOMPARE(PageListEntries(3), (QStringList { u"1"_s, u"2"_s, u"3"_s }));
    QVERIFY(PageListEntries(0).isEmpty());
    QCOMPARE(PageListEntries(100).last(), u"100"_s);
}

QTEST_APPLESS_MAIN(TestSearchTotal)
#include "tst_searchtotal.moc"
