#pragma once

// The directional microphone: a delay-and-sum beam steered at the listening
// point, with a coherence gate that silences the frequency bins in which the
// aligned microphones do not agree. Reads the band-masked spectra of
// MicInput (not the whitened ones: the listener hears the sound's own
// spectrum).
//
// Engine thread only; the owner hands it the listening point it copied
// under the separation lock.

#include "engine/correlation/mic_input.h"
#include "engine/geometry/mic_array_geometry.h"
#include "engine/listening/listening_output.h"
#include "engine/listening/spectrum_synthesizer.h"

#include <cstdint>

namespace sonavirex::engine {

class DirectionalBeam {
public:
    // A bin passes when |C|² reaches this share of the reference
    // microphone's normalised power.
    static constexpr float kCoherenceShare = 0.1f;
    static constexpr float kSilencedBin = 1e-9f;

    bool build(const MicArrayGeometry& geometry, int fftLength, int sampleRate_hz,
               float soundSpeed_mps, const float* window);
    void release();
    bool built() const { return fft_length_ > 0; }
    // Silences the output ring (stream restart).
    void resetOutput() { output_.reset(); }

    // Rebuilds the steering tables when the point differs from the last one
    // they were built for; true when it did.
    bool steerAt(const array::MicPosition& point);
    // Aligns, sums and gates the current spectra into spectrum().
    void compute(const MicInput& input);
    // The beam spectrum of the last compute() into the listening output.
    void synthesize();

    const ListeningOutput& output() const { return output_; }
    const float* spectrumRe() const { return beam_re_.data(); } // N bins
    const float* spectrumIm() const { return beam_im_.data(); }
    // 1 where the gate let bin k (0..N/2) through in the last frame.
    const uint8_t* passedBins() const { return passed_.data(); }
    int referenceMic() const { return reference_; }
    int integerDelay(int mic) const { return integer_delay_[size_t(mic)]; }
    float delaySamples(int mic) const { return delay_samples_[size_t(mic)]; }

private:
    int fft_length_ = 0;
    int bins_ = 0;   // N/2 + 1
    int stride_ = 0; // per-microphone table row, bins rounded up to 16
    int sample_rate_hz_ = 0;
    float sound_speed_mps_ = 0.0f;
    MicArrayGeometry geometry_;
    array::MicPosition last_point_{};
    bool tables_valid_ = false;
    int reference_ = 0;
    platform::AlignedArray<float> distance_m_;
    platform::AlignedArray<float> delay_samples_;
    platform::AlignedArray<int32_t> integer_delay_;
    platform::AlignedArray<float> cos_; // M rows of K
    platform::AlignedArray<float> sin_;
    platform::AlignedArray<float> norm_;        // 1 / (sqrt(peak power) + 1e-16) per microphone
    platform::AlignedArray<float> coherent_re_; // C over K bins
    platform::AlignedArray<float> coherent_im_;
    platform::AlignedArray<float> beam_re_; // B, then the gated beam over N bins
    platform::AlignedArray<float> beam_im_;
    platform::AlignedArray<uint8_t> passed_;
    ListeningOutput output_;
    SpectrumSynthesizer synthesizer_;
};

} // namespace sonavirex::engine
