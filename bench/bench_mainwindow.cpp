// The main window against the sandbox on loopback: how long a click on a category takes
// until its page is written, next to the 100 ms pause that the signed seller lookup must
// make; and the longest stall of the event loop while every reply takes 2 s.
#include "windowbench.h"

#include "desktop/webhtmlview.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr double PauseMs = 100; // the seller lookup waits this long before its signed fetch
constexpr double ClickGoal = 1.14; // median click time / PauseMs
constexpr double StallGoalMs = 50;
constexpr int Rounds = 25; // each a click on 16, then one on 30
constexpr int SlowRounds = 2;
constexpr int SlowReplyMs = 2000;

int CountCalls(SandboxProcess &sandbox, const QString &path, const QString &apiMethod = {})
{
    int count = 0;
    for (const QJsonObject &entry : sandbox.log(path)) {
        if (apiMethod.isEmpty() || entry.value(u"api_method"_s).toString() == apiMethod)
            ++count;
    }
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    if (SkippedByFilter(argc, argv, "bench_mainwindow"))
        return 0;
    RegisterHtmlViewScheme();
    QApplication app(argc, argv);

    SandboxedFrame fixture;
    if (!fixture.start()) {
        std::fprintf(stderr, "bench_mainwindow: %s\n", qUtf8Printable(fixture.error()));
        return 1;
    }
    SandboxProcess &sandbox = fixture.sandbox();
    QTreeWidget *tree = fixture.tree();
    QTreeWidgetItem *women = FindNode(tree, u"女装/女士精品"_s);
    QTreeWidgetItem *men = FindNode(tree, u"男装"_s);
    if (!women || !men) {
        std::fprintf(stderr, "bench_mainwindow: categories 16 and 30 are not in the tree\n");
        return 1;
    }

    PageActivity page(fixture.mainPage());
    StallWatch watch;
    // Alternating keeps each click a new selection, so each one searches; between clicks
    // the engine finishes the page, as it would while a user looks at it.
    const auto click = [&](QTreeWidgetItem *node, Stall *stall, bool settle) {
        return TimeAction(page, watch, [&] { ClickNode(tree, node); }, stall, settle);
    };

    sandbox.reset();
    Stall firstStall;
    const double firstMs = click(women, &firstStall, true);
    Stall stall;
    click(men, &stall, true);
    QList<double> womenMs, menMs;
    QList<Stall> stalls;
    for (int round = 0; round < Rounds; ++round) {
        womenMs << click(women, &stall, true);
        stalls << stall;
        menMs << click(men, &stall, true);
        stalls << stall;
    }
    const int clicks = 2 * Rounds + 2;
    const int searches = CountCalls(sandbox, u"/rpc/searchAuctionByRpc.do"_s);
    const int lookups = CountCalls(sandbox, u"/router/rest"_s, u"taobao.users.get"_s);

    std::printf(
        "Main window: tree click to the page written (handler returned), sandbox on loopback\n");
    PrintTableHead();
    const Figures women16 = Summarise(womenMs);
    PrintFigures("click on 16 (women's clothing)", women16);
    PrintFigures("click on 30 (men's clothing)", Summarise(menMs));
    PrintStalls("largest event-loop gap in a click", stalls);
    PrintFirst("click after start", firstMs, firstStall);
    std::printf(
        "  %d clicks made %d goods searches and %d seller lookups\n", clicks, searches, lookups);
    PrintRatio("pause", PauseMs, women16, ClickGoal);
    if (searches != clicks || lookups != clicks) {
        std::fprintf(stderr, "bench_mainwindow: expected one search and one lookup per click\n");
        return 1;
    }

    // Slow service: the window must keep handling events while it waits.
    if (!DelayReplies(sandbox, SlowReplyMs)) {
        std::fprintf(stderr, "bench_mainwindow: the sandbox refused the delay\n");
        return 1;
    }
    QList<double> slowMs;
    QList<Stall> slowStalls;
    for (int round = 0; round < SlowRounds; ++round) {
        for (QTreeWidgetItem *node : { women, men }) {
            slowMs << click(node, &stall, false);
            slowStalls << stall;
        }
    }
    sandbox.reset();

    PrintSlowTable("Main window", SlowReplyMs, "search (click to page written)", slowMs, slowStalls,
        StallGoalMs);
    return 0;
}
