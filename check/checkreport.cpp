#include "checkreport.h"

#include "requests/text.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

struct StatusWords
{
    QString mark; // in the text report
    QString name; // in --json
};

StatusWords Words(CheckStatus status)
{
    switch (status) {
    case CheckStatus::Passed:
        return { u"✓"_s, u"passed"_s };
    case CheckStatus::Failed:
        return { u"✗"_s, u"failed"_s };
    case CheckStatus::Skipped:
        // Skipped shares the final return, so every path gives a mark and a name.
        break;
    }
    return { u"–"_s, u"skipped"_s };
}

// Ends the message as a sentence, whatever language it came in.
QString Sentence(const QString &text)
{
    // A full-width mark needs no space after it, an ASCII full stop does: "超时" becomes "超时。" and
    // "Timed out." becomes "Timed out. ", ready for the next sentence.
    if (text.endsWith(u'。') || text.endsWith(u'！'))
        return text;
    if (text.endsWith(u'.'))
        return text + u' ';
    return text + u'。';
}

QJsonValue ShownValue(const QJsonValue &value)
{
    if (value.isString())
        return EscapedForShowing(value.toString());
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &item : value.toArray())
            array.append(ShownValue(item));
        return array;
    }
    if (value.isObject()) {
        QJsonObject object;
        const QJsonObject source = value.toObject();
        for (auto it = source.begin(); it != source.end(); ++it)
            object.insert(EscapedForShowing(it.key()), ShownValue(it.value()));
        return object;
    }
    return value;
}

// What a service said reaches the messages and the details, so every text of a result is
// shown escaped: a line feed, a carriage return or a terminal control in a refusal would
// otherwise forge or overwrite a line of the report, in either form.
CheckResult Shown(const CheckResult &result)
{
    CheckResult shown = result;
    shown.id = EscapedForShowing(result.id);
    shown.title = EscapedForShowing(result.title);
    shown.message = EscapedForShowing(result.message);
    for (QString &key : shown.settings)
        key = EscapedForShowing(key);
    shown.details = ShownValue(result.details).toObject();
    return shown;
}

QString Line(const CheckResult &unshown)
{
    const CheckResult result = Shown(unshown);
    QString line = Words(result.status).mark + u' ' + result.title + u'：';
    switch (result.status) {
    case CheckStatus::Passed:
        return line + result.message;
    case CheckStatus::Skipped:
        return line + u"未检查，"_s + result.message;
    case CheckStatus::Failed:
        break;
    }
    line += result.message;
    if (!result.settings.isEmpty())
        line = Sentence(line) + u"请检查设置 "_s + result.settings.join(u"、"_s);
    return line;
}

int Count(const QList<CheckResult> &results, CheckStatus status)
{
    return int(std::count_if(results.begin(), results.end(),
        [status](const CheckResult &result) { return result.status == status; }));
}

} // namespace

QString TextReport(const QList<CheckResult> &results, int exitStatus)
{
    QString text;
    for (const CheckResult &result : results)
        text += Line(result) + u'\n';
    // A count here would read as if the other checks had run, so the text ends before the totals.
    if (exitStatus == 2) {
        text += u"设置无法使用，其余检查没有进行。\n"_s;
        return text;
    }
    const int passed = Count(results, CheckStatus::Passed);
    const int failed = Count(results, CheckStatus::Failed);
    const int skipped = Count(results, CheckStatus::Skipped);
    // One skipped check is enough for the long form: 5 passed and 1 skipped gives a total of 6
    // with all three counts.
    text += failed == 0 && skipped == 0
        ? u"全部 %1 项检查通过。\n"_s.arg(passed)
        : u"共 %1 项：%2 项通过，%3 项未通过，%4 项未检查。\n"_s.arg(results.size())
              .arg(passed)
              .arg(failed)
              .arg(skipped);
    return text;
}

QByteArray JsonReport(const QList<CheckResult> &results, int exitStatus)
{
    QJsonArray checks;
    for (const CheckResult &unshown : results) {
        const CheckResult result = Shown(unshown);
        checks.append(QJsonObject { { u"id"_s, result.id }, { u"title"_s, result.title },
            { u"status"_s, Words(result.status).name }, { u"message"_s, result.message },
            { u"settings"_s, QJsonArray::fromStringList(result.settings) },
            { u"details"_s, result.details } });
    }
    const QJsonObject summary { { u"passed"_s, Count(results, CheckStatus::Passed) },
        { u"failed"_s, Count(results, CheckStatus::Failed) },
        { u"skipped"_s, Count(results, CheckStatus::Skipped) } };
    const QJsonObject document { { u"program"_s, u"murrelin-check"_s },
        { u"version"_s, QCoreApplication::applicationVersion() }, { u"exitStatus"_s, exitStatus },
        { u"checks"_s, checks }, { u"summary"_s, summary } };
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

QString Scrubbed(const QString &text, const Settings &settings)
{
    // An address's query carries the token or the signature.
    static const QRegularExpression query(uR"((https?://[^\s"?]*)\?[^\s"]*)"_s);
    QString clean = text;
    clean.replace(query, u"\\1?…"_s);

    // The guard runs on every line Qt logs, from any thread: its patterns are made once per
    // settings. Never destroyed, since Qt may still log while statics are torn down.
    struct Guard
    {
        QMutex mutex;
        QString secret;
        QStringList tokens;
        std::optional<PrivateValues> values;
    };
    static Guard *guard = new Guard;
    // Held until the return, because another thread with other settings could replace the patterns
    // while this one is still matching.
    const QMutexLocker lock(&guard->mutex);
    if (!guard->values || guard->secret != settings.appSecret
        || guard->tokens != settings.tokenPool) {
        guard->secret = settings.appSecret;
        guard->tokens = settings.tokenPool;
        guard->values.emplace(settings.appSecret, settings.tokenPool);
    }
    return guard->values->scrubbed(clean);
}
