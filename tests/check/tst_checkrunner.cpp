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
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// One hit while PTOTAL says 3, so the total and the listed goods differ. The text serves as a
// successful search reply in the fakes, and in refusalsAreRead as a reply that holds no refusal.
// The last literal's _s applies to the whole joined string.
const QString GoodsReplyText = u"<?xml version=\"1.0\"?><QUERYRESULT><PTOTAL>3</PTOTAL><PRESULTS>"
                               "<PRESULT><TITLE>裙</TITLE><ORIOBJID>1001</ORIOBJID></PRESULT>"
                               "</PRESULTS></QUERYRESULT>"_s;

Settings TestSettings()
{
    // The token pool and secret come from the shipped murrelin.ini, so an edit to that file
    // changes what these tests work on. The three addresses are then replaced by hosts under
    // .test, a reserved name that belongs to no real service.
    const SettingsResult shipped
        = LoadSettings(QStringLiteral(MURRELIN_SOURCE_DIR "/data/murrelin.ini"), {});
    Settings settings = shipped.settings;
    settings.affiliateRpcBase = u"http://rpc.test"_s;
    settings.restGatewayBase = u"http://gw.test"_s;
    settings.probeUrl = u"http://portal.test/"_s;
    return settings;
}

// Gives the first result with this id, or nullptr if there is none. The pointer leads into the
// caller's list, so that list must be kept in a variable for as long as the pointer is used.
const CheckResult *Find(const QList<CheckResult> &results, const QString &id)
{
    for (const CheckResult &result : results) {
        if (result.id == id)
            return &result;
    }
    return nullptr;
}

// An address's query in the spellings a service may echo it in: as received, form-decoded
// ("+" as a blank), percent-decoded only, and escaped again with lower-case escapes.
QStringList EchoSpellings(const QString &address)
{
    // Takes all that follows the first "?", including any later one; an address without a query
    // gives an empty text.
    const QByteArray query = address.section(u'?', 1).toUtf8();
    const QByteArray decoded = QByteArray::fromPercentEncoding(query);
    QByteArray form = query;
    // Blanks are put in before decoding, as a form decoder does it: a "+" in the query becomes a
    // blank, while "%2B" still decodes to a real "+". In the other order both would end as blanks.
    form.replace('+', ' ');
    // "&" and "=" are left unescaped, so the result still reads as name=value pairs.
    QString lower = QString::fromLatin1(decoded.toPercentEncoding("&="));
    static const QRegularExpression escapeDigits(u"%([0-9A-F]{2})"_s);
    // The iterator walks its own copy of the text while lower is changed. Its offsets stay right
    // because three characters always replace three, such as "%2B" by "%2b".
    for (auto match = escapeDigits.globalMatch(lower); match.hasNext();) {
        const QRegularExpressionMatch one = match.next();
        lower.replace(one.capturedStart(), 3, one.captured().toLower());
    }
    return { QString::fromUtf8(query), QString::fromUtf8(QByteArray::fromPercentEncoding(form)),
        QString::fromUtf8(decoded), lower };
}

// Every spelling of a private value that must not be seen.
QStringList Spellings(const QString &value)
{
    // A value without escapes decodes to itself, so its first two spellings are equal. "ML+Boq0="
    // gives itself twice, then "ML Boq0=" and "ml%2bboq0%3d".
    const QByteArray decoded = QByteArray::fromPercentEncoding(value.toUtf8());
    QByteArray blank = decoded;
    blank.replace('+', ' ');
    // The last spelling is lowered as a whole, letters of the value included, so it can only be
    // looked for without regard to case, as the echo test does.
    return { value, QString::fromUtf8(decoded), QString::fromUtf8(blank),
        QString::fromLatin1(decoded.toPercentEncoding()).toLower() };
}

} // namespace

// The runner tests hand CheckRunner a FakeHttpFetch whose answer function plays the services, then
// examine both the returned results and the requests the fake recorded. The other tests call the
// readers, the advice and the scrubbing directly, without any fetch. Qt Test runs each slot once
// per row of the slot named like it with "_data", matching QFETCH to columns by name. Settings
// installed in initTestCase are shared by the tests, so a test that altered them would affect
// those after it.
class TestCheckRunner : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the tests and skips them all if it fails, so none runs with
    // settings that did not load.
    void initTestCase()
    {
        SetCategoryDbFolder(QStringLiteral(MURRELIN_BIN_DIR));
        InstallAppSettings(TestSettings());
        // The sweep tests write 54 out again as the count and as the end of the untried range. If
        // tokens are added to or taken from the shipped settings, those places must change with
        // this one.
        QCOMPARE(AppSettings().tokenPool.size(), 54);
    }

    // The settings column is the exact list of setting names to blame, in order, and stays empty
    // where no setting is at fault. The saying column is only a part of the reason, so the rest of
    // its wording may change freely.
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
        // The expected text is the local time handed to AdviseGatewayError as its third argument,
        // so the advice must repeat the time that was sent.
        QTest::newRow("timestamp refused: the local time sent")
            << u"31"_s << u"Invalid Timestamp"_s << users << QStringList()
            << u"2009-11-11 08:00:00"_s;
        QTest::newRow("nick not a publisher, goods search")
            << u"41"_s << u"Invalid Arguments:nick"_s << items << QStringList { u"affiliateNick"_s }
            << u"推广者"_s;
        QTest::newRow("nick not a publisher, shop conversion")
            << u"41"_s << u"Invalid Arguments:nick"_s << u"taobao.taobaoke.shops.convert"_s
            << QStringList { u"affiliateNick"_s } << u"推广者"_s;
        // Code 41 alone does not blame a setting. The argument named after the colon decides:
        // "nick" points to affiliateNick, while "cid" is only reported by name.
        QTest::newRow("another invalid argument") << u"41"_s << u"Invalid Arguments:cid"_s << items
                                                  << QStringList() << u"参数 cid 无效"_s;
        QTest::newRow("missing argument") << u"40"_s << u"Missing Required Arguments:nicks"_s
                                          << users << QStringList() << u"缺少必需的参数 nicks"_s;
        // A code without advice of its own still has to show the service's code and message,
        // joined by a blank.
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

    // Each text goes through all three readers, so a row also proves that a reader leaves the
    // other service's reply alone. An empty column means that reader must find nothing.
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
        // The message sits in CDATA and a comment follows the root element; neither may keep the
        // code from being read.
        QTest::newRow("gateway error")
            << u"<?xml version=\"1.0\" encoding=\"utf-8\" ?><error_rsp><code>25</code>"
               "<msg><![CDATA[Invalid Signature]]></msg></error_rsp><!--gw-->"_s
            << QString() << u"25"_s << u"error_rsp"_s;
        QTest::newRow("gateway answer")
            << u"<rsp><user><nick>a</nick></user></rsp>"_s << QString() << QString() << u"rsp"_s;
        // The code element is complete here, yet neither it nor the root name may be reported: a
        // reply that breaks off counts as unreadable as a whole.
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
        // A reader that finds no refusal gives a value that tests false, which is turned into an
        // empty text to fit the column.
        QCOMPARE(refusal ? refusal->code : QString(), affiliateCode);
        const auto error = ReadGatewayError(text);
        QCOMPARE(error ? error->code : QString(), gatewayCode);
        QCOMPARE(ReplyRootName(text), root);
    }

    void serviceTimeIsRead_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QDateTime>("time");
        QTest::newRow("usual form")
            << "Sun, 06 Nov 1994 08:49:37 GMT"_ba
            << QDateTime(QDate(1994, 11, 6), QTime(8, 49, 37), QTimeZone::utc());
        // 02:30 on that day does not exist in many zones' local time.
        QTest::newRow("hour of a daylight-saving gap")
            << "Sun, 26 Mar 2023 02:30:00 GMT"_ba
            << QDateTime(QDate(2023, 3, 26), QTime(2, 30), QTimeZone::utc());
        // These last rows expect an invalid QDateTime. A date in another form, or one without its
        // zone, is refused instead of being guessed at.
        QTest::newRow("obsolete form") << "Sunday, 06-Nov-94 08:49:37 GMT"_ba << QDateTime();
        QTest::newRow("no zone") << "Sun, 06 Nov 1994 08:49:37"_ba << QDateTime();
        QTest::newRow("empty") << QByteArray() << QDateTime();
    }
    void serviceTimeIsRead()
    {
        QFETCH(QByteArray, header);
        QFETCH(QDateTime, time);
        // QDateTime compares instants, and two invalid values are equal, so this one line covers
        // both the readable and the refused headers.
        QCOMPARE(ParseHttpDate(header), time);
    }

    void sweepSendsEveryTokenOnceInOrder()
    {
        FakeHttpFetch inet;
        // Only the goods search answers and every other call fails, which shows that the sweep
        // passes on its own, whatever becomes of the other checks.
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
        // Without this the test would wait between tokens.
        options.tokenPauseMs = 0;
        const QList<CheckResult> results = CheckRunner(inet, options).run();

        QStringList sent;
        for (const QString &address : inet.addresses()) {
            const QList<QPair<QString, QString>> pairs = QueryPairs(address);
            // rowcount=1 marks the sweep's requests. The ordinary goods search asks for 20 and
            // also carries a token, which would otherwise be counted as one sent twice.
            if (!pairs.contains({ u"rowcount"_s, u"1"_s }))
                continue;
            // The values must be taken as they stand in the address, not decoded, because they are
            // compared with the pool's stored spelling. As lists are compared, a token left out,
            // repeated or out of order fails.
            for (const auto &[name, value] : pairs) {
                if (name == u"pw"_s)
                    sent.append(value);
            }
        }
        // Escaped tokens go out as stored, not escaped again.
        QCOMPARE(sent, AppSettings().tokenPool);
        const CheckResult *sweep = Find(results, u"affiliate.tokens"_s);
        // QVERIFY leaves the test on failure, so the lines below never follow a null pointer.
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
        // The pauses alone between 54 tokens would take 53 × 100 = 5300 ms, so a limit of 350 ms
        // has to cut the sweep short however fast the fake answers.
        options.tokenPauseMs = 100;
        options.tokenTimeLimitMs = 350;
        const QList<CheckResult> results = CheckRunner(inet, options).run();

        const CheckResult *sweep = Find(results, u"affiliate.tokens"_s);
        QVERIFY(sweep);
        QCOMPARE(sweep->status, CheckStatus::Failed);
        const int checked = sweep->details.value(u"checked"_s).toInt();
        // How many tokens fit into the limit depends on the machine, so only the bounds are fixed:
        // at least one was tried, and not all.
        QVERIFY2(checked >= 1 && checked < 54, qPrintable(QString::number(checked)));
        QCOMPARE(sweep->details.value(u"complete"_s).toBool(), false);
        // The message must name the first token not tried. With 4 checked it says that numbers 5
        // to 54 were not tried.
        QVERIFY2(sweep->message.contains(u"第 %1 到 54 个没有试"_s.arg(checked + 1)),
            qPrintable(sweep->message));
        // Every request of the sweep was bounded by what was left of its time.
        for (const FakeHttpFetch::Request &request : std::as_const(inet.requests)) {
            // At most 350 ms are left at any point, and the timeout counts whole seconds, so 1 is
            // the smallest limit that is not zero. The text does not match the ordinary search,
            // whose rowcount is 20.
            if (request.address.contains(u"rowcount=1"_s))
                QCOMPARE(request.timeoutSeconds, 1);
        }
    }

    // Each call's reply is read with main's byte cap for the same call, not the general one.
    void repliesAreCappedAsMainCapsThem_data()
    {
        QTest::addColumn<QString>("call"); // a text only that call's address holds
        QTest::addColumn<qint64>("cap");
        QTest::newRow("goods search") << u"rowcount=20"_s << HttpFetch::SearchReplyBytes;
        QTest::newRow("token sweep") << u"rowcount=1"_s << HttpFetch::SearchReplyBytes;
        QTest::newRow("click code") << u"/rpc/genCodeByRpc.do"_s << HttpFetch::SmallReplyBytes;
        QTest::newRow("users.get") << u"method=taobao.users.get"_s << HttpFetch::SearchReplyBytes;
        QTest::newRow("items.get")
            << u"method=taobao.taobaoke.items.get"_s << HttpFetch::SearchReplyBytes;
        QTest::newRow("shop.get") << u"method=taobao.shop.get"_s << HttpFetch::SmallReplyBytes;
        QTest::newRow("shops.convert")
            << u"method=taobao.taobaoke.shops.convert"_s << HttpFetch::SmallReplyBytes;
    }
    // Makes one full run per row and looks at the byte cap of the requests whose address holds
    // that row's text.
    void repliesAreCappedAsMainCapsThem()
    {
        QFETCH(QString, call);
        QFETCH(qint64, cap);
        FakeHttpFetch inet;
        // Each service call gets a reply fit for it, with a nick, a shop number or a click address
        // where one is expected, so that a run goes on to make all the calls in the table.
        inet.answer = [](const FakeHttpFetch::Request &request) {
            FetchResult result;
            result.ok = true;
            const QString &address = request.address;
            if (address.contains(u"/rpc/searchAuctionByRpc.do"_s))
                result.text = GoodsReplyText;
            else if (address.contains(u"/rpc/genCodeByRpc.do"_s))
                result.text = u"<CODERESULT><RESULT>http://click.test/1</RESULT></CODERESULT>"_s;
            else if (address.contains(u"taobao.taobaoke.items.get"_s))
                result.text = u"<rsp><totalResults>1</totalResults><taobaokeItem><nick>卖家</nick>"
                              "</taobaokeItem></rsp>"_s;
            else if (address.contains(u"taobao.shop.get"_s))
                result.text = u"<rsp><shop><sid>77</sid></shop></rsp>"_s;
            else if (address.contains(u"shops.convert"_s))
                result.text = u"<rsp><taobaokeShop><click_url>http://shop.test/</click_url>"
                              "</taobaokeShop></rsp>"_s;
            else
                result.text = u"<rsp></rsp> 百度"_s;
            result.bytes = result.text.toUtf8();
            return result;
        };
        CheckOptions options;
        // The token sweep's row needs this, as it looks for the sweep's own requests.
        options.allTokens = true;
        options.tokenPauseMs = 0;
        CheckRunner(inet, options).run();

        int made = 0;
        for (const FakeHttpFetch::Request &request : std::as_const(inet.requests)) {
            if (!request.address.contains(call))
                continue;
            ++made;
            QCOMPARE(request.maxBytes, cap);
        }
        // Without this count a call that was never made would pass, since the loop would have
        // nothing to compare. On failure the addresses that were requested are shown.
        QVERIFY2(made > 0, qPrintable(inet.addresses().join(u'\n')));
    }

    // A service that repeats what it was sent, in any spelling, gets none of the private
    // values into either report: the tokens, the signatures, the secret.
    void echoesOfPrivateValuesNeverReachTheReport()
    {
        FakeHttpFetch inet;
        inet.answer = [](const FakeHttpFetch::Request &request) {
            // The query's "&" must become "&amp;", or the reply would not be well-formed XML and
            // the echo would not be read as an error message at all.
            const QString echo = EchoSpellings(request.address).join(u" | "_s).toHtmlEscaped();
            FetchResult result;
            result.ok = true;
            // Both values go into one arg() call on purpose. The echo is full of escapes such as
            // "%2B", and a second, chained arg() would take the "%2" in it for its own
            // placeholder.
            if (request.address.contains(u"/router/rest"_s))
                result.text
                    = u"<error_rsp><code>25</code><msg>Invalid Signature: %1 secret %2</msg>"
                      "</error_rsp>"_s.arg(echo, AppSettings().appSecret.toUpper());
            else if (request.address.contains(u"/rpc/"_s))
                result.text = u"<CODERESULT><ERRORCODE>PW_INVALID %1</ERRORCODE><ERRORMSG>%1"
                              "</ERRORMSG></CODERESULT>"_s.arg(echo);
            else
                result.text = u"百度"_s;
            result.bytes = result.text.toUtf8();
            return result;
        };
        const QList<CheckResult> results = CheckRunner(inet, CheckOptions()).run();
        // Both forms of the report are joined, so a single search covers the text and the JSON.
        const QString reports = TextReport(results, ExitStatusOf(results))
            + QString::fromUtf8(JsonReport(results, ExitStatusOf(results)));

        // The whole pool is looked for, not just the tokens this run sent.
        QStringList secrets = Spellings(AppSettings().appSecret);
        for (const QString &token : AppSettings().tokenPool)
            secrets += Spellings(token);
        int signatures = 0;
        // Signatures are in no setting; they can only be collected from the addresses the run
        // requested.
        for (const QString &address : inet.addresses()) {
            for (const auto &[name, value] : QueryPairs(address)) {
                if (name == u"sign"_s) {
                    secrets += Spellings(value);
                    ++signatures;
                }
            }
        }
        // With no signed request the search below would say nothing about signatures.
        QVERIFY(signatures > 0);
        for (const QString &secret : std::as_const(secrets))
            QVERIFY2(!reports.contains(secret, Qt::CaseInsensitive), qPrintable(secret));
        // The echo itself did reach the report, with the values taken out.
        QVERIFY2(reports.contains(u"pw=[token]"_s) && reports.contains(u"sign=[sign]"_s),
            qPrintable(reports));
    }

    // One value in each of its spellings; the text around it stays.
    void privateValuesAreFoundInEverySpelling_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("clean");
        // A stored token with "+" and "/", one stored escaped, and a signature.
        QTest::newRow("as sent") << u"(ML+Boq0=)"_s << u"([token])"_s;
        QTest::newRow("form-decoded, + as a blank") << u"(ML Boq0=)"_s << u"([token])"_s;
        QTest::newRow("escaped again") << u"(ML%2BBoq0%3D)"_s << u"([token])"_s;
        QTest::newRow("lower-case escapes") << u"(ML%2bBoq0%3d)"_s << u"([token])"_s;
        // Takes two rounds of decoding: "%252B" gives "%2B", which gives "+".
        QTest::newRow("escaped twice") << u"(ML%252BBoq0%253D)"_s << u"([token])"_s;
        QTest::newRow("a blank escaped") << u"(ML%20Boq0=)"_s << u"([token])"_s;
        // Only the slash is escaped while "+" and "=" stand as they are, so each character must be
        // matched in any spelling independently of its neighbours.
        QTest::newRow("slash escaped") << u"(y%2F9ALe+=)"_s << u"([token])"_s;
        // Case is ignored in the digits of an escape but not in the token's own letters:
        // "ml+boq0=" is a different value and must stay.
        QTest::newRow("letters of a token keep their case") << u"(ml+boq0=)"_s << u"(ml+boq0=)"_s;
        QTest::newRow("signature")
            << u"sign=0A1B2C3D4E5F60718293A4B5C6D7E8F9"_s << u"sign=[sign]"_s;
        QTest::newRow("signature, lower case")
            << u"sign=0a1b2c3d4e5f60718293a4b5c6d7e8f9"_s << u"sign=[sign]"_s;
        // The secret is given in lower case and found in upper case, and also directly between
        // other letters, so no word boundary is required.
        QTest::newRow("secret, upper case")
            << u"x94FB6232FAF03586F3CE6571AFA06CDAx"_s << u"x[appSecret]x"_s;
        // The token's closing "=" is missing. A part of a token is not replaced.
        QTest::newRow("nothing private") << u"ML+Boq0 nick=卖家"_s << u"ML+Boq0 nick=卖家"_s;
    }
    void privateValuesAreFoundInEverySpelling()
    {
        QFETCH(QString, text);
        QFETCH(QString, clean);
        PrivateValues values(u"94fb6232faf03586f3ce6571afa06cda"_s,
            { u"D3iAgyJ="_s, u"ML+Boq0="_s, u"y/9ALe+="_s, u"Zq50x9W%3D"_s });
        // A signature is added after construction, unlike the secret and the tokens, which are
        // known from the start.
        values.addSignature(u"0A1B2C3D4E5F60718293A4B5C6D7E8F9"_s);
        QCOMPARE(values.scrubbed(text), clean);
        // A token stored escaped, in the form a service decodes it to.
        QCOMPARE(values.scrubbed(u"Zq50x9W= Zq50x9W%3d"_s), u"[token] [token]"_s);
    }

    void outputIsScrubbed()
    {
        const Settings settings = TestSettings();
        const QString escaped = settings.tokenPool.at(50);
        // Position 50 is picked because that token is stored escaped. If the pool is reordered
        // this stops the test, which would otherwise no longer cover the decoded form below.
        QVERIFY(escaped.contains(u'%'));
        // All five values go into one arg() call, so a "%" in the escaped token is not taken for a
        // placeholder.
        const QString text
            = u"secret %1 / %2, tokens %3 %4 %5, http://gw.test/router/rest?api_key=1&sign=ABC and on"_s
                  .arg(settings.appSecret, settings.appSecret.toUpper(), settings.tokenPool.at(0),
                      escaped, QUrl::fromPercentEncoding(escaped.toLatin1()));
        const QString clean = Scrubbed(text, settings);
        // "ABC" is not a known private value, yet it goes: an address loses its whole query up to
        // the next blank, and the words after it stay.
        QCOMPARE(clean,
            u"secret [appSecret] / [appSecret], tokens [token] [token] [token], http://gw.test/router/rest?… and on"_s);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because a Q_OBJECT class defined in a source file needs its generated code in the same unit.
QTEST_GUILESS_MAIN(TestCheckRunner)
#include "tst_checkrunner.moc"
