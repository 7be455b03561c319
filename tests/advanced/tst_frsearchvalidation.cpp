/*
 * Tests the checks on an advanced search query and the character filter for prices. Qt Test pairs
 * the two validate slots by name: the data slot fills a table, then the test slot runs once per
 * row and compares the returned message with the expected one. An empty message means the query is
 * accepted. The character test uses no table and probes the filter directly.
 */
#include "search/validation.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Written out here rather than taken from the code, so a wrong text fails.
const QString NoKeywordNoCategory = u"搜索关键词和类目不能都为空！\r\n"_s;
const QString StartAboveEnd = u"商品开始价格不能大于结束价格！\r\n"_s;
// Unlike the two texts above, this one has no trailing line break. The comparison is exact, so
// adding one here alone would fail the credit rows.
const QString CreditStartAboveEnd = u"开始信用不能大于结束信用！"_s;

} // namespace

class TestFrSearchValidation : public QObject
{
    Q_OBJECT

private slots:
    void validate_data();
    void validate();
    void priceCharacters();
};

void TestFrSearchValidation::validate_data()
{
    // Each row must stream its values in this column order and with these exact types, and the
    // fetches in validate() use the same names and types.
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("startPrice");
    QTest::addColumn<QString>("endPrice");
    QTest::addColumn<int>("startCredit");
    QTest::addColumn<int>("endCredit");
    QTest::addColumn<QString>("message");

    QTest::newRow("keyword and category empty")
        << u""_s << u""_s << u""_s << u""_s << -1 << -1 << NoKeywordNoCategory;
    QTest::newRow("category alone") << u""_s << u"16"_s << u""_s << u""_s << -1 << -1 << QString();
    QTest::newRow("keyword alone")
        << u"连衣裙"_s << u""_s << u""_s << u""_s << -1 << -1 << QString();

    // An empty end price reads 0, so any start above 0 is refused.
    QTest::newRow("start 10, end empty")
        << u"a"_s << u""_s << u"10"_s << u""_s << -1 << -1 << StartAboveEnd;
    QTest::newRow("start 0, end empty")
        << u"a"_s << u""_s << u"0"_s << u""_s << -1 << -1 << QString();
    QTest::newRow("start empty, end 3")
        << u"a"_s << u""_s << u""_s << u"3"_s << -1 << -1 << QString();
    QTest::newRow("equal prices") << u"a"_s << u""_s << u"5"_s << u"5"_s << -1 << -1 << QString();
    QTest::newRow("equal values, other digits")
        << u"a"_s << u""_s << u"007.50"_s << u"7.5"_s << -1 << -1 << QString();
    // Numbers, not texts: "9" sorts after "10" as text, and 12.45 after 12.5.
    QTest::newRow("9 to 10") << u"a"_s << u""_s << u"9"_s << u"10"_s << -1 << -1 << QString();
    QTest::newRow("12.5 to 12.45")
        << u"a"_s << u""_s << u"12.5"_s << u"12.45"_s << -1 << -1 << StartAboveEnd;
    // 1.2.3 is read as 1.2, which is below 1.25, so the row passes.
    QTest::newRow("second point ends the number")
        << u"a"_s << u""_s << u"1.2.3"_s << u"1.25"_s << -1 << -1 << QString();
    QTest::newRow(".5 to 0.4") << u"a"_s << u""_s << u".5"_s << u"0.4"_s << -1 << -1
                               << StartAboveEnd;
    // As doubles both values round to the same number, since neighbours near 1e20 lie 16384 apart.
    // A comparison in double would see equal prices and accept the row.
    QTest::newRow("beyond double precision")
        << u"a"_s << u""_s << u"100000000000000000001"_s << u"100000000000000000000"_s << -1 << -1
        << StartAboveEnd;

    // Positions: an unselected list is -1, below every entry.
    QTest::newRow("start credit, end unselected")
        << u"a"_s << u""_s << u""_s << u""_s << 3 << -1 << CreditStartAboveEnd;
    QTest::newRow("start unselected, end credit")
        << u"a"_s << u""_s << u""_s << u""_s << -1 << 10 << QString();
    QTest::newRow("blank entry, end unselected")
        << u"a"_s << u""_s << u""_s << u""_s << 0 << -1 << CreditStartAboveEnd;
    QTest::newRow("equal credits") << u"a"_s << u""_s << u""_s << u""_s << 5 << 5 << QString();
    QTest::newRow("credits reversed")
        << u"a"_s << u""_s << u""_s << u""_s << 11 << 6 << CreditStartAboveEnd;

    // One message per attempt, the first check that fails.
    QTest::newRow("prices before credits")
        << u"a"_s << u""_s << u"9"_s << u"1"_s << 3 << 1 << StartAboveEnd;
    // This row breaks all three rules: nothing to search for, 9 above 1, and 3 above 1. Only the
    // first is reported.
    QTest::newRow("keyword before prices")
        << u""_s << u""_s << u"9"_s << u"1"_s << 3 << 1 << NoKeywordNoCategory;
}

void TestFrSearchValidation::validate()
{
    QFETCH(QString, keyword);
    QFETCH(QString, category);
    QFETCH(QString, startPrice);
    QFETCH(QString, endPrice);
    QFETCH(int, startCredit);
    QFETCH(int, endCredit);
    QFETCH(QString, message);

    // QString() in the table also matches an empty, non-null result, because QString equality
    // treats null and empty alike.
    QCOMPARE(ValidateAdvancedQuery(keyword, category, startPrice, endPrice, startCredit, endCredit),
        message);
}

void TestFrSearchValidation::priceCharacters()
{
    QString taken;
    for (char16_t c = 0; c < 128; ++c) {
        if (IsPriceCharacter(QChar(c)))
            taken += QChar(c);
    }
    // The loop collects characters in ascending code order, so the expected text must too:
    // backspace is 8, the point 46, the digits 48 to 57.
    QCOMPARE(taken, u"\b.0123456789"_s);
    QVERIFY(!IsPriceCharacter(u'\uFF11')); // a full-width digit is no digit here
}

QTEST_APPLESS_MAIN(TestFrSearchValidation)
#include "tst_frsearchvalidation.moc"
