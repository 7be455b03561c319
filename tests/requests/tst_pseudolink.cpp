/*
 * Checks how LinkParam finds the value of a key among the bracketed key=value groups of an
 * address. One table holds address, key and expected value, and a single comparison runs for each
 * row. A null and an empty QString compare equal, so a missing key and an empty value expect the
 * same result.
 */
#include "requests/pseudolink.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestPseudoLink : public QObject
{
    Q_OBJECT

private slots:
    void linkParam_data();
    void linkParam();
};

void TestPseudoLink::linkParam_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("item link with the browser's slash")
        << u"http://[catid=123]/"_s << u"catid"_s << u"123"_s;
    QTest::newRow("other key") << u"http://[catid=123]/"_s << u"nick"_s << QString();
    QTest::newRow("key must match exactly") << u"http://[nick_id=5]"_s << u"nick"_s << QString();
    QTest::newRow("longer key") << u"http://[nick_id=5]"_s << u"nick_id"_s << u"5"_s;
    QTest::newRow("second group") << u"http://[a=1][nick=x]"_s << u"nick"_s << u"x"_s;
    QTest::newRow("first match wins") << u"http://[nick=a][nick=b]"_s << u"nick"_s << u"a"_s;
    // The key matches in either letter case, and the value comes back in lower case.
    QTest::newRow("lower-cased key and value") << u"http://[nick=AbC]"_s << u"NICK"_s << u"abc"_s;
    QTest::newRow("empty value") << u"http://[nick=]"_s << u"nick"_s << QString();
    QTest::newRow("no closing bracket") << u"http://[nick=abc"_s << u"nick"_s << QString();
    // The first = ends the key, and later ones belong to the value.
    QTest::newRow("value holding =") << u"http://[nick=a=b]"_s << u"nick"_s << u"a=b"_s;
    QTest::newRow("Chinese value") << u"http://[nick=张三]/"_s << u"nick"_s << u"张三"_s;
    // The inner bracket opens the group that counts, so the key is nick and not x[nick.
    QTest::newRow("nested bracket") << u"http://[x[nick=1]"_s << u"nick"_s << u"1"_s;
    QTest::newRow("plain address") << u"http://example.test/?nick=1"_s << u"nick"_s << QString();
    QTest::newRow("empty address") << QString() << u"nick"_s << QString();
}

void TestPseudoLink::linkParam()
{
    QFETCH(QString, address);
    QFETCH(QString, key);
    QFETCH(QString, value);

    QCOMPARE(LinkParam(address, key), value);
}

QTEST_GUILESS_MAIN(TestPseudoLink)
#include "tst_pseudolink.moc"
