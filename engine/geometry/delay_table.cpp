/*
 * Builds the delay table for a grid and array. delaysInit validates its input, stores the grid and
 * geometry, and allocates either the full points × pairs table or one row of scratch. It then
 * fills every point's row, or only its delay range, through Build, serially or over the worker
 * pool, and folds the ranges into the table's lag span. computeRow and workedOutRow recompute
 * single rows from the stored grid and geometry.
 */
#include "engine/geometry/delay_table.h"

#include "engine/geometry/delay_row.h"
#include "engine/pool/worker_pool.h"
#include "infra/log/diagnostic_log.h"

#include <algorithm>
#include <climits>

namespace sonavirex::engine {

// What every thread of the build shares; each thread writes only its own
// rows, row ranges and distance scratch.
struct DelayTable::Build {
    const array::MicPosition* points = nullptr;
    const array::MicPosition* mics = nullptr;
    int micCount = 0;
    int pairCount = 0;
    int pointCount = 0;
    float samplesPerMetre = 0.0f;
    int32_t* delays = nullptr;
    DelayRowRange* rowRanges = nullptr;
    float* scratch = nullptr; // one run of scratchStride floats per thread slot
    size_t scratchStride = 0;

    // With no table (delays null) only the row's range is computed, so the build still yields the
    // lag span.
    void row(int p, int slot) const {
        float* distances = scratch + size_t(slot) * scratchStride;
        rowRanges[p] =
            delays == nullptr
                ? computeDelayRowRange(points[p], mics, micCount, samplesPerMetre, distances)
                : computeDelayRow(points[p], mics, micCount, samplesPerMetre, distances,
                                  delays + size_t(p) * size_t(pairCount));
    }
};

// Loops over the point indices that claimUp hands this thread, using the thread's own slot of
// distance scratch.
void DelayTable::buildRows(WorkerPool& pool, const JobOperands& operands, int slot) {
    const auto& build = *static_cast<const Build*>(operands.first);
    int32_t p = 0;
    while (pool.claimUp(build.pointCount, p)) {
        build.row(p, slot);
    }
}

bool DelayTable::delaysInit(const SteeringGrid& grid, const MicArrayGeometry& geometry,
                            float soundSpeed_mps, int sampleRate_hz, int hiResFactor,
                            WorkerPool* pool, DelayStorage storage) {
    log("delaysInit: %iHz %.3fm/s\n", sampleRate_hz, double(soundSpeed_mps));
    // Everything is cleared first, so any early return leaves built_ false and no storage
    // allocated.
    delays_.reset();
    baselines_.reset();
    row_scratch_.reset();
    distance_scratch_.reset();
    built_ = false;
    min_delay_ = max_delay_ = 0;
    if (geometry.micCount() < 2 || grid.pointCount() <= 0 || !(soundSpeed_mps > 0.0f) ||
        sampleRate_hz <= 0 || hiResFactor < 1) {
        return false;
    }
    geometry_ = geometry;
    sample_rate_hz_ = sampleRate_hz;
    hi_res_factor_ = hiResFactor;
    sound_speed_mps_ = soundSpeed_mps;
    const int pairs = geometry.pairCount();
    const int points = grid.pointCount();
    // With no pool or a single thread the rows are built in this thread on slot 0.
    const int threads = pool != nullptr ? std::max(pool->threadCount(), 1) : 1;
    // Rounds the microphone count up to a multiple of 16 floats: 48 stays 48 and 50 becomes 64.
    const size_t stride = (size_t(geometry.micCount()) + 15) & ~size_t(15);

    platform::AlignedArray<DelayRowRange> rowRanges;
    platform::AlignedArray<float> scratch;
    // Table storage holds points × pairs delays. Any other storage allocates only one row and one
    // distance scratch, which workedOutRow uses.
    const bool rows = storage == DelayStorage::Table;
    if (!grid_.copyFrom(grid) || !baselines_.allocate(size_t(pairs)) ||
        !rowRanges.allocate(size_t(points)) || !scratch.allocate(stride * size_t(threads)) ||
        (rows && !delays_.allocate(size_t(points) * size_t(pairs))) ||
        (!rows && (!row_scratch_.allocate(size_t(pairs)) ||
                   !distance_scratch_.allocate(size_t(geometry.micCount()))))) {
        log("delaysInit: out of memory for %i x %i delays\n", points, pairs);
        delays_.reset();
        baselines_.reset();
        row_scratch_.reset();
        distance_scratch_.reset();
        return false;
    }
    for (int n = 0; n < pairs; ++n) {
        baselines_[size_t(n)] = geometry.baseline(n);
    }

    Build build;
    build.points = grid_.points();
    build.mics = geometry_.positions().data();
    build.micCount = geometry_.micCount();
    build.pairCount = pairs;
    build.pointCount = points;
    // Computed in double: 48000 Hz, factor 4 and 343 m/s give about 559.77 samples per metre, so a
    // 0.1 m path difference is 55.98, lag 56.
    samples_per_metre_ =
        static_cast<float>(double(sampleRate_hz) * hiResFactor / double(soundSpeed_mps));
    build.samplesPerMetre = samples_per_metre_;
    build.delays = rows ? delays_.data() : nullptr;
    build.rowRanges = rowRanges.data();
    build.scratch = scratch.data();
    build.scratchStride = stride;
    if (threads > 1) {
        JobOperands operands;
        operands.first = &build;
        pool->run(WorkerJob::DelayRows, &DelayTable::buildRows, operands, 0);
    } else {
        for (int p = 0; p < points; ++p) {
            build.row(p, 0);
        }
    }

    // min_delay_ and max_delay_ span every row, so lag k of a correlation run stands for delay
    // minDelay + k.
    int32_t lowest = INT32_MAX;
    int32_t highest = INT32_MIN;
    for (const DelayRowRange& range : rowRanges) {
        lowest = std::min(lowest, range.min);
        highest = std::max(highest, range.max);
    }
    min_delay_ = lowest;
    max_delay_ = highest;
    built_ = true;
    return true;
}

void DelayTable::computeRow(int p, float* distances, int32_t* out) const {
    computeDelayRow(grid_.point(p), geometry_.positions().data(), geometry_.micCount(),
                    samples_per_metre_, distances, out);
}

// Needs storage other than Table, since only then do row_scratch_ and distance_scratch_ exist.
// Each call overwrites the row that the previous call returned.
const int32_t* DelayTable::workedOutRow(int p) const {
    computeRow(p, distance_scratch_.data(), row_scratch_.data());
    return row_scratch_.data();
}

} // namespace sonavirex::engine
