#pragma once

// The sound level meter: the mean square of a frame of samples (full scale
// 1.0), frequency-weighted in the spectrum. The frame is Hann-windowed and
// transformed once; Parseval with the window's power gain turns the weighted
// spectrum back into the signal's mean square, so a tone and a noise of the
// same power read the same and the reading does not depend on the frame
// length. The constant kAnchorDb places a full-scale 1 kHz tone where the
// meter always showed it (125.2 dB at the default 4096-sample frames); a calibration
// offset on top makes the reading dB SPL (see LevelCalibration).
//
// Buffers are made by build(); measure() allocates nothing. One thread at a time.

#include "engine/correlation/fft_worker.h"
#include "engine/views/level_scale.h"
#include "platform/aligned_memory.h"

#include <cstdint>

namespace sonavirex::engine {

class LevelMeter {
public:
    // dB of a mean square of 1.0 (a full-scale square wave).
    static constexpr double kAnchorDb = 128.18;
    // Mean squares at or below this are silence: no reading.
    static constexpr double kSilence = 1e-24;

    // length: a power of two, at least 8. False on a bad length or rate.
    bool build(int length, int sampleRate_hz, LevelWeighting weighting);
    void release();
    bool built() const { return length_ > 0; }
    int length() const { return length_; }
    LevelWeighting weighting() const { return weighting_; }
    // Rebuilds the weighting table (engine thread, between frames).
    void setWeighting(LevelWeighting weighting);

    // The weighted mean square of length samples; passed (length/2 + 1 bytes,
    // may be null) keeps only the bins marked non-zero. Bin 0 never counts.
    double meanSquare(const float* samples, const uint8_t* passed = nullptr);
    // Unweighted power |X(k)|² of the last meanSquare(), bins 0..length/2.
    const float* power() const { return power_.data(); }

    // 10·log10(meanSquare) + kAnchorDb; 0 for silence.
    static double decibels(double meanSquare);

private:
    FftWorker fft_;
    int length_ = 0;
    int sample_rate_hz_ = 0;
    LevelWeighting weighting_ = LevelWeighting::Z;
    double window_power_ = 0.0; // Σ w²
    platform::AlignedArray<float> window_;
    platform::AlignedArray<float> weights_; // power factors, bins 0..length/2
    platform::AlignedArray<float> in_re_;
    platform::AlignedArray<float> in_im_;
    platform::AlignedArray<float> out_re_;
    platform::AlignedArray<float> out_im_;
    platform::AlignedArray<float> power_;
};

// Time weighting on the mean square (not on decibels), as a sound level
// meter does: e += (x - e)·(1 - exp(-dt/τ)) per frame of dt seconds. The
// first value is taken as it is; restart() (the cursor moved) makes the next
// four a plain average before the exponential takes over again.
class LevelAverager {
public:
    void setTimeConstant(double tau_s) { tau_s_ = tau_s > 0.0 ? tau_s : kFastSeconds; }
    double timeConstant() const { return tau_s_; }
    void reset() {
        mean_square_ = 0.0;
        count_ = 0;
    }
    void restart() { count_ = 0; }
    // x: a mean square (silence leaves the level as it is); dt: the seconds it covers.
    void add(double x, double dt_s);
    bool hasLevel() const { return mean_square_ > LevelMeter::kSilence; }
    double meanSquare() const { return mean_square_; }
    double levelDb(double calibration_db) const {
        return hasLevel() ? LevelMeter::decibels(mean_square_) + calibration_db : 0.0;
    }

private:
    static constexpr int kPlainAverage = 4;
    double tau_s_ = kFastSeconds;
    double mean_square_ = 0.0;
    int count_ = 0; // values taken since the last restart, up to kPlainAverage
};

// The level calibration: the offset that makes a calibrator of known level
// read that level. False (offset unchanged) when the reading is no level.
bool calibrateLevel(double reading_db_without_offset, double reference_db, double& offset_db);

inline constexpr double kCalibratorDb = 94.0;
inline constexpr double kCalibratorHz = 1000.0;
// Offsets outside this are a wrong calibrator, not a microphone.
inline constexpr double kMaxCalibrationDb = 60.0;

} // namespace sonavirex::engine
