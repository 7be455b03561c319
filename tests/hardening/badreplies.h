#pragma once

// What the bad-reply suites of both windows share: the search they run, the replies'
// hostile building blocks and the checks made after every scripted failure.

#include "session.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>

class QWidget;
class WebHtmlView;

namespace BadReplies {

// The catalogue's answer to this keyword is a full first page.
extern const QString Keyword;
constexpr int PageSize = 20;

// The windows' fetches wait no longer than this (Session::shortenTimeouts): a dripping
// reply meets it soon, and the sandbox's other replies come well within it on a loaded
// machine too.
constexpr std::chrono::milliseconds FetchTimeout { 3000 };
// How long a test waits for what a click brings about, per fetch the click may make.
constexpr qint64 WaitPerFetchMs = 10000;
constexpr qint64 WaitSlackMs = 8000;

// The network layer sends a request once more when a kept-alive connection is reset
// before any answer, so a reset costs each fetch up to two requests.
constexpr int ResetRequests = 2;

// `text` inside `depth` nested elements.
QByteArray Nested(int depth, const QByteArray &text = "x");
// `count` attributes with distinct names, for one tag.
QByteArray Attributes(int count);

// Extras of a fault: a 50 MiB body, a body sent a byte a second, bad bytes at the end.
QJsonObject Oversized();
QJsonObject Drip();
QJsonObject AtEnd();

// One window under test, its fetches and its search, run as a user would.
struct Window
{
    QWidget *widget = nullptr;
    WebHtmlView *view = nullptr;
    const FetchRecorder *fetches = nullptr;
    std::function<void()> search;
};

QString Caption(const Window &window);
int PageEntries(const Window &window);

// The window made at most `fetches` fetches since the session's reset, and exactly
// `timeouts` of them met the time-out: each fetch is bounded by its time-out, so the
// window gave control back in time.
void CheckFetches(const Window &window, int fetches, int timeouts);
// At least `requests` requests were sent, and up to `resent` more.
void CheckSent(qsizetype sent, int requests, int resent);
// The browser got the sandbox's click address when `opened`, else started bare.
void CheckStarted(Session &session, const QString &address, bool opened);

// The columns of a goods-search table, and its run: the faults are queued, the window
// searches, and its fetches, requests, page, caption, page list and seller lookup are
// checked. `sent` counts the window's search requests in the sandbox's log.
void AddSearchColumns();
void RunSearch(
    Session &session, const Window &window, int fetches, const std::function<qsizetype()> &sent);

// After any bad reply, a normal search shows a full page with profiles and no message.
void ExpectNormalPage(Session &session, const Window &window);

// Shows a result page, queues the faults and clicks the first link the selector finds;
// then waits up to waitMs for the browser start and counts the fetches that met the
// time-out.
void ClickWithFaults(Session &session, const Window &window, const QJsonArray &faults,
    const QString &selector, qint64 waitMs, int timeouts);
// The same link opens its click address once the services answer again.
void ClickOpensAgain(
    Session &session, const Window &window, const QString &selector, qint64 waitMs);

} // namespace BadReplies
