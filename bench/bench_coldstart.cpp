// Cold start and memory. Each run is a fresh process (this program again, with --child)
// that starts the way the program does (scheme, application, settings, parts, frame,
// load, show) against the sandbox. Measured from outside: the time from starting the
// process until the tree holds the top level, and until the window is shown; then the
// peak memory of the process and of the web engine's helper processes, once the start
// page has loaded and again after one category search.
#include "windowbench.h"

#include "desktop/webhtmlview.h"
#include "startup/mdiform1.h"
#include "startup/systemparts.h"
#include "windows/frmain.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int Runs = 9;
constexpr int TopLevelCategories = 49;
constexpr int StepTimeoutMs = 60000;

// ---- the child: the program's start-up, reporting each step on stdout ----

// Blocks until the parent has looked at the memory; the helpers go on meanwhile.
void AwaitParent()
{
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        std::exit(0); // the parent is gone
}

int RunChild(int argc, char **argv, const QString &base)
{
    // As the program's own start-up: the scheme before the application object.
    RegisterHtmlViewScheme();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"murrelin"_s);
    QGuiApplication::setWindowIcon(QIcon(u":/murrelin/murrelin.png"_s));
    const SettingsResult settings = SandboxProcess::PointedSettings(base);
    if (!settings.ok()) {
        std::fprintf(stderr, "bench_coldstart: %s\n", qUtf8Printable(settings.error));
        return 1;
    }
    InstallAppSettings(settings.settings);

    SystemPartsFactory parts(AppSettings());
    MDIForm1 frame(parts);
    frame.Load();
    auto *tree = frame.frMain()->findChild<QTreeWidget *>(u"TreeView1"_s);
    const QTreeWidgetItem *root = tree ? tree->topLevelItem(0) : nullptr;
    ReportStep("tree", root ? root->childCount() : 0);
    auto *view = frame.frMain()->findChild<WebHtmlView *>(u"WebBrowser1"_s);
    PageActivity page(view->page()); // the start page arrives from the event loop
    frame.show();
    if (!WaitExposed(&frame))
        return 1;
    ReportStep("shown");

    if (!page.waitQuiet()
        || !WaitUntil([&] { return frame.frMain()->state().isOnline; }, StepTimeoutMs))
        return 1;
    ReportStep("started");
    AwaitParent();

    page.mark();
    ClickNode(tree, FindNode(tree, u"女装/女士精品"_s));
    if (!page.waitQuiet())
        return 1;
    ReportStep("searched");
    AwaitParent();
    return 0;
}

// ---- the parent: times the child and reads the memory of its process tree ----

struct Run
{
    double treeMs = 0;
    double shownMs = 0;
    TreeMemory started;
    TreeMemory searched;
};

std::optional<Run> StartOnce(const QString &base, QString *error)
{
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({ u"--child"_s, base });
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    child.start();
    Run run;
    const std::optional<double> topLevel = AwaitStep(child, "tree", StepTimeoutMs);
    run.treeMs = double(clock.nsecsElapsed()) / 1e6;
    const bool shown = topLevel && AwaitStep(child, "shown", StepTimeoutMs);
    run.shownMs = double(clock.nsecsElapsed()) / 1e6;
    const auto fail = [&](const QString &why) {
        child.kill();
        child.waitForFinished(5000);
        // The engine's chatter is noise unless a run fails.
        *error = why + u"\n"_s + QString::fromLocal8Bit(child.readAllStandardError().right(4000));
        return std::nullopt;
    };
    if (!topLevel || *topLevel != TopLevelCategories)
        return fail(u"the tree did not get its %1 top-level categories"_s.arg(TopLevelCategories));
    if (!shown)
        return fail(u"the frame was not shown"_s);
    if (!AwaitStep(child, "started", StepTimeoutMs))
        return fail(u"the start page did not load or the window stayed offline"_s);
    run.started = MeasureTree(child.processId());
    child.write("go\n");
    if (!AwaitStep(child, "searched", StepTimeoutMs))
        return fail(u"the category search did not load its page"_s);
    run.searched = MeasureTree(child.processId());
    child.write("go\n");
    if (!child.waitForFinished(15000))
        return fail(u"the child did not end"_s);
    return run;
}

void PrintMemory(const char *when, const QList<Run> &runs, TreeMemory Run::*which)
{
    QList<double> main, helpers, total, pss;
    int helperCount = 0;
    for (const Run &run : runs) {
        const TreeMemory &memory = run.*which;
        main << MiB(memory.mainPeakKiB);
        helpers << MiB(memory.helpersPeakKiB);
        total << MiB(memory.mainPeakKiB + memory.helpersPeakKiB);
        pss << MiB(memory.totalPssKiB);
        helperCount = memory.helpers;
    }
    std::printf("  %s (%d helper processes)\n", when, helperCount);
    PrintFigures("peak RSS of the program", Summarise(main));
    PrintFigures("peak RSS of the helpers, summed", Summarise(helpers));
    PrintFigures("program + helpers (upper bound)", Summarise(total));
    PrintFigures("PSS of all, at that moment", Summarise(pss));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (SkippedByFilter(argc, argv, "bench_coldstart"))
        return 0;
    QCoreApplication app(argc, argv);

    SandboxProcess sandbox;
    if (!sandbox.start()) {
        std::fprintf(stderr, "bench_coldstart: %s\n", qUtf8Printable(sandbox.error()));
        return 1;
    }
    QList<Run> runs;
    for (int k = 0; k < Runs; ++k) {
        QString error;
        const std::optional<Run> run = StartOnce(sandbox.base(), &error);
        if (!run) {
            std::fprintf(stderr, "bench_coldstart: run %d: %s\n", k + 1, qUtf8Printable(error));
            return 1;
        }
        runs << *run;
    }

    QList<double> tree, shown;
    for (const Run &run : runs) {
        tree << run.treeMs;
        shown << run.shownMs;
    }
    std::printf("Cold start: a fresh process each run, sandbox on loopback\n");
    PrintTableHead();
    PrintFigures("process start to tree filled", Summarise(tree));
    PrintFigures("process start to window shown", Summarise(shown));
    std::printf("\nMemory of the process tree\n");
    std::printf("  %-34s %4s %9s %9s %9s %9s\n", "MiB", "runs", "min", "median", "p90", "max");
    PrintMemory("start page loaded, online", runs, &Run::started);
    PrintMemory("after one category search (20 goods with pictures)", runs, &Run::searched);
    return 0;
}
