// Reading a settings file whose one value is very long and wrong, as a pasted binary or a
// runaway script leaves it: the reading and the message cost the value's length once, so
// the fitted complexity is O(N), and the message stays short.
// Then files of the largest size read, made of the shortest lines there are: keys, lines
// that are no setting, sections. Each reports the time of one read and, as "peakMiB", the
// most memory it held beyond what the process held before it.
#include "settings/settings.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <malloc.h>
#include <string>

using namespace Qt::StringLiterals;

namespace {

void LongValue(benchmark::State &state, const QByteArray &key, const QByteArray &unit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"user.ini"_s);
    QFile file(path);
    const QByteArray text
        = "[General]\n" + key + '=' + unit.repeated(state.range(0) / unit.size()) + '\n';
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        state.SkipWithError("cannot write the settings file");
        return;
    }
    file.close();
    const QString program = QStringLiteral(MURRELIN_SOURCE_DIR "/data/murrelin.ini");
    for (auto _ : state) {
        const SettingsResult result = LoadSettings(program, path);
        if (result.ok() || result.error.size() > 400) {
            state.SkipWithError("the long value was not refused with a short message");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetComplexityN(state.range(0));
}

void BM_LongAddress(benchmark::State &state)
{
    LongValue(state, "mainStartPage", "http://a\x1b");
}
BENCHMARK(BM_LongAddress)
    ->RangeMultiplier(10)
    ->Range(600, MaxSettingsFileBytes - 100)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

void BM_LongNick(benchmark::State &state)
{
    LongValue(state, "affiliateNick", "\xe5\xb0\x8f\\b");
}
BENCHMARK(BM_LongNick)
    ->RangeMultiplier(10)
    ->Range(600, MaxSettingsFileBytes - 100)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

void BM_LongTokenPool(benchmark::State &state)
{
    LongValue(state, "tokenPool", "Ab3dEf9=,");
}
BENCHMARK(BM_LongTokenPool)
    ->RangeMultiplier(10)
    ->Range(600, MaxSettingsFileBytes - 100)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

// kB of a "Vm..." line of /proc/self/status.
long StatusKb(const std::string &name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ':', 0) == 0)
            return std::stol(line.substr(name.size() + 1));
    }
    return -1;
}

// The peak resident set of the process since now, in kB, starting from what it holds: freed
// memory goes back to the system first, then the kernel's high-water mark is reset to it.
long ResetPeak()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return StatusKb("VmRSS");
}

void TinyLines(benchmark::State &state, const QByteArray &line)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"user.ini"_s);
    QFile file(path);
    const QByteArray text = line.repeated(MaxSettingsFileBytes / line.size());
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        state.SkipWithError("cannot write the settings file");
        return;
    }
    file.close();
    const QString program = QStringLiteral(MURRELIN_SOURCE_DIR "/data/murrelin.ini");
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const long before = ResetPeak();
        state.ResumeTiming();
        {
            const SettingsResult result = LoadSettings(program, path);
            if (!result.ok()) {
                state.SkipWithError(qPrintable(result.error));
                break;
            }
            benchmark::DoNotOptimize(result);
            state.PauseTiming();
            peak = qMax(peak, StatusKb("VmHWM") - before);
        }
        state.ResumeTiming();
    }
    state.counters["fileKiB"] = double(text.size()) / 1024;
    state.counters["lines"] = double(text.size() / line.size());
    state.counters["peakMiB"] = double(peak) / 1024;
}

void BM_TinyKeys(benchmark::State &state)
{
    TinyLines(state, "a=b\n");
}
BENCHMARK(BM_TinyKeys)->Unit(benchmark::kMillisecond);

void BM_TinyKeysCr(benchmark::State &state)
{
    TinyLines(state, "a=b\r");
}
BENCHMARK(BM_TinyKeysCr)->Unit(benchmark::kMillisecond);

void BM_TinyStrayLines(benchmark::State &state)
{
    TinyLines(state, "a\n");
}
BENCHMARK(BM_TinyStrayLines)->Unit(benchmark::kMillisecond);

void BM_TinySections(benchmark::State &state)
{
    TinyLines(state, "[s]\n");
}
BENCHMARK(BM_TinySections)->Unit(benchmark::kMillisecond);

void BM_TinyItems(benchmark::State &state)
{
    TinyLines(state, "a=,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\n");
}
BENCHMARK(BM_TinyItems)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
