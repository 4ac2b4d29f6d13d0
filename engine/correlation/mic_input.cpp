/*
 * Turns each microphone's sliding time window into a windowed spectrum, an optionally band-masked
 * whitened spectrum and, in ζ mode, a per-bin gain. computeSpectra drives each pass: it rebuilds
 * the band mask if setBand changed it, FFTs channels two at a time (one real signal in the real
 * part, the other in the imaginary part), then whitens each channel. Both stages can run on the
 * worker pool, which hands out one unit or channel at a time. The band edges are shared with other
 * threads under band_lock_, with band_dirty_ signalling a change.
 */
#include "engine/correlation/mic_input.h"

#include "engine/correlation/analysis_window.h"
#include "engine/correlation/band_mask.h"
#include "engine/pool/worker_pool.h"
#include "engine/simd/complex_kernels.h"
#include "infra/log/diagnostic_log.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace sonavirex::engine {
namespace {

constexpr float kWhiteningEpsilon = 1e-20f;
// Keeps the SNR denominator above zero when the noise and reverberation estimates are both 0.
constexpr float kZetaFloor = 1e-9f;

void multiply(float* values, const float* factors, int n) {
    for (int i = 0; i < n; ++i) {
        values[i] *= factors[i];
    }
}

} // namespace

// Needs a power-of-two length of at least 8, at least one channel and a positive rate. Any failed
// allocation or plan logs, releases everything and returns false. The band starts at 0 Hz to
// Nyquist with no pending change.
bool MicInput::build(int fftLength, int channels, int sampleRate_hz, int workerSlots) {
    release();
    if (fftLength < 8 || (fftLength & (fftLength - 1)) != 0 || channels < 1 || sampleRate_hz <= 0) {
        return false;
    }
    fft_length_ = fftLength;
    channel_count_ = channels;
    sample_rate_hz_ = sampleRate_hz;
    worker_count_ = std::max(workerSlots, 1);
    channels_ = std::make_unique<MicChannel[]>(size_t(channels));
    workers_ = std::make_unique<FftWorker[]>(size_t(worker_count_));
    bool ok = window_.allocate(size_t(fftLength)) && band_mask_.allocate(size_t(fftLength)) &&
              zeros_.allocate(size_t(fftLength));
    for (int c = 0; ok && c < channels; ++c) {
        ok = channels_[size_t(c)].allocate(fftLength);
    }
    for (int w = 0; ok && w < worker_count_; ++w) {
        ok = workers_[size_t(w)].create(fftLength);
    }
    if (!ok) {
        log("MicInput: cannot build %i channels of %i bins\n", channels, fftLength);
        release();
        return false;
    }
    fillAnalysisWindow(window_.data(), fftLength);
    {
        std::lock_guard lock(band_lock_);
        band_low_hz_ = 0.0f;
        band_high_hz_ = float(sampleRate_hz) / 2.0f;
    }
    band_dirty_.store(false);
    full_band_ =
        fillBandMask(band_mask_.data(), fftLength, sampleRate_hz, 0.0, sampleRate_hz / 2.0);
    return true;
}

void MicInput::release() {
    channels_.reset();
    workers_.reset();
    window_.reset();
    band_mask_.reset();
    zeros_.reset();
    fft_length_ = channel_count_ = worker_count_ = 0;
    full_band_ = true;
}

// Shifts the window left by count and puts the new samples at the end. For n = 8 and count = 3,
// old samples 3..7 move to 0..4 and the new ones fill 5..7. A count above n is cut to n.
void MicInput::append(int channel, const float* samples, int count) {
    float* time = channels_[size_t(channel)].time.data();
    const int n = fft_length_;
    count = std::min(count, n);
    std::memmove(time, time + count, size_t(n - count) * sizeof(float));
    std::memcpy(time + (n - count), samples, size_t(count) * sizeof(float));
}

// Clears only the time window and the ζ history; the windowed and spectrum arrays are fully
// rewritten on every pass.
void MicInput::resetState() {
    for (int c = 0; c < channel_count_; ++c) {
        MicChannel& ch = channels_[size_t(c)];
        for (auto* array : {&ch.time, &ch.previousPower, &ch.gain, &ch.previousGain,
                            &ch.reverberation, &ch.previousReverberation}) {
            std::fill(array->begin(), array->end(), 0.0f);
        }
        ch.noiseEstimator.reset();
    }
}

void MicInput::setBand(float low_hz, float high_hz) {
    {
        // The pair goes together: a reader never sees one new edge and one old.
        std::lock_guard lock(band_lock_);
        band_low_hz_ = low_hz;
        band_high_hz_ = high_hz;
    }
    // The release store pairs with the acquire exchange in rebuildBandMaskIfDirty. A setBand that
    // lands during a rebuild leaves the flag set, so the next pass rebuilds once more.
    band_dirty_.store(true, std::memory_order_release);
}

bool MicInput::rebuildBandMaskIfDirty() {
    // Returns false when nothing is built or nothing has changed. The flag is cleared before the
    // edges are read.
    if (fft_length_ == 0 || !band_dirty_.exchange(false, std::memory_order_acquire)) {
        return false;
    }
    float low_hz = 0.0f;
    float high_hz = 0.0f;
    {
        std::lock_guard lock(band_lock_);
        low_hz = band_low_hz_;
        high_hz = band_high_hz_;
    }
    full_band_ = fillBandMask(band_mask_.data(), fft_length_, sample_rate_hz_, low_hz, high_hz);
    return true;
}

struct MicInput::Job {
    MicInput* input = nullptr;
};

// Unit u holds channels 2u and 2u + 1. A slot above the built workers is clamped to the last one.
void MicInput::transformUnit(int unit, int slot) {
    const int n = fft_length_;
    const int a = 2 * unit;
    const int b = a + 1;
    FftWorker& worker = workers_[size_t(std::min(slot, worker_count_ - 1))];
    MicChannel& first = channels_[size_t(a)];
    for (int i = 0; i < n; ++i) {
        first.windowed[size_t(i)] = first.time[size_t(i)] * window_[size_t(i)];
    }
    // With an odd channel count the last unit holds one channel: for 5 channels, unit 2 has a = 4
    // and b = 5.
    if (b >= channel_count_) {
        // Alone, with a zero imaginary input: the transform is its spectrum.
        worker.forward(first.windowed.data(), zeros_.data(), first.spectrumRe.data(),
                       first.spectrumIm.data());
        return;
    }
    MicChannel& second = channels_[size_t(b)];
    for (int i = 0; i < n; ++i) {
        second.windowed[size_t(i)] = second.time[size_t(i)] * window_[size_t(i)];
    }
    float* zRe = worker.scratchRe();
    float* zIm = worker.scratchIm();
    // Z = FFT(x + j·y) for the two real windowed signals. fftComputeTwice_helper writes both
    // channels' spectra from Z and its scratch arrays.
    worker.forward(first.windowed.data(), second.windowed.data(), zRe, zIm);
    const Asm_x64::FftTwiceBlock split{zRe,
                                       zIm,
                                       first.spectrumRe.data(),
                                       first.spectrumIm.data(),
                                       second.spectrumRe.data(),
                                       second.spectrumIm.data(),
                                       n};
    Asm_x64::fftComputeTwice_helper(&split);
    // For real inputs X[0] and Y[0] are real, so Z[0] = X[0] + j·Y[0]. Bin 0 of each channel is
    // taken straight from Z[0]'s real and imaginary parts.
    first.spectrumRe[0] = zRe[0];
    first.spectrumIm[0] = 0.0f;
    second.spectrumRe[0] = zIm[0];
    second.spectrumIm[0] = 0.0f;
}

void MicInput::whiten(int c) {
    MicChannel& ch = channels_[size_t(c)];
    const int n = fft_length_;
    // The mask is applied before the power is taken, so the power and the ζ tracking see the
    // band-limited spectrum.
    if (!full_band_) {
        multiply(ch.spectrumRe.data(), band_mask_.data(), n);
        multiply(ch.spectrumIm.data(), band_mask_.data(), n);
    }
    for (int k = 0; k < n; ++k) {
        const float re = ch.spectrumRe[size_t(k)];
        const float im = ch.spectrumIm[size_t(k)];
        ch.power[size_t(k)] = re * re + im * im;
    }
    const Asm_x64::NormalizeBlock normalize{ch.spectrumRe.data(),
                                            ch.spectrumIm.data(),
                                            ch.whitenedRe.data(),
                                            ch.whitenedIm.data(),
                                            ch.power.data(),
                                            kSilentPower,
                                            kWhiteningEpsilon,
                                            1.0f,
                                            n};
    Asm_x64::ComplexNormalize64(&normalize);
    if (!full_band_) {
        // Whitening gives every bin unit magnitude, which would undo the mask
        // applied above: the mask is applied again so that the bins outside
        // the band stay 42 dB down in the correlation.
        multiply(ch.whitenedRe.data(), band_mask_.data(), n);
        multiply(ch.whitenedIm.data(), band_mask_.data(), n);
    }
    if (zeta_was_on_) {
        trackZeta(ch);
    }
}

// Per bin: the reverberation is γ·R_prev + (1 − γ)·δ·g_prev²·P_prev, and the interference is the
// noise plus that reverberation. The SNR mixes α times the power above the interference (never
// below 0) with (1 − α)·g_prev²·P_prev, divided by the interference. The gain is snr / (snr + 1):
// an SNR of 3 gives 0.75, and 0 gives 0. The previous values are read before they are overwritten
// in the same pass.
void MicInput::trackZeta(MicChannel& ch) {
    ch.noiseEstimator.update(ch.power.data());
    const float* noise = ch.noiseEstimator.noise();
    const float alpha = zeta_.alpha;
    const float gamma = zeta_.gamma;
    const float delta = zeta_.delta;
    for (int k = 0; k < fft_length_; ++k) {
        const size_t b = size_t(k);
        const float previousWeighted =
            ch.previousGain[b] * ch.previousGain[b] * ch.previousPower[b];
        const float reverb =
            gamma * ch.previousReverberation[b] + (1.0f - gamma) * delta * previousWeighted;
        const float interference = noise[b] + reverb;
        const float snr = (alpha * std::max(ch.power[b] - interference, 0.0f) +
                           (1.0f - alpha) * previousWeighted) /
                          (interference + kZetaFloor);
        const float g = snr / (snr + 1.0f);
        ch.reverberation[b] = reverb;
        ch.gain[b] = g;
        ch.previousReverberation[b] = reverb;
        ch.previousPower[b] = ch.power[b];
        ch.previousGain[b] = g;
    }
}

void MicInput::transformLoop(WorkerPool& pool, const JobOperands& operands, int slot) {
    MicInput& input = *static_cast<Job*>(operands.first)->input;
    int32_t first = 0;
    int32_t end = 0;
    // Claims one index at a time: a pair unit here, a channel in whitenLoop.
    while (pool.claimDown(1, first, end)) {
        input.transformUnit(first, slot);
    }
}

void MicInput::whitenLoop(WorkerPool& pool, const JobOperands& operands, int) {
    MicInput& input = *static_cast<Job*>(operands.first)->input;
    int32_t first = 0;
    int32_t end = 0;
    while (pool.claimDown(1, first, end)) {
        input.whiten(first);
    }
}

void MicInput::computeSpectra(WorkerPool* pool) {
    rebuildBandMaskIfDirty();
    // ζ mode is read once per pass so that every channel in it sees the same setting.
    zeta_was_on_ = zetaMode();
    // For 5 channels this gives 3 units.
    const int units = (channel_count_ + 1) / 2;
    const bool spread = pool != nullptr && pool->threadCount() > 1;
    Job job{this};
    JobOperands operands;
    operands.first = &job;
    // The pair FFTs go to the pool only with at least 4 channels (two units). Whitening goes to
    // the pool whenever it has more than one thread. Otherwise each stage runs on the caller's
    // slot. Whitening comes after the transforms because it reads their spectra.
    if (spread && channel_count_ >= 4) {
        pool->run(WorkerJob::ChannelPairFft, &MicInput::transformLoop, operands, units);
    } else {
        const int slot = pool != nullptr ? pool->callerSlot() : 0;
        for (int u = 0; u < units; ++u) {
            transformUnit(u, slot);
        }
    }
    if (spread) {
        pool->run(WorkerJob::Whitening, &MicInput::whitenLoop, operands, channel_count_);
    } else {
        for (int c = 0; c < channel_count_; ++c) {
            whiten(c);
        }
    }
}

} // namespace sonavirex::engine
