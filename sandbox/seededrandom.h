#pragma once

#include <QtGlobal>

#include <iterator>

// SplitMix64: the same seed gives the same catalogue on every machine and compiler,
// which the standard library's distributions do not promise.
class SeededRandom
{
public:
    explicit SeededRandom(quint64 seed)
        : m_state(seed)
    { }

    quint64 next()
    {
        quint64 z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, n); n > 0.
    qint64 below(qint64 n) { return qint64(next() % quint64(n)); }
    // Uniform in [low, high].
    qint64 between(qint64 low, qint64 high) { return low + below(high - low + 1); }
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    bool chance(double p) { return unit() < p; }

    template<typename Container> const auto &pick(const Container &items)
    {
        auto it = std::begin(items);
        std::advance(it, below(qint64(std::size(items))));
        return *it;
    }

private:
    quint64 m_state;
};
