#pragma once

// The rules that turn a stored processing setting into a usable one. Each
// takes the value as read and returns it when valid, else its fallback: an
// invalid setting is replaced, never rejected.

#include "array/settings/settings_tables.h"

namespace sonavirex::engine {

inline constexpr int kDefaultSampleRate = 48000;
inline constexpr int kDefaultFrameSize = 4096;
inline constexpr int kDefaultOverlapDivisor = 1;
inline constexpr int kDefaultHiResFactor = 1;
inline constexpr int kMaxHiResFactor = 8;
// The correlation length 2 · FRS · HiRes stays at or below 16384.
inline constexpr int kMaxHiResTimesFrameSize = 8192;
inline constexpr array::GridSize kDefaultGrid{384, 216};
inline constexpr int kMaxWorkerThreads = 64;

enum class Weighting : int { None = 0, A = 1, C = 2 };

// 48000, 96000 or 192000; only 48000 for the 64-channel family, whose packing
// carries no higher rate.
int validateSampleRate(int rate_hz, bool family64);

int validateFrameSize(int frameSize);

int validateOverlapDivisor(int overlapDivisor);

// The nearest base distance; on equal differences the earlier entry wins. A
// value that is not a number gives the first entry.
float snapBaseDistance(float distance_m);

// Index of snapBaseDistance's result in baseDistances().
int baseDistanceIndex(float distance_m);

// The stored factor: not a power of two (or below 1) gives 1, above 8 gives 8;
// then capped for the frame size (hiResForFrameSize).
int validateHiResFactor(int factor, int frameSize);

// Applied again whenever the frame size changes: a factor with
// factor · FRS > 8192 becomes 8192 / FRS, at least 1.
int hiResForFrameSize(int factor, int frameSize);

// A pair from the grid table, else the first entry 384 wide or 216 high.
array::GridSize validateGrid(int width, int height);

Weighting validateWeighting(int weighting);

// The stored "MaxThreads": 0 (chosen from the processor count) for zero or
// negative values, at most 64.
int validateMaxThreads(int maxThreads);

// The worker pool size for a stored setting: the setting when positive (at
// most 64), else the processor count (1..64).
int workerThreadCount(int maxThreads, int processorCount);

} // namespace sonavirex::engine
