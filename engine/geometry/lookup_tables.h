#pragma once

// The tables through which the map, the eraser and the GPU stages read the
// filtered cross-correlation buffer ccf: P runs of S floats, pair n's run at
// n · S, element k of a run holding lag minDelay + k.
//
// - base[p]: index into ccf of pair 0's element for point p (delay[p][0] - min).
// - deltas: per point P steps; column 0 is 0, column n >= 1 is
//   S + delay[p][n] - delay[p][n-1] (1 .. 2S - 1). Adding column n before
//   reading pair n visits, pair by pair, the value at that pair's delay, so
//   the map's inner loop is one 16-bit load and one add per pair.
// - gpu: per point P entries delay[p][n] - min, an index into pair n's run.
//
// Both step tables are 16 bits wide; a lag window too long for that is
// refused rather than wrapped.

#include "platform/aligned_memory.h"

#include <cstdint>

namespace sonavirex::engine {

class DelayTable;
class WorkerPool;
struct JobOperands;

class LookupTables {
public:
    // Longest lag window whose steps (up to 2S - 1) fit a 16-bit entry.
    static constexpr int32_t kMaxLagWindow = 16384;

    // base and deltas for the CPU map. With a pool of more than one thread the
    // points are handed out one at a time, counting down (job 12). False (and
    // left empty) for an empty table, a lag window above kMaxLagWindow, or when
    // memory runs out.
    bool buildCpu(const DelayTable& delays, WorkerPool* pool);

    // The 16-bit GPU table (job 13, counting up). Same failures as buildCpu.
    bool buildGpu(const DelayTable& delays, WorkerPool* pool);

    void release();

    int pointCount() const { return points_; }
    int pairCount() const { return pairs_; }
    int32_t lagWindow() const { return lag_window_; }

    const int32_t* base() const { return base_.data(); }
    const uint16_t* deltas() const { return deltas_.data(); }
    const uint16_t* deltaRow(int p) const { return deltas_.data() + size_t(p) * size_t(pairs_); }
    const uint16_t* gpu() const { return gpu_.data(); }

    size_t cpuBytes() const { return base_.size() * sizeof(int32_t) + deltas_.size() * 2; }
    size_t gpuBytes() const { return gpu_.size() * 2; }

private:
    bool prepare(const DelayTable& delays);
    static void buildCpuRows(WorkerPool& pool, const JobOperands& operands, int slot);
    static void buildGpuRows(WorkerPool& pool, const JobOperands& operands, int slot);

    int points_ = 0;
    int pairs_ = 0;
    int32_t lag_window_ = 0;
    platform::AlignedArray<int32_t> base_;
    platform::AlignedArray<uint16_t> deltas_;
    platform::AlignedArray<uint16_t> gpu_;
};

} // namespace sonavirex::engine
