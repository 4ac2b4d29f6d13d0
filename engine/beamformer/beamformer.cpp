/*
 * Builds and runs the beamformer. build() releases any earlier state and then builds the steering
 * grid and the delay table. It resolves the map-summing path, builds the pair correlator sized
 * from the delay range, and finally builds the chosen path's tables and the map buffer. If any
 * step fails, everything is released. runMap() then reads the correlator's ccf and fills the map
 * through whichever of the three summing paths build() chose.
 */
#include "engine/beamformer/beamformer.h"

#include "engine/beamformer/map_sum_job.h"
#include "engine/pool/worker_pool.h"
#include "engine/simd/asm_module.h"
#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

#include <algorithm>

namespace sonavirex::engine {
namespace {

// Milliseconds elapsed since a steadyTicks() value, for the build-time logs.
int msSince(int64_t start) {
    return static_cast<int>(platform::msFromTicks(platform::steadyTicks() - start));
}

} // namespace

bool Beamformer::build(const EngineSettings& settings, const MicArrayGeometry& geometry,
                       WorkerPool* pool, const std::function<void(int)>& progress, MapPath path,
                       CorrelationPath correlation) {
    release();
    // Wraps the optional callback so each step can report progress without checking for an empty
    // std::function.
    auto report = [&progress](int percent) {
        if (progress) {
            progress(percent);
        }
    };
    // The slot count sizes the correlator's and the direct map's per-thread parts. Without a pool,
    // or with a pool that reports no threads, one slot is used.
    const int slots = pool != nullptr ? std::max(pool->threadCount(), 1) : 1;
    geometry_ = geometry;
    path_ = path;
    // Chosen from the requested path before Fastest is resolved. Only an explicit Table request
    // keeps the full delay table; every other request keeps the range only.
    const DelayStorage storage =
        path == MapPath::Table ? DelayStorage::Table : DelayStorage::RangeOnly;
    // Every 16th row tells the density of lag changes well enough.
    constexpr int kDensityRowStep = 16;
    int64_t start = platform::steadyTicks();
    if (!grid_.build(settings.grid.width, settings.grid.height, settings.baseDistance_m,
                     settings.halfFieldTanX, settings.halfFieldTanY) ||
        !delays_.delaysInit(grid_, geometry_, settings.soundSpeed_mps, settings.sampleRate_hz,
                            settings.hiResFactor, pool, storage)) {
        release();
        return false;
    }
    // Fastest first asks which path suits the machine. If that path is Direct, the density of lag
    // changes along the rows, sampled every 16th row, decides between RowChanges and Direct.
    if (path == MapPath::Fastest) {
        path = fastestMapPath();
        if (path == MapPath::Direct) {
            const double density = RowChangeMap::changeDensity(delays_, kDensityRowStep);
            path = density < kRowChangesBreakEven ? MapPath::RowChanges : MapPath::Direct;
            log("Map sum: %.1f %% lag changes along the rows\n", 100.0 * density);
        }
        path_ = path;
    }
    log("rijInit0 %i ms\n", msSince(start));
    report(20);
    start = platform::steadyTicks();
    CorrelatorShape shape;
    shape.fftLength = 2 * settings.frameSize;
    shape.hiResFactor = settings.hiResFactor;
    shape.sampleRate_hz = settings.sampleRate_hz;
    // The correlator is built after the delays because its lag range comes from the delay table's
    // minimum and maximum.
    shape.minDelay = delays_.minDelay();
    shape.maxDelay = delays_.maxDelay();
    shape.weighting = settings.weighting;
    shape.path = correlation;
    if (!correlator_.build(geometry_, shape, slots)) {
        release();
        return false;
    }
    log("rijInit1 %i ms\n", msSince(start));
    report(30);
    start = platform::steadyTicks();
    // Only the resolved path builds its tables; the other two stay released.
    const bool tables = path == MapPath::Direct       ? direct_.build(delays_, slots)
                        : path == MapPath::RowChanges ? row_changes_.build(delays_, pool)
                                                      : lookups_.buildCpu(delays_, pool);
    // The map holds one float per grid point. A failure here, or in the table build, releases
    // every step done so far.
    if (!map_.allocate(size_t(grid_.pointCount())) || !tables) {
        release();
        return false;
    }
    log("rijInit2 %i ms\n", msSince(start));
    log("Map sum: %s path, %s kernels\n", mapPathName(path),
        Asm_x64::simdLevelName(Asm_x64::simdLevel()));
    report(40);
    return true;
}

void Beamformer::release() {
    lookups_.release();
    direct_.release();
    row_changes_.release();
    correlator_.release();
    map_.reset();
    // These two are reassigned rather than released, which leaves empty, default-constructed
    // members.
    delays_ = DelayTable();
    grid_ = SteeringGrid();
}

size_t Beamformer::bytes() const {
    // The map adds four bytes per grid point.
    return delays_.bytes() + lookups_.cpuBytes() + direct_.bytes() + row_changes_.bytes() +
           correlator_.bytes() + map_.size() * 4;
}

void Beamformer::runMap(WorkerPool* pool) {
    if (path_ == MapPath::Direct) {
        direct_.run(correlator_.ccf(), map_.data(), pool);
        return;
    }
    if (path_ == MapPath::RowChanges) {
        row_changes_.run(correlator_.ccf(), map_.data(), pool);
        return;
    }
    // The table path treats all grid points as one block, and runMapSum spreads that block over
    // the pool.
    Asm_x64::MapSumBlock whole{};
    whole.bases = lookups_.base();
    whole.map = map_.data();
    whole.first = 0;
    whole.end = grid_.pointCount();
    whole.pairCount = lookups_.pairCount();
    whole.deltas = lookups_.deltas();
    whole.ccf = correlator_.ccf();
    runMapSum(whole, pool);
}

} // namespace sonavirex::engine
