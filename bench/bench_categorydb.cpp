// Reading one level of the category tree from the shipped database, as a tree click does:
// open, query, read and close each time.
#include "platform/messagepresenter.h"
#include "settings/categorydb.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <map>
#include <string>

using namespace Qt::StringLiterals;

namespace {

constexpr double GoalMs = 1.0;

// A message here means the file is missing or damaged: the figures would be meaningless.
class FailingPresenter final : public MessagePresenter
{
public:
    bool shown = false;
    void present(const QString &, const QString &, Icon) override { shown = true; }
};

void ReadLevel(benchmark::State &state, const QString &parentId, qsizetype expectedRows)
{
    FailingPresenter messages;
    for (auto _ : state) {
        const std::optional<QList<CategoryRow>> rows = ReadCategories(parentId, messages);
        if (!rows || rows->size() != expectedRows) {
            state.SkipWithError(
                messages.shown ? "date.dll could not be opened" : "unexpected number of rows");
            break;
        }
        benchmark::DoNotOptimize(rows);
    }
}

void BM_ReadCategoriesTopLevel(benchmark::State &state)
{
    ReadLevel(state, u"0"_s, 49);
}
BENCHMARK(BM_ReadCategoriesTopLevel)->Unit(benchmark::kMicrosecond);

// A category without children (T恤 under 16): the query finds nothing, opening
// and closing still cost.
void BM_ReadCategoriesLeaf(benchmark::State &state)
{
    ReadLevel(state, u"50000671"_s, 0);
}
BENCHMARK(BM_ReadCategoriesLeaf)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's real time per read for the goal lines at the end.
class GoalReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            const double seconds = run.real_accumulated_time / double(run.iterations);
            milliseconds[run.run_name.function_name] = seconds * 1e3;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintGoals() const
    {
        if (milliseconds.empty())
            return;
        std::printf(
            "\nReadCategories, open and close included (goal: <= %.1f ms a read)\n", GoalMs);
        for (const auto &[name, ms] : milliseconds)
            std::printf(
                "  %-28s %.3f ms  %s\n", name.c_str(), ms, ms <= GoalMs ? "met" : "NOT met");
    }

private:
    std::map<std::string, double> milliseconds;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SetCategoryDbFolder(QCoreApplication::applicationDirPath());
    if (!QFileInfo(CategoryDbPath()).isFile()) {
        std::fprintf(stderr, "bench_categorydb: no %s\n", qUtf8Printable(CategoryDbPath()));
        return 1;
    }
    // The children of 16, counted once, so the benchmark checks every read returns them all.
    FailingPresenter messages;
    const qsizetype children
        = ReadCategories(u"16"_s, messages).value_or(QList<CategoryRow>()).size();
    benchmark::RegisterBenchmark("BM_ReadCategoriesOf16", [children](benchmark::State &state) {
        ReadLevel(state, u"16"_s, children);
    })->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintGoals();
    benchmark::Shutdown();
    return 0;
}
