// The gateway stand-in: signature and argument checks in the gateway's order, and the
// answers of the four calls, each filter, sort order and page of the goods search.

#include "sandboxprocess.h"

#include "requests/createurl.h"
#include "settings/settings.h"

#include <QCryptographicHash>
#include <QDomDocument>
#include <QJsonArray>
#include <QLocale>
#include <QTimeZone>
#include <QtTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

using Pairs = QList<QPair<QString, QString>>;

// The default field lists for the two calls. An answer carries just the fields asked for, so a
// check on a further field has to name it: usersGet() expects "user_id" to be absent because it is
// not listed here.
const QString UsersFields = u"nick,seller_credit,location.city,location.state,created"_s;
const QString ItemsFields = u"iid,title,nick,pic_url,price,click_url,commission_num"_s;

// The local time in the form the gateway expects. The offset may be negative: Now(-660) is a stamp
// eleven minutes old.
QString Now(int offsetSecs = 0)
{
    return QDateTime::currentDateTime().addSecs(offsetSecs).toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

// An independent signer: the secret, then every key and value in byte order of the keys.
QByteArray SignOf(const Pairs &pairs, const QString &secret)
{
    // Sorts a copy, so the request itself keeps the order in which its parameters were added.
    Pairs sorted = pairs;
    // Compares the UTF-8 bytes and not the QString values, because QString orders by UTF-16 units
    // and can differ from byte order outside ASCII.
    std::sort(sorted.begin(), sorted.end(),
        [](const auto &a, const auto &b) { return a.first.toUtf8() < b.first.toUtf8(); });
    // Keys and values follow each other without separators. With the secret "s" and the pairs
    // v=1.0 and format=xml, the hashed text is "sformatxmlv1.0".
    QByteArray text = secret.toUtf8();
    for (const auto &pair : std::as_const(sorted))
        text += pair.first.toUtf8() + pair.second.toUtf8();
    // The digits must be in capitals: the row "sign in lower case" shows the gateway refusing the
    // same signature in small letters.
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex().toUpper();
}

// Joins the pairs in their given order and percent-encodes the values: cid=16 and nick="a b" give
// "cid=16&nick=a%20b". Keys are written as they are, so they must not need encoding.
QByteArray Query(const Pairs &pairs)
{
    QByteArray query;
    for (const auto &pair : pairs)
        query += pair.first.toUtf8() + '=' + QUrl::toPercentEncoding(pair.second) + '&';
    // Removes the "&" after the last pair. For an empty list there is nothing to remove and the
    // query stays empty.
    query.chop(1);
    return query;
}

// Replaces the value where the key stands, or appends the pair if the key is new. It does not
// touch a signature already in the list, which is how a case makes a request that no longer
// matches its signature.
void Set(Pairs &pairs, const QString &key, const QString &value)
{
    for (auto &pair : pairs) {
        if (pair.first == key) {
            pair.second = value;
            return;
        }
    }
    pairs.append({ key, value });
}

// Does nothing when the key is absent, so items() can drop a parameter without looking for it
// first.
void Remove(Pairs &pairs, const QString &key)
{
    pairs.removeIf([&key](const auto &pair) { return pair.first == key; });
}

// Takes the raw bytes, so the parser finds the encoding from the XML declaration. The same
// function serves for answers and refusals, and callers tell them apart by the tag name.
QDomElement Root(const QByteArray &body)
{
    QDomDocument document;
    document.setContent(body);
    return document.documentElement();
}

QList<QDomElement> Children(const QDomElement &parent, const QString &name)
{
    QList<QDomElement> list;
    for (QDomElement e = parent.firstChildElement(name); !e.isNull();
        e = e.nextSiblingElement(name))
        list.append(e);
    return list;
}

// Follows a path such as "seller_credit/level" one child at a time. A missing step gives a null
// element, the steps after it stay null and the text is empty, so a missing element and an empty
// one look alike and both read as 0 when converted to a number.
QString Text(const QDomElement &parent, const QString &path)
{
    QDomElement e = parent;
    for (const QString &name : path.split(u'/'))
        e = e.firstChildElement(name);
    return e.text();
}

} // namespace

// Most cases build a request in three steps: basePairs() gives a valid set of parameters, Set()
// and Remove() change it, and a signature over the result is appended last. call(), items() and
// users() wrap these steps and return the parsed answer. A few cases use the addresses built by
// the program's own code, so two separate signers are held against the same gateway.
class TestSandboxGateway : public QObject
{
    Q_OBJECT

private:
    // Shared by all cases. init() resets it before each one, so log entries and state do not carry
    // over.
    SandboxProcess sandbox;
    // Handed to startWithSettings() in initTestCase(), then the source of the application key,
    // secret, affiliate and publisher used in requests and comparisons.
    Settings settings;
    // In the order of the catalogue, so nicks.at(0) and the first seller of the catalogue are the
    // same shop. Cases take their valid nicks from here.
    QStringList nicks; // sellers of the first category
    QString levelZeroNick;

    Pairs basePairs(const QString &call);
    QDomElement call(const Pairs &pairs);
    QDomElement items(const QStringList &extra, const QString &fields = ItemsFields);
    QHash<QString, QDomElement> users(const QStringList &nicksWanted, const QString &fields);

private slots:
    void initTestCase();
    void init();

    void refusals_data();
    void refusals();
    void coreSignedRequestIsAccepted();
    void coreSignsPlusAsSpace();
    void answerForm();
    void postedFormIsRead();
    void clockOffset();

    void usersGet();
    void itemsFilters_data();
    void itemsFilters();
    void itemsSortOrders_data();
    void itemsSortOrders();
    void itemsDelistTimeOrders();
    void itemsPaging();
    void shopLookupAndConversion();
};

// Starts the sandbox once and reads the sellers that the other cases build on. Qt Test skips those
// cases if a check here fails.
void TestSandboxGateway::initTestCase()
{
    QVERIFY2(sandbox.startWithSettings(&settings, false), qPrintable(sandbox.error()));

    const QJsonArray sellers = sandbox.catalogue().value(u"sellers"_s).toArray();
    for (const QJsonValue &seller : sellers) {
        const QJsonObject s = seller.toObject();
        nicks.append(s.value(u"nick"_s).toString());
        if (s.value(u"level"_s).toInt() == 0 && levelZeroNick.isEmpty())
            levelZeroNick = s.value(u"nick"_s).toString();
    }
    // usersGet() looks for 21 different credit levels among these sellers, which takes at least 21
    // of them. Other cases index the first few without a check of their own.
    QVERIFY(nicks.size() >= 21);
    QVERIFY(!levelZeroNick.isEmpty());
}

void TestSandboxGateway::init()
{
    sandbox.reset();
}

// Gives the parameters of one valid request for "users", "items" or "shop"; any other name gives
// the shop conversion. The list is unsigned, because callers change it first. The timestamp is
// taken here, so the list should be sent soon after.
Pairs TestSandboxGateway::basePairs(const QString &call)
{
    Pairs pairs { { u"api_key"_s, settings.appKey }, { u"format"_s, u"xml"_s },
        { u"v"_s, u"1.0"_s }, { u"timestamp"_s, Now() } };
    if (call == u"users") {
        pairs += Pairs { { u"method"_s, u"taobao.users.get"_s }, { u"fields"_s, UsersFields },
            { u"nicks"_s, nicks.at(0) } };
    } else if (call == u"items") {
        // In this call and in the conversion "nick" is the affiliate who asks, while in the shop
        // lookup it is the seller looked for. That is why a foreign nick is an error here but only
        // an empty answer there.
        pairs += Pairs { { u"method"_s, u"taobao.taobaoke.items.get"_s },
            { u"fields"_s, ItemsFields }, { u"nick"_s, settings.affiliateNick },
            { u"cid"_s, u"16"_s } };
    } else if (call == u"shop") {
        pairs += Pairs { { u"method"_s, u"taobao.shop.get"_s }, { u"fields"_s, u"sid"_s },
            { u"nick"_s, nicks.at(0) } };
    } else {
        pairs += Pairs { { u"method"_s, u"taobao.taobaoke.shops.convert"_s },
            { u"fields"_s, u"click_url"_s }, { u"nick"_s, settings.affiliateNick },
            { u"sids"_s, u"12345678"_s } };
    }
    return pairs;
}

// Signs a copy and sends it, so the caller's list stays unsigned and can be changed and sent
// again, as users() does for each batch.
QDomElement TestSandboxGateway::call(const Pairs &pairs)
{
    Pairs signedPairs = pairs;
    signedPairs.append({ u"sign"_s, QString::fromLatin1(SignOf(pairs, settings.appSecret)) });
    const SandboxProcess::Reply reply = sandbox.get("/router/rest?" + Query(signedPairs));
    return Root(reply.body);
}

// Runs a goods search with the given "key=value" entries on top of the base request. The answer is
// returned unchecked, so it may also be a refusal.
QDomElement TestSandboxGateway::items(const QStringList &extra, const QString &fields)
{
    Pairs pairs = basePairs(u"items"_s);
    Set(pairs, u"fields"_s, fields);
    // The base request has a category of its own. It is removed so that a keyword-only search is
    // not narrowed without notice; callers who want a category pass it.
    Remove(pairs, u"cid"_s);
    // The text splits at the first "=" and the rest is the value, even if it holds another "=". An
    // entry for a key already present replaces it.
    for (const QString &entry : extra)
        Set(pairs, entry.section(u'=', 0, 0), entry.section(u'=', 1));
    return call(pairs);
}

// Looks up any number of nicks and files the answers by nick. Nicks the gateway does not know are
// missing from the result, and an empty list sends no request.
QHash<QString, QDomElement> TestSandboxGateway::users(
    const QStringList &nicksWanted, const QString &fields)
{
    Pairs pairs = basePairs(u"users"_s);
    Set(pairs, u"fields"_s, fields);
    QHash<QString, QDomElement> found;
    // At most forty nicks per call.
    for (qsizetype at = 0; at < nicksWanted.size(); at += 40) {
        // Set() overwrites the nicks of the previous batch: 45 nicks make one call with 40 and one
        // with 5. mid() stops at the end of the list by itself.
        Set(pairs, u"nicks"_s, nicksWanted.mid(at, 40).join(u','));
        const QDomElement rsp = call(pairs);
        // A nick that turns up in two batches is stored once, the later answer replacing the
        // earlier one. Each stored element keeps its own children alive after the answer it came
        // from is gone.
        for (const QDomElement &user : Children(rsp, u"user"_s))
            found.insert(Text(user, u"nick"_s), user);
    }
    return found;
}

// Each row starts from a valid request and names the one code expected. Changes made before
// signing are covered by the signature, so they reach the later checks. Changes made after signing
// break it, unless an earlier check refuses the request first.
void TestSandboxGateway::refusals_data()
{
    QTest::addColumn<QString>("call");
    // A value that starts with "@" is computed by refusals() when the row runs: "@-660" is a
    // timestamp 660 seconds ago, "@41nicks" a list of 41 nicks, "@lower" the signature in small
    // letters and "@other" a different seller.
    QTest::addColumn<QStringList>("changes"); // before signing: "key=value" or "-key"
    QTest::addColumn<QStringList>("afterSigning"); // the same, applied to the signed request
    QTest::addColumn<int>("code"); // 0: answered

    const QStringList none;
    // The common checks, in the gateway's order.
    QTest::newRow("accepted") << u"users"_s << none << none << 0;
    QTest::newRow("api_key missing") << u"users"_s << QStringList { u"-api_key"_s } << none << 28;
    QTest::newRow("api_key wrong")
        << u"users"_s << QStringList { u"api_key=12345678"_s } << none << 29;
    // Wrong in two ways, with a bad key and a value changed after signing. Code 29 instead of 25
    // shows that the key is checked before the signature.
    QTest::newRow("api_key before signature") << u"users"_s << QStringList { u"api_key=12345678"_s }
                                              << QStringList { u"nicks=x"_s } << 29;
    QTest::newRow("timestamp missing")
        << u"users"_s << QStringList { u"-timestamp"_s } << none << 30;
    QTest::newRow("timestamp 11 minutes old")
        << u"users"_s << QStringList { u"timestamp=@-660"_s } << none << 31;
    QTest::newRow("timestamp 11 minutes ahead")
        << u"users"_s << QStringList { u"timestamp=@660"_s } << none << 31;
    // Together with the rows at 660 seconds this places the limit for old stamps between nine and
    // eleven minutes.
    QTest::newRow("timestamp 9 minutes old")
        << u"users"_s << QStringList { u"timestamp=@-540"_s } << none << 0;
    QTest::newRow("timestamp malformed")
        << u"users"_s << QStringList { u"timestamp=2009/10/11 08:05:09"_s } << none << 31;
    // Again wrong in two ways: the stamp is an hour old and the signature is broken. Code 31 shows
    // that the time is checked first.
    QTest::newRow("timestamp before signature")
        << u"users"_s << QStringList { u"timestamp=@-3600"_s } << QStringList { u"nicks=x"_s }
        << 31;
    QTest::newRow("sign missing") << u"users"_s << none << QStringList { u"-sign"_s } << 24;
    QTest::newRow("sign in lower case")
        << u"users"_s << none << QStringList { u"sign=@lower"_s } << 25;
    QTest::newRow("value changed after signing")
        << u"users"_s << none << QStringList { u"nicks=@other"_s } << 25;
    // One second of difference is well within the accepted time, so the refusal comes from the
    // signature and not from the clock.
    QTest::newRow("timestamp changed after signing")
        << u"users"_s << none << QStringList { u"timestamp=@-1"_s } << 25;
    QTest::newRow("parameter added after signing")
        << u"users"_s << none << QStringList { u"extra=1"_s } << 25;
    QTest::newRow("parameter dropped after signing")
        << u"users"_s << none << QStringList { u"-format"_s } << 25;
    // An empty value adds nothing to the signed text, but its key does, so even an empty parameter
    // breaks the signature.
    QTest::newRow("empty parameter added after signing")
        << u"users"_s << none << QStringList { u"extra="_s } << 25;
    QTest::newRow("method missing") << u"users"_s << QStringList { u"-method"_s } << none << 21;
    QTest::newRow("method unknown")
        << u"users"_s << QStringList { u"method=taobao.items.get"_s } << none << 22;
    QTest::newRow("format json") << u"users"_s << QStringList { u"format=json"_s } << none << 23;
    // The format may be left out if that happens before signing. The row that drops the same
    // parameter after signing gets 25, since the signed text then differs.
    QTest::newRow("format absent") << u"users"_s << QStringList { u"-format"_s } << none << 0;
    QTest::newRow("version missing") << u"users"_s << QStringList { u"-v"_s } << none << 32;
    QTest::newRow("version 2.0") << u"users"_s << QStringList { u"v=2.0"_s } << none << 34;

    // Each call's own arguments.
    QTest::newRow("users: fields missing")
        << u"users"_s << QStringList { u"-fields"_s } << none << 40;
    QTest::newRow("users: unknown field")
        << u"users"_s << QStringList { u"fields=nick,password"_s } << none << 41;
    QTest::newRow("users: nicks missing")
        << u"users"_s << QStringList { u"-nicks"_s } << none << 40;
    QTest::newRow("users: nicks empty") << u"users"_s << QStringList { u"nicks="_s } << none << 40;
    // This row and the next fix the limit at 40 nicks. The generated nicks need not exist, because
    // unknown ones do not make a call fail.
    QTest::newRow("users: 41 nicks")
        << u"users"_s << QStringList { u"nicks=@41nicks"_s } << none << 41;
    QTest::newRow("users: 40 nicks")
        << u"users"_s << QStringList { u"nicks=@40nicks"_s } << none << 0;
    QTest::newRow("items: accepted") << u"items"_s << none << none << 0;
    QTest::newRow("items: nick missing") << u"items"_s << QStringList { u"-nick"_s } << none << 40;
    QTest::newRow("items: another affiliate")
        << u"items"_s << QStringList { u"nick=别人"_s } << none << 41;
    // The category is the only search term in the base request, so without it there is nothing
    // left to search for. The next row shows that a keyword alone is enough.
    QTest::newRow("items: neither cid nor keyword")
        << u"items"_s << QStringList { u"-cid"_s } << none << 40;
    QTest::newRow("items: keyword alone")
        << u"items"_s << QStringList { u"-cid"_s, u"keyword=手机"_s } << none << 0;
    QTest::newRow("items: cid not a number")
        << u"items"_s << QStringList { u"cid=abc"_s } << none << 41;
    QTest::newRow("items: page_size 0")
        << u"items"_s << QStringList { u"page_size=0"_s } << none << 41;
    // The largest page allowed; 0 and 41 in the rows around it are refused. The filter and sort
    // cases ask for this size.
    QTest::newRow("items: page_size 40")
        << u"items"_s << QStringList { u"page_size=40"_s } << none << 0;
    QTest::newRow("items: page_size 41")
        << u"items"_s << QStringList { u"page_size=41"_s } << none << 41;
    QTest::newRow("items: page_no 0") << u"items"_s << QStringList { u"page_no=0"_s } << none << 41;
    QTest::newRow("items: page_no text")
        << u"items"_s << QStringList { u"page_no=two"_s } << none << 41;
    QTest::newRow("items: start_price 1.2.3")
        << u"items"_s << QStringList { u"start_price=1.2.3"_s } << none << 41;
    // A price may start with the decimal point, whereas a second point or a minus sign is refused.
    QTest::newRow("items: end_price .5")
        << u"items"_s << QStringList { u"end_price=.5"_s } << none << 0;
    QTest::newRow("items: end_price negative")
        << u"items"_s << QStringList { u"end_price=-5"_s } << none << 41;
    // Each grade has five steps, so a sixth heart does not exist, while the fifth golden crown in
    // the next row is valid.
    QTest::newRow("items: start_credit 6heart")
        << u"items"_s << QStringList { u"start_credit=6heart"_s } << none << 41;
    QTest::newRow("items: end_credit 5goldencrown")
        << u"items"_s << QStringList { u"end_credit=5goldencrown"_s } << none << 0;
    QTest::newRow("items: unknown sort")
        << u"items"_s << QStringList { u"sort=popular"_s } << none << 41;
    // The two switches take "true" or "false" only. Neither "yes" here nor "1" in the next row is
    // read as true.
    QTest::newRow("items: is_guarantee yes")
        << u"items"_s << QStringList { u"is_guarantee=yes"_s } << none << 41;
    QTest::newRow("items: auto_send 1")
        << u"items"_s << QStringList { u"auto_send=1"_s } << none << 41;
    QTest::newRow("items: commission rate text")
        << u"items"_s << QStringList { u"start_commissionRate=abc"_s } << none << 41;
    QTest::newRow("shop: nick missing") << u"shop"_s << QStringList { u"-nick"_s } << none << 40;
    // An unknown shop is not an error: the gateway answers normally and shopLookupAndConversion()
    // checks that the answer holds no shop.
    QTest::newRow("shop: unknown nick")
        << u"shop"_s << QStringList { u"nick=没有这个人"_s } << none << 0;
    QTest::newRow("convert: sids missing")
        << u"convert"_s << QStringList { u"-sids"_s } << none << 40;
    QTest::newRow("convert: sids text")
        << u"convert"_s << QStringList { u"sids=abc"_s } << none << 41;
    QTest::newRow("convert: 11 sids")
        << u"convert"_s << QStringList { u"sids=@11sids"_s } << none << 41;
    QTest::newRow("convert: another affiliate")
        << u"convert"_s << QStringList { u"nick=别人"_s } << none << 41;
}

// Builds the row's request, signs it between the two lists of changes, sends it once and checks
// the answer as well as what the log says about it.
void TestSandboxGateway::refusals()
{
    QFETCH(QString, call);
    QFETCH(QStringList, changes);
    QFETCH(QStringList, afterSigning);
    QFETCH(int, code);

    // Turns a value of the table into the one to send. Plain text passes through, and text after
    // "@" is matched against the known words first; whatever is left is taken as an offset in
    // seconds.
    const auto valueOf = [this](const QString &value, const Pairs &pairs) -> QString {
        if (!value.startsWith(u'@'))
            return value;
        const QString what = value.mid(1);
        if (what == u"other")
            return nicks.at(1);
        if (what == u"lower") {
            // Needs a signature in the list, so "@lower" works only among the changes applied
            // after signing.
            for (const auto &pair : pairs) {
                if (pair.first == u"sign")
                    return pair.second.toLower();
            }
        }
        if (what.endsWith(u"nicks")) {
            // The number stands before the word: "41nicks" without its last five characters is 41,
            // which gives nicks numbered from 0 to 40.
            QStringList many;
            for (int i = 0; i < what.chopped(5).toInt(); ++i)
                many.append(u"买家%1"_s.arg(i));
            return many.join(u',');
        }
        if (what.endsWith(u"sids")) {
            // Built in the same way, with eight-digit numbers counting up from 10000000, so that
            // the values are well formed and only their count can be refused.
            QStringList sids;
            for (int i = 0; i < what.chopped(4).toInt(); ++i)
                sids.append(QString::number(10000000 + i));
            return sids.join(u',');
        }
        return Now(what.toInt());
    };
    // Applies the entries in order: "-key" removes a parameter, anything else sets one. The
    // current list goes to valueOf() because "@lower" has to find the signature in it.
    const auto apply = [&valueOf](Pairs &pairs, const QStringList &list) {
        for (const QString &change : list) {
            if (change.startsWith(u'-'))
                Remove(pairs, change.mid(1));
            else
                Set(pairs, change.section(u'=', 0, 0), valueOf(change.section(u'=', 1), pairs));
        }
    };
    Pairs pairs = basePairs(call);
    apply(pairs, changes);
    // Its place between the two lists is the point of the test. Signing earlier would leave the
    // first changes uncovered, and signing later would cover the second ones and no row could
    // reach code 25.
    pairs.append({ u"sign"_s, QString::fromLatin1(SignOf(pairs, settings.appSecret)) });
    apply(pairs, afterSigning);

    const SandboxProcess::Reply reply = sandbox.get("/router/rest?" + Query(pairs));
    QCOMPARE(reply.status, 200); // the gateway answers its errors in the body
    const QDomElement root = Root(reply.body);
    if (code == 0) {
        QCOMPARE(root.tagName(), u"rsp"_s);
    } else {
        QCOMPARE(root.tagName(), u"error_rsp"_s);
        QCOMPARE(Text(root, u"code"_s).toInt(), code);
        QVERIFY(!Text(root, u"msg"_s).isEmpty());
    }

    const QList<QJsonObject> log = sandbox.log(u"/router/rest"_s);
    // Holds for each row because init() empties the log before it, so the entry examined below
    // belongs to this request.
    QCOMPARE(log.size(), 1);
    const QJsonObject check = log.first().value(u"check"_s).toObject();
    // The log reports the verdict by itself, with code 0 for an accepted request, so the answer
    // and the log are held against the same expected code.
    QCOMPARE(check.value(u"ok"_s).toBool(), code == 0);
    QCOMPARE(check.value(u"code"_s).toInt(), code);
    // The signature is checked after the key and the timestamp, before everything else.
    const QString sign = log.first().value(u"sign"_s).toString();
    // Codes 28 to 31 stop the request before its signature is looked at. The remaining codes, such
    // as 22 or 40, arise after it has passed, so they are logged with a valid signature just like
    // an answered request.
    const QString expectedSign = code == 24 ? u"missing"_s
        : code == 25                        ? u"invalid"_s
        : code >= 28 && code <= 31          ? u"unchecked"_s
                                            : u"valid"_s;
    QCOMPARE(sign, expectedSign);
}

// Sends an address made by the program's own UsersGetUrl(), so its signing is tested against the
// gateway without the help of SignOf().
void TestSandboxGateway::coreSignedRequestIsAccepted()
{
    const QString address = UsersGetUrl(nicks.at(0) + u',' + nicks.at(1));
    SandboxProcess::Reply reply = sandbox.get(QUrl(address));
    QDomElement rsp = Root(reply.body);
    QCOMPARE(rsp.tagName(), u"rsp"_s);
    const QList<QDomElement> found = Children(rsp, u"user"_s);
    QCOMPARE(found.size(), 2);
    QCOMPARE(Text(found.at(0), u"nick"_s), nicks.at(0));
    QCOMPARE(Text(found.at(1), u"nick"_s), nicks.at(1));

    // The same address with one value changed no longer matches its signature.
    QString changed = address;
    // Works on the encoded form, because that is how the nick stands in the address. The signature
    // in the address stays as it was, which must lead to code 25.
    changed.replace(QString::fromLatin1(QUrl::toPercentEncoding(nicks.at(1))),
        QString::fromLatin1(QUrl::toPercentEncoding(nicks.at(2))));
    // If the address encoded the nick differently, the replacement would find nothing and the
    // unchanged request would be accepted. This check reports that case by itself.
    QVERIFY(changed != address);
    reply = sandbox.get(QUrl(changed));
    rsp = Root(reply.body);
    QCOMPARE(rsp.tagName(), u"error_rsp"_s);
    QCOMPARE(Text(rsp, u"code"_s), u"25"_s);
}

void TestSandboxGateway::coreSignsPlusAsSpace()
{
    // "+" travels raw and the gateway reads it as a space, as the signature assumed.
    const QString address
        = ItemsGetUrl(u"16"_s, u"a+b 连衣裙"_s, u"1"_s, u"20"_s, QString(), QString(), QString(),
            QString(), u"price_desc"_s, u"false"_s, u"false"_s, QString(), QString(), QString());
    // An accepted answer already shows that both sides signed the same text: had the program
    // signed the "+" itself, the gateway would have found a mismatch and sent an error.
    const QDomElement rsp = Root(sandbox.get(QUrl(address)).body);
    QCOMPARE(rsp.tagName(), u"rsp"_s);

    const QJsonArray params = sandbox.log(u"/router/rest"_s).first().value(u"params"_s).toArray();
    // The comparison sits inside the loop, so without this flag the case would also pass if the
    // keyword were missing from the request.
    bool seen = false;
    for (const QJsonValue &pair : params) {
        if (pair.toArray().at(0).toString() == u"keyword") {
            QCOMPARE(pair.toArray().at(1).toString(), u"a b 连衣裙"_s);
            seen = true;
        }
    }
    QVERIFY(seen);
}

// Checks the answer as bytes rather than through the parser, because the spacing of the
// declaration, the CDATA sections and the trailing comment are lost once it is parsed.
void TestSandboxGateway::answerForm()
{
    Pairs pairs = basePairs(u"users"_s);
    Set(pairs, u"nicks"_s, nicks.at(0));
    pairs.append({ u"sign"_s, QString::fromLatin1(SignOf(pairs, settings.appSecret)) });
    SandboxProcess::Reply reply = sandbox.get("/router/rest?" + Query(pairs));
    QVERIFY(reply.contentType.toLower().contains("utf-8"));
    // One line: the declaration, the root, then the server's comment.
    QVERIFY(!reply.body.contains('\n'));
    QVERIFY(reply.body.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\" ?><rsp>"));
    QVERIFY(reply.body.contains("</rsp><!--"));
    QVERIFY(reply.body.endsWith("-->"));
    QVERIFY(reply.body.contains("<nick><![CDATA[" + nicks.at(0).toUtf8() + "]]></nick>"));

    // The request is not signed again. The answer is still 29 and not 25, because the key is
    // checked before the signature.
    Set(pairs, u"api_key"_s, u"1"_s);
    reply = sandbox.get("/router/rest?" + Query(pairs));
    QVERIFY(reply.body.startsWith(
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?><error_rsp><code>29</code><msg><![CDATA["));
}

// Sends the same parameters in the body of a POST. The signature covers the decoded values, so it
// stays valid whichever way the spaces are written.
void TestSandboxGateway::postedFormIsRead()
{
    Pairs pairs = basePairs(u"users"_s);
    pairs.append({ u"sign"_s, QString::fromLatin1(SignOf(pairs, settings.appSecret)) });
    // Form encoding writes spaces as "+".
    QByteArray body = Query(pairs);
    // The timestamp has a space, so at least one is replaced. A percent sign within a value is
    // encoded as "%25", so "%20" can stand for nothing but a space.
    body.replace("%20", "+");
    const SandboxProcess::Reply reply = sandbox.send(
        "POST", sandbox.url("/router/rest"), body, "application/x-www-form-urlencoded");
    const QDomElement rsp = Root(reply.body);
    QCOMPARE(rsp.tagName(), u"rsp"_s);
    QCOMPARE(Text(rsp, u"user/nick"_s), nicks.at(0));

    // Other verbs are refused.
    QCOMPARE(sandbox.send("DELETE", sandbox.url("/router/rest?" + Query(pairs))).status, 405);
}

void TestSandboxGateway::clockOffset()
{
    // A sandbox whose clock runs 15 minutes ahead: its Date header says so, a request
    // stamped by our clock is refused and one stamped by its clock is accepted.
    SandboxProcess ahead;
    QVERIFY2(ahead.start(SandboxProcess::DefaultArguments()
                 + QStringList { u"--clock-offset"_s, u"900"_s }),
        qPrintable(ahead.error()));
    const auto callAhead = [&](int stampOffsetSecs) {
        Pairs pairs = basePairs(u"users"_s);
        Set(pairs, u"timestamp"_s, Now(stampOffsetSecs));
        pairs.append({ u"sign"_s, QString::fromLatin1(SignOf(pairs, settings.appSecret)) });
        return ahead.get("/router/rest?" + Query(pairs));
    };

    const QDateTime before = QDateTime::currentDateTimeUtc();
    const SandboxProcess::Reply refused = callAhead(0);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    QCOMPARE(Text(Root(refused.body), u"code"_s), u"31"_s);
    QDateTime date = QLocale::c().toDateTime(
        QString::fromLatin1(refused.header("Date")), u"ddd, dd MMM yyyy HH:mm:ss 'GMT'"_s);
    date.setTimeZone(QTimeZone::utc());
    QVERIFY2(date.isValid(), refused.header("Date").constData());
    QVERIFY(date >= before.addSecs(899) && date <= after.addSecs(901));

    QCOMPARE(Root(callAhead(900).body).tagName(), u"rsp"_s);
}

// Compares the answer with the catalogue, which describes the same sellers by another route, and
// then looks at the spread of sellers that other cases need.
void TestSandboxGateway::usersGet()
{
    const QJsonArray sellers = sandbox.catalogue().value(u"sellers"_s).toArray();
    const QJsonObject first = sellers.at(0).toObject();
    const QJsonObject second = sellers.at(1).toObject();

    Pairs pairs = basePairs(u"users"_s);
    // Unknown nicks are left out, a repeated one is answered once, the order is kept.
    Set(pairs, u"nicks"_s,
        second.value(u"nick"_s).toString() + u",没有这个人,"_s + first.value(u"nick"_s).toString()
            + u","_s + second.value(u"nick"_s).toString());
    const QDomElement rsp = call(pairs);
    const QList<QDomElement> found = Children(rsp, u"user"_s);
    // Four nicks are sent: the second seller, an unknown one, the first seller and the second
    // again. Two users come back, in the order in which they were first named.
    QCOMPARE(found.size(), 2);
    QCOMPARE(Text(found.at(0), u"nick"_s), second.value(u"nick"_s).toString());
    const QDomElement user = found.at(1);
    QCOMPARE(Text(user, u"nick"_s), first.value(u"nick"_s).toString());
    QCOMPARE(Text(user, u"seller_credit/level"_s).toInt(), first.value(u"level"_s).toInt());
    // JSON numbers are read as double, so the value is converted to an integer before it is
    // compared with the text of the answer.
    QCOMPARE(Text(user, u"seller_credit/total_num"_s).toLongLong(),
        qint64(first.value(u"totalNum"_s).toDouble()));
    QCOMPARE(Text(user, u"seller_credit/good_num"_s).toLongLong(),
        qint64(first.value(u"goodNum"_s).toDouble()));
    QVERIFY(!Text(user, u"seller_credit/score"_s).isEmpty());
    QCOMPARE(Text(user, u"location/state"_s), first.value(u"state"_s).toString());
    QCOMPARE(Text(user, u"location/city"_s), first.value(u"city"_s).toString());
    QVERIFY(QDateTime::fromString(Text(user, u"created"_s), u"yyyy-MM-dd HH:mm:ss"_s).isValid());
    // Only the fields asked for.
    QVERIFY(user.firstChildElement(u"user_id"_s).isNull());
    QVERIFY(user.firstChildElement(u"location"_s).firstChildElement(u"zip"_s).isNull());

    // The first sellers span all credit grades and include shops without any rating
    // and ones whose state is their city.
    const QHash<QString, QDomElement> all = users(nicks, UsersFields);
    QSet<int> levels;
    bool unrated = false;
    bool cityState = false;
    for (const QDomElement &u : all) {
        levels.insert(Text(u, u"seller_credit/level"_s).toInt());
        // Compares with the text "0" and not with a number, because a missing element would also
        // convert to 0 and pass for a seller without ratings.
        unrated |= Text(u, u"seller_credit/total_num"_s) == u"0";
        cityState |= Text(u, u"location/state"_s) == Text(u, u"location/city"_s);
    }
    // The levels run from 0 to 20, which makes 21 different values. The filter rows on credit need
    // sellers at both ends and in between.
    QCOMPARE(levels.size(), 21);
    QVERIFY(unrated);
    QVERIFY(cityState);

    // The affiliate is a user as well, with no shop and no ratings.
    const QHash<QString, QDomElement> affiliate = users({ settings.affiliateNick }, UsersFields);
    QCOMPARE(affiliate.size(), 1);
    QCOMPARE(Text(affiliate.value(settings.affiliateNick), u"seller_credit/total_num"_s), u"0"_s);
}

// Each row is a search, the way its results are checked, and usually a wider search to compare
// with. The rows need matching goods in the catalogue, since apart from the unknown category a
// search that finds nothing fails.
void TestSandboxGateway::itemsFilters_data()
{
    QTest::addColumn<QStringList>("filters");
    // "title", "price", "level", "area" and "guarantee" are checked on each item found. "none"
    // expects no result, "same" the same total as the wider search, and "some" just a smaller
    // total.
    QTest::addColumn<QString>("check");
    // For "price" and "level" this is a range "low,high" with both ends included; for "title" it
    // is a list of words that must all occur.
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QStringList>("baseline"); // a wider search that must find more

    QTest::newRow("cid leaf") << QStringList { u"cid=50010850"_s } << u"title"_s << u"连衣裙"_s
                              << QStringList { u"cid=16"_s };
    QTest::newRow("keyword") << QStringList { u"keyword=手机"_s } << u"title"_s << u"手机"_s
                             << QStringList();
    QTest::newRow("two keywords") << QStringList { u"keyword=诺基亚 N97"_s } << u"title"_s
                                  << u"诺基亚 N97"_s << QStringList { u"keyword=诺基亚"_s };
    QTest::newRow("keyword within cid")
        << QStringList { u"cid=16"_s, u"keyword=连衣裙"_s } << u"title"_s << u"连衣裙"_s
        << QStringList { u"keyword=连衣裙"_s };
    QTest::newRow("unknown cid") << QStringList { u"cid=999999999"_s } << u"none"_s << QString()
                                 << QStringList();
    QTest::newRow("price range") << QStringList { u"cid=16"_s, u"start_price=100"_s,
        u"end_price=200.5"_s } << u"price"_s
                                 << u"100,200.5"_s << QStringList { u"cid=16"_s };
    // The search has no upper limit. The large second number only fills the range of the check and
    // is not sent.
    QTest::newRow("price from") << QStringList { u"cid=16"_s, u"start_price=300"_s } << u"price"_s
                                << u"300,999999999"_s << QStringList { u"cid=16"_s };
    // Credit names map to levels in steps of five: hearts are 1 to 5, so the first diamond is 6
    // and the fifth is 10.
    QTest::newRow("credit diamonds")
        << QStringList { u"cid=16"_s, u"start_credit=1diamond"_s, u"end_credit=5diamond"_s }
        << u"level"_s << u"6,10"_s << QStringList { u"cid=16"_s };
    // With no lower limit the range starts at level 0, so sellers who have not reached the first
    // heart are included.
    QTest::newRow("credit up to 3heart") << QStringList { u"cid=16"_s, u"end_credit=3heart"_s }
                                         << u"level"_s << u"0,3"_s << QStringList { u"cid=16"_s };
    QTest::newRow("credit golden crowns")
        << QStringList { u"cid=16"_s, u"start_credit=1goldencrown"_s } << u"level"_s << u"16,20"_s
        << QStringList { u"cid=16"_s };
    QTest::newRow("area province") << QStringList { u"cid=16"_s, u"area=浙江"_s } << u"area"_s
                                   << u"浙江"_s << QStringList { u"cid=16"_s };
    // Compared with the province and not with the whole category: the city must find fewer goods
    // than the province around it.
    QTest::newRow("area city") << QStringList { u"cid=16"_s, u"area=杭州"_s } << u"area"_s
                               << u"杭州"_s << QStringList { u"cid=16"_s, u"area=浙江"_s };
    QTest::newRow("area municipality") << QStringList { u"cid=16"_s, u"area=上海"_s } << u"area"_s
                                       << u"上海"_s << QStringList { u"cid=16"_s };
    QTest::newRow("guarantee") << QStringList { u"cid=16"_s, u"is_guarantee=true"_s }
                               << u"guarantee"_s << QString() << QStringList { u"cid=16"_s };
    // "false" does not ask for goods without the guarantee. It must give the same total as leaving
    // the parameter out.
    QTest::newRow("guarantee false lifts the filter")
        << QStringList { u"cid=16"_s, u"is_guarantee=false"_s } << u"same"_s << QString()
        << QStringList { u"cid=16"_s };
    // The answer has no field that shows automatic sending, so this row can only check that the
    // filter makes the total smaller but not zero.
    QTest::newRow("auto send") << QStringList { u"cid=99"_s, u"auto_send=true"_s } << u"some"_s
                               << QString() << QStringList { u"cid=99"_s };
    QTest::newRow("auto send false lifts the filter")
        << QStringList { u"cid=99"_s, u"auto_send=false"_s } << u"same"_s << QString()
        << QStringList { u"cid=99"_s };
}

void TestSandboxGateway::itemsFilters()
{
    QFETCH(QStringList, filters);
    QFETCH(QString, check);
    QFETCH(QString, argument);
    QFETCH(QStringList, baseline);

    const QString fields = ItemsFields;
    const QDomElement rsp = items(filters + QStringList { u"page_size=40"_s }, fields);
    QCOMPARE(rsp.tagName(), u"rsp"_s);
    const qint64 total = Text(rsp, u"totalResults"_s).toLongLong();
    const QList<QDomElement> found = Children(rsp, u"taobaokeItem"_s);
    QCOMPARE(found.size(), int(qMin<qint64>(total, 40)));
    if (check == u"none") {
        QCOMPARE(total, 0);
        return;
    }
    QVERIFY2(total > 0, "the filter finds nothing");

    if (!baseline.isEmpty()) {
        const qint64 wider = Text(items(baseline, fields), u"totalResults"_s).toLongLong();
        if (check == u"same")
            QCOMPARE(total, wider);
        else
            QVERIFY2(total < wider, qPrintable(u"%1 of %2"_s.arg(total).arg(wider)));
    }

    QStringList sellerNicks;
    for (const QDomElement &item : found)
        sellerNicks.append(Text(item, u"nick"_s));
    const QHash<QString, QDomElement> sellers
        = check == u"level" || check == u"area" || check == u"guarantee"
        ? users(sellerNicks, u"nick,seller_credit,location,consumer_protection"_s)
        : QHash<QString, QDomElement>();

    for (const QDomElement &item : found) {
        const QString title = Text(item, u"title"_s);
        const QString nick = Text(item, u"nick"_s);
        if (check == u"title") {
            for (const QString &word : argument.split(u' '))
                QVERIFY2(title.contains(word, Qt::CaseInsensitive), qPrintable(title));
        } else if (check == u"price") {
            const double price = Text(item, u"price"_s).toDouble();
            QVERIFY(price >= argument.section(u',', 0, 0).toDouble());
            QVERIFY(price <= argument.section(u',', 1).toDouble());
            QVERIFY(QRegularExpression(u"^[0-9]+\\.[0-9]{2}$"_s)
                    .match(Text(item, u"price"_s))
                    .hasMatch());
        } else if (check == u"level") {
            QVERIFY2(sellers.contains(nick), qPrintable(nick));
            const int level = Text(sellers.value(nick), u"seller_credit/level"_s).toInt();
            QVERIFY(level >= argument.section(u',', 0, 0).toInt());
            QVERIFY(level <= argument.section(u',', 1).toInt());
        } else if (check == u"area") {
            const QDomElement user = sellers.value(nick);
            QVERIFY(Text(user, u"location/state"_s) == argument
                || Text(user, u"location/city"_s) == argument);
        } else if (check == u"guarantee") {
            QCOMPARE(Text(sellers.value(nick), u"consumer_protection"_s), u"true"_s);
        }
    }
}

// Each row names an order and the field in which it shows. Where a reverse order exists, it is
// used to prove that the page starts at the true end of the whole result.
void TestSandboxGateway::itemsSortOrders_data()
{
    QTest::addColumn<QString>("sort");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QString>("opposite"); // the reverse order, where there is one

    QTest::newRow("price_desc") << u"price_desc"_s << u"price"_s << true << u"price_asc"_s;
    QTest::newRow("price_asc") << u"price_asc"_s << u"price"_s << false << u"price_desc"_s;
    QTest::newRow("commissionNum_desc")
        << u"commissionNum_desc"_s << u"commission_num"_s << true << u"commissionNum_asc"_s;
    QTest::newRow("commissionNum_asc")
        << u"commissionNum_asc"_s << u"commission_num"_s << false << u"commissionNum_desc"_s;
    QTest::newRow("commissionVolume_desc")
        << u"commissionVolume_desc"_s << u"commission_volume"_s << true << QString();
    // "level" is no field of an item. itemsSortOrders() reads it from the seller of each item
    // instead.
    QTest::newRow("credit_desc") << u"credit_desc"_s << u"level"_s << true << QString();
}

// Reads a full page in the order given and compares its values with a sorted copy. Equal values
// may stand in either order, since only the values are compared.
void TestSandboxGateway::itemsSortOrders()
{
    QFETCH(QString, sort);
    QFETCH(QString, field);
    QFETCH(bool, descending);
    QFETCH(QString, opposite);

    // The volume is not in the default field list, so it has to be asked for here; without it the
    // values would all read as 0 and look sorted.
    const QDomElement rsp = items({ u"cid=16"_s, u"page_size=40"_s, u"sort="_s + sort },
        ItemsFields + u",commission_volume"_s);
    const QList<QDomElement> found = Children(rsp, u"taobaokeItem"_s);
    // A full page is needed: with few goods an order could look right by chance.
    QCOMPARE(found.size(), 40);

    QStringList sellerNicks;
    for (const QDomElement &item : found)
        sellerNicks.append(Text(item, u"nick"_s));
    const QHash<QString, QDomElement> sellers = field == u"level"
        ? users(sellerNicks, u"nick,seller_credit"_s)
        : QHash<QString, QDomElement>();
    // One value per item, in the order of the answer. Several items can share a seller, and then
    // they share its level.
    QList<double> values;
    for (const QDomElement &item : found) {
        values.append(field == u"level"
                ? Text(sellers.value(Text(item, u"nick"_s)), u"seller_credit/level"_s).toDouble()
                : Text(item, field).toDouble());
    }
    QList<double> ordered = values;
    if (descending)
        std::sort(ordered.begin(), ordered.end(), std::greater<double>());
    else
        std::sort(ordered.begin(), ordered.end());
    QCOMPARE(values, ordered);
    if (opposite.isEmpty()) {
        // Without a reverse order to compare with, this is what keeps a page of identical values
        // from passing as sorted.
        QVERIFY2(values.first() != values.last(), "a page of equal values shows no order");
    } else {
        // The first page of the reverse order starts at the other end.
        const QDomElement reverse = items({ u"cid=16"_s, u"page_size=1"_s, u"sort="_s + opposite },
            ItemsFields + u",commission_volume"_s);
        const double other = Text(reverse.firstChildElement(u"taobaokeItem"_s), field).toDouble();
        // The comparison is strict, so it also fails if the gateway ignores the order and starts
        // both searches with the same item.
        QVERIFY(descending ? values.first() > other : values.first() < other);
    }
}

void TestSandboxGateway::itemsDelistTimeOrders()
{
    // The delisting time is not among the answer's fields: the two orders are each
    // other's reverse, and differ from the default order.
    const auto ids = [this](const QString &sort) {
        QStringList list;
        // Keyword and category together keep the result small enough for a single page, which the
        // comparison below depends on.
        QStringList filters { u"cid=16"_s, u"keyword=连衣裙"_s, u"page_size=40"_s };
        if (!sort.isEmpty())
            filters.append(u"sort="_s + sort);
        for (const QDomElement &item : Children(items(filters), u"taobaokeItem"_s))
            list.append(Text(item, u"iid"_s));
        return list;
    };
    const QStringList latest = ids(u"delistTime_desc"_s);
    QStringList earliest = ids(u"delistTime_asc"_s);
    // The result must fit on one page, since the first pages of two opposite orders over more
    // goods would hold different items. More than two items are needed for the reversal to mean
    // anything.
    QVERIFY(latest.size() > 2 && latest.size() < 40);
    std::reverse(earliest.begin(), earliest.end());
    QCOMPARE(earliest, latest);
    // If the gateway ignored the order, this search and the two above would agree. An empty name
    // leaves the parameter out.
    QVERIFY(ids(QString()) != latest);
}

// Compares pages of different size over the same order, then looks at the default size, at a page
// past the end and at overlap between pages.
void TestSandboxGateway::itemsPaging()
{
    const QList<QDomElement> wide = Children(
        items({ u"cid=16"_s, u"page_size=10"_s, u"sort=price_asc"_s }), u"taobaokeItem"_s);
    const QDomElement second
        = items({ u"cid=16"_s, u"page_size=5"_s, u"page_no=2"_s, u"sort=price_asc"_s });
    const QList<QDomElement> narrow = Children(second, u"taobaokeItem"_s);
    QCOMPARE(wide.size(), 10);
    QCOMPARE(narrow.size(), 5);
    // The second page of five must hold items 6 to 10 of the result, which are at indexes 5 to 9
    // of the page of ten.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(Text(narrow.at(i), u"iid"_s), Text(wide.at(5 + i), u"iid"_s));

    // Without page_size a page holds forty; past the end there are none, but the total stays.
    const QDomElement defaults = items({ u"cid=16"_s });
    QCOMPARE(Children(defaults, u"taobaokeItem"_s).size(), 40);
    const QDomElement beyond = items({ u"cid=16"_s, u"page_no=9999"_s });
    QCOMPARE(Children(beyond, u"taobaokeItem"_s).size(), 0);
    QCOMPARE(Text(beyond, u"totalResults"_s), Text(defaults, u"totalResults"_s));

    // Sorted ties never make two pages overlap.
    QSet<QString> seen;
    // Ordering by credit gives many ties, because there are far fewer levels than goods. Ties need
    // a fixed order between requests, or an item could appear on two of these five pages.
    for (int page = 1; page <= 5; ++page) {
        const QDomElement rsp = items({ u"cid=16"_s, u"page_size=40"_s,
            u"page_no="_s + QString::number(page), u"sort=credit_desc"_s });
        for (const QDomElement &item : Children(rsp, u"taobaokeItem"_s)) {
            QVERIFY(!seen.contains(Text(item, u"iid"_s)));
            seen.insert(Text(item, u"iid"_s));
        }
    }
}

void TestSandboxGateway::shopLookupAndConversion()
{
    const QJsonObject seller = sandbox.catalogue().value(u"sellers"_s).toArray().at(3).toObject();
    const QString nick = seller.value(u"nick"_s).toString();

    const QDomElement shop = Root(sandbox.get(QUrl(ShopGetUrl(nick))).body);
    const QString sid = Text(shop, u"shop/sid"_s);
    QCOMPARE(sid, seller.value(u"sid"_s).toString());

    const QDomElement converted = Root(sandbox.get(QUrl(ShopsConvertUrl(sid))).body);
    const QString clickUrl = Text(converted, u"taobaokeShop/click_url"_s);
    QVERIFY2(clickUrl.startsWith(sandbox.base() + u"/click?"_s), qPrintable(clickUrl));

    // The landing page names the shop and credits the configured publisher.
    const SandboxProcess::Reply landing = sandbox.get(QUrl(clickUrl));
    QCOMPARE(landing.status, 200);
    const QString page = QString::fromUtf8(landing.body);
    QVERIFY(page.contains(nick));
    QVERIFY(page.contains(settings.publisherId));

    // An unknown nick has no shop; converting nothing is refused for want of sids.
    QVERIFY(Root(sandbox.get(QUrl(ShopGetUrl(u"没有这个人"_s))).body)
            .firstChildElement(u"shop"_s)
            .isNull());
    const QDomElement empty = Root(sandbox.get(QUrl(ShopsConvertUrl(QString()))).body);
    QCOMPARE(Text(empty, u"code"_s), u"40"_s);
}

// Provides a main() with a QCoreApplication, so the cases run without a display. The include after
// it brings in the meta-object code for the class defined above.
QTEST_GUILESS_MAIN(TestSandboxGateway)
#include "tst_sandbox_gateway.moc"
