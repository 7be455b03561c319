/*
 * Brings the real frame up against a local sandbox, clicks through it, and measures time,
 * event-loop gaps, memory and CPU. Waits run nested event loops, so the windows and the web engine
 * keep working while a condition is polled. A timed action passes through TimeAction, which resets
 * the page's load counters, starts the gap watch, runs the action from inside a loop and then lets
 * things settle. The figures are reduced by Summarise and printed in rows of fixed columns.
 * Process figures come from /proc, for one process and those below it, and ReportStep and
 * AwaitStep are the two ends of a line protocol between child and parent.
 */
#include "windowbench.h"

#include "desktop/webhtmlview.h"
#include "settings/settings.h"
#include "startup/mdiform1.h"
#include "startup/systemparts.h"
#include "windows/frmain.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMultiHash>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWebEnginePage>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>

#include <time.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A figure stays 0 when its /proc file cannot be read, for instance because the process has just
// ended.
struct ProcessFigures
{
    qint64 peakKiB = 0; // VmHWM
    qint64 pssKiB = 0; // proportional share now, so shared pages count once in a sum
};

// From a line such as "VmHWM:   5120 kB" the part after the colon is trimmed and its first word
// gives 5120. A missing name gives 0.
qint64 FieldKiB(const QByteArray &text, const QByteArray &name)
{
    for (const QByteArray &line : text.split('\n')) {
        // The colon belongs to the match: without it "Pss" could also match "Pss_Anon:" and
        // similar lines.
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

QByteArray ReadProc(qint64 pid, const char *file)
{
    QFile in(u"/proc/%1/%2"_s.arg(pid).arg(QLatin1String(file)));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

ProcessFigures Measure(qint64 pid)
{
    return { FieldKiB(ReadProc(pid, "status"), "VmHWM"),
        FieldKiB(ReadProc(pid, "smaps_rollup"), "Pss") };
}

// Every process below root: the engine's zygote, renderer and utility processes.
QList<qint64> Descendants(qint64 root)
{
    // One pass over /proc maps each parent to its children, and the tree is walked afterwards in
    // memory. A process started after the pass is not found, and root itself is not in the result.
    QMultiHash<qint64, qint64> children;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        // The name in parentheses may hold blanks; the parent id is the 2nd field after it.
        const QByteArray stat = ReadProc(pid, "stat");
        // The name may itself contain a parenthesis, so the last one counts. In "42 (a) b) S 7 1"
        // the text after it splits into "S", "7", "1", and field 1 is the parent, 7. An empty
        // read, from a process that has ended, has no parenthesis and is skipped.
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1)
            children.insert(fields.at(1).toLongLong(), pid);
    }
    QList<qint64> found;
    QList<qint64> queue { root };
    while (!queue.isEmpty()) {
        const QList<qint64> next = children.values(queue.takeFirst());
        found += next;
        queue += next;
    }
    return found;
}

} // namespace

// True means the caller should do nothing, and the reason has been printed. The first filter
// option decides, and the pattern may match anywhere in the name: "screen" keeps
// bench_screenreader, "Md5" skips it.
bool SkippedByFilter(int argc, char **argv, const char *programName)
{
    static const char option[] = "--benchmark_filter=";
    for (int k = 1; k < argc; ++k) {
        if (std::strncmp(argv[k], option, sizeof option - 1) != 0)
            continue;
        const char *pattern = argv[k] + sizeof option - 1;
        try {
            if (std::regex_search(programName, std::regex(pattern)))
                return false;
        } catch (const std::regex_error &) {
            return false; // a pattern we cannot read filters nothing out
        }
        std::printf(
            "%s: skipped, its name does not match --benchmark_filter=%s\n", programName, pattern);
        return true;
    }
    return false;
}

SandboxedFrame::SandboxedFrame() = default;

SandboxedFrame::~SandboxedFrame()
{
    // The frame was built on a reference to the parts, so it goes first. The sandbox stops last
    // and can still answer while the window is torn down.
    m_frame.reset();
    m_parts.reset();
    m_sandbox.stop();
}

// Each step needs the one before: the sandbox supplies the address for the settings, the parts are
// built from the installed settings, and the frame from the parts. On failure the reason is in
// m_error, and what was already made stays until the destructor.
bool SandboxedFrame::start()
{
    if (!m_sandbox.start()) {
        m_error = m_sandbox.error();
        return false;
    }
    const SettingsResult loaded = SandboxProcess::PointedSettings(m_sandbox.base());
    if (!loaded.ok()) {
        m_error = loaded.error;
        return false;
    }
    InstallAppSettings(loaded.settings);
    m_parts = std::make_unique<SystemPartsFactory>(AppSettings());
    m_frame = std::make_unique<MDIForm1>(*m_parts);
    m_frame->Load();
    // Must be connected before the waits below run the event loop, or the end of the load could
    // pass uncounted and waitQuiet would run out its time.
    PageActivity startPage(mainPage()); // asked for in the load, arrives from the event loop
    m_frame->show();
    if (!WaitExposed(m_frame.get())) {
        m_error = u"the frame was never shown"_s;
        return false;
    }
    if (!WaitUntil([this] { return frMain()->state().isOnline; }, 15000)) {
        m_error = u"the main window did not go online"_s;
        return false;
    }
    if (!startPage.waitQuiet()) {
        m_error = u"the start page did not load"_s;
        return false;
    }
    return true;
}

FrMain *SandboxedFrame::frMain() const
{
    return m_frame ? m_frame->frMain() : nullptr;
}

QTreeWidget *SandboxedFrame::tree() const
{
    return frMain() ? frMain()->findChild<QTreeWidget *>(u"TreeView1"_s) : nullptr;
}

QWebEnginePage *SandboxedFrame::mainPage() const
{
    auto *view = frMain() ? frMain()->findChild<WebHtmlView *>(u"WebBrowser1"_s) : nullptr;
    return view ? view->page() : nullptr;
}

// Compares the whole text of the first column and returns the first match from the top, or null if
// there is none.
QTreeWidgetItem *FindNode(QTreeWidget *tree, const QString &text)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0) == text)
            return *it;
    }
    return nullptr;
}

void ClickNode(QTreeWidget *tree, QTreeWidgetItem *node)
{
    // The click position is taken from the item's rectangle in the viewport, so the item has to be
    // scrolled into view first.
    tree->scrollToItem(node);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
}

// Tests the condition at once, then every 5 ms, and a last time after the loop, so one that comes
// true right at the timeout still counts. The condition is called many times, even again after it
// has returned true, and must allow for that.
bool WaitUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    // A running event loop, not processEvents() between sleeps: the web engine's work on
    // this thread arrives as a chain of posted tasks, and each sleep would delay the next.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    // With the loop as context, a timeout still pending when the wait ends early is dropped
    // together with the loop.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

bool WaitExposed(QWidget *window)
{
    return WaitUntil(
        [window] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 15000);
}

void Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The zero timer makes the action run inside an event handler, as a real click would. The clock
// covers the action alone, including any loop it runs itself, but not work it only posts for
// later.
double RunFromEventLoop(const std::function<void()> &action)
{
    QEventLoop loop;
    qint64 nanoseconds = 0;
    QTimer::singleShot(0, &loop, [&] {
        QElapsedTimer clock;
        clock.start();
        action();
        nanoseconds = clock.nsecsElapsed();
        loop.quit();
    });
    loop.exec();
    return double(nanoseconds) / 1e6;
}

// The connections hang on m_connections, so they end with this object and the handlers cannot
// outlive it. A null page is accepted, but then nothing is ever counted and waitQuiet can only
// time out.
PageActivity::PageActivity(QWebEnginePage *page)
{
    m_clock.start();
    if (!page)
        return;
    QObject::connect(page, &QWebEnginePage::loadStarted, &m_connections, [this] {
        ++m_started;
        m_lastActivity = m_clock.elapsed();
    });
    QObject::connect(page, &QWebEnginePage::loadFinished, &m_connections, [this] {
        ++m_finished;
        m_lastActivity = m_clock.elapsed();
    });
}

void PageActivity::mark()
{
    m_started = 0;
    m_finished = 0;
    m_lastActivity = m_clock.elapsed();
}

bool PageActivity::waitQuiet(int quietMs, int timeoutMs)
{
    return WaitUntil(
        [&] {
            // At least one load must have finished, so the wait does not succeed before the first
            // one begins. The test is >= because a load begun before mark() may finish after it.
            // With quietMs at 250, a load finished at 1000 ms passes at 1250, unless another
            // starts at 1100 and makes it two started against one finished.
            return m_finished > 0 && m_finished >= m_started
                && m_clock.elapsed() - m_lastActivity >= quietMs;
        },
        timeoutMs);
}

StallWatch::StallWatch(int intervalMs)
{
    // Qt's default coarse timers may be off by several percent, which would show up as gaps.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(intervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
}

namespace {

qint64 ThreadCpuNanoseconds()
{
    // Counts the calling thread only, so the watch has to be started, ticked and stopped on the
    // thread whose event loop is measured.
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Nanoseconds this thread has waited on a run queue: the second field of its schedstat.
qint64 ThreadRunQueueNanoseconds()
{
    QFile file(u"/proc/thread-self/schedstat"_s);
    // Without this file the waiting time reads as 0, and PrintStalls then counts it as sleep.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return 0;
    return file.readAll().split(' ').value(1).toLongLong();
}

} // namespace

void StallWatch::start()
{
    m_clock.start();
    m_last = 0;
    m_lastCpu = ThreadCpuNanoseconds();
    m_lastRunQueue = ThreadRunQueueNanoseconds();
    m_largest = 0;
    m_largestCpu = 0;
    m_largestRunQueue = 0;
    m_timer.start();
}

// The gap is the time since the previous tick, and CPU and run-queue time are kept for that same
// stretch. Ticks at 100, 105 and 230 ms leave 125 ms as the largest. The timer's interval is part
// of each gap, so an idle loop shows about one interval, not 0.
void StallWatch::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 cpu = ThreadCpuNanoseconds();
    const qint64 runQueue = ThreadRunQueueNanoseconds();
    if (now - m_last > m_largest) {
        m_largest = now - m_last;
        m_largestCpu = cpu - m_lastCpu;
        m_largestRunQueue = runQueue - m_lastRunQueue;
    }
    m_last = now;
    m_lastCpu = cpu;
    m_lastRunQueue = runQueue;
}

Stall StallWatch::stop()
{
    // Counts the stretch since the last timer tick. An action that blocks and then quits its loop
    // gives the timer no chance to fire, so its gap is seen only here.
    tick();
    m_timer.stop();
    return { double(m_largest) / 1e6, double(m_largestCpu) / 1e6, double(m_largestRunQueue) / 1e6 };
}

// The list is taken by value because it is sorted here. An empty list gives a count of 0 and the
// default figures.
Figures Summarise(QList<double> values)
{
    Figures figures;
    figures.count = values.size();
    if (values.isEmpty())
        return figures;
    std::sort(values.begin(), values.end());
    // Nearest rank on the sorted values; the median of an even count is the mean of two.
    const auto rank = [&](double share) {
        // For 10 values and a share of 0.9 the index is 8, the second largest. For 9 values
        // ceil(8.1) - 1 is also 8, which is the maximum.
        const auto index = qsizetype(std::ceil(share * double(values.size()))) - 1;
        return values.at(std::clamp<qsizetype>(index, 0, values.size() - 1));
    };
    const qsizetype half = values.size() / 2;
    figures.min = values.first();
    figures.median
        = values.size() % 2 ? values.at(half) : (values.at(half - 1) + values.at(half)) / 2;
    figures.p90 = rank(0.9);
    figures.max = values.last();
    return figures;
}

const char *Verdict(bool met)
{
    return met ? "met" : "NOT met";
}

void PrintFigures(const char *label, const Figures &figures, int precision)
{
    // The widths match those in PrintTableHead, so change both together.
    std::printf("  %-34s %4lld %9.*f %9.*f %9.*f %9.*f\n", label,
        static_cast<long long>(figures.count), precision, figures.min, precision, figures.median,
        precision, figures.p90, precision, figures.max);
}

// Prints the row of gaps, then splits the largest one: 120 ms with 70 on the CPU and 10 queued
// leaves 40 asleep. The sleep is held at 0 or above because the three clocks are read one after
// the other and may not add up exactly.
Figures PrintStalls(const char *label, const QList<Stall> &stalls)
{
    QList<double> gaps;
    Stall worst;
    for (const Stall &stall : stalls) {
        gaps << stall.gapMs;
        if (stall.gapMs >= worst.gapMs)
            worst = stall;
    }
    const Figures figures = Summarise(gaps);
    PrintFigures(label, figures);
    // What is neither CPU nor run queue is sleep: the timer's own interval, or a wait.
    std::printf("  the largest, %.1f ms: %.1f ms on the CPU, %.1f ms waiting for one, "
                "%.1f ms asleep\n",
        worst.gapMs, worst.cpuMs, worst.runQueueMs,
        std::max(0.0, worst.gapMs - worst.cpuMs - worst.runQueueMs));
    return figures;
}

// The watch stops as soon as the action returns, so the page's later loading is not in the gap.
// The wait afterwards keeps that work out of the next measurement: until the page is quiet, or 300
// ms where no load is expected.
double TimeAction(PageActivity &page, StallWatch &watch, const std::function<void()> &action,
    Stall *stall, bool settle)
{
    page.mark();
    watch.start();
    const double ms = RunFromEventLoop(action);
    *stall = watch.stop();
    if (settle)
        page.waitQuiet();
    else
        Pause(300);
    return ms;
}

void PrintTableHead()
{
    std::printf("  %-34s %4s %9s %9s %9s %9s\n", "ms", "runs", "min", "median", "p90", "max");
}

void PrintFirst(const char *what, double ms, const Stall &stall)
{
    std::printf("  first %s (not in the table): %.1f ms, largest gap %.1f ms (%.1f ms on CPU, "
                "%.1f ms waiting for one)\n",
        what, ms, stall.gapMs, stall.cpuMs, stall.runQueueMs);
}

void PrintRatio(const char *pauses, double pausesMs, const Figures &figures, double goal)
{
    // A median of 660 ms over pauses of 600 ms gives 1.10. The goal is checked against the
    // unrounded ratio, and pausesMs must not be 0.
    const double ratio = figures.median / pausesMs;
    std::printf("  ratio to the %.0f ms %s: median %.2f (min %.2f, p90 %.2f, max %.2f)\n", pausesMs,
        pauses, ratio, figures.min / pausesMs, figures.p90 / pausesMs, figures.max / pausesMs);
    std::printf("  goal: median ratio <= %.2f: %s\n", goal, Verdict(ratio <= goal));
}

bool DelayReplies(SandboxProcess &sandbox, int ms)
{
    const QByteArray delay = QJsonDocument(QJsonObject { { u"ms"_s, ms } }).toJson();
    return sandbox.send("POST", sandbox.url("/__admin/delay"), delay, "application/json").status
        == 200;
}

void PrintSlowTable(const char *window, int delayMs, const char *row, const QList<double> &times,
    const QList<Stall> &stalls, double goalMs)
{
    std::printf("\n%s: event loop during a search, every reply delayed %d ms "
                "(largest gap between 5 ms timer ticks)\n",
        window, delayMs);
    PrintTableHead();
    PrintFigures(row, Summarise(times), 0);
    const Figures slow = PrintStalls("largest event-loop gap", stalls);
    // The goal is held against the worst gap of all the searches, not the median.
    std::printf("  goal: largest gap <= %.0f ms: %s\n", goalMs, Verdict(slow.max <= goalMs));
}

// The helpers' peaks are added up although they may fall at different times and count shared pages
// repeatedly, so that sum is an upper bound. The PSS total has no such double counting.
TreeMemory MeasureTree(qint64 pid)
{
    TreeMemory memory;
    const ProcessFigures main = Measure(pid);
    memory.mainPeakKiB = main.peakKiB;
    memory.totalPssKiB = main.pssKiB;
    for (const qint64 helper : Descendants(pid)) {
        const ProcessFigures figures = Measure(helper);
        memory.helpersPeakKiB += figures.peakKiB;
        memory.totalPssKiB += figures.pssKiB;
        ++memory.helpers;
    }
    return memory;
}

// A process that has ended no longer contributes, so the difference of two calls covers only those
// still running at the second.
double TreeCpuMs(qint64 pid)
{
    static const double tickMs = 1000.0 / double(sysconf(_SC_CLK_TCK));
    double ms = 0;
    for (const qint64 process : QList<qint64> { pid } + Descendants(pid)) {
        // utime and stime, the 12th and 13th fields after the parenthesised name.
        const QByteArray stat = ReadProc(process, "stat");
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        // Field 0 is the state, which puts the two times at 11 and 12. At 100 ticks a second, 12
        // and 3 ticks make 150 ms. Missing fields count as 0.
        ms += double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) * tickMs;
    }
    return ms;
}

void ReportStep(const char *step, double value)
{
    std::printf("%s %.3f\n", step, value);
    // Output to a pipe is held back in a buffer; without the flush the parent would go on waiting
    // for a step already reached.
    std::fflush(stdout);
}

// Lines before the wanted step are read and dropped, so steps must be awaited in the order the
// child reports them. The result is empty if the time runs out or the child ends first.
std::optional<double> AwaitStep(QProcess &child, const QByteArray &step, int timeoutMs)
{
    std::optional<double> value;
    WaitUntil(
        [&] {
            // Stops at the match and leaves later lines for the next call. Reading comes before
            // the state check, so a step reported just before the child ended is still found.
            while (!value && child.canReadLine()) {
                const QList<QByteArray> words = child.readLine().trimmed().split(' ');
                if (words.value(0) == step)
                    value = words.value(1).toDouble();
            }
            return value.has_value() || child.state() == QProcess::NotRunning;
        },
        timeoutMs);
    return value;
}

double MiB(qint64 kiB)
{
    return double(kiB) / 1024.0;
}
