/*
 * Runs a fixed sequence of live requests with the installed settings and turns each outcome into a
 * CheckResult with a mark, a sentence and figures for scripts. The checks form a chain through
 * members: the category feeds both goods searches, a found goods id feeds the link check, and a
 * seller leads to a shop id and then to the shop's link. The fetch helpers fill in failures
 * themselves and also collect service times, which the clock check compares at the end.
 * PrivateValues filters each result of a run before it joins the list.
 */
#include "checkrunner.h"

#include "platform/connectivitymonitor.h"
#include "platform/httpfetch.h"
#include "platform/messagepresenter.h"
#include "requests/createurl.h"
#include "requests/module1.h"
#include "requests/pause.h"
#include "requests/text.h"
#include "search/advancedreplies.h"
#include "search/replies.h"
#include "search/searchtotal.h"
#include "settings/categorydb.h"
#include "settings/settings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <cctype>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Local time without a zone, which is why the advice on a refused timestamp has to say which zone
// it means.
const QString TimestampForm = u"yyyy-MM-dd HH:mm:ss"_s;

// The category database's message goes into the report, not into a window.
class QuietPresenter final : public MessagePresenter
{
protected:
    void present(const QString &, const QString &, Icon) override { }
};

// The status stays Skipped, its default, until Pass, Fail or Skip sets it, so every path through a
// check has to end in one of the three.
CheckResult Start(const QString &id, const QString &title)
{
    CheckResult result;
    result.id = id;
    result.title = title;
    return result;
}

void Pass(CheckResult &result, const QString &message)
{
    result.status = CheckStatus::Passed;
    result.message = message;
}

void Fail(CheckResult &result, const QString &reason, const QStringList &settings)
{
    result.status = CheckStatus::Failed;
    result.message = reason;
    result.settings = settings;
}

void Skip(CheckResult &result, const QString &why)
{
    result.status = CheckStatus::Skipped;
    result.message = why;
}

// The position (from 1) in the pool of the token an affiliate address carries; 0 when it
// carries none of them. Tokens stand in the address exactly as stored.
int TokenPosition(const QString &address)
{
    const qsizetype query = address.indexOf(u'?');
    if (query < 0)
        return 0;
    for (const QString &pair : address.mid(query + 1).split(u'&')) {
        if (pair.startsWith(u"pw="_s))
            return int(AppSettings().tokenPool.indexOf(pair.mid(3))) + 1;
    }
    return 0;
}

QString TokenName(int position)
{
    return u"第 %1 个访问令牌"_s.arg(position);
}

QString Unreachable(const FetchResult &fetched)
{
    return u"取不到回复（%1）"_s.arg(fetched.error);
}

QString Positions(const QList<int> &positions)
{
    QStringList texts;
    for (const int position : positions)
        texts.append(QString::number(position));
    return u"第 "_s + texts.join(u"、"_s) + u" 个"_s;
}

QJsonArray JsonList(const QList<int> &values)
{
    QJsonArray array;
    for (const int value : values)
        array.append(value);
    return array;
}

// Minutes and seconds, as a person reads a clock's error.
QString Duration(qint64 seconds)
{
    seconds = qAbs(seconds);
    if (seconds < 60)
        return u"%1 秒"_s.arg(seconds);
    if (seconds < 3600) {
        return seconds % 60 == 0 ? u"%1 分钟"_s.arg(seconds / 60)
                                 : u"%1 分 %2 秒"_s.arg(seconds / 60).arg(seconds % 60);
    }
    return u"%1 小时 %2 分"_s.arg(seconds / 3600).arg(seconds % 3600 / 60);
}

// A goods search's refusal: the token, the publisher or the service as a whole.
void FailAffiliateRefusal(CheckResult &result, const ServiceRefusal &refusal, int tokenPosition)
{
    result.details.insert(u"errorCode"_s, refusal.code);
    result.details.insert(u"errorMessage"_s, refusal.message);
    // The two-argument form of arg() fills both places at once, so a "%2" inside the service's own
    // text is not taken for a placeholder.
    const QString said = u"%1：%2"_s.arg(refusal.code, refusal.message);
    if (refusal.code == u"PW_INVALID"_s) {
        Fail(result,
            u"%1被拒绝（%2）。这个令牌每被抽到一次，那次请求就落空"_s.arg(
                TokenName(tokenPosition), said),
            { u"tokenPool"_s });
    } else if (refusal.code == u"PID_INVALID"_s) {
        Fail(result, u"推广者编号被拒绝（%1）。点击商品时浏览器会打开空白页"_s.arg(said),
            { u"publisherId"_s });
    } else {
        Fail(result, u"联盟服务拒绝了请求（%1）"_s.arg(said), { u"affiliateRpcBase"_s });
    }
}

// The name of a parameter a gateway message ends in, as in "Invalid Arguments:nick".
QString ArgumentOf(const QString &message)
{
    const qsizetype colon = message.lastIndexOf(u':');
    return colon < 0 ? QString() : message.mid(colon + 1).trimmed();
}

} // namespace

// Looks at three cases in order: settings that could not be read, keys the program does not read,
// and settings in good form. The file details are filled in before the first return, so a failure
// carries them too.
CheckResult SettingsCheck(
    const SettingsResult &settings, const QString &programFile, const QString &userFile)
{
    CheckResult result = Start(u"settings"_s, u"设置"_s);
    const bool userExists = !userFile.isEmpty() && QFileInfo(userFile).isFile();
    result.details.insert(u"programFile"_s, QDir::toNativeSeparators(programFile));
    result.details.insert(u"userFile"_s, QDir::toNativeSeparators(userFile));
    result.details.insert(u"userFileExists"_s, userExists);
    if (!settings.ok()) {
        QString key;
        // The key's name is taken out of the error sentence: the 5 characters of `key "` are
        // skipped and the text up to the next quote is kept, so `key "appKey" ...` gives appKey.
        // This depends on the wording of the settings errors; if that changes, the failure simply
        // names no key.
        const qsizetype open = settings.error.indexOf(u"key \""_s);
        if (open >= 0)
            key = settings.error.mid(open + 5).section(u'"', 0, 0);
        Fail(result, settings.error, key.isEmpty() ? QStringList() : QStringList { key });
        return result;
    }
    if (!settings.unknown.isEmpty()) {
        // Most likely a key meant for the program, written so that it does nothing.
        QStringList names;
        QStringList messages;
        for (const UnknownSetting &unknown : settings.unknown) {
            // An entry without a name still puts its message into the sentence, but gives no key
            // to look at.
            if (!unknown.name.isEmpty())
                names.append(unknown.name);
            messages.append(unknown.message);
        }
        Fail(result,
            u"设置文件里有程序不读的键或节，写在那里的值不起作用：%1"_s.arg(messages.join(u' ')),
            names);
        return result;
    }
    if (userExists) {
        Pass(result,
            u"%1，其中的键由 %2 覆盖；格式都对"_s.arg(
                QDir::toNativeSeparators(programFile), QDir::toNativeSeparators(userFile)));
    } else {
        Pass(result,
            u"%1（没有用户设置文件 %2）；格式都对"_s.arg(
                QDir::toNativeSeparators(programFile), QDir::toNativeSeparators(userFile)));
    }
    return result;
}

// Chooses the advice by the numeric code, and for 40 and 41 also by the parameter the message ends
// in. An empty key list means that no setting is to blame, as with a wrong clock.
GatewayAdvice AdviseGatewayError(
    const ServiceRefusal &error, const QString &method, const QString &timestampSent)
{
    const QString said = u"%1 %2"_s.arg(error.code, error.message).trimmed();
    const QString argument = ArgumentOf(error.message);
    // In these two calls the nick acts as the promoter, so a refused nick means the account lacks
    // that role. For another method, such as taobao.users.get, the same message falls through to
    // the general sentence about parameters.
    const bool nickRole
        = method == u"taobao.taobaoke.items.get"_s || method == u"taobao.taobaoke.shops.convert"_s;
    // A code that is not a number becomes 0 and so reaches the default branch, which still quotes
    // the code as it was received.
    const int code = error.code.toInt();
    switch (code) {
    case 24:
    case 25:
        return {
            u"签名被拒绝（%1）：应用密钥与应用编号不相配，或本机时钟不准（见“时钟”一行）"_s.arg(
                said),
            { u"appSecret"_s, u"appKey"_s }
        };
    case 28:
    case 29:
        return { u"开放平台不认识这个应用编号（%1）"_s.arg(said), { u"appKey"_s } };
    case 30:
    case 31:
        return {
            u"时间戳被拒绝（%1）：本机发送的时间是 %2（本机时区），与开放平台的时钟相差太多。请校准本机的时钟和时区"_s
                .arg(said, timestampSent),
            {}
        };
    case 40:
    case 41:
        if (argument == u"nick"_s && nickRole) {
            return {
                u"这个昵称不是推广者（淘客）账号（%1）：以它的名义搜不到推广商品，也换不到推广链接"_s
                    .arg(said),
                { u"affiliateNick"_s }
            };
        }
        return { (code == 40 ? u"缺少必需的参数 %1（%2）"_s : u"参数 %1 无效（%2）"_s)
                     .arg(argument.isEmpty() ? u"?"_s : argument, said),
            {} };
    default:
        return { u"开放平台拒绝了调用（%1）"_s.arg(said), {} };
    }
}

// The secret is matched in either letter case, the tokens only in their own case. Signatures are
// not known yet; they are added as the requests go out.
PrivateValues::PrivateValues(const QString &secret, const QStringList &tokens)
{
    add(secret, true, u"[appSecret]"_s);
    for (const QString &token : tokens)
        add(token, false, u"[token]"_s);
}

void PrivateValues::addSignature(const QString &signature)
{
    add(signature, true, u"[sign]"_s);
}

// Builds one expression that matches the value byte by byte, each byte either literal or escaped,
// so mixed spellings match too. For a case-sensitive "a%2B" the decoded bytes are "a+", giving
// (?:a|%(?:25)?61) followed by (?:[+ ]|%(?:25)?2[Bb]|%(?:25)?20).
void PrivateValues::add(const QString &value, bool anyCase, const QString &label)
{
    // Each character of the value as a service decodes it stands for every spelling of it.
    const QByteArray decoded = QByteArray::fromPercentEncoding(value.toUtf8());
    // An empty expression would match at every position and strew the label through the whole
    // text.
    if (decoded.isEmpty())
        return;
    // A letter as a class of both its cases.
    const auto bothCases = [](char c) {
        return u"["_s + QLatin1Char(char(std::toupper(uchar(c))))
            + QLatin1Char(char(std::tolower(uchar(c)))) + u"]"_s;
    };
    // Hex digits A to F match in both cases whatever anyCase says, because "%2b" and "%2B" are the
    // same escape.
    const auto hex = [&bothCases](uchar digit) {
        const char c = "0123456789ABCDEF"[digit];
        return std::isalpha(uchar(c)) ? bothCases(c) : QString(QLatin1Char(c));
    };
    // The optional 25 covers a second round of escaping, in which the percent sign itself becomes
    // "%25": "%2B" is then written "%252B".
    const auto escape
        = [&hex](uchar byte) { return u"%(?:25)?"_s + hex(byte >> 4) + hex(byte & 0xf); };
    QString pattern;
    for (const char c : decoded) {
        const uchar byte = uchar(c);
        if (c == '+' || c == ' ') {
            pattern += u"(?:[+ ]|"_s + escape('+') + u'|' + escape(' ') + u')';
            continue;
        }
        // Without this escaping, a character such as "." or "*" in a value would act as an
        // operator of the expression.
        QString literal = QRegularExpression::escape(QString(QLatin1Char(c)));
        if (anyCase && std::isalpha(byte))
            literal = bothCases(c);
        // A byte beyond ASCII shows only escaped: the values are ASCII by their form.
        pattern += byte < 0x80 ? u"(?:"_s + literal + u'|' + escape(byte) + u')' : escape(byte);
    }
    m_patterns.append({ QRegularExpression(pattern), label });
}

// The expressions run one after the other in the order they were added, each on the text the one
// before it left.
QString PrivateValues::scrubbed(const QString &text) const
{
    QString clean = text;
    for (const Pattern &pattern : m_patterns)
        clean.replace(pattern.expression, pattern.label);
    return clean;
}

namespace {

// Walks down nested arrays and objects and rebuilds them. Object keys are filtered as well as
// values, and keys that become equal merge, the later one winning. Numbers, booleans and null pass
// through unchanged.
QJsonValue ScrubbedValue(const QJsonValue &value, const PrivateValues &values)
{
    if (value.isString())
        return values.scrubbed(value.toString());
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &item : value.toArray())
            array.append(ScrubbedValue(item, values));
        return array;
    }
    if (value.isObject()) {
        QJsonObject object;
        const QJsonObject in = value.toObject();
        for (auto it = in.begin(); it != in.end(); ++it)
            object.insert(values.scrubbed(it.key()), ScrubbedValue(it.value(), values));
        return object;
    }
    return value;
}

} // namespace

// The id and the status are copied as they are; the checks set the id from fixed strings, and
// scripts rely on it.
CheckResult PrivateValues::scrubbed(const CheckResult &result) const
{
    CheckResult clean = result;
    clean.title = scrubbed(result.title);
    clean.message = scrubbed(result.message);
    for (QString &key : clean.settings)
        key = scrubbed(key);
    clean.details = ScrubbedValue(result.details, *this).toObject();
    return clean;
}

CheckRunner::CheckRunner(HttpFetch &inet, const CheckOptions &options)
    : m_inet(inet)
    , m_options(options)
{ }

QList<CheckResult> CheckRunner::run()
{
    // The timestamp of every signed request is kept, for the sentence about a refused one.
    SetRequestClock([this] {
        // One reading serves both the request and the note, so the time quoted in a refusal is
        // exactly the time that was handed out for signing.
        const QDateTime now = QDateTime::currentDateTime();
        m_lastTimestamp = now.toString(TimestampForm);
        return now;
    });
    m_inet.setRequestTimeout(m_options.requestTimeoutSeconds);

    // The goods searches look in the first top-level category, as a first click in the
    // tree does.
    {
        QuietPresenter quiet;
        const std::optional<QList<CategoryRow>> top = ReadCategories(u"0"_s, quiet);
        if (top && !top->isEmpty())
            m_categoryId = top->first().catId;
    }

    const Settings settings = AppSettings();
    // This has to come before the first check: keep() and noteSent() both use m_private without
    // testing whether it is set.
    m_private.emplace(settings.appSecret, settings.tokenPool);
    // A service may echo what it was sent in any of its texts, so each result passes the
    // guard as it is made, with every signature sent so far.
    QList<CheckResult> results;
    // Filtering happens after the check has returned, when the signatures it sent have already
    // been noted.
    const auto keep
        = [&](const CheckResult &result) { results.append(m_private->scrubbed(result)); };
    // The order matters: clickCode needs the goods id of goodsSearch, shopGet the seller of
    // itemsGet, and shopsConvert the shop id of shopGet. The clock comes last because it sends
    // nothing and only compares the times the others noted.
    keep(probe());
    keep(goodsSearch());
    keep(clickCode());
    if (m_options.allTokens)
        keep(allTokens());
    keep(usersGet());
    keep(itemsGet());
    keep(shopGet());
    keep(shopsConvert());
    keep(clock());

    // The installed clock holds a pointer to this runner, so it has to be taken out before the
    // runner can be destroyed.
    SetRequestClock({});
    return results;
}

// Tells two faults apart: no page at all, and a page without the expected word. The detail
// containsWord exists only when a page arrived, so a script can tell them apart as well.
CheckResult CheckRunner::probe()
{
    CheckResult result = Start(u"probe"_s, u"探测页"_s);
    const FetchResult page = m_inet.fetchText(AppSettings().probeUrl);
    result.details.insert(u"word"_s, ProbeWord());
    result.details.insert(u"httpStatus"_s, page.httpStatus);
    if (!page.ok) {
        result.details.insert(u"error"_s, page.error);
        Fail(result,
            u"%1 秒内取不到探测页（%2），程序会一直当作没有网络"_s.arg(m_inet.requestTimeout())
                .arg(page.error),
            { u"probeUrl"_s });
        return result;
    }
    const bool found = page.text.contains(ProbeWord());
    result.details.insert(u"containsWord"_s, found);
    if (!found) {
        Fail(result,
            u"探测页取到了，但页面里没有“%1”二字，程序会一直当作没有网络"_s.arg(ProbeWord()),
            { u"probeUrl"_s });
        return result;
    }
    Pass(result, u"%1 秒内取到，页面里有“%2”二字"_s.arg(m_inet.requestTimeout()).arg(ProbeWord()));
    return result;
}

CheckResult CheckRunner::goodsSearch()
{
    CheckResult result = Start(u"affiliate.search"_s, u"联盟服务·商品搜索"_s);
    if (!m_categoryId) {
        result.details.insert(u"categoryDatabase"_s, QDir::toNativeSeparators(CategoryDbPath()));
        Fail(result, u"读不出分类数据库，选不出要搜索的类目："_s + CategoryDbMissingMessage(), {});
        return result;
    }
    // The first page of the category, as the tree asks for it.
    const QString address = SearchAuctionUrl(u"0"_s, u"20"_s, *m_categoryId, {}, u"9"_s, u"0"_s);
    // The address builder picks the token itself, so the position is read back from the finished
    // address. That way a refusal names the token that was really sent.
    const int token = TokenPosition(address);
    result.details.insert(u"tokenPosition"_s, token);
    result.details.insert(u"categoryId"_s, *m_categoryId);
    const std::optional<QString> text
        = fetchAffiliate(address, HttpFetch::SearchReplyBytes, token, result);
    if (!text)
        return result;
    const GoodsReply reply = ReadGoodsReply(*text, 20);
    if (!reply.total) {
        Fail(result, u"回复里没有商品总数（PTOTAL），不像联盟服务的回复"_s,
            { u"affiliateRpcBase"_s });
        return result;
    }
    // Goods without an id are passed over. If none has one, m_goodsId stays empty: this check
    // still passes, since the service did answer, and clickCode is skipped.
    for (const GoodsRecord &item : reply.items) {
        if (!item.oriObjId.isEmpty()) {
            m_goodsId = item.oriObjId;
            break;
        }
    }
    result.details.insert(u"total"_s, *reply.total);
    result.details.insert(u"goodsId"_s, m_goodsId);
    Pass(result,
        u"用%1搜索类目 %2，共 %3 件商品"_s.arg(
            TokenName(token), *m_categoryId, LeadingDigitsAfterWhitespace(*reply.total)));
    return result;
}

CheckResult CheckRunner::clickCode()
{
    CheckResult result = Start(u"affiliate.clickCode"_s, u"联盟服务·推广链接"_s);
    if (m_goodsId.isEmpty()) {
        Skip(result, u"商品搜索没有给出商品，无从生成推广链接"_s);
        return result;
    }
    const QString address = GenCodeUrl(m_goodsId, u"13"_s);
    const int token = TokenPosition(address);
    result.details.insert(u"tokenPosition"_s, token);
    result.details.insert(u"goodsId"_s, m_goodsId);
    const std::optional<QString> text
        = fetchAffiliate(address, HttpFetch::SmallReplyBytes, token, result);
    if (!text)
        return result;
    const std::optional<QString> code = ReadClickCodeResult(*text);
    // A reply without a RESULT also counts as not being a web address, so the detail is false in
    // both failures; the sentence and the keys tell them apart.
    const bool web = code && IsWebAddress(*code);
    result.details.insert(u"isWebAddress"_s, web);
    if (!code) {
        Fail(result, u"回复里没有 RESULT，不像联盟服务的回复"_s, { u"affiliateRpcBase"_s });
    } else if (!web) {
        // Only the length of an unexpected RESULT is reported, not its content.
        Fail(result,
            u"商品 %1 的 RESULT 不是网址（%2），点击商品时浏览器会打开空白页；多半是推广者编号不对"_s
                .arg(m_goodsId, code->isEmpty() ? u"空的"_s : u"%1 个字符"_s.arg(code->size())),
            { u"publisherId"_s });
    } else {
        Pass(result, u"商品 %1 的 RESULT 是网址（用%2）"_s.arg(m_goodsId, TokenName(token)));
    }
    return result;
}

// Tries the pool one token at a time and sorts the positions, counted from 1, into refused and
// unanswered. It fetches directly instead of through fetchAffiliate, which would mark the whole
// check as failed at the first bad token.
CheckResult CheckRunner::allTokens()
{
    CheckResult result = Start(u"affiliate.tokens"_s, u"联盟服务·全部访问令牌"_s);
    // The loop walks this copy, so replacing the installed settings below does not change the pool
    // under it.
    const Settings settings = AppSettings();
    const QStringList &pool = settings.tokenPool;
    QList<int> refused;
    QList<int> unanswered;
    int checked = 0;
    const QDeadlineTimer deadline(m_options.tokenTimeLimitMs);
    for (qsizetype i = 0; i < pool.size(); ++i) {
        if (i > 0)
            PauseMs(m_options.tokenPauseMs);
        // Tested after the pause, so waiting counts against the limit too. At the default 200 ms
        // and 60000 ms, the pauses alone use up the time before a 301st token.
        if (deadline.hasExpired())
            break;
        // A pool of this one token makes the builder send it.
        Settings one = settings;
        one.tokenPool = QStringList { pool.at(i) };
        InstallAppSettings(one);
        const QString address
            = SearchAuctionUrl(u"0"_s, u"1"_s, m_categoryId.value_or(QString()), {}, {}, {});
        // The full pool goes back as soon as the address is built and before the fetch, so the
        // one-token settings are not in force while the request runs.
        InstallAppSettings(settings);

        // The time left is rounded up to whole seconds and is at least 1: 2300 ms gives (2300 +
        // 999) / 1000 = 3, so a 10-second request timeout is cut to 3. A slow last request
        // therefore cannot run far past the limit.
        const qint64 left = qMax<qint64>(1, (deadline.remainingTime() + 999) / 1000);
        m_inet.setRequestTimeout(int(qMin<qint64>(m_options.requestTimeoutSeconds, left)));
        const FetchResult fetched = m_inet.fetchText(address, HttpFetch::SearchReplyBytes);
        ++checked;
        const int position = int(i) + 1;
        // A refusal is looked for before the total, because a refused token would otherwise be
        // counted as an unreadable reply and blamed on the service's address.
        if (!fetched.ok)
            unanswered.append(position);
        else if (ReadAffiliateRefusal(fetched.text))
            refused.append(position);
        else if (!ReadGoodsReply(fetched.text, 1).total)
            unanswered.append(position);
    }
    // The last request may have run with a shortened timeout; the gateway checks that follow need
    // the full one.
    m_inet.setRequestTimeout(m_options.requestTimeoutSeconds);

    const bool complete = checked == pool.size();
    result.details.insert(u"checked"_s, checked);
    result.details.insert(u"refused"_s, JsonList(refused));
    result.details.insert(u"unanswered"_s, JsonList(unanswered));
    result.details.insert(u"complete"_s, complete);
    result.details.insert(u"timeLimitSeconds"_s, m_options.tokenTimeLimitMs / 1000.0);
    if (refused.isEmpty() && unanswered.isEmpty() && complete) {
        Pass(result, u"%1 个访问令牌逐个试过，都被接受"_s.arg(pool.size()));
        return result;
    }
    QStringList parts;
    QStringList keys;
    if (!refused.isEmpty()) {
        parts.append(u"%1访问令牌被拒绝"_s.arg(Positions(refused)));
        keys.append(u"tokenPool"_s);
    }
    if (!unanswered.isEmpty()) {
        parts.append(u"%1访问令牌的请求没有得到可读的回复"_s.arg(Positions(unanswered)));
        keys.append(u"affiliateRpcBase"_s);
    }
    // Tokens are tried in order, so the untried ones are the tail of the pool: after 40 of 50 the
    // sentence names 41 to 50.
    if (!complete) {
        parts.append(
            u"%1 秒的时限已到，第 %2 到 %3 个没有试"_s.arg(m_options.tokenTimeLimitMs / 1000)
                .arg(checked + 1)
                .arg(pool.size()));
    }
    Fail(result, parts.join(u"；"_s), keys);
    return result;
}

std::optional<QString> CheckRunner::fetchAffiliate(
    const QString &address, qint64 maxBytes, int token, CheckResult &result)
{
    const FetchResult fetched = m_inet.fetchText(address, maxBytes);
    // Noted before the outcome is looked at, so that the Date of a failed reply can still serve
    // the clock check.
    noteServiceTime(fetched.date, false);
    if (!fetched.ok) {
        result.details.insert(u"error"_s, fetched.error);
        Fail(result, Unreachable(fetched), { u"affiliateRpcBase"_s });
        return std::nullopt;
    }
    if (const auto refusal = ReadAffiliateRefusal(fetched.text)) {
        FailAffiliateRefusal(result, *refusal, token);
        return std::nullopt;
    }
    return fetched.text;
}

std::optional<QString> CheckRunner::fetchGateway(const QString &address, bool asBytes,
    qint64 maxBytes, const QString &method, CheckResult &result)
{
    // Signed requests go out paced, as the program's own do.
    if (!address.isEmpty())
        PauseMs(SignedRequestPauseMs);
    // Has to come before any reply is read, since an error text may quote the signature and is
    // copied into the result below.
    noteSent(address);
    const FetchResult fetched
        = asBytes ? m_inet.fetchBytes(address, maxBytes) : m_inet.fetchText(address, maxBytes);
    noteServiceTime(fetched.date, true);
    if (!fetched.ok) {
        result.details.insert(u"error"_s, fetched.error);
        Fail(result, Unreachable(fetched), { u"restGatewayBase"_s });
        return std::nullopt;
    }
    const QString text = asBytes ? Utf8BytesToText(fetched.bytes) : fetched.text;
    // The error is looked for before the root name is tested; the other way round, a refusal under
    // a different root would be reported as an unreadable reply and its advice lost.
    if (const auto error = ReadGatewayError(text)) {
        // The caller built the address, and with it the timestamp, before the pause above, so
        // m_lastTimestamp still belongs to this very request.
        const GatewayAdvice advice = AdviseGatewayError(*error, method, m_lastTimestamp);
        result.details.insert(u"errorCode"_s, error->code);
        result.details.insert(u"errorMessage"_s, error->message);
        result.details.insert(u"timestampSent"_s, m_lastTimestamp);
        Fail(result, advice.reason, advice.settings);
        return std::nullopt;
    }
    if (ReplyRootName(text) != u"rsp"_s) {
        Fail(result, u"回复读不出来，不像开放平台的回复"_s, { u"restGatewayBase"_s });
        return std::nullopt;
    }
    return text;
}

// Tests two things with one call: an accepted reply shows that key, secret and clock are in order,
// and a returned user with exactly the configured nick shows that the account exists. A reply
// without users counts as an unknown nick.
CheckResult CheckRunner::usersGet()
{
    const QString method = u"taobao.users.get"_s;
    CheckResult result = Start(u"gateway.usersGet"_s, u"开放平台·"_s + method);
    const QString nick = AppSettings().affiliateNick;
    result.details.insert(u"nick"_s, nick);
    const std::optional<QString> text
        = fetchGateway(UsersGetUrl(nick), true, HttpFetch::SearchReplyBytes, method, result);
    if (!text)
        return result;
    bool found = false;
    for (const UserRecord &user : ReadUsersReply(*text, 1))
        found = found || user.nick == nick;
    result.details.insert(u"found"_s, found);
    if (!found) {
        Fail(result, u"签名通过，但开放平台不认识昵称“%1”"_s.arg(nick), { u"affiliateNick"_s });
        return result;
    }
    Pass(result, u"签名通过，开放平台认得昵称“%1”"_s.arg(nick));
    return result;
}

CheckResult CheckRunner::itemsGet()
{
    const QString method = u"taobao.taobaoke.items.get"_s;
    CheckResult result = Start(u"gateway.itemsGet"_s, u"开放平台·"_s + method);
    if (!m_categoryId) {
        result.details.insert(u"categoryDatabase"_s, QDir::toNativeSeparators(CategoryDbPath()));
        Fail(result, u"读不出分类数据库，选不出要搜索的类目："_s + CategoryDbMissingMessage(), {});
        return result;
    }
    result.details.insert(u"categoryId"_s, *m_categoryId);
    // One small page is enough to find a seller.
    const QString address
        = ItemsGetUrl(*m_categoryId, {}, u"1"_s, u"5"_s, {}, {}, {}, {}, {}, {}, {}, {}, {}, {});
    const std::optional<QString> text
        = fetchGateway(address, true, HttpFetch::SearchReplyBytes, method, result);
    if (!text)
        return result;
    const ItemsReply reply = ReadItemsReply(*text, 5);
    // As in goodsSearch, an empty page or goods without a seller do not fail this check; m_seller
    // stays empty and shopGet is skipped.
    for (const TaobaokeItemRecord &item : reply.items) {
        if (!item.nick.isEmpty()) {
            m_seller = item.nick;
            break;
        }
    }
    result.details.insert(u"total"_s, reply.total);
    result.details.insert(u"seller"_s, m_seller);
    Pass(result,
        u"签名通过，以“%1”的名义在类目 %2 搜到 %3 件推广商品"_s.arg(
            AppSettings().affiliateNick, *m_categoryId, LeadingDigitsAfterWhitespace(reply.total)));
    return result;
}

// The address comes as a function so that it is built, and thereby stamped and signed, only once
// there is something to ask about. When `found` is empty nothing is sent. Callers return the
// result at once if there is no text, as it is then already marked skipped or failed.
CheckRunner::FollowUp CheckRunner::followUp(const QString &id, const QString &method,
    const QString &detail, const QString &found, const QString &whyNot,
    const std::function<QString()> &address)
{
    FollowUp call { Start(id, u"开放平台·"_s + method), std::nullopt };
    if (found.isEmpty()) {
        Skip(call.result, whyNot);
        return call;
    }
    call.result.details.insert(detail, found);
    // Shop and link replies are small by nature, as in the advanced window.
    call.text = fetchGateway(address(), false, HttpFetch::SmallReplyBytes, method, call.result);
    return call;
}

// Takes the value as it stands in the address, escapes included; PrivateValues decodes it.
// "?a=1&sign=AB12" adds AB12, while a bare "sign=" is exactly 5 characters long and adds nothing.
void CheckRunner::noteSent(const QString &address)
{
    const qsizetype query = address.indexOf(u'?');
    if (query < 0)
        return;
    for (const QString &pair : address.mid(query + 1).split(u'&')) {
        if (pair.startsWith(u"sign="_s) && pair.size() > 5)
            m_private->addSignature(pair.mid(5));
    }
}

CheckResult CheckRunner::shopGet()
{
    auto [result, text]
        = followUp(u"gateway.shopGet"_s, u"taobao.shop.get"_s, u"seller"_s, m_seller,
            u"推广商品搜索没有给出卖家，无从查店铺"_s, [this] { return ShopGetUrl(m_seller); });
    if (!text)
        return result;
    // An empty shop id is a valid answer, a seller without a shop. The check passes and
    // shopsConvert is skipped.
    m_shopId = ReadShopSid(*text);
    result.details.insert(u"sid"_s, m_shopId);
    if (m_shopId.isEmpty())
        Pass(result, u"签名通过，但卖家“%1”没有店铺"_s.arg(m_seller));
    else
        Pass(result, u"签名通过，卖家“%1”的店铺编号 %2"_s.arg(m_seller, m_shopId));
    return result;
}

CheckResult CheckRunner::shopsConvert()
{
    auto [result, text] = followUp(u"gateway.shopsConvert"_s, u"taobao.taobaoke.shops.convert"_s,
        u"sid"_s, m_shopId, u"没有查到店铺编号，无从换推广链接"_s,
        [this] { return ShopsConvertUrl(m_shopId); });
    if (!text)
        return result;
    // The call being accepted is not enough here: without a link in the reply the check fails,
    // although the signature was good.
    const bool web = !ReadShopClickUrl(*text).isEmpty();
    result.details.insert(u"isWebAddress"_s, web);
    if (!web) {
        Fail(result,
            u"店铺 %1 没有换到推广链接（回复里没有 click_url 网址），点击卖家时浏览器打不开店铺"_s
                .arg(m_shopId),
            { u"affiliateNick"_s });
        return result;
    }
    Pass(result, u"签名通过，店铺 %1 换到了推广链接"_s.arg(m_shopId));
    return result;
}

CheckResult CheckRunner::clock()
{
    CheckResult result = Start(u"clock"_s, u"时钟"_s);
    const bool fromGateway = m_gatewayTime.has_value();
    // The gateway's time is preferred because it is the gateway that judges the timestamps; the
    // affiliate service only stands in when no gateway reply had a usable date.
    const std::optional<ServiceTime> time = fromGateway ? m_gatewayTime : m_affiliateTime;
    if (!time) {
        Skip(result, u"服务的回复都没有带时间（Date），无从比较"_s);
        return result;
    }
    const QString source = fromGateway ? u"开放平台"_s : u"联盟服务"_s;
    // The header drops the fraction of its second: the service's time was half a second
    // later on average.
    const qint64 ahead = qRound64(time->service.addMSecs(500).msecsTo(time->local) / 1000.0);
    result.details.insert(u"source"_s, fromGateway ? u"gateway"_s : u"affiliate"_s);
    result.details.insert(u"offsetSeconds"_s, double(ahead));
    result.details.insert(u"serviceTime"_s, time->service.toString(Qt::ISODate));
    result.details.insert(u"localTime"_s, time->local.toString(Qt::ISODate));
    // Past five minutes a gateway is close to refusing every timestamp.
    if (qAbs(ahead) > 300) {
        Fail(result,
            u"本机时钟比%1%2 %3，签名调用的时间戳会被拒绝。请校准本机时钟"_s.arg(
                source, ahead > 0 ? u"快"_s : u"慢"_s, Duration(ahead)),
            {});
        return result;
    }
    Pass(result,
        ahead == 0 ? u"本机时钟与%1一致"_s.arg(source)
                   : u"本机时钟与%1相差 %2"_s.arg(source, Duration(ahead)));
    return result;
}

// Keeps the first usable date of each service. A missing or unreadable date leaves the slot empty,
// so a later reply can still fill it. The local time is read here, so callers have to call this
// straight after the fetch, or the delay would count as clock error.
void CheckRunner::noteServiceTime(const QByteArray &date, bool gateway)
{
    std::optional<ServiceTime> &slot = gateway ? m_gatewayTime : m_affiliateTime;
    if (slot)
        return;
    const QDateTime service = ParseHttpDate(date);
    if (service.isValid())
        slot = ServiceTime { service, QDateTime::currentDateTimeUtc() };
}

// A skipped check does not count as a failure, and an empty list gives 0.
int ExitStatusOf(const QList<CheckResult> &results)
{
    for (const CheckResult &result : results) {
        if (result.status == CheckStatus::Failed)
            return 1;
    }
    return 0;
}
