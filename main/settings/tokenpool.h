#pragma once

#include <QString>

// The process-wide pseudo-random generator: a fixed initial state, so every run draws
// the same sequence; token draws and the signature's pivot choice share it.
double NextRandom(); // uniform in [0, 1)
void ResetRandom(); // back to the initial state (tests)

constexpr int TokenPoolSize = 54;
// The first 49 are plain; the rest have their "+", "/" and "=" percent-escaped.
constexpr int PlainTokenCount = 49;

// Picks index floor(r * 54) of the installed settings' token pool.
QString DrawToken();
