#include "requests/createurl.h"

#include "settings/settings.h"
#include "settings/tokenpool.h"

#include "doubles/querypairs.h"

#include <QCryptographicHash>
#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

using Pairs = QList<QPair<QString, QString>>;

namespace {

const QString Secret = u"5e1d0c8a9b7f6e4d3c2b1a0f9e8d7c6b"_s;
const QString Gateway = u"http://gw.example.test"_s;
const QString RpcBase = u"http://rpc.example.test"_s;
const QString AppKey = u"20481632"_s;
const QString PublisherId = u"40960128"_s;
const QString Nick = u"测试淘客"_s;
// This is FixedTime() written out in the request's format, so the two have to be changed together.
const QString Timestamp = u"2009-10-11 08:05:09"_s;

// The field lists are spelled out and not taken from the builders, so a changed list there makes
// the signed tests fail.
const QString UsersFields = u"nick,seller_credit,location.city,location.state,created"_s;
const QString ItemsFields = u"iid,title,nick,pic_url,price,click_url,commission_num"_s;

Settings TestSettings()
{
    Settings settings;
    // The tokens differ from one another, so a mismatch shows that another index was drawn. The
    // first 49 run from tk00Abc to tk48Abc.
    for (int i = 0; i < 49; ++i)
        settings.tokenPool << u"tk%1Abc="_s.arg(i, 2, 10, QLatin1Char('0'));
    // arg() replaces just the lowest marker, %1. What looks like %2 and %3 stays and forms the
    // escapes %2B and %3D, so index 49 gives e49%2Bq%3D, a token that is already encoded.
    for (int i = 49; i < TokenPoolSize; ++i)
        settings.tokenPool << u"e%1%2Bq%3D"_s.arg(i);
    settings.affiliateRpcBase = RpcBase;
    settings.publisherId = PublisherId;
    settings.restGatewayBase = Gateway;
    settings.appKey = AppKey;
    settings.appSecret = Secret;
    settings.affiliateNick = Nick;
    return settings;
}

QDateTime FixedTime()
{
    return QDateTime(QDate(2009, 10, 11), QTime(8, 5, 9));
}

// The token that the next draw of a fresh generator picks, found by replaying it.
QString TokenAfterDraws(int earlierDraws)
{
    ResetRandom();
    for (int k = 0; k < earlierDraws; ++k)
        NextRandom();
    // Scales the draw to an index in the pool. The rule has to match the one in the builders, or
    // the expected token would be a different one.
    const QString token = AppSettings().tokenPool.at(int(std::floor(NextRandom() * TokenPoolSize)));
    // Leaves the generator fresh again, so the builder called next takes the same draws that were
    // just replayed.
    ResetRandom();
    return token;
}

struct SplitAddress
{
    QString base;
    Pairs raw; // query pairs as written, not decoded
};

SplitAddress Split(const QString &address)
{
    // Without a question mark indexOf() gives -1, and left(-1) returns the whole text, so an
    // address without a query becomes the base unchanged.
    return { address.left(address.indexOf(u'?')), QueryPairs(address) };
}

QString PercentDecode(const QString &raw)
{
    // Percent escapes are undone as UTF-8, but a plus sign stays a plus. The difference matters
    // because signed requests send it unescaped.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(raw.toUtf8()));
}

QStringList Keys(const Pairs &pairs)
{
    QStringList keys;
    for (const auto &pair : pairs)
        keys << pair.first;
    return keys;
}

// Checks a gateway address against the pairs it must carry (in any order): the keys in
// ordinal order, each value as sent, and the signature, computed here from scratch
// ("+" signed as a space, as a form decoder reads it back).
void VerifySigned(const QString &address, Pairs expected)
{
    QVERIFY(!address.contains(Secret, Qt::CaseInsensitive));
    const SplitAddress split = Split(address);
    QCOMPARE(split.base, Gateway + u"/router/rest"_s);
    // Makes sure that there is a last pair to look at and at least one parameter before it.
    QVERIFY(split.raw.size() >= 2);
    QCOMPARE(split.raw.last().first, u"sign"_s);

    // Sorts the function's own copy, so callers may list the pairs in any order. Keys are compared
    // by UTF-16 unit, the order the address must have.
    std::sort(expected.begin(), expected.end());
    Pairs sent;
    // Stops one short of the end: the last pair is the signature, which is not part of the signed
    // text.
    for (qsizetype k = 0; k + 1 < split.raw.size(); ++k)
        sent.append({ split.raw.at(k).first, PercentDecode(split.raw.at(k).second) });
    // Comparing the keys first makes a missing or misplaced parameter easy to tell from a wrong
    // value.
    QCOMPARE(Keys(sent), Keys(expected));
    QCOMPARE(sent, expected);

    // The secret is followed by each key and its decoded value with nothing between them, for
    // example api_key20481632 and then the next pair.
    QString signingText = Secret;
    for (const auto &pair : expected)
        signingText += pair.first + pair.second;
    // Done on the joined text after the sent values were compared: "C++" must be sent with both
    // plus signs but is signed as "C" and two blanks.
    signingText.replace(QLatin1Char('+'), QLatin1Char(' '));
    const QByteArray sign
        = QCryptographicHash::hash(signingText.toUtf8(), QCryptographicHash::Md5).toHex().toUpper();
    QCOMPARE(split.raw.last().second, QString::fromLatin1(sign));
}

// The pairs that the signed requests tested here have in common. The signature is missing on
// purpose, since VerifySigned() works it out.
Pairs CommonPairs(const QString &method, const QString &fields)
{
    return { { u"api_key"_s, AppKey }, { u"method"_s, method }, { u"format"_s, u"xml"_s },
        { u"v"_s, u"1.0"_s }, { u"timestamp"_s, Timestamp }, { u"fields"_s, fields } };
}

} // namespace

class TestCreateUrl : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void codeInBrackets_data();
    void codeInBrackets();

    void sortParams_data();
    void sortParams();
    void sortParamsTouchesOnlyItsRange();
    void sortParamsDraws_data();
    void sortParamsDraws();
    void sortParamsPivotOfFourPairs_data();
    void sortParamsPivotOfFourPairs();

    void usersGetWorkedExample();
    void itemsGet_data();
    void itemsGet();
    void signedValuesStayWhole_data();
    void signedValuesStayWhole();
    void shopsConvert_data();
    void shopsConvert();
    void emptyRequiredArgumentGivesEmptyAddressAtOnce_data();
    void emptyRequiredArgumentGivesEmptyAddressAtOnce();
    void signedBuilderRunsNoEvents();
    void timestampComesFromTheLocalClock();

    void searchAuction_data();
    void searchAuction();
    void genCode_data();
    void genCode();
    void rpcValuesStayWhole_data();
    void rpcValuesStayWhole();
    void escapedTokenIsUsedAsStored();

    void sameSequenceGivesSameTokens();
    void secretNeverInAnAddress();
};

void TestCreateUrl::init()
{
    InstallAppSettings(TestSettings());
    SetRequestClock(FixedTime);
    ResetRandom();
}

void TestCreateUrl::cleanup()
{
    // An empty clock hands the time back to the local clock, so the fixed time does not outlast
    // the test.
    SetRequestClock({});
}

void TestCreateUrl::codeInBrackets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");

    // The code is what stands between the first opening bracket and the first closing one. If
    // either is missing, or the closing one comes first, the result is empty; a second opening
    // bracket inside is kept as part of the code.
    QTest::newRow("list entry") << u"价格从高到低                    [7]"_s << u"7"_s;
    QTest::newRow("no code") << u"所有类目"_s << QString();
    QTest::newRow("empty brackets") << u"不限 []"_s << QString();
    QTest::newRow("first pair") << u"a [12] [34]"_s << u"12"_s;
    QTest::newRow("no closing bracket") << u"a [12"_s << QString();
    QTest::newRow("closing bracket before opening") << u"a ]x[ 12"_s << QString();
    QTest::newRow("second opening inside") << u"a [1[2]"_s << u"1[2"_s;
}

void TestCreateUrl::codeInBrackets()
{
    QFETCH(QString, text);
    QFETCH(QString, code);

    QCOMPARE(CodeInBrackets(text), code);
}

void TestCreateUrl::sortParams_data()
{
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("empty") << QStringList();
    QTest::newRow("one") << QStringList { u"v"_s };
    QTest::newRow("two in order") << QStringList { u"a"_s, u"b"_s };
    QTest::newRow("two reversed") << QStringList { u"b"_s, u"a"_s };
    QTest::newRow("three") << QStringList { u"timestamp"_s, u"api_key"_s, u"method"_s };
    // By character code capitals come first, then the underscore, then small letters: Zeta (Z is
    // 90), _x (95), a (97). For the same reason end_Credit sorts before end_commissionRate, which
    // a sort that ignores case would turn round.
    QTest::newRow("ordinal: capitals, underscore, small letters") << QStringList { u"end_credit"_s,
        u"nicks"_s, u"_x"_s, u"page_size"_s, u"end_commissionRate"_s, u"a"_s, u"Zeta"_s, u"nick"_s,
        u"page_no"_s, u"end_Credit"_s };
    QTest::newRow("items.get, appended order") << QStringList { u"api_key"_s, u"method"_s,
        u"format"_s, u"v"_s, u"timestamp"_s, u"fields"_s, u"nick"_s, u"keyword"_s, u"cid"_s,
        u"start_price"_s, u"end_price"_s, u"start_commissionRate"_s, u"end_commissionRate"_s,
        u"start_credit"_s, u"end_credit"_s, u"sort"_s, u"is_guarantee"_s, u"auto_send"_s,
        u"page_no"_s, u"page_size"_s, u"area"_s };
    QStringList descending;
    // The numbers are padded to two digits, k40 down to k01, so that text order and number order
    // agree.
    for (int k = 40; k > 0; --k)
        descending << u"k%1"_s.arg(k, 2, 10, QLatin1Char('0'));
    QTest::newRow("forty descending") << descending;
    QStringList ascending = descending;
    std::reverse(ascending.begin(), ascending.end());
    QTest::newRow("forty ascending") << ascending;
}

void TestCreateUrl::sortParams()
{
    QFETCH(QStringList, keys);

    QStringList values;
    // Each value carries its own key, so a key that was moved without its value is found at once.
    for (const QString &key : keys)
        values << key + u"#value"_s;

    // Both bounds are inclusive. An empty list gives the range 0 to -1, which the sort has to
    // accept and leave alone.
    SortParams(keys, values, 0, int(keys.size()) - 1);

    QStringList expected = keys;
    std::sort(expected.begin(), expected.end()); // QString's < is ordinal on UTF-16 units
    QCOMPARE(keys, expected);
    for (qsizetype k = 0; k < keys.size(); ++k)
        QCOMPARE(values.at(k), keys.at(k) + u"#value"_s);
}

void TestCreateUrl::sortParamsTouchesOnlyItsRange()
{
    QStringList keys { u"z"_s, u"d"_s, u"c"_s, u"b"_s, u"a"_s, u"y"_s };
    QStringList values { u"0"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s };

    // Sorts positions 1 to 4 of six. The outer z and y would both belong at the end, so they show
    // that nothing outside the range was moved.
    SortParams(keys, values, 1, 4);

    QCOMPARE(keys, (QStringList { u"z"_s, u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"y"_s }));
    QCOMPARE(values, (QStringList { u"0"_s, u"4"_s, u"3"_s, u"2"_s, u"1"_s, u"5"_s }));
}

void TestCreateUrl::sortParamsDraws_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("draws");

    // Up to two pairs need no pivot; three pairs always split into parts of at most two.
    QTest::newRow("one pair") << QStringList { u"a"_s } << 0;
    QTest::newRow("two pairs") << QStringList { u"b"_s, u"a"_s } << 0;
    QTest::newRow("three pairs, sorted") << QStringList { u"a"_s, u"b"_s, u"c"_s } << 1;
    QTest::newRow("three pairs, reversed") << QStringList { u"c"_s, u"b"_s, u"a"_s } << 1;
}

void TestCreateUrl::sortParamsDraws()
{
    QFETCH(QStringList, keys);
    QFETCH(int, draws);

    ResetRandom();
    for (int k = 0; k < draws; ++k)
        NextRandom();
    // This is the number the generator must give after a sort that used exactly the expected
    // draws. For three pairs, one draw is skipped and the second is kept.
    const double afterExpectedDraws = NextRandom();

    ResetRandom();
    QStringList values = keys;
    SortParams(keys, values, 0, int(keys.size()) - 1);
    // One draw too many or too few in the sort would show as a different number here.
    QCOMPARE(NextRandom(), afterExpectedDraws);
}

void TestCreateUrl::sortParamsPivotOfFourPairs_data()
{
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("sorted") << QStringList { u"a"_s, u"b"_s, u"c"_s, u"d"_s };
    QTest::newRow("reversed") << QStringList { u"d"_s, u"c"_s, u"b"_s, u"a"_s };
    QTest::newRow("mixed") << QStringList { u"c"_s, u"a"_s, u"d"_s, u"b"_s };
    QTest::newRow("largest first") << QStringList { u"d"_s, u"a"_s, u"b"_s, u"c"_s };
}

void TestCreateUrl::sortParamsPivotOfFourPairs()
{
    QFETCH(QStringList, keys);

    // The pivot is keys[floor(r * 3)]. The smallest or largest key leaves a part of three
    // pairs, which draws once more; any other key leaves parts of at most two.
    ResetRandom();
    // The factor is 3, not 4, so the last key is never the pivot. In the "mixed" row a draw of 0.5
    // gives index 1 and the key "a", the smallest, so a second draw is expected.
    const QString pivot = keys.at(int(std::floor(NextRandom() * 3)));
    const bool extreme = pivot == u"a"_s || pivot == u"d"_s;
    const double next = NextRandom();
    const double afterNext = NextRandom();

    ResetRandom();
    QStringList values = keys;
    SortParams(keys, values, 0, 3);
    QCOMPARE(keys, (QStringList { u"a"_s, u"b"_s, u"c"_s, u"d"_s }));
    // Reads the next number after the sort: the third of the sequence if a second pivot was drawn,
    // otherwise the second.
    QCOMPARE(NextRandom(), extreme ? afterNext : next);
}

void TestCreateUrl::usersGetWorkedExample()
{
    const QString address = UsersGetUrl(u"张三,李四"_s);

    // The signed text uses the names and values as they are, in key order. The address below holds
    // the same pairs, but with the Chinese characters escaped.
    const QString signingText = Secret + u"api_key"_s + AppKey + u"fields"_s + UsersFields
        + u"format"_s + u"xml"_s + u"method"_s + u"taobao.users.get"_s + u"nicks"_s + u"张三,李四"_s
        + u"timestamp"_s + Timestamp + u"v"_s + u"1.0"_s;
    const QString sign = QString::fromLatin1(
        QCryptographicHash::hash(signingText.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());

    // Compares the whole address literally, including order and escaping, where VerifySigned()
    // would decode the values first. Commas, colons and the blank in the time stay as written;
    // each Chinese character becomes three UTF-8 bytes, so 张 turns into %E5%BC%A0.
    QCOMPARE(address,
        Gateway + u"/router/rest?api_key="_s + AppKey
            + u"&fields=nick,seller_credit,location.city,location.state,created"
              u"&format=xml&method=taobao.users.get"
              u"&nicks=%E5%BC%A0%E4%B8%89,%E6%9D%8E%E5%9B%9B"
              u"&timestamp=2009-10-11 08:05:09&v=1.0&sign="_s
            + sign);
}

void TestCreateUrl::itemsGet_data()
{
    // The fourteen strings are the arguments of ItemsGetUrl() in order. The "every filter" row
    // lists its pairs in that same order after the nick, so it also shows which argument feeds
    // which parameter.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Pairs>("extra");

    // Fourteen empty strings: every filter is left out, while the nick from the settings is still
    // sent.
    QTest::newRow("no filter") << QStringList(14) << Pairs { { u"nick"_s, Nick } };

    QTest::newRow("every filter")
        << QStringList { u"16"_s, u"连衣裙"_s, u"2"_s, u"20"_s, u"10.5"_s, u"200"_s, u"3"_s,
               u"12"_s, u"price_desc"_s, u"true"_s, u"false"_s, u"杭州"_s, u"5"_s, u"50"_s }
        << Pairs { { u"nick"_s, Nick }, { u"cid"_s, u"16"_s }, { u"keyword"_s, u"连衣裙"_s },
               { u"page_no"_s, u"2"_s }, { u"page_size"_s, u"20"_s },
               { u"start_price"_s, u"10.5"_s }, { u"end_price"_s, u"200"_s },
               { u"start_credit"_s, u"3"_s }, { u"end_credit"_s, u"12"_s },
               { u"sort"_s, u"price_desc"_s }, { u"is_guarantee"_s, u"true"_s },
               { u"auto_send"_s, u"false"_s }, { u"area"_s, u"杭州"_s },
               { u"start_commissionRate"_s, u"5"_s }, { u"end_commissionRate"_s, u"50"_s } };

    // "false" is a value like any other; only emptiness drops a parameter.
    QStringList advanced(14);
    // Positions 2 and 3 are the page number and page size, 9 and 10 the guarantee and automatic
    // sending switches.
    advanced[2] = u"1"_s;
    advanced[3] = u"20"_s;
    advanced[9] = u"false"_s;
    advanced[10] = u"false"_s;
    QTest::newRow("advanced window defaults")
        << advanced
        << Pairs { { u"nick"_s, Nick }, { u"page_no"_s, u"1"_s }, { u"page_size"_s, u"20"_s },
               { u"is_guarantee"_s, u"false"_s }, { u"auto_send"_s, u"false"_s } };
}

void TestCreateUrl::itemsGet()
{
    QFETCH(QStringList, args);
    QFETCH(Pairs, extra);

    const QString address = ItemsGetUrl(args[0], args[1], args[2], args[3], args[4], args[5],
        args[6], args[7], args[8], args[9], args[10], args[11], args[12], args[13]);

    VerifySigned(address, CommonPairs(u"taobao.taobaoke.items.get"_s, ItemsFields) + extra);
}

void TestCreateUrl::signedValuesStayWhole_data()
{
    // The written column is the value as it stands in the address. An unescaped ampersand or hash
    // would end the value early, and an unescaped percent sign would be read as the start of an
    // escape.
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("written");

    QTest::newRow("ampersand") << u"H&M"_s << u"H%26M"_s;
    QTest::newRow("equals") << u"a=b"_s << u"a%3Db"_s;
    QTest::newRow("percent") << u"50%"_s << u"50%25"_s;
    QTest::newRow("hash") << u"#1"_s << u"%231"_s;
    QTest::newRow("plus sent as is, signed as a space") << u"C++"_s << u"C++"_s;
    QTest::newRow("Chinese and a space")
        << u"女装 连衣裙"_s << u"%E5%A5%B3%E8%A3%85 %E8%BF%9E%E8%A1%A3%E8%A3%99"_s;
}

void TestCreateUrl::signedValuesStayWhole()
{
    QFETCH(QString, keyword);
    QFETCH(QString, written);

    const QString address
        = ItemsGetUrl(QString(), keyword, QString(), QString(), QString(), QString(), QString(),
            QString(), QString(), QString(), QString(), QString(), QString(), QString());

    // The next key in order is method. Finding it directly after the value shows that the keyword
    // was neither cut nor split into a second parameter.
    QVERIFY2(address.contains(u"&keyword="_s + written + u"&method="_s), qPrintable(address));
    VerifySigned(address,
        CommonPairs(u"taobao.taobaoke.items.get"_s, ItemsFields)
            + Pairs { { u"nick"_s, Nick }, { u"keyword"_s, keyword } });
}

void TestCreateUrl::shopsConvert_data()
{
    QTest::addColumn<QString>("sids");
    QTest::addColumn<Pairs>("extra");

    QTest::newRow("one sid") << u"57301"_s
                             << Pairs { { u"nick"_s, Nick }, { u"sids"_s, u"57301"_s } };
    // An empty sids drops the parameter but still gives a signed address, unlike the two requests
    // in the next test, which give none at all.
    QTest::newRow("empty sids still signed") << QString() << Pairs { { u"nick"_s, Nick } };
}

void TestCreateUrl::shopsConvert()
{
    QFETCH(QString, sids);
    QFETCH(Pairs, extra);

    VerifySigned(ShopsConvertUrl(sids),
        CommonPairs(u"taobao.taobaoke.shops.convert"_s, u"click_url"_s) + extra);
}

void TestCreateUrl::emptyRequiredArgumentGivesEmptyAddressAtOnce_data()
{
    QTest::addColumn<bool>("users");

    QTest::newRow("shop.get") << false;
    QTest::newRow("users.get") << true;
}

void TestCreateUrl::emptyRequiredArgumentGivesEmptyAddressAtOnce()
{
    QFETCH(bool, users);

    // The pause runs pending events; an event still pending afterwards shows there was none.
    bool eventRan = false;
    QMetaObject::invokeMethod(this, [&eventRan] { eventRan = true; }, Qt::QueuedConnection);

    const QString address = users ? UsersGetUrl(QString()) : ShopGetUrl(QString());

    QVERIFY(address.isEmpty());
    QVERIFY(!eventRan);
    // Nor was the generator touched.
    const double next = NextRandom();
    ResetRandom();
    QCOMPARE(next, NextRandom());

    QCoreApplication::processEvents();
    QVERIFY(eventRan);
}

void TestCreateUrl::signedBuilderRunsNoEvents()
{
    // The caller paces the request: no handler may run while the address is built.
    bool eventRan = false;
    QMetaObject::invokeMethod(this, [&eventRan] { eventRan = true; }, Qt::QueuedConnection);

    const QString address = ShopGetUrl(u"小店"_s);

    QVERIFY(!eventRan);
    VerifySigned(
        address, CommonPairs(u"taobao.shop.get"_s, u"sid"_s) + Pairs { { u"nick"_s, u"小店"_s } });
    QCoreApplication::processEvents();
    QVERIFY(eventRan);
}

void TestCreateUrl::timestampComesFromTheLocalClock()
{
    // Takes away the fixed clock from init(), so the builder has to ask for the current time.
    SetRequestClock({});
    const QDateTime before = QDateTime::currentDateTime();
    const QString address = ShopGetUrl(u"小店"_s);
    const QDateTime after = QDateTime::currentDateTime();

    QString stamp;
    for (const auto &pair : Split(address).raw) {
        if (pair.first == u"timestamp"_s)
            stamp = pair.second;
    }
    // "yyyy-MM-dd HH:mm:ss" has 19 characters. The raw value can be parsed as it is because
    // neither the blank nor the colons are escaped.
    QCOMPARE(stamp.size(), 19);
    const QDateTime parsed = QDateTime::fromString(stamp, u"yyyy-MM-dd HH:mm:ss"_s);
    QVERIFY(parsed.isValid());
    // The stamp has no milliseconds, so the earlier time is cut to its second. A call made at
    // 08:05:09.640 may carry 08:05:09, which would otherwise seem too early.
    QVERIFY(parsed >= before.addMSecs(-before.time().msec()));
    QVERIFY(parsed <= after);

    // Same parameters within the same second: the same address, whatever the pivots drawn.
    QCOMPARE(SignedRestUrlAt(
                 u"taobao.users.get"_s, UsersFields, { { u"nicks"_s, u"a,b"_s } }, FixedTime()),
        SignedRestUrlAt(
            u"taobao.users.get"_s, UsersFields, { { u"nicks"_s, u"a,b"_s } }, FixedTime()));
}

void TestCreateUrl::searchAuction_data()
{
    QTest::addColumn<QStringList>("args"); // rowOffset, rowCount, catId, keyword, sortOrder, mode
    QTest::addColumn<QString>("afterToken");

    // The parameters have an order of their own in the address, starting with keyword and catid,
    // which is not that of the arguments. Empty arguments are left out together with their names.
    QTest::newRow("second page of a goods search")
        << QStringList { u"20"_s, u"20"_s, u"16"_s, u"ABC"_s, u"9"_s, u"0"_s }
        << u"&keyword=ABC&catid=16&rowoffset=20&rowcount=20&mid=0&sr=9"_s;
    QTest::newRow("nothing given") << QStringList(6) << QString();
    QTest::newRow("only the sort order") << QStringList { QString(), QString(), QString(),
        QString(), u"9"_s, QString() } << u"&sr=9"_s;
    // Blanks and Chinese go in as they are. The "0" is a value and is sent; it does not count as
    // empty.
    QTest::newRow("keyword with spaces and Chinese, unchanged")
        << QStringList { u"0"_s, QString(), QString(), u"女装 red dress"_s, QString(), u"1"_s }
        << u"&keyword=女装 red dress&rowoffset=0&mid=1"_s;
}

void TestCreateUrl::searchAuction()
{
    QFETCH(QStringList, args);
    QFETCH(QString, afterToken);

    // Has to come before the builder call, since it resets the generator; the builder then takes
    // that first draw for its token.
    const QString token = TokenAfterDraws(0);
    QCOMPARE(SearchAuctionUrl(args[0], args[1], args[2], args[3], args[4], args[5]),
        RpcBase + u"/rpc/searchAuctionByRpc.do?pw="_s + token + afterToken);
}

void TestCreateUrl::genCode_data()
{
    QTest::addColumn<QString>("aid");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("afterPid");

    QTest::newRow("item") << u"8812345"_s << u"13"_s << u"&aid=8812345&mode=13"_s;
    QTest::newRow("shop") << u"99001"_s << u"43"_s << u"&aid=99001&mode=43"_s;
    // Unlike the search address, this one names aid and mode even when they are empty.
    QTest::newRow("empty aid still sent") << QString() << u"13"_s << u"&aid=&mode=13"_s;
    QTest::newRow("both empty") << QString() << QString() << u"&aid=&mode="_s;
}

void TestCreateUrl::genCode()
{
    QFETCH(QString, aid);
    QFETCH(QString, mode);
    QFETCH(QString, afterPid);

    const QString token = TokenAfterDraws(0);
    QCOMPARE(GenCodeUrl(aid, mode),
        RpcBase + u"/rpc/genCodeByRpc.do?pw="_s + token + u"&pid="_s + PublisherId + afterPid);
}

void TestCreateUrl::rpcValuesStayWhole_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("written");

    QTest::newRow("ampersand") << u"H&M"_s << u"H%26M"_s;
    QTest::newRow("equals") << u"a=b"_s << u"a%3Db"_s;
    QTest::newRow("percent") << u"50%"_s << u"50%25"_s;
    QTest::newRow("hash") << u"#1"_s << u"%231"_s;
    // The plus is escaped here, in contrast to the signed requests, which send it as it is.
    QTest::newRow("plus") << u"C++"_s << u"C%2B%2B"_s;
    QTest::newRow("everything else stays") << u"女装 /:?@!$'()*,;"_s << u"女装 /:?@!$'()*,;"_s;
}

void TestCreateUrl::rpcValuesStayWhole()
{
    QFETCH(QString, value);
    QFETCH(QString, written);

    // The same value goes in as category and as keyword, so one call checks the escaping of both.
    const SplitAddress search
        = Split(SearchAuctionUrl(u"0"_s, u"20"_s, value, value, u"9"_s, u"0"_s));
    // The exact list of keys matters: an unescaped ampersand in a value would add a pair and shift
    // those after it.
    QCOMPARE(Keys(search.raw),
        (QStringList {
            u"pw"_s, u"keyword"_s, u"catid"_s, u"rowoffset"_s, u"rowcount"_s, u"mid"_s, u"sr"_s }));
    QCOMPARE(search.raw.at(1).second, written);
    QCOMPARE(search.raw.at(2).second, written);
    QCOMPARE(PercentDecode(search.raw.at(1).second), value);

    const SplitAddress code = Split(GenCodeUrl(value, value));
    QCOMPARE(Keys(code.raw), (QStringList { u"pw"_s, u"pid"_s, u"aid"_s, u"mode"_s }));
    // Positions 2 and 3 are aid and mode, after the token and the publisher id.
    QCOMPARE(code.raw.at(2).second, written);
    QCOMPARE(code.raw.at(3).second, written);
}

void TestCreateUrl::escapedTokenIsUsedAsStored()
{
    Settings settings = TestSettings();
    // With the same token in every place it does not matter which one is drawn. It already
    // contains %2F, so escaping it once more would show as %252F.
    for (QString &token : settings.tokenPool)
        token = u"OHx%2Fa2%3D"_s;
    InstallAppSettings(settings);

    QCOMPARE(SearchAuctionUrl(QString(), QString(), QString(), QString(), QString(), QString()),
        RpcBase + u"/rpc/searchAuctionByRpc.do?pw=OHx%2Fa2%3D"_s);
    QCOMPARE(GenCodeUrl(u"1"_s, u"13"_s),
        RpcBase + u"/rpc/genCodeByRpc.do?pw=OHx%2Fa2%3D&pid="_s + PublisherId
            + u"&aid=1&mode=13"_s);
}

void TestCreateUrl::sameSequenceGivesSameTokens()
{
    // Signed builds draw pivots from the same generator, so they shift the tokens that
    // follow; the same sequence of builds must still give the same tokens every run.
    const auto run = [] {
        // Mixes both kinds of address, so that the later tokens depend on how many pivots the
        // signed requests before them have used.
        QStringList addresses;
        addresses << GenCodeUrl(u"1"_s, u"13"_s);
        addresses << UsersGetUrl(u"a,b,c"_s);
        addresses << SearchAuctionUrl(u"0"_s, u"20"_s, u"16"_s, QString(), u"9"_s, u"0"_s);
        addresses << ItemsGetUrl(u"16"_s, u"连衣裙"_s, u"2"_s, u"20"_s, u"10"_s, u"200"_s, u"3"_s,
            u"12"_s, u"price_desc"_s, u"true"_s, u"false"_s, u"杭州"_s, u"5"_s, u"50"_s);
        addresses << GenCodeUrl(u"2"_s, u"43"_s);
        addresses << SearchAuctionUrl(u"20"_s, u"20"_s, u"16"_s, QString(), u"9"_s, u"0"_s);
        return addresses;
    };

    // Each run starts from a fresh generator. Without the second reset the other run would go on
    // with later draws and get different tokens.
    ResetRandom();
    const QStringList first = run();
    ResetRandom();
    const QStringList second = run();
    QCOMPARE(second, first);

    // The first request of a run takes the first draw of the fresh generator.
    QCOMPARE(Split(first.at(0)).raw.at(0).second, TokenAfterDraws(0));
}

void TestCreateUrl::secretNeverInAnAddress()
{
    // Takes an address from each builder tested in this file, with their arguments filled in,
    // since some of them would otherwise return nothing.
    const QStringList addresses {
        ShopsConvertUrl(u"1"_s),
        ShopGetUrl(u"小店"_s),
        UsersGetUrl(u"a"_s),
        ItemsGetUrl(u"16"_s, u"k"_s, u"1"_s, u"20"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"s"_s,
            u"true"_s, u"true"_s, u"a"_s, u"1"_s, u"2"_s),
        SignedRestUrlAt(u"m"_s, u"f"_s, {}, FixedTime()),
        SearchAuctionUrl(u"0"_s, u"20"_s, u"16"_s, u"k"_s, u"9"_s, u"0"_s),
        GenCodeUrl(u"1"_s, u"13"_s),
    };
    for (const QString &address : addresses) {
        // An empty address contains nothing at all and would pass the search below without proving
        // anything.
        QVERIFY(!address.isEmpty());
        // Upper and lower case are treated alike because the secret is written in small letters
        // while the signature's hexadecimal digits are capitals.
        QVERIFY2(!address.contains(Secret, Qt::CaseInsensitive), qPrintable(address));
    }
}

// No widgets are needed here, but the queued events and the pause in signed builds do need the
// application object that this macro creates.
QTEST_GUILESS_MAIN(TestCreateUrl)
#include "tst_createurl.moc"
