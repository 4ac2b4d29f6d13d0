/*
 * Prepares and runs the direct map sum, which computes point-to-microphone distances on the fly
 * instead of reading lookup tables. build() copies the grid points and microphone positions into
 * flat xyz arrays and sizes a padded lag buffer with one stretch per pair. It then classifies each
 * tile of points by how many points may share one lag window, checking with ReachCheck against the
 * chosen routine's window reach. run() copies the current ccf into the lag buffer and hands the
 * tiles to the routine. This happens on the calling thread, or over the pool with one scratch area
 * per worker slot.
 */
#include "engine/beamformer/direct_map.h"

#include "engine/beamformer/map_sum_job.h"
#include "engine/geometry/delay_table.h"
#include "engine/pool/worker_pool.h"
#include "infra/log/diagnostic_log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace sonavirex::engine {
namespace {

using Asm_x64::kDirectMapLanes;
using Asm_x64::kDirectMapTilePoints;

// Between two points, every pair's unrounded delay differs by at most
// samplesPerMetre · (the spread of the microphones' distance changes), and
// the two roundings add at most one; the window reaches a few lags from its
// reference. The margin covers the float rounding of the distances.
float windowSafeSpread_samples(int reach) {
    // With a reach of 4 lags, the spread of distance changes may be at most 2.5 samples.
    return float(reach) - 1.5f;
}

// Operands shared by every worker in one run: the block template, the chunk size in tiles and the
// base of the per-slot scratch areas.
struct RunJob {
    const DirectMap* map = nullptr;
    Asm_x64::DirectMapBlock block{};
    int32_t chunk = 1;
    float* scratch = nullptr;
    size_t scratchStride = 0;
};

// Whether every pair's lags at points [first, end) stay within the window's
// reach of the lag at point reference (points past the last repeat it).
class ReachCheck {
public:
    // origin_ and lane_ hold one distance per microphone and are reused across calls.
    ReachCheck(const float* points, int32_t pointCount, const float* mics, int micCount,
               float samplesPerMetre, int reach)
        : points_(points), point_count_(pointCount), mics_(mics), mic_count_(micCount),
          samples_per_metre_(samplesPerMetre), safe_spread_(windowSafeSpread_samples(reach)),
          origin_(static_cast<size_t>(micCount)), lane_(static_cast<size_t>(micCount)) {}

    // Distances from the reference point are computed once. For each point, the change in every
    // microphone's distance is measured against them, and the spread of those changes is tested.
    bool within(int32_t reference, int32_t first, int32_t end) {
        Asm_x64::pointMicDistances(pointAt(reference), mics_, mic_count_, origin_.data());
        for (int32_t p = first; p < end; ++p) {
            Asm_x64::pointMicDistances(pointAt(p), mics_, mic_count_, lane_.data());
            float lowest = INFINITY;
            float highest = -INFINITY;
            for (size_t k = 0; k < lane_.size(); ++k) {
                const float change = lane_[k] - origin_[k];
                lowest = std::min(lowest, change);
                highest = std::max(highest, change);
            }
            // The test is negated so that a NaN spread fails too; one point out of reach fails the
            // whole group.
            if (!((highest - lowest) * samples_per_metre_ <= safe_spread_)) {
                return false;
            }
        }
        return true;
    }

private:
    const float* pointAt(int32_t p) const {
        // Clamping makes the missing points of the last, partly filled tile test as copies of the
        // last real point.
        return points_ + 3 * size_t(std::min(p, point_count_ - 1));
    }

    const float* points_;
    int32_t point_count_;
    const float* mics_;
    int mic_count_;
    float samples_per_metre_;
    float safe_spread_;
    std::vector<float> origin_;
    std::vector<float> lane_;
};

} // namespace

bool DirectMap::build(const DelayTable& delays, int workerSlots,
                      Asm_x64::DirectMapRoutine routine) {
    release();
    if (delays.empty()) {
        return false;
    }
    const int32_t points = delays.pointCount();
    const int mics = delays.geometry().micCount();
    pairs_ = delays.pairCount();
    min_delay_ = delays.minDelay();
    run_length_ = delays.lagWindow();
    // Each pair's stretch: lag 0 at the first multiple of 32 that leaves
    // room for the lowest lag, the stretch a multiple of 32 floats.
    const int32_t origin = (std::max(-min_delay_, 0) + 31) & ~31;
    // For example, a minimum delay of -40 puts lag 0 at 64. With a maximum delay of 40, 64 + 40 +
    // 1 = 105 floats, which rounds up to a stride of 128.
    const int32_t stride = (origin + delays.maxDelay() + 1 + 31) & ~31;
    // Rounded up, so a partial last tile is still summed.
    tile_count_ = (points + kDirectMapTilePoints - 1) / kDirectMapTilePoints;
    slots_ = std::max(workerSlots, 1);
    // Each slot's scratch holds one distance per microphone for every point of a tile.
    scratch_stride_ = size_t(mics) * kDirectMapTilePoints;
    if (!points_.allocate(3 * size_t(points)) || !mics_.allocate(3 * size_t(mics)) ||
        !tile_modes_.allocate(size_t(tile_count_)) ||
        !lags_.allocate(size_t(pairs_) * size_t(stride) + 2 * Asm_x64::kDirectMapLagPad) ||
        !scratch_.allocate(scratch_stride_ * size_t(slots_))) {
        log("DirectMap: out of memory for %i points\n", points);
        release();
        return false;
    }
    for (int32_t p = 0; p < points; ++p) {
        const array::MicPosition& at = delays.grid().point(p);
        points_[3 * size_t(p)] = at.x;
        points_[3 * size_t(p) + 1] = at.y;
        points_[3 * size_t(p) + 2] = at.z;
    }
    for (int m = 0; m < mics; ++m) {
        const array::MicPosition& at = delays.geometry().position(m);
        mics_[3 * size_t(m)] = at.x;
        mics_[3 * size_t(m) + 1] = at.y;
        mics_[3 * size_t(m) + 2] = at.z;
    }
    // A null routine means the one that Asm_x64 selects for this machine.
    routine_ = routine != nullptr ? routine : Asm_x64::selectDirectMap();
    ReachCheck reach(points_.data(), points, mics_.data(), mics, delays.samplesPerMetre(),
                     Asm_x64::directMapWindowReach(routine_));
    for (int32_t t = 0; t < tile_count_; ++t) {
        const int32_t first = t * kDirectMapTilePoints;
        const int32_t end = first + kDirectMapTilePoints;
        // The widest sharing whose every group stays within reach; the
        // AVX2 form's narrower window may also be placed per 8 points.
        uint8_t mode = Asm_x64::kDirectMapGather;
        const bool narrow = routine_ == &Asm_x64::avx2::directMap;
        // Sharings are tried widest first, and the first that fits wins. The per-eight placement
        // comes last and only for the AVX2 routine.
        for (const int share : {8, 4, 2, 1, int(Asm_x64::kDirectMapWindowPerEight)}) {
            if (share == Asm_x64::kDirectMapWindowPerEight && !narrow) {
                break;
            }
            const int32_t group = share == Asm_x64::kDirectMapWindowPerEight
                                      ? kDirectMapLanes / 2
                                      : share * kDirectMapLanes;
            bool fits = true;
            for (int32_t g = first; fits && g < end; g += group) {
                // Each group is checked against its middle point, which halves the distance to its
                // farthest member.
                const int32_t reference = g + group / 2;
                fits = reach.within(reference, g, g + group);
            }
            if (fits) {
                mode = uint8_t(share);
                break;
            }
        }
        tile_modes_[size_t(t)] = mode;
    }
    shape_ = Asm_x64::DirectMapBlock{};
    shape_.points = points_.data();
    shape_.pointCount = points;
    shape_.mics = mics_.data();
    shape_.micCount = mics;
    shape_.samplesPerMetre = delays.samplesPerMetre();
    shape_.lags = lags_.data() + Asm_x64::kDirectMapLagPad;
    shape_.lagStride = stride;
    shape_.lagOrigin = origin;
    shape_.tileModes = tile_modes_.data();
    return true;
}

void DirectMap::release() {
    points_.reset();
    mics_.reset();
    tile_modes_.reset();
    lags_.reset();
    scratch_.reset();
    tile_count_ = 0;
    slots_ = 0;
    pairs_ = 0;
    routine_ = nullptr;
}

// Counts the tiles whose mode build() set to the given mode.
int DirectMap::tilesIn(Asm_x64::DirectMapTileMode mode) const {
    int count = 0;
    for (uint8_t m : tile_modes_) {
        count += m == mode ? 1 : 0;
    }
    return count;
}

size_t DirectMap::bytes() const {
    return (points_.size() + mics_.size() + lags_.size() + scratch_.size()) * sizeof(float) +
           tile_modes_.size();
}

void DirectMap::copyLags(const float* ccf) {
    // Lags arrive packed, run_length_ per pair, starting at the minimum delay. This offset puts
    // that first lag at lagOrigin + minDelay, so lag 0 sits at lagOrigin in every stretch.
    float* out = lags_.data() + Asm_x64::kDirectMapLagPad + shape_.lagOrigin + min_delay_;
    for (int n = 0; n < pairs_; ++n) {
        std::memcpy(out + size_t(n) * size_t(shape_.lagStride),
                    ccf + size_t(n) * size_t(run_length_), size_t(run_length_) * sizeof(float));
    }
}

void DirectMap::runLoop(WorkerPool& pool, const JobOperands& operands, int slot) {
    // Each slot works on its own copy of the block, which points at that slot's own scratch, so
    // workers never share distance buffers.
    const auto& job = *static_cast<const RunJob*>(operands.first);
    Asm_x64::DirectMapBlock block = job.block;
    block.distances = job.scratch + size_t(slot) * job.scratchStride;
    // Keeps claiming chunks of tiles until none are left.
    while (pool.claimDown(job.chunk, block.firstTile, block.endTile)) {
        job.map->routine_(&block);
    }
}

void DirectMap::run(const float* ccf, float* map, WorkerPool* pool) {
    copyLags(ccf);
    RunJob job;
    job.map = this;
    job.block = shape_;
    job.block.map = map;
    job.scratch = scratch_.data();
    job.scratchStride = scratch_stride_;
    const int threads = pool != nullptr ? pool->threadCount() : 1;
    // The whole sum also runs on the calling thread when the pool has more threads than build()
    // made scratch areas for, because each worker slot needs its own area.
    if (threads <= 1 || slots_ < threads) {
        job.block.distances = scratch_.data();
        job.block.firstTile = 0;
        job.block.endTile = tile_count_;
        routine_(&job.block);
        return;
    }
    // The chunk size comes from the shared map-sum rule, applied to tile_count_ items.
    job.chunk = mapSumChunk(threads, tile_count_);
    JobOperands operands;
    operands.first = &job;
    pool->run(WorkerJob::MapSum, &DirectMap::runLoop, operands, tile_count_);
}

} // namespace sonavirex::engine
