/*
 * Feeds ReadCsv text held in memory and compares the records it returns, field by field. The data
 * rows cover line endings, quoting, blanks and empty input, all of which must succeed, while a
 * separate test checks the error for a quote that is left open.
 */
#include "settings/categorycsv.h"

#include <QTest>

using namespace Qt::StringLiterals;

using Records = QList<QStringList>;

class TestCategoryCsv : public QObject
{
    Q_OBJECT

private slots:
    void readsRecords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Records>("records");

        const Records two = { { u"cat_id"_s, u"cat_name"_s }, { u"16"_s, u"女装"_s } };
        QTest::newRow("lf") << u"cat_id,cat_name\n16,女装\n"_s << two;
        QTest::newRow("crlf") << u"cat_id,cat_name\r\n16,女装\r\n"_s << two;
        // The last record has no line ending here, so the end of the text must close it too.
        QTest::newRow("cr") << u"cat_id,cat_name\r16,女装"_s << two;
        QTest::newRow("byte-order mark") << u"\uFEFFcat_id,cat_name\n16,女装\n"_s << two;
        QTest::newRow("empty lines skipped") << u"\ncat_id,cat_name\n\r\n\n16,女装\n\n"_s << two;
        // The comma at the end opens one more field, so two written fields give three, the last
        // one empty.
        QTest::newRow("fields as written")
            << u" 5 ,尾空格  ,\n"_s << Records { { u" 5 "_s, u"尾空格  "_s, QString() } };
        QTest::newRow("quoted comma")
            << u"9,\"家居, 建材\",0\n"_s << Records { { u"9"_s, u"家居, 建材"_s, u"0"_s } };
        // Of the three quotes after 明, the first two stand for one quote and the third closes the
        // field.
        QTest::newRow("doubled quote")
            << u"3,\"说\"\"明\"\"\",0\n"_s << Records { { u"3"_s, u"说\"明\""_s, u"0"_s } };
        QTest::newRow("quoted line breaks")
            << u"1,\"上\nsecond\r\nthird\",0\n2,b,1\n"_s
            << Records { { u"1"_s, u"上\nsecond\r\nthird"_s, u"0"_s }, { u"2"_s, u"b"_s, u"1"_s } };
        QTest::newRow("empty quoted field")
            << u"1,\"\",0\n"_s << Records { { u"1"_s, QString(), u"0"_s } };
        QTest::newRow("quote inside a field is text")
            << u"1,a\"b,0\n"_s << Records { { u"1"_s, u"a\"b"_s, u"0"_s } };
        QTest::newRow("nothing") << QString() << Records();
    }
    void readsRecords()
    {
        QFETCH(QString, text);
        QFETCH(Records, records);
        const CsvRecords read = ReadCsv(text);
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(read.records, records);
    }

    void unterminatedQuoteNamesItsLine()
    {
        const CsvRecords read = ReadCsv(u"cat_id,cat_name\n1,ok\n\n2,\"open\n3,c\n"_s);
        QVERIFY(!read.ok());
        QVERIFY2(read.error.contains(u"line 4"_s), qPrintable(read.error));
    }
};

QTEST_APPLESS_MAIN(TestCategoryCsv)
#include "tst_categorycsv.moc"
