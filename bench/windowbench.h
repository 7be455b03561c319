#pragma once

// What the window benchmarks share: the real frame with its windows against the real
// sandbox on loopback, a watch for stalls of the event loop, and the figures they print.

#include "sandboxprocess.h"
#include "settings/settings.h"

#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class FrMain;
class MDIForm1;
class QTreeWidget;
class QWidget;
class QTreeWidgetItem;
class QWebEnginePage;
class SystemPartsFactory;

// True (after saying so) when a --benchmark_filter argument, meant for the Google
// Benchmark programs run by the same bench/run, does not match this program's name.
bool SkippedByFilter(int argc, char **argv, const char *programName);

// The sandbox, and the frame with the main window loaded, shown and online.
class SandboxedFrame
{
public:
    SandboxedFrame();
    ~SandboxedFrame();

    // False with error() when any step fails.
    bool start();
    QString error() const { return m_error; }

    SandboxProcess &sandbox() { return m_sandbox; }
    MDIForm1 *frame() const { return m_frame.get(); }
    FrMain *frMain() const;
    QTreeWidget *tree() const;
    QWebEnginePage *mainPage() const;

private:
    SandboxProcess m_sandbox;
    std::unique_ptr<SystemPartsFactory> m_parts;
    std::unique_ptr<MDIForm1> m_frame;
    QString m_error;
};

QTreeWidgetItem *FindNode(QTreeWidget *tree, const QString &text);
// A real mouse click on the node; returns when the tree's handler has returned.
void ClickNode(QTreeWidget *tree, QTreeWidgetItem *node);

// Runs the event loop until done() holds or the time is up; gives done().
bool WaitUntil(const std::function<bool()> &done, int timeoutMs);
// Runs the event loop until the window is on screen.
bool WaitExposed(QWidget *window);
// Runs the event loop for ms.
void Pause(int ms);

// Runs the action from inside the event loop, as a user's click would, and gives how
// long it took in milliseconds.
double RunFromEventLoop(const std::function<void()> &action);

// Counts the page's loads so a benchmark can let the engine finish one page before it
// times the next search, as a user's pause between clicks would.
class PageActivity
{
public:
    explicit PageActivity(QWebEnginePage *page);
    void mark(); // forget what was seen so far
    // True once a load finished after mark() and nothing loaded for quietMs since.
    bool waitQuiet(int quietMs = 250, int timeoutMs = 15000);

private:
    QObject m_connections; // they end with this object
    QElapsedTimer m_clock;
    int m_started = 0;
    int m_finished = 0;
    qint64 m_lastActivity = 0;
};

// The largest gap between the ticks of a fast precise timer: how long the event loop
// went without handling anything. What the thread did in that gap tells work of ours
// from time a busy machine gave to other processes: its CPU time, and its time ready to
// run but waiting for a CPU (the kernel's schedstat; 0 where the kernel keeps none).
struct Stall
{
    double gapMs = 0;
    double cpuMs = 0;
    double runQueueMs = 0;
};

class StallWatch
{
public:
    explicit StallWatch(int intervalMs = 5);
    void start();
    // The largest gap, the stretch up to this call included.
    Stall stop();

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    qint64 m_lastRunQueue = 0;
    qint64 m_largest = 0;
    qint64 m_largestCpu = 0;
    qint64 m_largestRunQueue = 0;
};

struct Figures
{
    qsizetype count = 0;
    double min = 0;
    double median = 0;
    double p90 = 0;
    double max = 0;
};
Figures Summarise(QList<double> values);

// A table row of the gaps, then what the thread did in the largest one. Gives the gaps'
// figures.
Figures PrintStalls(const char *label, const QList<Stall> &stalls);

// "met" or "NOT met", for the goal lines.
const char *Verdict(bool met);
// One table row: label, then min, median, p90 and max with the given precision.
void PrintFigures(const char *label, const Figures &figures, int precision = 1);

// One timed user action: how long until its handler returned, with the largest stall
// meanwhile; then, when settle, until the page has loaded, else a 300 ms pause.
double TimeAction(PageActivity &page, StallWatch &watch, const std::function<void()> &action,
    Stall *stall, bool settle);

// The head of a table of PrintFigures rows.
void PrintTableHead();
// The first action after start, kept out of the table: what, its time and its stall.
void PrintFirst(const char *what, double ms, const Stall &stall);
// The median's ratio to the pauses the action must make (pauses names them), and the
// goal line.
void PrintRatio(const char *pauses, double pausesMs, const Figures &figures, double goal);

// Every reply of the sandbox waits ms from now on; false when it refused.
bool DelayReplies(SandboxProcess &sandbox, int ms);
// The table of actions made while every reply waited delayMs: their times and the largest
// gaps, against the goal.
void PrintSlowTable(const char *window, int delayMs, const char *row, const QList<double> &times,
    const QList<Stall> &stalls, double goalMs);

// Benchmarks that start this program again as a child (--child) and time it from outside.
// The child reports each step as "step value" on a line of its standard output.
void ReportStep(const char *step, double value = 0);
// The child's next report of the step, read with the event loop running; nothing when the
// child ends first or the report does not come within timeoutMs.
std::optional<double> AwaitStep(QProcess &child, const QByteArray &step, int timeoutMs);
double MiB(qint64 kiB);

// Memory of a process and of every process below it (the web engine's zygotes, renderer
// and utility processes), read from /proc: the peak resident set (VmHWM) of each, and the
// proportional share (Pss) of all at this moment, so that shared pages count once.
struct TreeMemory
{
    qint64 mainPeakKiB = 0;
    qint64 helpersPeakKiB = 0;
    int helpers = 0;
    qint64 totalPssKiB = 0;
};
TreeMemory MeasureTree(qint64 pid);
// CPU time, user and system, that the process and every process below it have used, in ms.
double TreeCpuMs(qint64 pid);
