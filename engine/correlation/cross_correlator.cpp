/*
 * Turns each microphone's whitened spectrum into a weighted, zero-padded correlation input and
 * fills every pair's compacted lag run in ccf. build() checks the shape, allocates every table,
 * times one whole-row unit and may set up the lag-window transform. setInput() must run for every
 * microphone before correlate(). correlate() hands out units of two pairs to the pool or loops on
 * the caller, and each unit ends either in the lag window or in a full inverse transform followed
 * by compactRow.
 */
#include "engine/correlation/cross_correlator.h"

#include "engine/correlation/ccf_compaction.h"
#include "engine/correlation/frequency_weighting.h"
#include "engine/pool/worker_pool.h"
#include "engine/simd/asm_module.h"
#include "engine/simd/complex_kernels.h"
#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sonavirex::engine {

CorrelationPath fastestCorrelationPath() {
    // The choice rests only on the kernel module's AVX2 flag; without it the whole-row reference
    // path is used.
    return Asm_x64::useAvx2() ? CorrelationPath::LagWindow : CorrelationPath::WholeRows;
}

namespace {

// Timed runs when choosing between whole rows and the lag window.
constexpr int kTimedRuns = 8;

} // namespace

struct CrossCorrelator::Job {
    CrossCorrelator* correlator = nullptr;
};

bool CrossCorrelator::build(const MicArrayGeometry& geometry, const CorrelatorShape& shape,
                            int workerSlots) {
    // Released first, so a rejected or failed build leaves no tables from a previous one.
    release();
    const int c = shape.fftLength * shape.hiResFactor;
    // c must be a power of two: N 4096 with HiRes 2 gives 8192 and passes, while 6144 fails
    // because 6144 & 6143 is non-zero.
    if (geometry.micCount() < 2 || shape.fftLength < 8 || shape.hiResFactor < 1 ||
        (c & (c - 1)) != 0 || shape.sampleRate_hz <= 0 || shape.maxDelay < shape.minDelay) {
        return false;
    }
    geometry_ = geometry;
    shape_ = shape;
    correlation_length_ = c;
    // S counts both ends of the delay range, so minDelay -20 and maxDelay 20 keep 41 lags per
    // pair.
    run_length_ = shape.maxDelay - shape.minDelay + 1;
    worker_count_ = std::max(workerSlots, 1);
    const size_t mics = size_t(geometry.micCount());
    const size_t pairs = size_t(geometry.pairCount());
    workers_ = std::make_unique<FftWorker[]>(size_t(worker_count_));
    // The && chain stops at the first failed allocation; unit_order_ holds one entry per unit of
    // two pairs, so 5 pairs give 3 entries.
    bool ok = weights_.allocate(size_t(c)) && input_re_.allocate(mics * size_t(c)) &&
              input_im_.allocate(mics * size_t(c)) && zeros_.allocate(size_t(c)) &&
              ccf_.allocate(pairs * size_t(run_length_)) &&
              rows_.allocate(size_t(worker_count_) * 2 * size_t(c)) &&
              unit_order_.allocate((pairs + 1) / 2);
    for (int w = 0; ok && w < worker_count_; ++w) {
        ok = workers_[size_t(w)].create(c);
    }
    if (!ok) {
        log("CrossCorrelator: cannot build %zu pairs of %i lags (c %i)\n", pairs, run_length_, c);
        release();
        return false;
    }
    orderUnitsByTiles();
    fillWeightingTable(weights_.data(), c, double(shape.sampleRate_hz) / shape.fftLength,
                       shape.weighting);
    // Tried only when the shape asks for it, and given the measured whole-row time; a false result
    // from it still leaves build successful.
    if (shape.path == CorrelationPath::LagWindow &&
        lag_window_.build(c, shape.minDelay, run_length_, worker_count_, wholeRowSeconds())) {
        log("CrossCorrelator: %i lags of %i by %i transforms of %i\n", run_length_, c,
            lag_window_.batches(), lag_window_.subLength());
    }
    return true;
}

// Units sorted by the tile (block of first microphones, block of second
// microphones) of their first pair, in the pair list's order within a tile.
// A tile's units read the spectra of at most 2 · kTileMics microphones, half
// of each (4 · c bytes): 512 KB at c = 8192, which stays in a core's cache
// beside the transforms' own data while both workers share the tile.
void CrossCorrelator::orderUnitsByTiles() {
    // Microphones per tile side: the pair (3, 12) falls in tile (0, 1).
    constexpr int kTileMics = 8;
    const int units = int(unit_order_.size());
    for (int u = 0; u < units; ++u) {
        unit_order_[size_t(u)] = u;
    }
    auto tile = [&](int32_t u) {
        const MicPair& p = geometry_.pair(2 * u);
        return std::pair{p.first / kTileMics, p.second / kTileMics};
    };
    std::stable_sort(unit_order_.data(), unit_order_.data() + units,
                     [&](int32_t a, int32_t b) { return tile(a) < tile(b); });
}

double CrossCorrelator::wholeRowSeconds() {
    // One unit of the whole-row path: the transform and two compactions.
    FftWorker& worker = workers_[0];
    float* rowM = rows_.data();
    float* rowN = rowM + stride();
    // The minimum of the timed runs is kept, so a single interrupted run does not inflate the
    // figure.
    double fastest = 1e30;
    for (int run = 0; run < kTimedRuns; ++run) {
        const int64_t start = platform::steadyTicks();
        // Runs on whatever the scratch and rows hold at build time; both compactions write pair
        // 0's run of ccf, which correlate overwrites.
        worker.forward(worker.scratchRe(), worker.scratchIm(), rowM, rowN);
        compactRow(rowM, correlation_length_, shape_.minDelay, run_length_, ccf_.data());
        compactRow(rowN, correlation_length_, shape_.minDelay, run_length_, ccf_.data());
        fastest = std::min(fastest, double(platform::steadyTicks() - start) /
                                        double(platform::kTicksPerSecond));
    }
    return fastest;
}

void CrossCorrelator::release() {
    lag_window_.release();
    workers_.reset();
    weights_.reset();
    input_re_.reset();
    input_im_.reset();
    zeros_.reset();
    ccf_.reset();
    rows_.reset();
    unit_order_.reset();
    correlation_length_ = 0;
    run_length_ = 0;
    worker_count_ = 0;
}

size_t CrossCorrelator::bytes() const {
    // The worker term counts each worker's packed input of 2c floats, which lives in the FftWorker
    // rather than in these arrays.
    return (weights_.size() + input_re_.size() + input_im_.size() + zeros_.size() + ccf_.size() +
            rows_.size() + size_t(worker_count_) * 2 * stride()) *
               sizeof(float) +
           lag_window_.bytes();
}

void CrossCorrelator::setInput(int mic, const float* whitenedRe, const float* whitenedIm) {
    const int n = shape_.fftLength;
    const int c = correlation_length_;
    float* re = input_re_.data() + size_t(mic) * stride();
    float* im = input_im_.data() + size_t(mic) * stride();
    if (c == n) {
        std::memcpy(re, whitenedRe, size_t(n) * sizeof(float));
        std::memcpy(im, whitenedIm, size_t(n) * sizeof(float));
    } else {
        // Zero padding in frequency interpolates the correlation by c / N; the
        // bins between the two halves were zeroed at build and stay zero.
        const size_t half = size_t(n / 2);
        // Low bins go to the start of the run and high bins to its end: with N 8 and c 16, bins
        // 0-4 land at 0-4 and bins 4-7 at 12-15.
        std::memcpy(re, whitenedRe, (half + 1) * sizeof(float));
        std::memcpy(im, whitenedIm, (half + 1) * sizeof(float));
        std::memcpy(re + (c - n / 2), whitenedRe + half, half * sizeof(float));
        std::memcpy(im + (c - n / 2), whitenedIm + half, half * sizeof(float));
    }
    // Weighting is applied after padding, so the zero bins stay zero and every microphone's input
    // already carries the A or C curve before any pair uses it.
    if (shape_.weighting != Weighting::None) {
        const float* w = weights_.data();
        for (int k = 0; k < c; ++k) {
            re[k] *= w[k];
            im[k] *= w[k];
        }
    }
}

void CrossCorrelator::correlateUnit(int unit, int slot) {
    const int c = correlation_length_;
    const int pairs = geometry_.pairCount();
    // Unit u covers pairs 2u and 2u+1; with 5 pairs, unit 2 covers pair 4 alone.
    const int m = 2 * unit;
    const int n = m + 1;
    // A slot beyond the built workers shares the last worker and its rows.
    FftWorker& worker = workers_[size_t(std::min(slot, worker_count_ - 1))];
    const MicPair& first = geometry_.pair(m);
    // An odd pair count leaves the last pair alone: its partner is silence.
    const bool alone = n >= pairs;
    const MicPair second = alone ? MicPair{} : geometry_.pair(n);
    const float* zero = zeros_.data();
    const Asm_x64::CrossCorrBlock block{inputRe(first.first),
                                        inputIm(first.first),
                                        inputRe(first.second),
                                        inputIm(first.second),
                                        alone ? zero : inputRe(second.first),
                                        alone ? zero : inputIm(second.first),
                                        alone ? zero : inputRe(second.second),
                                        alone ? zero : inputIm(second.second),
                                        worker.scratchRe(),
                                        worker.scratchIm()};
    // Both pairs' cross-spectra enter the worker's scratch so that one complex inverse transform
    // yields both rows.
    Asm_x64::VectorFastCrossCorrComplex64(&block, c / 2);
    float* rowM = rows_.data() + size_t(std::min(slot, worker_count_ - 1)) * 2 * stride();
    float* rowN = rowM + stride();
    const int32_t s = run_length_;
    // The lag-window path writes the runs directly and skips the full rows; a null second run
    // marks a lone pair.
    if (lag_window_.active()) {
        lag_window_.rows(worker.scratchRe(), worker.scratchIm(), std::min(slot, worker_count_ - 1),
                         ccf_.data() + size_t(m) * size_t(s),
                         alone ? nullptr : ccf_.data() + size_t(n) * size_t(s));
        return;
    }
    worker.forward(worker.scratchRe(), worker.scratchIm(), rowM, rowN);
    compactRow(rowM, c, shape_.minDelay, s, ccf_.data() + size_t(m) * size_t(s));
    if (!alone) {
        // The imaginary output holds the second row negated.
        float* run = ccf_.data() + size_t(n) * size_t(s);
        compactRow(rowN, c, shape_.minDelay, s, run);
        for (int32_t k = 0; k < s; ++k) {
            run[k] = -run[k];
        }
    }
}

void CrossCorrelator::correlateLoop(WorkerPool& pool, const JobOperands& operands, int slot) {
    CrossCorrelator& correlator = *static_cast<Job*>(operands.first)->correlator;
    int32_t first = 0;
    int32_t end = 0;
    // Each hand-out is one index, mapped through unitAt so the tiled order applies on every
    // thread.
    while (pool.claimDown(1, first, end)) {
        correlator.correlateUnit(correlator.unitAt(first), slot);
    }
}

void CrossCorrelator::correlate(WorkerPool* pool) {
    busy_.store(true, std::memory_order_release);
    const int64_t start = platform::steadyTicks();
    const int units = (geometry_.pairCount() + 1) / 2;
    // With no pool or a single-thread pool, the caller runs every unit itself, using the pool's
    // caller slot or else slot 0.
    if (pool != nullptr && pool->threadCount() > 1) {
        Job job{this};
        JobOperands operands;
        operands.first = &job;
        pool->run(WorkerJob::PairCorrelation, &CrossCorrelator::correlateLoop, operands, units);
    } else {
        const int slot = pool != nullptr ? pool->callerSlot() : 0;
        // Walking from the last unit down matches the pool's hand-outs from the end.
        for (int u = units - 1; u >= 0; --u) {
            correlateUnit(unitAt(u), slot);
        }
    }
    const double seconds = double(platform::steadyTicks() - start) / platform::kTicksPerSecond;
    // Each unit counts 5·c·log2 c flops: c 8192 gives 532480, so 100 units in 1 ms report about
    // 53.2 GFLOPS; a zero-length timing leaves the old figure.
    if (seconds > 1e-12) {
        const double c = correlation_length_;
        gflops_.store(units * 5.0 * c * std::log2(c) / seconds / 1e9, std::memory_order_relaxed);
    }
    busy_.store(false, std::memory_order_release);
}

} // namespace sonavirex::engine
