#pragma once

// The pair correlation: every microphone's whitened spectrum is weighted (A
// or C) and zero-padded to the correlation length c = N · HiRes; every pair's
// cross-spectrum goes through one inverse transform (two pairs share one
// complex transform), and only the lags of the steering grid's delay range
// are kept, in ccf: P runs of S floats, pair n's run at n · S, element k
// holding lag minDelay + k.
//
// Row convention: row_n[τ] = Σ_k W_i(k)·conj(W_j(k))·e^(+2πi·kτ/c) for pair
// n = (i, j), no 1/c factor; it peaks at τ = delay when the sound reaches j
// delay samples before i.
//
// Engine thread (with the pool); the throughput figure is read by any thread.

#include "engine/correlation/fft_worker.h"
#include "engine/correlation/lag_window_transform.h"
#include "engine/geometry/mic_array_geometry.h"
#include "engine/settings/settings_rules.h"
#include "platform/aligned_memory.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace sonavirex::engine {

class WorkerPool;
struct JobOperands;

// Whole rows transformed and compacted (the reference), or only the lag
// window computed where that is cheaper (LagWindowTransform).
enum class CorrelationPath { WholeRows, LagWindow };

// The lag window where the kernel set in force has a vector twiddled sum
// (AVX2 or AVX-512), else whole rows.
CorrelationPath fastestCorrelationPath();

struct CorrelatorShape {
    int fftLength = 0; // N
    int hiResFactor = 1;
    int sampleRate_hz = 0;
    int32_t minDelay = 0; // the delay table's range
    int32_t maxDelay = 0;
    Weighting weighting = Weighting::None;
    CorrelationPath path = fastestCorrelationPath();
};

class CrossCorrelator {
public:
    // One FFT worker per pool thread (workerSlots). False (and released) for
    // fewer than two microphones, a bad shape or when memory runs out.
    bool build(const MicArrayGeometry& geometry, const CorrelatorShape& shape, int workerSlots);
    void release();

    // Microphone mic's length-c input from its N-bin whitened spectrum.
    void setInput(int mic, const float* whitenedRe, const float* whitenedIm);

    // All pair rows (job 1, two pairs per hand-out from the end of the pair
    // list) compacted into ccf. Publishes the throughput figure.
    void correlate(WorkerPool* pool);

    // Units taken in tiles of microphones (default): the hand-outs walk the
    // pair list by blocks of microphones, so that the spectra a run of units
    // reads stay in the core's cache instead of streaming every spectrum
    // once per row of pairs; off: the pair list's order. Every unit's rows
    // are the same either way.
    void useTiledOrder(bool tiled) { tiled_order_ = tiled; }

    float* ccf() { return ccf_.data(); }
    const float* ccf() const { return ccf_.data(); }
    int32_t runLength() const { return run_length_; } // S
    int32_t minDelay() const { return shape_.minDelay; }
    int pairCount() const { return geometry_.pairCount(); }
    int correlationLength() const { return correlation_length_; } // c
    // True when only the lag window is computed (the path asked for it and it pays).
    bool lagWindowOnly() const { return lag_window_.active(); }
    const float* weights() const { return weights_.data(); }
    const float* inputRe(int mic) const { return input_re_.data() + size_t(mic) * stride(); }
    const float* inputIm(int mic) const { return input_im_.data() + size_t(mic) * stride(); }

    // GFLOPS of the inverse transforms of the last correlate(); 0 before.
    double gflops() const { return gflops_.load(std::memory_order_relaxed); }
    bool busy() const { return busy_.load(std::memory_order_acquire); }
    size_t bytes() const;

private:
    struct Job;
    size_t stride() const { return size_t(correlation_length_); }
    double wholeRowSeconds();
    void correlateUnit(int unit, int slot);
    void orderUnitsByTiles();
    int unitAt(int handOut) const { return tiled_order_ ? unit_order_[size_t(handOut)] : handOut; }
    static void correlateLoop(WorkerPool& pool, const JobOperands& operands, int slot);

    MicArrayGeometry geometry_;
    CorrelatorShape shape_;
    int correlation_length_ = 0;
    int32_t run_length_ = 0;
    platform::AlignedArray<float> weights_;  // c
    platform::AlignedArray<float> input_re_; // M runs of c
    platform::AlignedArray<float> input_im_;
    platform::AlignedArray<float> zeros_; // the missing second pair of an odd count
    platform::AlignedArray<float> ccf_;   // P runs of S
    std::unique_ptr<FftWorker[]> workers_;
    LagWindowTransform lag_window_;
    // Per worker: the packed input (2c, in the worker) and two rows (2c here).
    platform::AlignedArray<float> rows_;
    platform::AlignedArray<int32_t> unit_order_; // hand-out -> unit, tiled
    bool tiled_order_ = true;
    int worker_count_ = 0;
    std::atomic<double> gflops_{0.0};
    std::atomic<bool> busy_{false};
};

} // namespace sonavirex::engine
