/*
 * Drives a window's search or a link click while the sandbox answers with queued faults, then
 * checks what the window made of them. AddSearchColumns declares the table that RunSearch reads
 * back row by row. ClickWithFaults brings up a page of its own, while ClickOpensAgain clicks in
 * the page already shown. A failing QtTest check returns only from the function it stands in, so a
 * caller has to ask QTest::currentTestFailed before it goes on.
 */
#include "badreplies.h"

#include "desktop/webhtmlview.h"

#include <QComboBox>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::StringLiterals;

namespace BadReplies {

const QString Keyword = u"韩版"_s;

// Nested(2, "x") gives <a><a>x</a></a>; a depth of 0 gives the bare text.
QByteArray Nested(int depth, const QByteArray &text)
{
    return QByteArray("<a>").repeated(depth) + text + QByteArray("</a>").repeated(depth);
}

// Attributes(2) gives " a0='' a1=''". The leading space lets the result follow a tag name
// directly.
QByteArray Attributes(int count)
{
    QByteArray attributes;
    for (int i = 0; i < count; ++i)
        attributes += " a" + QByteArray::number(i) + "=''";
    return attributes;
}

QJsonObject Oversized()
{
    return { { u"size"_s, 50.0 * 1024 * 1024 } };
}

QJsonObject Drip()
{
    return { { u"interval"_s, 1000 } };
}

QJsonObject AtEnd()
{
    return { { u"where"_s, u"end"_s } };
}

QString Caption(const Window &window)
{
    return window.widget->findChild<QLabel *>(u"LB_Total2"_s)->text();
}

int PageEntries(const Window &window)
{
    return window.widget->findChild<QComboBox *>(u"CB_page"_s)->count();
}

// The recorder's error list stands for the fetches made, so its size is checked against the limit
// and its text explains a failure.
void CheckFetches(const Window &window, int fetches, int timeouts)
{
    const QStringList &errors = window.fetches->errors;
    QVERIFY2(errors.size() <= fetches, qPrintable(errors.join(u"; "_s)));
    QVERIFY2(window.fetches->timeouts() == timeouts, qPrintable(errors.join(u"; "_s)));
}

// With requests 1 and resent 1, a count of 1 or 2 passes, while 0 or 3 fails.
void CheckSent(qsizetype sent, int requests, int resent)
{
    QVERIFY2(sent >= requests && sent <= requests + resent, qPrintable(QString::number(sent)));
}

void CheckStarted(Session &session, const QString &address, bool opened)
{
    if (opened)
        QVERIFY2(address.startsWith(session.sandbox().base() + u"/click?"_s), qPrintable(address));
    else
        QCOMPARE(address, QString());
}

// Each data row must give its values in this order, and the names and types must match the QFETCH
// lines in RunSearch.
void AddSearchColumns()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<int>("requests"); // search requests the sandbox sees, at least
    QTest::addColumn<int>("resent"); // and up to this many more
    QTest::addColumn<int>("timeouts"); // fetches that end at the time-out
    QTest::addColumn<int>("cells");
    QTest::addColumn<QString>("count"); // the caption's number
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("sellers"); // in the one users.get: 0 none, -1 not counted
    QTest::addColumn<int>("profiles"); // -1: some
}

void RunSearch(
    Session &session, const Window &window, int fetches, const std::function<qsizetype()> &sent)
{
    QFETCH(QJsonArray, faults);
    QFETCH(int, requests);
    QFETCH(int, resent);
    QFETCH(int, timeouts);
    QFETCH(int, cells);
    QFETCH(QString, count);
    QFETCH(int, pages);
    QFETCH(int, sellers);
    QFETCH(int, profiles);

    // Laying out thousands of cells without a GPU takes minutes and proves nothing about
    // the window; hidden, the view still loads the whole document. It stays hidden until
    // the next search has replaced that page.
    WebHtmlView *view = window.view;
    const bool huge = cells > 1000;
    if (huge)
        view->hide();
    // Runs on every way out, including the early returns of failed checks, so a hidden view is
    // never left to the next row.
    const auto showAgain = qScopeGuard([view] { view->show(); });

    QVERIFY(session.queue(faults));
    window.search();
    CheckFetches(window, fetches, timeouts);
    // Without this the test would run on after a failed CheckFetches and bury the first cause
    // under later failures.
    if (QTest::currentTestFailed())
        return;

    CheckSent(sent(), requests, resent);
    if (QTest::currentTestFailed())
        return;
    // A sellers value of -1 still demands exactly one lookup here and only skips the count of
    // names below.
    const QList<QJsonObject> users
        = Probe::Calls(session.sandbox().log(Routes::Gateway), Routes::UsersGet);
    // One lookup covers every distinct seller of the page.
    QCOMPARE(users.size(), sellers == 0 ? 0 : 1);
    // The names travel in one comma-separated parameter, so three sellers must split into three
    // parts.
    if (sellers > 0)
        QCOMPARE(Probe::Param(users.first(), u"nicks"_s).split(u',').size(), sellers);

    // A huge page gets five minutes to load, any other thirty seconds.
    const auto page = Probe::ShownPage(view, huge ? 300000 : 30000);
    QVERIFY(page);
    QCOMPARE(page->cells, cells);
    if (profiles >= 0)
        QCOMPARE(page->profiles, profiles);
    else
        QVERIFY(page->profiles > 0);
    QCOMPARE(Caption(window), u"找到商品【%1】个"_s.arg(count));
    QCOMPARE(PageEntries(window), pages);
    QVERIFY(session.parts().messages.messages.isEmpty());
}

void ExpectNormalPage(Session &session, const Window &window)
{
    session.reset();
    window.search();
    const auto page = Probe::ShownPage(window.view);
    QVERIFY(page);
    QCOMPARE(page->cells, PageSize);
    QVERIFY(page->profiles > 0);
    QVERIFY(session.parts().messages.messages.isEmpty());
}

void ClickWithFaults(Session &session, const Window &window, const QJsonArray &faults,
    const QString &selector, qint64 waitMs, int timeouts)
{
    // The page is loaded before the reset and the faults, so the faults meet the click's fetches
    // and the search stays out of the time-out count.
    window.search();
    QVERIFY(Probe::ShownPage(window.view));
    session.reset();

    QVERIFY(session.queue(faults));
    QVERIFY(Probe::ClickNth(window.view->page(), selector, 0));
    // Keeps handling events until the browser start is recorded; the time-outs are counted only
    // after that.
    QTRY_COMPARE_WITH_TIMEOUT(session.parts().browser.addresses.size(), 1, waitMs);
    QVERIFY2(
        window.fetches->timeouts() == timeouts, qPrintable(window.fetches->errors.join(u"; "_s)));
}

// Runs no search, so a page with a matching link must already be shown.
void ClickOpensAgain(Session &session, const Window &window, const QString &selector, qint64 waitMs)
{
    session.reset();
    QVERIFY(Probe::ClickNth(window.view->page(), selector, 0));
    // A reference, not a copy: the wait below has to see the list grow.
    const QStringList &started = session.parts().browser.addresses;
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, waitMs);
    CheckStarted(session, started.first(), true);
}

} // namespace BadReplies
