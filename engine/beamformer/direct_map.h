#pragma once

// The map summed without a table (see engine/simd/direct_map.h): the grid's
// and the microphones' coordinates, each tile's mode, the lag-aligned copy of
// ccf and one distance scratch per pool thread. Built at install from the
// delay table's parameters; run() copies ccf and fills the map over the pool
// (job 2, tiles of 128 points handed out from the top).

#include "engine/simd/direct_map.h"
#include "platform/aligned_memory.h"

#include <cstdint>

namespace sonavirex::engine {

class DelayTable;
class WorkerPool;
struct JobOperands;

class DirectMap {
public:
    // False (and released) for an empty table or when memory runs out.
    // routine: a form of the sum (tests and benchmarks); null for the fastest.
    bool build(const DelayTable& delays, int workerSlots,
               Asm_x64::DirectMapRoutine routine = nullptr);
    void release();
    bool built() const { return tile_count_ > 0; }

    // map[p] = Σ_n ccf[n·S + delay(p, n) - minDelay] for every point; ccf is
    // the correlator's (P runs of S).
    void run(const float* ccf, float* map, WorkerPool* pool);

    int tileCount() const { return tile_count_; }
    // Tiles per mode (Asm_x64::DirectMapTileMode).
    int tilesIn(Asm_x64::DirectMapTileMode mode) const;
    const uint8_t* tileModes() const { return tile_modes_.data(); }
    size_t bytes() const;

private:
    static void runLoop(WorkerPool& pool, const JobOperands& operands, int slot);
    void copyLags(const float* ccf);

    Asm_x64::DirectMapBlock shape_{}; // everything but map, the tile range and the scratch
    Asm_x64::DirectMapRoutine routine_ = nullptr;
    int32_t tile_count_ = 0;
    int slots_ = 0;
    int pairs_ = 0;
    int32_t min_delay_ = 0;
    int32_t run_length_ = 0;
    size_t scratch_stride_ = 0;
    platform::AlignedArray<float> points_; // x, y, z per point
    platform::AlignedArray<float> mics_;   // x, y, z per microphone
    platform::AlignedArray<uint8_t> tile_modes_;
    platform::AlignedArray<float> lags_;    // pad, P stretches of lagStride, pad
    platform::AlignedArray<float> scratch_; // per slot: M · 128 distances
};

} // namespace sonavirex::engine
