#pragma once

// The spectra stage: every channel's sliding analysis window, its windowed
// transform (two real channels per complex transform), the band mask and the
// phase-transform whitening, plus the ζ-mode weight tracking. Its product, the
// whitened spectra, is what the pair correlation, the GPU back-ends and the
// listening stages read.
//
// Engine thread only, except the band limits and the ζ flag, which the user
// interface sets at any time and the next computeSpectra() picks up.

#include "engine/correlation/fft_worker.h"
#include "engine/correlation/mic_channel.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace sonavirex::engine {

class WorkerPool;
struct JobOperands;

struct ZetaParameters {
    float alpha = 0.1f; // update weight of the instantaneous SNR
    float gamma = 0.3f; // reverberation decay
    float delta = 1.0f; // reverberation level
};

class MicInput {
public:
    // Whitening: bins with power at or below this carry nothing.
    static constexpr float kSilentPower = 1e-7f;

    // N = fftLength (a power of two, at least 8); one FFT worker per pool
    // thread (workerSlots). The band starts full.
    bool build(int fftLength, int channels, int sampleRate_hz, int workerSlots);
    void release();

    int channels() const { return channel_count_; }
    int fftLength() const { return fft_length_; }

    // Sliding window: drop the oldest count samples, append count new ones.
    void append(int channel, const float* samples, int count);
    // Clears every time buffer and the ζ state (stream restart, jump).
    void resetState();

    // Band limits in Hz; any thread. The mask is rebuilt by the next
    // computeSpectra() (or rebuildBandMaskIfDirty()).
    void setBand(float low_hz, float high_hz);
    // Engine thread: rebuilds the mask when the band changed; true if it did.
    bool rebuildBandMaskIfDirty();
    bool fullBand() const { return full_band_; }
    const float* bandMask() const { return band_mask_.data(); }

    void setZetaMode(bool on) { zeta_mode_.store(on, std::memory_order_relaxed); }
    bool zetaMode() const { return zeta_mode_.load(std::memory_order_relaxed); }

    // Window, transform, band mask and whitening of every channel, spread over
    // the pool (jobs 8 and 9) when it has more than one thread.
    void computeSpectra(WorkerPool* pool);

    const MicChannel& channel(int c) const { return channels_[size_t(c)]; }
    const float* whitenedRe(int c) const { return channels_[size_t(c)].whitenedRe.data(); }
    const float* whitenedIm(int c) const { return channels_[size_t(c)].whitenedIm.data(); }
    const float* window() const { return window_.data(); }

private:
    struct Job;
    void transformUnit(int unit, int slot);
    void whiten(int c);
    void trackZeta(MicChannel& channel);
    static void transformLoop(WorkerPool& pool, const JobOperands& operands, int slot);
    static void whitenLoop(WorkerPool& pool, const JobOperands& operands, int slot);

    int fft_length_ = 0;
    int channel_count_ = 0;
    int sample_rate_hz_ = 0;
    std::unique_ptr<MicChannel[]> channels_;
    std::unique_ptr<FftWorker[]> workers_;
    int worker_count_ = 0;
    platform::AlignedArray<float> window_;
    platform::AlignedArray<float> band_mask_;
    platform::AlignedArray<float> zeros_; // imaginary input of an unpaired channel
    bool full_band_ = true;               // engine thread
    ZetaParameters zeta_;

    std::mutex band_lock_;      // held only to copy the pair
    float band_low_hz_ = 0.0f;  // guarded by band_lock_
    float band_high_hz_ = 0.0f; // guarded by band_lock_
    std::atomic<bool> band_dirty_{false};
    std::atomic<bool> zeta_mode_{false};
    bool zeta_was_on_ = false; // engine thread
};

} // namespace sonavirex::engine
