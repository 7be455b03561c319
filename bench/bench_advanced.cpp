// The advanced window against the sandbox on loopback: how long the search button takes
// until the page is written, next to the two 100 ms pauses that its signed requests
// (items.get, then users.get) must make; and the event loop while replies are slow.
#include "windowbench.h"

#include "desktop/webhtmlview.h"
#include "startup/mdiform1.h"
#include "windows/frmain.h"
#include "windows/frsearch.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr double PausesMs = 200;
// Against the 200 ms of pauses, 1.15 puts the goal at a median of 230 ms, which leaves 30 ms for
// the requests themselves and for writing the page.
constexpr double SearchGoal = 1.15; // median search time / PausesMs
constexpr double StallGoalMs = 50;
constexpr int Runs = 25;
constexpr int SlowRuns = 3;
constexpr int SlowReplyMs = 2000;

// Counts the logged gateway calls of one method that also passed the sandbox's check. An entry
// without a check object, or without "ok" in it, reads as false through Qt's JSON defaults and is
// left out, so a rejected request shows up as a missing call.
int CountCalls(SandboxProcess &sandbox, const QString &apiMethod)
{
    int count = 0;
    for (const QJsonObject &entry : sandbox.log(u"/router/rest"_s)) {
        if (entry.value(u"api_method"_s).toString() == apiMethod
            && entry.value(u"check"_s).toObject().value(u"ok"_s).toBool())
            ++count;
    }
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    if (SkippedByFilter(argc, argv, "bench_advanced"))
        return 0;
    // Qt WebEngine takes custom URL schemes only before the application object exists, so this
    // must stay above QApplication.
    RegisterHtmlViewScheme();
    QApplication app(argc, argv);

    SandboxedFrame fixture;
    if (!fixture.start()) {
        std::fprintf(stderr, "bench_advanced: %s\n", qUtf8Printable(fixture.error()));
        return 1;
    }
    SandboxProcess &sandbox = fixture.sandbox();
    fixture.frMain()->Command1_Click();
    FrSearch *window = fixture.frame()->frSearch();
    // A null window gives a null view, so the one test below covers both the window and its
    // browser.
    auto *view = window ? window->findChild<WebHtmlView *>(u"WebBrowser2"_s) : nullptr;
    if (!view) {
        std::fprintf(stderr, "bench_advanced: the advanced window did not open\n");
        return 1;
    }
    PageActivity page(view->page());
    // Online first, then a quiet page: otherwise the load that follows opening the window would
    // run into the first timed search.
    if (!WaitUntil([&] { return window->state().isOnline; }, 15000) || !page.waitQuiet()) {
        std::fprintf(stderr, "bench_advanced: the advanced window did not go online\n");
        return 1;
    }

    // A keyword and a category that the sandbox's catalogue answers with a full page.
    window->findChild<QLineEdit *>(u"TB_Search"_s)->setText(u"韩版"_s);
    auto *categories = window->findChild<QComboBox *>(u"CB_Sub"_s);
    // Matches on the bracketed id at the end of the entry, so the name before it does not matter;
    // findText gives -1 when no entry fits.
    const int women = categories->findText(u"[16]"_s, Qt::MatchEndsWith);
    if (women < 0) {
        std::fprintf(stderr, "bench_advanced: category 16 is not in the list\n");
        return 1;
    }
    categories->setCurrentIndex(women);
    auto *button = window->findChild<QPushButton *>(u"Cmd_Search"_s);

    StallWatch watch;
    const auto search = [&](Stall *stall, bool settle) {
        return TimeAction(
            page, watch, [&] { QTest::mouseClick(button, Qt::LeftButton); }, stall, settle);
    };

    // The counts further down must cover only the searches from here on: the first one plus 25
    // runs, so 26 of each call.
    sandbox.reset();
    Stall firstStall;
    // Kept out of the list of times, so a slower first search cannot shift the median, yet it
    // still counts as a call.
    const double firstMs = search(&firstStall, true);
    Stall stall;
    QList<double> times;
    QList<Stall> stalls;
    for (int run = 0; run < Runs; ++run) {
        times << search(&stall, true);
        stalls << stall;
    }
    // Read before the slow runs, whose calls would otherwise raise both counts above 26.
    const int itemSearches = CountCalls(sandbox, u"taobao.taobaoke.items.get"_s);
    const int lookups = CountCalls(sandbox, u"taobao.users.get"_s);

    std::printf("Advanced window: search button to the page written (handler returned), "
                "keyword and category 16, sandbox on loopback\n");
    PrintTableHead();
    const Figures figures = Summarise(times);
    PrintFigures("search", figures);
    PrintStalls("largest event-loop gap in a search", stalls);
    PrintFirst("search after opening", firstMs, firstStall);
    std::printf("  %d searches made %d accepted items.get and %d accepted users.get\n", Runs + 1,
        itemSearches, lookups);
    PrintRatio("of pauses", PausesMs, figures, SearchGoal);
    // Another count means that some search did not make its two signed requests exactly once, and
    // then 200 ms is the wrong measure for the ratio.
    if (itemSearches != Runs + 1 || lookups != Runs + 1) {
        std::fprintf(
            stderr, "bench_advanced: expected one items.get and one users.get per search\n");
        return 1;
    }

    if (!DelayReplies(sandbox, SlowReplyMs)) {
        std::fprintf(stderr, "bench_advanced: the sandbox refused the delay\n");
        return 1;
    }
    QList<double> slowMs;
    QList<Stall> slowStalls;
    for (int run = 0; run < SlowRuns; ++run) {
        // The two requests follow each other, so with 2000 ms a reply a search takes at least 4 s;
        // these times stay in their own list.
        slowMs << search(&stall, false);
        slowStalls << stall;
    }
    sandbox.reset();

    PrintSlowTable("Advanced window", SlowReplyMs, "search (button to page written)", slowMs,
        slowStalls, StallGoalMs);
    return 0;
}
