/*
 * Builds, from a DelayTable, the 16-bit step tables that LookupTables exposes: base and deltas for
 * the CPU map, or the per-pair GPU index table. buildCpu and buildGpu each check the table through
 * prepare, allocate the output, set up one RowBuild that every worker reads, and fill one row per
 * grid point, either inline or through the pool. When the DelayTable keeps no rows, each worker
 * slot works its delay row out into its own stretch of scratch, so threads never share a row.
 */
#include "engine/geometry/lookup_tables.h"

#include "engine/geometry/delay_table.h"
#include "engine/pool/worker_pool.h"
#include "infra/log/diagnostic_log.h"

#include <algorithm>
#include <emmintrin.h>

namespace sonavirex::engine {
namespace {

// Read-only state of one build, shared by every worker. It points into the caller's frame, so it
// is valid only until buildCpu or buildGpu returns. base is null for the GPU build.
struct RowBuild {
    const DelayTable* delays = nullptr;
    LookupTables* tables = nullptr;
    int32_t* base = nullptr;
    uint16_t* steps = nullptr;
    int pairs = 0;
    int points = 0;
    int32_t minDelay = 0;
    int32_t lagWindow = 0;
    // Without stored rows: per thread slot, M distances then P delays.
    float* scratch = nullptr;
    // Floats per slot: rowOffset() floats of distances, then P delays rounded up to a multiple of
    // 16.
    size_t scratchStride = 0;

    // Without stored rows the row is computed into this slot's scratch; the int32 delays reuse
    // float storage of the same size just past the distances. The pointer holds until the same
    // slot asks for another row.
    const int32_t* delayRow(int p, int slot) const {
        if (delays->hasRows()) {
            return delays->row(p);
        }
        float* distances = scratch + size_t(slot) * scratchStride;
        auto* row = reinterpret_cast<int32_t*>(distances + rowOffset());
        delays->computeRow(p, distances, row);
        return row;
    }
    // Mic count rounded up to a multiple of 16 floats: M = 4 gives 16, M = 17 gives 32. Example
    // stride for M = 4, P = 6: 16 + 16 = 32 floats per slot.
    size_t rowOffset() const { return (size_t(delays->geometry().micCount()) + 15) & ~size_t(15); }
};

// Per-slot scratch for tables without stored rows (empty when the rows exist).
bool allocateRowScratch(RowBuild& b, platform::AlignedArray<float>& scratch, int slots) {
    if (b.delays->hasRows()) {
        return true;
    }
    b.scratchStride = b.rowOffset() + ((size_t(b.pairs) + 15) & ~size_t(15));
    if (!scratch.allocate(b.scratchStride * size_t(slots))) {
        return false;
    }
    b.scratch = scratch.data();
    return true;
}

// One scratch slot per pool thread, at least one; the slot a worker is given must stay below this
// count, and the inline path uses slot 0.
int slotsOf(const WorkerPool* pool) {
    return pool != nullptr ? std::max(pool->threadCount(), 1) : 1;
}

// Packs four non-negative values below 32768 into 16-bit lanes (SSE2 has only
// the signed saturating pack, which is exact in that range).
inline void store4(uint16_t* out, __m128i values) {
    // The pack saturates to signed 16 bits, so results are exact only for 0 .. 32767; steps of at
    // most 2S - 1 with S <= kMaxLagWindow stay within that.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(values, values));
}

// Pair 0 is reached through base[p], so its step is 0; each later pair steps from the previous
// pair's delay. All delays lie in [min, max], so a difference is within ±(S - 1) and each step in
// 1 .. 2S - 1. Example: S = 100, delay[n-1] = -10, delay[n] = 5 gives 100 + 15 = 115.
void fillDeltaRow(const RowBuild& b, int p, int slot) {
    const int32_t* delay = b.delayRow(p, slot);
    uint16_t* out = b.steps + size_t(p) * size_t(b.pairs);
    b.base[p] = delay[0] - b.minDelay;
    out[0] = 0;
    int n = 1;
    const __m128i window = _mm_set1_epi32(b.lagWindow);
    // Four steps at a time from n = 1, the previous values being the same row loaded one element
    // earlier; the scalar loop takes what is left.
    for (; n + 4 <= b.pairs; n += 4) {
        const __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(delay + n));
        const __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(delay + n - 1));
        store4(out + n, _mm_add_epi32(window, _mm_sub_epi32(current, previous)));
    }
    for (; n < b.pairs; ++n) {
        out[n] = static_cast<uint16_t>(b.lagWindow + delay[n] - delay[n - 1]);
    }
}

// Each pair's index within its own run: delay - min, in 0 .. S - 1.
void fillGpuRow(const RowBuild& b, int p, int slot) {
    const int32_t* delay = b.delayRow(p, slot);
    uint16_t* out = b.steps + size_t(p) * size_t(b.pairs);
    int n = 0;
    const __m128i lowest = _mm_set1_epi32(b.minDelay);
    for (; n + 4 <= b.pairs; n += 4) {
        const __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(delay + n));
        store4(out + n, _mm_sub_epi32(current, lowest));
    }
    for (; n < b.pairs; ++n) {
        out[n] = static_cast<uint16_t>(delay[n] - b.minDelay);
    }
}

} // namespace

// Counts come out as zero for an empty table, which makes the first check fail.
bool LookupTables::prepare(const DelayTable& delays) {
    points_ = delays.empty() ? 0 : delays.pointCount();
    pairs_ = delays.empty() ? 0 : delays.pairCount();
    lag_window_ = delays.empty() ? 0 : delays.lagWindow();
    if (points_ <= 0 || pairs_ <= 0) {
        return false;
    }
    if (lag_window_ > kMaxLagWindow) {
        log("lookupInit: lag window %i longer than %i, tables not built\n", lag_window_,
            kMaxLagWindow);
        return false;
    }
    return true;
}

// Pool callback: each claim hands out one point in first until none is left.
void LookupTables::buildCpuRows(WorkerPool& pool, const JobOperands& operands, int slot) {
    const auto& build = *static_cast<const RowBuild*>(operands.first);
    int32_t first = 0;
    int32_t end = 0;
    while (pool.claimDown(1, first, end)) {
        fillDeltaRow(build, first, slot);
    }
}

void LookupTables::buildGpuRows(WorkerPool& pool, const JobOperands& operands, int slot) {
    const auto& build = *static_cast<const RowBuild*>(operands.first);
    int32_t p = 0;
    while (pool.claimUp(build.points, p)) {
        fillGpuRow(build, p, slot);
    }
}

bool LookupTables::buildCpu(const DelayTable& delays, WorkerPool* pool) {
    // Cleared first so that every false return leaves the CPU tables empty.
    base_.reset();
    deltas_.reset();
    if (!prepare(delays)) {
        return false;
    }
    if (!base_.allocate(size_t(points_)) || !deltas_.allocate(size_t(points_) * size_t(pairs_))) {
        log("lookupInit: out of memory for %i x %i steps\n", points_, pairs_);
        base_.reset();
        deltas_.reset();
        return false;
    }
    RowBuild build{&delays, this,    base_.data(),      deltas_.data(),
                   pairs_,  points_, delays.minDelay(), lag_window_};
    platform::AlignedArray<float> scratch;
    if (!allocateRowScratch(build, scratch, slotsOf(pool))) {
        log("lookupInit: out of memory for %i x %i steps\n", points_, pairs_);
        base_.reset();
        deltas_.reset();
        return false;
    }
    // A single thread gains nothing from the pool, so rows are then filled inline. Each row writes
    // only its own parts of base and deltas, so workers need no locking.
    if (pool != nullptr && pool->threadCount() > 1) {
        JobOperands operands;
        operands.first = &build;
        pool->run(WorkerJob::LookupDeltas, &LookupTables::buildCpuRows, operands, points_);
    } else {
        for (int p = 0; p < points_; ++p) {
            fillDeltaRow(build, p, 0);
        }
    }
    return true;
}

bool LookupTables::buildGpu(const DelayTable& delays, WorkerPool* pool) {
    gpu_.reset();
    if (!prepare(delays)) {
        return false;
    }
    if (!gpu_.allocate(size_t(points_) * size_t(pairs_))) {
        log("lookupInit: out of memory for %i x %i GPU entries\n", points_, pairs_);
        return false;
    }
    RowBuild build{&delays, this,    nullptr,           gpu_.data(),
                   pairs_,  points_, delays.minDelay(), lag_window_};
    platform::AlignedArray<float> scratch;
    if (!allocateRowScratch(build, scratch, slotsOf(pool))) {
        log("lookupInit: out of memory for %i x %i GPU entries\n", points_, pairs_);
        gpu_.reset();
        return false;
    }
    if (pool != nullptr && pool->threadCount() > 1) {
        JobOperands operands;
        operands.first = &build;
        // buildGpuRows bounds its claims by build.points rather than by the count given to run.
        pool->run(WorkerJob::GpuLookup, &LookupTables::buildGpuRows, operands, 0);
    } else {
        for (int p = 0; p < points_; ++p) {
            fillGpuRow(build, p, 0);
        }
    }
    return true;
}

void LookupTables::release() {
    base_.reset();
    deltas_.reset();
    gpu_.reset();
    points_ = pairs_ = lag_window_ = 0;
}

} // namespace sonavirex::engine
