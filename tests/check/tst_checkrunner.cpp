// The checker's logic below the program: what a gateway error tells a person, the readers
// of refusals and of the service's time, the sweep over every token, the output's guard.
#include "checkreport.h"
#include "checkrunner.h"
#include "servicereplies.h"

#include "doubles/fakehttpfetch.h"
#include "doubles/querypairs.h"
#include "settings/categorydb.h"
#include "settings/settings.h"

#include <QJsonArray>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

const QString GoodsReplyText = u"<?xml version=\"1.0\"?><QUERYRESULT><PTOTAL>3</PTOTAL><PRESULTS>"
                               "<PRESULT><TITLE>裙</TITLE><ORIOBJID>1001</ORIOBJID></PRESULT>"
                               "</PRESULTS></QUERYRESULT>"_s;

Settings TestSettings()
{
    const SettingsResult shipped
        = LoadSettings(QStringLiteral(MURRELIN_SOURCE_DIR "/data/murrelin.ini"), {});
    Settings settings = shipped.settings;
    settings.affiliateRpcBase = u"http://rpc.test"_s;
    settings.restGatewayBase = u"http://gw.test"_s;
    settings.probeUrl = u"http://portal.test/"_s;
    return settings;
}

const CheckResult *Find(const QList<CheckResult> &results, const QString &id)
{
    for (const CheckResult &result : results) {
        if (result.id == id)
            return &result;
    }
    return nullptr;
}

} // namespace

class TestCheckRunner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SetCategoryDbFolder(QStringLiteral(MURRELIN_BIN_DIR));
        InstallAppSettings(TestSettings());
        QCOMPARE(AppSettings().tokenPool.size(), 54);
    }

    void gatewayErrorsBecomeAdvice_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("saying");

        const QString users = u"taobao.users.get"_s;
        const QString items = u"taobao.taobaoke.items.get"_s;
        QTest::newRow("signature refused")
            << u"25"_s << u"Invalid Signature"_s << users
            << QStringList { u"appSecret"_s, u"appKey"_s } << u"时钟"_s;
        QTest::newRow("application key unknown") << u"29"_s << u"Invalid App Key"_s << users
                                                 << QStringList { u"appKey"_s } << u"应用编号"_s;
        QTest::newRow("timestamp refused: the local time sent")
            << u"31"_s << u"Invalid Timestamp"_s << users << QStringList()
            << u"2009-11-11 08:00:00"_s;
        QTest::newRow("nick not a publisher, goods search")
            << u"41"_s << u"Invalid Arguments:nick"_s << items << QStringList { u"affiliateNick"_s }
            << u"推广者"_s;
        QTest::newRow("nick not a publisher, shop conversion")
            << u"41"_s << u"Invalid Arguments:nick"_s << u"taobao.taobaoke.shops.convert"_s
            << QStringList { u"affiliateNick"_s } << u"推广者"_s;
        QTest::newRow("another invalid argument") << u"41"_s << u"Invalid Arguments:cid"_s << items
                                                  << QStringList() << u"参数 cid 无效"_s;
        QTest::newRow("missing argument") << u"40"_s << u"Missing Required Arguments:nicks"_s
                                          << users << QStringList() << u"缺少必需的参数 nicks"_s;
        QTest::newRow("anything else, as the service said")
            << u"7"_s << u"App Call Limited"_s << users << QStringList() << u"7 App Call Limited"_s;
    }
    void gatewayErrorsBecomeAdvice()
    {
        QFETCH(QString, code);
        QFETCH(QString, msg);
        QFETCH(QString, method);
        QFETCH(QStringList, settings);
        QFETCH(QString, saying);
        const GatewayAdvice advice
            = AdviseGatewayError({ code, msg }, method, u"2009-11-11 08:00:00"_s);
        QCOMPARE(advice.settings, settings);
        QVERIFY2(advice.reason.contains(saying), qPrintable(advice.reason));
    }

    void refusalsAreRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("affiliateCode");
        QTest::addColumn<QString>("gatewayCode");
        QTest::addColumn<QString>("root");

        QTest::newRow("affiliate refusal")
            << u"<?xml version=\"1.0\" "
               u"encoding=\"GBK\"?><CODERESULT><ERRORCODE>PID_INVALID</ERRORCODE>"
               "<ERRORMSG>推广者编号无效</ERRORMSG></CODERESULT>"_s
            << u"PID_INVALID"_s << QString() << u"CODERESULT"_s;
        QTest::newRow("goods reply")
            << GoodsReplyText << QString() << QString() << u"QUERYRESULT"_s;
        QTest::newRow("gateway error")
            << u"<?xml version=\"1.0\" encoding=\"utf-8\" ?><error_rsp><code>25</code>"
               "<msg><![CDATA[Invalid Signature]]></msg></error_rsp><!--gw-->"_s
            << QString() << u"25"_s << u"error_rsp"_s;
        QTest::newRow("gateway answer")
            << u"<rsp><user><nick>a</nick></user></rsp>"_s << QString() << QString() << u"rsp"_s;
        QTest::newRow("error cut off")
            << u"<error_rsp><code>25</code><msg>Inv"_s << QString() << QString() << QString();
        QTest::newRow("portal page")
            << u"<html><body>百度</body></html>"_s << QString() << QString() << u"html"_s;
        QTest::newRow("not XML") << u"Service Unavailable"_s << QString() << QString() << QString();
    }
    void refusalsAreRead()
    {
        QFETCH(QString, text);
        QFETCH(QString, affiliateCode);
        QFETCH(QString, gatewayCode);
        QFETCH(QString, root);
        const auto refusal = ReadAffiliateRefusal(text);
        QCOMPARE(refusal ? refusal->code : QString(), affiliateCode);
        const auto error = ReadGatewayError(text);
        QCOMPARE(error ? error->code : QString(), gatewayCode);
        QCOMPARE(ReplyRootName(text), root);
    }

    void serviceTimeIsRead_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QDateTime>("time");
        QTest::newRow("usual form") << "Sun, 06 Nov 1994 08:49:37 GMT"_ba
                                    << QDateTime(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
        // 02:30 on that day does not exist in many zones' local time.
        QTest::newRow("hour of a daylight-saving gap")
            << "Sun, 26 Mar 2023 02:30:00 GMT"_ba
            << QDateTime(QDate(2023, 3, 26), QTime(2, 30), Qt::UTC);
        QTest::newRow("obsolete form") << "Sunday, 06-Nov-94 08:49:37 GMT"_ba << QDateTime();
        QTest::newRow("no zone") << "Sun, 06 Nov 1994 08:49:37"_ba << QDateTime();
        QTest::newRow("empty") << QByteArray() << QDateTime();
    }
    void serviceTimeIsRead()
    {
        QFETCH(QByteArray, header);
        QFETCH(QDateTime, time);
        QCOMPARE(ParseHttpDate(header), time);
    }

    void sweepSendsEveryTokenOnceInOrder()
    {
        FakeHttpFetch inet;
        inet.answer = [](const FakeHttpFetch::Request &request) {
            FetchResult result;
            if (request.address.contains(u"/rpc/searchAuctionByRpc.do?"_s)) {
                result.ok = true;
                result.text = GoodsReplyText;
            } else {
                result.error = u"unreachable"_s;
            }
            return result;
        };
        CheckOptions options;
        options.allTokens = true;
        options.tokenPauseMs = 0;
        const QList<CheckResult> results = CheckRunner(inet, options).run();

        QStringList sent;
        for (const QString &address : inet.addresses()) {
            const QList<QPair<QString, QString>> pairs = QueryPairs(address);
            if (!pairs.contains({ u"rowcount"_s, u"1"_s }))
                continue;
            for (const auto &[name, value] : pairs) {
                if (name == u"pw"_s)
                    sent.append(value);
            }
        }
        // Escaped tokens go out as stored, not escaped again.
        QCOMPARE(sent, AppSettings().tokenPool);
        const CheckResult *sweep = Find(results, u"affiliate.tokens"_s);
        QVERIFY(sweep);
        QCOMPARE(sweep->status, CheckStatus::Passed);
        QCOMPARE(sweep->details.value(u"checked"_s).toInt(), 54);
        // The sweep leaves the pool as it was.
        QCOMPARE(AppSettings().tokenPool, TestSettings().tokenPool);
    }

    void sweepStopsAtItsTimeLimit()
    {
        FakeHttpFetch inet;
        inet.answer = [](const FakeHttpFetch::Request &) {
            FetchResult result;
            result.ok = true;
            result.text = GoodsReplyText;
            return result;
        };
        CheckOptions options;
        options.allTokens = true;
        options.tokenPauseMs = 100;
        options.tokenTimeLimitMs = 350;
        const QList<CheckResult> results = CheckRunner(inet, options).run();

        const CheckResult *sweep = Find(results, u"affiliate.tokens"_s);
        QVERIFY(sweep);
        QCOMPARE(sweep->status, CheckStatus::Failed);
        const int checked = sweep->details.value(u"checked"_s).toInt();
        QVERIFY2(checked >= 1 && checked < 54, qPrintable(QString::number(checked)));
        QCOMPARE(sweep->details.value(u"complete"_s).toBool(), false);
        QVERIFY2(sweep->message.contains(u"第 %1 到 54 个没有试"_s.arg(checked + 1)),
            qPrintable(sweep->message));
        // Every request of the sweep was bounded by what was left of its time.
        for (const FakeHttpFetch::Request &request : std::as_const(inet.requests)) {
            if (request.address.contains(u"rowcount=1"_s))
                QCOMPARE(request.timeoutSeconds, 1);
        }
    }

    void outputIsScrubbed()
    {
        const Settings settings = TestSettings();
        const QString escaped = settings.tokenPool.at(50);
        QVERIFY(escaped.contains(u'%'));
        const QString text
            = u"secret %1 / %2, tokens %3 %4 %5, http://gw.test/router/rest?api_key=1&sign=ABC and on"_s
                  .arg(settings.appSecret, settings.appSecret.toUpper(), settings.tokenPool.at(0),
                      escaped, QUrl::fromPercentEncoding(escaped.toLatin1()));
        const QString clean = Scrubbed(text, settings);
        QCOMPARE(clean,
            u"secret [appSecret] / [appSecret], tokens [token] [token] [token], http://gw.test/router/rest?… and on"_s);
    }
};

QTEST_GUILESS_MAIN(TestCheckRunner)
#include "tst_checkrunner.moc"
