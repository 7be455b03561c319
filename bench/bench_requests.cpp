// The request layer: our MD5 next to OpenSSL's on the same bytes, the text encodings on
// 1 MiB of mixed text, the signed gateway address without its pause, and the CPU that
// the pause itself takes.
#include "requests/createurl.h"
#include "requests/module1.h"
#include "requests/pause.h"
#include "requests/text.h"
#include "settings/settings.h"

// The one-shot MD5() is the fair counterpart of ours: no per-call context set-up.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QRandomGenerator>

#include <cstdio>
#include <map>
#include <string>

using namespace Qt::StringLiterals;

namespace {

const QByteArray &RandomBytes(qsizetype size)
{
    static std::map<qsizetype, QByteArray> cache;
    QByteArray &bytes = cache[size];
    if (bytes.isEmpty()) {
        bytes.resize(size);
        QRandomGenerator random(1321);
        for (qsizetype k = 0; k < size; ++k)
            bytes[k] = char(random.bounded(256));
    }
    return bytes;
}

// About 1 MiB of UTF-8: Chinese and ASCII in runs, as in result pages and search words.
const QString &MixedText()
{
    static const QString text = [] {
        QString result;
        QRandomGenerator random(20091011);
        qsizetype utf8Bytes = 0;
        while (utf8Bytes < (1 << 20)) {
            const int run = 1 + random.bounded(12);
            const bool chinese = random.bounded(2) == 0;
            for (int k = 0; k < run; ++k) {
                if (chinese) {
                    result += QChar(char16_t(0x4E00 + random.bounded(0x5000)));
                    utf8Bytes += 3;
                } else {
                    result += QChar(char16_t(0x20 + random.bounded(0x5F)));
                    utf8Bytes += 1;
                }
            }
        }
        return result;
    }();
    return text;
}

void BM_Md5Murrelin(benchmark::State &state)
{
    const QByteArray &bytes = RandomBytes(state.range(0));
    unsigned char digest[16];
    for (auto _ : state) {
        Md5Digest(bytes.constData(), bytes.size(), digest);
        benchmark::DoNotOptimize(digest);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_Md5Murrelin)->Arg(64)->Arg(4 << 10)->Arg(1 << 20);

void BM_Md5OpenSSL(benchmark::State &state)
{
    const QByteArray &bytes = RandomBytes(state.range(0));
    unsigned char digest[MD5_DIGEST_LENGTH];
    for (auto _ : state) {
        MD5(reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()),
            digest);
        benchmark::DoNotOptimize(digest);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_Md5OpenSSL)->Arg(64)->Arg(4 << 10)->Arg(1 << 20);

void BM_UrlEncodeUtf8(benchmark::State &state)
{
    const QString &text = MixedText();
    const qsizetype utf8Size = text.toUtf8().size();
    for (auto _ : state)
        benchmark::DoNotOptimize(UrlEncodeUtf8(text));
    state.SetBytesProcessed(state.iterations() * utf8Size);
}
BENCHMARK(BM_UrlEncodeUtf8);

void BM_Utf8BytesToText(benchmark::State &state)
{
    const QByteArray bytes = MixedText().toUtf8();
    for (auto _ : state)
        benchmark::DoNotOptimize(Utf8BytesToText(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_Utf8BytesToText);

void BM_SignedItemsGet(benchmark::State &state)
{
    Settings settings;
    settings.restGatewayBase = u"http://127.0.0.1:8930"_s;
    settings.appKey = u"20481632"_s;
    settings.appSecret = u"5e1d0c8a9b7f6e4d3c2b1a0f9e8d7c6b"_s;
    settings.affiliateNick = u"测试淘客"_s;
    InstallAppSettings(settings);

    const RequestParams params {
        { u"nick"_s, settings.affiliateNick },
        { u"keyword"_s, u"连衣裙 夏季"_s },
        { u"cid"_s, u"16"_s },
        { u"start_price"_s, u"10.5"_s },
        { u"end_price"_s, u"200"_s },
        { u"start_commissionRate"_s, u"5"_s },
        { u"end_commissionRate"_s, u"50"_s },
        { u"start_credit"_s, u"3"_s },
        { u"end_credit"_s, u"12"_s },
        { u"sort"_s, u"price_desc"_s },
        { u"is_guarantee"_s, u"true"_s },
        { u"auto_send"_s, u"false"_s },
        { u"page_no"_s, u"2"_s },
        { u"page_size"_s, u"20"_s },
        { u"area"_s, u"杭州"_s },
    };
    const QString method = u"taobao.taobaoke.items.get"_s;
    const QString fields = u"iid,title,nick,pic_url,price,click_url,commission_num"_s;
    const QDateTime timestamp = QDateTime::currentDateTime();
    for (auto _ : state)
        benchmark::DoNotOptimize(SignedRestUrlAt(method, fields, params, timestamp));
}
BENCHMARK(BM_SignedItemsGet);

// The pause with the application's event loop (main makes the application object): a wait
// that sleeps takes a small part of its length in CPU, a spinning one all of it. Timed by
// the clock; the CPU column is the whole process's CPU time per pause.
void BM_Pause(benchmark::State &state)
{
    const int ms = int(state.range(0));
    for (auto _ : state)
        PauseMs(ms);
}
BENCHMARK(BM_Pause)->Arg(100)->UseRealTime()->MeasureProcessCPUTime()->Unit(
    benchmark::kMillisecond);

// Prints as usual and keeps the MD5 throughputs for the comparison at the end.
class Md5RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const auto counter = run.counters.find("bytes_per_second");
            if (run.error_occurred || counter == run.counters.end())
                continue;
            // With repetitions, the mean stands for the size.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean")
                continue;
            throughput[run.run_name.function_name][run.run_name.args] = counter->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const
    {
        const auto ours = throughput.find("BM_Md5Murrelin");
        const auto theirs = throughput.find("BM_Md5OpenSSL");
        if (ours == throughput.end() || theirs == throughput.end())
            return;
        std::printf("\nMD5 throughput, ours / OpenSSL (goal at 1048576 bytes: >= 0.80)\n");
        for (const char *size : { "64", "4096", "1048576" }) {
            const auto a = ours->second.find(size);
            const auto b = theirs->second.find(size);
            if (a == ours->second.end() || b == theirs->second.end() || b->second <= 0)
                continue;
            std::printf("  %8s bytes: %.2f  (%.0f vs %.0f MiB/s)\n", size, a->second / b->second,
                a->second / 1048576.0, b->second / 1048576.0);
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> throughput;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCoreApplication app(argc, argv); // the pause runs this thread's event loop
    Md5RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
