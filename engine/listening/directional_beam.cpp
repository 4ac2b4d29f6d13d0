/*
 * Builds and runs a delay-and-sum beam. build() sizes every table for the array and FFT length,
 * steerAt() fills per-microphone delays and phase tables for a listening point, compute() aligns,
 * sums and gates the spectra, and synthesize() turns the gated spectrum into output samples.
 * compute() reads the phase tables and the reference microphone that steerAt() sets, so steerAt()
 * has to run after build() before the first compute(). The tables are rebuilt only when the point
 * moves.
 */
#include "engine/listening/directional_beam.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sonavirex::engine {

bool DirectionalBeam::build(const MicArrayGeometry& geometry, int fftLength, int sampleRate_hz,
                            float soundSpeed_mps, const float* window) {
    // Releasing first means a rebuild starts from nothing, and a failed build leaves built()
    // false.
    release();
    const int mics = geometry.micCount();
    const int bins = fftLength / 2 + 1;
    // Rounds the bin count up to a multiple of 16 so every microphone's table row starts at a
    // multiple of 16 floats; e.g. fftLength 512 gives 257 bins and a stride of 272.
    const int stride = (bins + 15) & ~15;
    const size_t n = size_t(fftLength);
    // The negated comparison also rejects a NaN sound speed; any failed allocation or sub-build
    // ends in release() and false.
    if (mics < 1 || sampleRate_hz <= 0 || !(soundSpeed_mps > 0.0f) ||
        !geometry_.build(geometry.positions()) || !distance_m_.allocate(size_t(mics)) ||
        !delay_samples_.allocate(size_t(mics)) || !integer_delay_.allocate(size_t(mics)) ||
        !cos_.allocate(size_t(mics) * size_t(stride)) ||
        !sin_.allocate(size_t(mics) * size_t(stride)) || !norm_.allocate(size_t(mics)) ||
        !coherent_re_.allocate(size_t(stride)) || !coherent_im_.allocate(size_t(stride)) ||
        !beam_re_.allocate(n) || !beam_im_.allocate(n) || !passed_.allocate(size_t(stride)) ||
        !output_.build(fftLength, window) || !synthesizer_.build(fftLength)) {
        release();
        return false;
    }
    fft_length_ = fftLength;
    bins_ = bins;
    stride_ = stride;
    sample_rate_hz_ = sampleRate_hz;
    sound_speed_mps_ = soundSpeed_mps;
    // Forces the next steerAt() to fill the new tables even for the previous point.
    tables_valid_ = false;
    return true;
}

void DirectionalBeam::release() {
    for (auto* a : {&distance_m_, &delay_samples_, &cos_, &sin_, &norm_, &coherent_re_,
                    &coherent_im_, &beam_re_, &beam_im_}) {
        a->reset();
    }
    integer_delay_.reset();
    passed_.reset();
    output_.release();
    synthesizer_.release();
    fft_length_ = bins_ = stride_ = 0;
    tables_valid_ = false;
}

bool DirectionalBeam::steerAt(const array::MicPosition& point) {
    // Exact float comparison: any changed coordinate rebuilds, while an identical point keeps the
    // tables and returns false.
    if (tables_valid_ && point.x == last_point_.x && point.y == last_point_.y &&
        point.z == last_point_.z) {
        return false;
    }
    const int mics = geometry_.micCount();
    // The reference is the nearest microphone; the strict comparison keeps the lower index on
    // ties.
    reference_ = 0;
    for (int j = 0; j < mics; ++j) {
        const array::MicPosition& m = geometry_.position(j);
        const double dx = double(point.x) - m.x;
        const double dy = double(point.y) - m.y;
        const double dz = double(point.z) - m.z;
        distance_m_[size_t(j)] = float(std::sqrt(dx * dx + dy * dy + dz * dz));
        if (distance_m_[size_t(j)] < distance_m_[size_t(reference_)]) {
            reference_ = j;
        }
    }
    const double samplesPerMetre = double(sample_rate_hz_) / sound_speed_mps_;
    const double radiansPerBin = 2.0 * std::numbers::pi / double(fft_length_);
    for (int j = 0; j < mics; ++j) {
        // Delays are measured from the nearest microphone, so they are never negative; e.g. 0.1 m
        // farther at 48000 Hz and 343 m/s gives about 14 samples.
        const double t =
            (double(distance_m_[size_t(j)]) - distance_m_[size_t(reference_)]) * samplesPerMetre;
        delay_samples_[size_t(j)] = float(t);
        // Rounded to the nearest whole sample, kept alongside the fractional delay.
        integer_delay_[size_t(j)] = static_cast<int32_t>(std::lround(t));
        float* c = cos_.data() + size_t(j) * stride_;
        float* s = sin_.data() + size_t(j) * stride_;
        for (int k = 0; k < bins_; ++k) {
            // A linear phase of 2πkt/N per bin is a shift of t samples, so the fractional delay
            // needs no time-domain interpolation.
            const double phase = radiansPerBin * double(k) * t;
            c[k] = float(std::cos(phase));
            s[k] = float(std::sin(phase));
        }
    }
    last_point_ = point;
    tables_valid_ = true;
    return true;
}

void DirectionalBeam::compute(const MicInput& input) {
    const int mics = geometry_.micCount();
    const int n = fft_length_;
    const int half = n / 2;
    float* bRe = beam_re_.data();
    float* bIm = beam_im_.data();
    float* cRe = coherent_re_.data();
    float* cIm = coherent_im_.data();
    // Both sums accumulate over the microphones, so they start at zero every frame.
    std::fill(bRe, bRe + n, 0.0f);
    std::fill(bIm, bIm + n, 0.0f);
    std::fill(cRe, cRe + bins_, 0.0f);
    std::fill(cIm, cIm + bins_, 0.0f);
    for (int j = 0; j < mics; ++j) {
        const MicChannel& ch = input.channel(j);
        const float* power = ch.power.data();
        float peak = 0.0f;
        // The peak skips DC and Nyquist, the two bins the beam never uses.
        for (int k = 1; k < half; ++k) {
            peak = std::max(peak, power[k]);
        }
        // Scales each microphone so its strongest bin has magnitude about 1, letting the coherent
        // sum weigh microphones equally; the 1e-16 keeps a silent channel finite.
        const float norm = 1.0f / (std::sqrt(peak) + 1e-16f);
        norm_[size_t(j)] = norm;
        const float* xRe = ch.spectrumRe.data();
        const float* xIm = ch.spectrumIm.data();
        const float* c = cos_.data() + size_t(j) * stride_;
        const float* s = sin_.data() + size_t(j) * stride_;
        for (int k = 1; k < half; ++k) {
            // Advancing microphone j by its extra travel time aligns it with
            // the reference.
            const float zRe = xRe[k] * c[k] - xIm[k] * s[k];
            const float zIm = xRe[k] * s[k] + xIm[k] * c[k];
            bRe[k] += zRe;
            bIm[k] += zIm;
            cRe[k] += norm * zRe;
            cIm[k] += norm * zIm;
        }
    }
    const MicChannel& ref = input.channel(reference_);
    // g turns the reference's raw power into its normalised power, the quantity the coherence is
    // compared against.
    const float g = norm_[size_t(reference_)] * norm_[size_t(reference_)];
    const float inverseMics = 1.0f / float(mics);
    for (int k = 1; k < half; ++k) {
        const float meanRe = cRe[k] * inverseMics;
        const float meanIm = cIm[k] * inverseMics;
        const float coherence = meanRe * meanRe + meanIm * meanIm;
        // With perfect agreement the mean equals a normalised bin, so coherence matches g times
        // the reference power and the bin passes; phases that cancel drive the mean towards 0 and
        // silence it.
        if (g * kCoherenceShare * ref.power[size_t(k)] > coherence) {
            bRe[k] = bIm[k] = kSilencedBin;
            passed_[size_t(k)] = 0;
        } else {
            // A passed bin holds the plain mean of the aligned spectra, not the normalised one.
            bRe[k] *= inverseMics;
            bIm[k] *= inverseMics;
            passed_[size_t(k)] = 1;
        }
        // Mirroring as complex conjugates keeps the N-bin spectrum Hermitian, so it synthesises a
        // real signal.
        bRe[n - k] = bRe[k];
        bIm[n - k] = -bIm[k];
    }
    // DC and Nyquist carry nothing and are never reported as passed.
    bRe[0] = bIm[0] = bRe[half] = bIm[half] = 0.0f;
    passed_[0] = passed_[size_t(half)] = 0;
}

void DirectionalBeam::synthesize() {
    // Uses whatever beam the last compute() left, so calling it twice repeats that frame.
    synthesizer_.synthesize(beam_re_.data(), beam_im_.data(), output_);
}

} // namespace sonavirex::engine
