// What letting screen readers into the pages costs. Each run is a fresh process (this
// program again, with --child) that starts the way `main` does, on a private X display
// and session bus with at-spi2-core's bus, against the sandbox. Three ways to start:
//   off       the renderer's accessibility left off (the program before screen readers
//             could read its pages)
//   variable  QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY set by start-up, as `main` does now:
//             the engine builds the page's accessibility tree only while an assistive
//             technology is active
//   forced    Chromium's --force-renderer-accessibility: the tree is always built
// each first with no assistive technology (the AT-SPI bus runs, nothing reads), then with
// a screen reader: this program raises the screen reader flag and listens to every kind
// of event a screen reader reads from. Measured from outside: process start to window
// shown and to start page loaded and online; a category search, click to page loaded, and
// the CPU time of the process tree from the click until the page has been quiet 250 ms;
// the memory of the process tree after the search; with the screen reader, how long it
// takes to read the whole application and how many links of the page it finds.
#include "screenreader.h"
#include "windowbench.h"

#include "desktop/webhtmlview.h"
#include "settings/screenreaderaccess.h"
#include "startup/mdiform1.h"
#include "startup/systemparts.h"
#include "windows/frmain.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTreeWidget>
#include <QWebEnginePage>

#include <cstdio>
#include <cstring>
#include <optional>

#include <poll.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int Runs = 9;
constexpr int StepTimeoutMs = 90000;

// ---- the child: the program's start-up, reporting each step on stdout ----

// Waits for the parent's word with the event loop running: the program keeps answering
// the screen reader meanwhile, as it would while a person looks at the page.
void AwaitParent()
{
    WaitUntil(
        [] {
            pollfd input { 0, POLLIN, 0 };
            return ::poll(&input, 1, 0) > 0;
        },
        24 * 3600 * 1000);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        std::exit(0); // the parent is gone
}

int RunChild(int argc, char **argv, const char *mode, const QString &base)
{
    if (std::strcmp(mode, "off") != 0)
        OpenPagesToScreenReaders(); // as main() does, before anything of Qt
    RegisterHtmlViewScheme();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"murrelin"_s);
    const SettingsResult settings = SandboxProcess::PointedSettings(base);
    if (!settings.ok()) {
        std::fprintf(stderr, "bench_screenreader: %s\n", qUtf8Printable(settings.error));
        return 1;
    }
    InstallAppSettings(settings.settings);

    SystemPartsFactory parts(AppSettings());
    MDIForm1 frame(parts);
    frame.Load();
    auto *tree = frame.frMain()->findChild<QTreeWidget *>(u"TreeView1"_s);
    auto *view = frame.frMain()->findChild<WebHtmlView *>(u"WebBrowser1"_s);
    PageActivity page(view->page());
    frame.show();
    if (!WaitExposed(&frame))
        return 1;
    ReportStep("shown");
    if (!page.waitQuiet()
        || !WaitUntil([&] { return frame.frMain()->state().isOnline; }, StepTimeoutMs))
        return 1;
    ReportStep("started");
    AwaitParent();

    // Click to the written page loaded; the parent counts the CPU until it is quiet.
    QElapsedTimer clock;
    bool loaded = false;
    const QMetaObject::Connection done
        = QObject::connect(view->page(), &QWebEnginePage::loadFinished, [&] { loaded = true; });
    page.mark();
    clock.start();
    ClickNode(tree, FindNode(tree, u"女装/女士精品"_s));
    if (!WaitUntil([&] { return loaded; }, StepTimeoutMs))
        return 1;
    const double searchMs = double(clock.nsecsElapsed()) / 1e6;
    QObject::disconnect(done);
    if (!page.waitQuiet())
        return 1;
    ReportStep("searched", searchMs);
    AwaitParent();
    return 0;
}

// ---- the parent: the desktop, the screen reader, the runs ----

struct Mode
{
    const char *name;
    const char *label;
    bool forced;
};

constexpr Mode Modes[] = {
    { "off", "renderer accessibility off (before)", false },
    { "variable", "enabled by the variable (now)", false },
    { "forced", "--force-renderer-accessibility", true },
};

struct Run
{
    double shownMs = 0;
    double startedMs = 0;
    double searchMs = 0;
    double searchCpuMs = 0;
    TreeMemory searched;
    double readMs = -1; // with a screen reader: the whole application read once
    int links = 0;
};

std::optional<Run> StartOnce(ScreenReaderDesktop &desktop, bool reading, const Mode &mode,
    const QString &base, QString *error)
{
    QProcess child;
    QProcessEnvironment environment = desktop.environment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    if (mode.forced) {
        environment.insert(u"QTWEBENGINE_CHROMIUM_FLAGS"_s,
            environment.value(u"QTWEBENGINE_CHROMIUM_FLAGS"_s)
                + u" --force-renderer-accessibility"_s);
    }
    child.setProcessEnvironment(environment);
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({ u"--child"_s, QString::fromLatin1(mode.name), base });
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    child.start();
    const auto fail = [&](const QString &why) {
        child.kill();
        child.waitForFinished(5000);
        *error = why + u"\n"_s + QString::fromLocal8Bit(child.readAllStandardError().right(4000));
        return std::nullopt;
    };
    Run run;
    if (!AwaitStep(child, "shown", StepTimeoutMs))
        return fail(u"the frame was not shown"_s);
    run.shownMs = double(clock.nsecsElapsed()) / 1e6;
    if (!AwaitStep(child, "started", StepTimeoutMs))
        return fail(u"the start page did not load or the window stayed offline"_s);
    run.startedMs = double(clock.nsecsElapsed()) / 1e6;

    const double cpuBefore = TreeCpuMs(child.processId());
    child.write("go\n");
    const std::optional<double> searched = AwaitStep(child, "searched", StepTimeoutMs);
    if (!searched)
        return fail(u"the category search did not load its page"_s);
    run.searchMs = *searched;
    run.searchCpuMs = TreeCpuMs(child.processId()) - cpuBefore;
    run.searched = MeasureTree(child.processId());
    if (reading) {
        QElapsedTimer reader;
        reader.start();
        const AccessibleNode app = desktop.application(child.processId());
        run.readMs = double(reader.nsecsElapsed()) / 1e6;
        run.links = int(
            app.findAll([](const AccessibleNode &node) { return node.role == u"link"; }).size());
    }
    child.write("go\n");
    if (!child.waitForFinished(15000))
        return fail(u"the child did not end"_s);
    return run;
}

void PrintRuns(const Mode &mode, bool reading, const QList<Run> &runs)
{
    QList<double> shown, started, search, cpu, mainPeak, helpersPeak, pss, read;
    QStringList links;
    for (const Run &run : runs) {
        shown << run.shownMs;
        started << run.startedMs;
        search << run.searchMs;
        cpu << run.searchCpuMs;
        mainPeak << MiB(run.searched.mainPeakKiB);
        helpersPeak << MiB(run.searched.helpersPeakKiB);
        pss << MiB(run.searched.totalPssKiB);
        read << run.readMs;
        links << QString::number(run.links);
    }
    std::printf("\n%s, %s\n", mode.label, reading ? "with a screen reader" : "nothing reading");
    PrintTableHead();
    PrintFigures("process start to window shown", Summarise(shown));
    PrintFigures("process start to start page, online", Summarise(started));
    PrintFigures("search: click to page loaded", Summarise(search));
    PrintFigures("search: CPU of all processes", Summarise(cpu));
    PrintFigures("MiB peak RSS of the program", Summarise(mainPeak));
    PrintFigures("MiB peak RSS of the helpers", Summarise(helpersPeak));
    PrintFigures("MiB PSS of all, after search", Summarise(pss));
    if (reading) {
        PrintFigures("whole application read over AT-SPI", Summarise(read));
        std::printf("  links of the page on the bus: %s\n", qUtf8Printable(links.join(u' ')));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(argc, argv, argv[2], QString::fromLocal8Bit(argv[3]));
    if (SkippedByFilter(argc, argv, "bench_screenreader"))
        return 0;
    QCoreApplication app(argc, argv);

    ScreenReaderDesktop desktop;
    SandboxProcess sandbox;
    if (!desktop.startDesktop() || !sandbox.start()) {
        std::fprintf(stderr, "bench_screenreader: %s%s\n", qUtf8Printable(desktop.error()),
            qUtf8Printable(sandbox.error()));
        return 1;
    }
    std::printf("Screen readers: a fresh process each run, %d runs a row, on a private X display "
                "(Xvfb) and session bus, sandbox on loopback\n",
        Runs);
    for (const bool reading : { false, true }) {
        if (reading && !desktop.startScreenReader()) {
            std::fprintf(stderr, "bench_screenreader: %s\n", qUtf8Printable(desktop.error()));
            return 1;
        }
        for (const Mode &mode : Modes) {
            QList<Run> runs;
            for (int k = 0; k < Runs; ++k) {
                QString error;
                const std::optional<Run> run
                    = StartOnce(desktop, reading, mode, sandbox.base(), &error);
                if (!run) {
                    std::fprintf(stderr, "bench_screenreader: %s, run %d: %s\n", mode.name, k + 1,
                        qUtf8Printable(error));
                    return 1;
                }
                runs << *run;
            }
            PrintRuns(mode, reading, runs);
        }
    }
    std::printf("\nEvents the screen reader heard in all its runs: %d\n", desktop.eventsHeard());
    return 0;
}
