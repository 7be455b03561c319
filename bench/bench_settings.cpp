// Reading a settings file whose one value is very long and wrong, as a pasted binary or a
// runaway script leaves it: the reading and the message cost the value's length once, so
// the fitted complexity is O(N), and the message stays short.
#include "settings/settings.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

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
    ->Range(20000, 2000000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

void BM_LongNick(benchmark::State &state)
{
    LongValue(state, "affiliateNick", "\xe5\xb0\x8f\\b");
}
BENCHMARK(BM_LongNick)
    ->RangeMultiplier(10)
    ->Range(20000, 2000000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

void BM_LongTokenPool(benchmark::State &state)
{
    LongValue(state, "tokenPool", "Ab3dEf9=,");
}
BENCHMARK(BM_LongTokenPool)
    ->RangeMultiplier(10)
    ->Range(20000, 2000000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
