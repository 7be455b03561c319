#pragma once

// Synchronous looks into a WebHtmlView's page for tests. Scripts run in the view's own
// script world, which works while the page's scripts are off.

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPoint>
#include <QTest>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <functional>
#include <optional>

namespace WebViewProbe {

// Waits for an asynchronous page answer; an empty optional after the time-out.
template<typename T>
std::optional<T> Await(
    const std::function<void(std::function<void(const T &)>)> &ask, int timeoutMs = 10000)
{
    std::optional<T> answer;
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    ask([&answer, &loop](const T &value) {
        answer = value;
        loop.quit();
    });
    if (!answer)
        loop.exec();
    return answer;
}

inline QVariant RunScript(QWebEnginePage *page, const QString &script)
{
    const auto result = Await<QVariant>([page, script](std::function<void(const QVariant &)> done) {
        page->runJavaScript(script, QWebEngineScript::ApplicationWorld, done);
    });
    return result.value_or(QVariant());
}

inline QString PlainText(QWebEnginePage *page)
{
    const auto text = Await<QString>(
        [page](std::function<void(const QString &)> done) { page->toPlainText(done); });
    return text.value_or(QString());
}

inline QString Html(QWebEnginePage *page)
{
    const auto html
        = Await<QString>([page](std::function<void(const QString &)> done) { page->toHtml(done); });
    return html.value_or(QString());
}

// Waits until the page's current document has had its first frame on screen (its paint
// entries are made then); false when that has not happened within the time-out. The
// engine drops the clicks and keys that reach a document before then, so a test waits for
// this before it sends a person's input into the page.
inline bool AwaitFirstPaint(QWebEnginePage *page, int timeoutMs = 30000)
{
    return QTest::qWaitFor(
        [page] {
            return RunScript(
                page, QStringLiteral("performance.getEntriesByType('paint').length > 0"))
                .toBool();
        },
        timeoutMs);
}

// A text as a JavaScript string literal.
inline QString JsString(const QString &text)
{
    const QByteArray json = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// What the keyboard meets among the page's links, one line each: the name a screen reader
// says for every link Tab reaches (its aria-label, "<none>" when it has none), in order.
// Links out of Tab's way are left out, unless they lack a name too ("<unnamed>").
inline QString KeyboardLinkNames(QWebEnginePage *page)
{
    return RunScript(page,
        QStringLiteral(
            "Array.prototype.map.call(document.querySelectorAll('a[href]'), function (a) {"
            " var name = a.getAttribute('aria-label');"
            " if (a.tabIndex < 0) return name ? '' : '<unnamed>';"
            " return name || '<none>'; }).filter(String).join('\\n')"))
        .toString();
}

// Dispatches a click on the first element matching the selector, as a user's click
// would arrive. False when there is no such element.
inline bool Click(QWebEnginePage *page, const QString &selector)
{
    const QString script
        = QStringLiteral("(function () { var e = document.querySelector(%1); if (!e) return false;"
                         " e.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: "
                         "true, view: window, button: 0 }));"
                         " return true; })()")
              .arg(JsString(selector));
    return RunScript(page, script).toBool();
}

// The centre of the first matching element in view coordinates; nullopt when missing.
inline std::optional<QPoint> Centre(QWebEnginePage *page, const QString &selector)
{
    const QString script
        = QStringLiteral("(function () { var e = document.querySelector(%1); if (!e) return null;"
                         " var r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top "
                         "+ r.height / 2]; })()")
              .arg(JsString(selector));
    const QVariantList xy = RunScript(page, script).toList();
    if (xy.size() != 2)
        return std::nullopt;
    return QPoint(qRound(xy.at(0).toDouble()), qRound(xy.at(1).toDouble()));
}

} // namespace WebViewProbe
