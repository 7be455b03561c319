#include "settings/tokenpool.h"

#include "settings/settings.h"

#include <cmath>
#include <random>

namespace {

// mt19937_64 is fully specified by the standard, so every platform and every run
// draws the same sequence from the same seed.
constexpr std::uint64_t InitialSeed = 19930u;

std::mt19937_64 &Generator()
{
    static std::mt19937_64 generator(InitialSeed);
    return generator;
}

} // namespace

double NextRandom()
{
    // The top 53 bits make an exact double in [0, 1).
    return static_cast<double>(Generator()() >> 11) * 0x1.0p-53;
}

void ResetRandom()
{
    Generator().seed(InitialSeed);
}

QString DrawToken()
{
    const QStringList &pool = AppSettings().tokenPool;
    if (pool.isEmpty())
        return {};
    const int index = static_cast<int>(std::floor(NextRandom() * pool.size()));
    return pool.at(index);
}
