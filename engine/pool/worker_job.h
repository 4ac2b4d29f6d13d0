#pragma once

#include <cstdint>

namespace sonavirex::engine {

// What a worker does when woken. The code stays in the log and in the worker
// slots, so its numeric values are fixed.
enum class WorkerJob : int32_t {
    None = 0,
    PairCorrelation = 1, // two microphone pairs per hand-out (counter counts down by 2)
    MapSum = 2,          // a chunk of grid points (counts down by T + points / (32 · T))
    MatrixMultiplyAccumulate = 3,
    MatrixScale = 4,
    MatrixProduct = 5,
    MatrixSum = 6,
    DiagonalAdd = 7,
    ChannelPairFft = 8,  // two channels (counts down by 2)
    Whitening = 9,       // one channel
    SteeringTables = 10, // one frequency bin (counts up)
    DelayRows = 11,      // one grid point's delay row (counts up)
    LookupDeltas = 12,   // one grid point's lookup base and delta row (counts down)
    GpuLookup = 13,      // one grid point's row of the 16-bit GPU lookup (counts up)
};

inline constexpr int32_t kLastWorkerJob = 13;

constexpr bool isKnownJob(WorkerJob job) {
    const auto code = static_cast<int32_t>(job);
    return code >= 1 && code <= kLastWorkerJob;
}

} // namespace sonavirex::engine
