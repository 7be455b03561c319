#pragma once

#include "servicereplies.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class HttpFetch;
struct SettingsResult;

enum class CheckStatus { Passed, Failed, Skipped };

// The outcome of one check, one line of the report.
struct CheckResult
{
    QString id; // stable, for scripts: "probe", "affiliate.search", "gateway.usersGet", ...
    QString title; // as the line names it
    CheckStatus status = CheckStatus::Skipped;
    QString message; // what was found; on a failure, why it matters
    QStringList settings; // on a failure, the keys to look at
    QJsonObject details; // the figures behind the message, for scripts
};

// The values a run must never show, found in every spelling a service may return them in:
// as sent, percent-decoded or escaped again (escapes in either case, even escaped twice), and
// with "+" and a blank taken for each other, as form decoders do.
class PrivateValues
{
public:
    // The secret as given; the tokens as the requests carry them.
    PrivateValues(const QString &secret, const QStringList &tokens);

    // A signature a request carried.
    void addSignature(const QString &signature);

    QString scrubbed(const QString &text) const;
    // Every text of the result: what a service said reaches the report through them.
    CheckResult scrubbed(const CheckResult &result) const;

private:
    void add(const QString &value, bool anyCase, const QString &label);

    struct Pattern
    {
        QRegularExpression expression;
        QString label;
    };
    QList<Pattern> m_patterns;
};

struct CheckOptions
{
    bool allTokens = false;
    int requestTimeoutSeconds = 10; // as the windows' fetches
    // The sweep over every token waits between requests and stops at its time limit,
    // so that it neither floods the service nor runs on when the service is slow.
    int tokenPauseMs = 200;
    int tokenTimeLimitMs = 60000;
};

// The settings line: their form, and which files they came from. The message on a
// failure is the start-up's own, naming the file and the key.
CheckResult SettingsCheck(
    const SettingsResult &settings, const QString &programFile, const QString &userFile);

// What a person needs to hear about a gateway error reply: the reason and the keys to look
// at. `method` is the call refused; `timestampSent` the local time the request carried.
struct GatewayAdvice
{
    QString reason;
    QStringList settings;
};
GatewayAdvice AdviseGatewayError(
    const ServiceRefusal &error, const QString &method, const QString &timestampSent);

// The service checks against the installed settings (AppSettings()), in order: the probe
// page, the affiliate service, the gateway, the clock. Each request goes out once; the
// windows' retries are left out so that a fault shows the first time.
class CheckRunner
{
public:
    CheckRunner(HttpFetch &inet, const CheckOptions &options);

    QList<CheckResult> run();

private:
    CheckResult probe();
    CheckResult goodsSearch();
    CheckResult clickCode();
    CheckResult allTokens();
    CheckResult usersGet();
    CheckResult itemsGet();
    CheckResult shopGet();
    CheckResult shopsConvert();
    CheckResult clock();

    // Fetches an affiliate address and notes the service's time; the text, or a failed
    // result (unreachable, refused naming the token's position) filled in for `result`.
    std::optional<QString> fetchAffiliate(
        const QString &address, qint64 maxBytes, int token, CheckResult &result);
    // Fetches a gateway address and notes the service's time; the text, or a failed
    // result (unreachable, refused) filled in for `result`.
    std::optional<QString> fetchGateway(const QString &address, bool asBytes, qint64 maxBytes,
        const QString &method, CheckResult &result);
    // A check that builds on what an earlier one found, begun and its gateway call made:
    // skipped for whyNot without it, else fetched with what it builds on among the details.
    struct FollowUp
    {
        CheckResult result;
        std::optional<QString> text; // none when skipped or failed
    };
    FollowUp followUp(const QString &id, const QString &method, const QString &detail,
        const QString &found, const QString &whyNot, const std::function<QString()> &address);
    // Notes the signature an address carries, so that no echo of it reaches the report.
    void noteSent(const QString &address);
    void noteServiceTime(const QByteArray &date, bool gateway);

    HttpFetch &m_inet;
    CheckOptions m_options;
    // What the run sends that must stay private; every result passes through it.
    std::optional<PrivateValues> m_private;
    std::optional<QString> m_categoryId; // the first top-level category; none when unreadable
    QString m_goodsId; // the first goods of the goods search
    QString m_seller; // a seller of the gateway's goods page
    QString m_shopId;
    QString m_lastTimestamp; // the local time the last signed request carried

    struct ServiceTime
    {
        QDateTime service; // UTC, from the Date header
        QDateTime local; // UTC, when the reply was in
    };
    std::optional<ServiceTime> m_gatewayTime;
    std::optional<ServiceTime> m_affiliateTime;
};

// 0 when no check failed, 1 otherwise.
int ExitStatusOf(const QList<CheckResult> &results);
