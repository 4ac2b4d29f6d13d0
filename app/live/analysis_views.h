#pragma once

// The analysis views fed from the running engine: the array level (microphone
// 0), the level at the cursor (delay-and-sum toward the listening point, only
// the bins the directional beam's gate passed), and the sonogram column. Each
// complete frame updates them on the processing thread; the window reads the
// texts and the sonogram on its own thread.
//
// Settings (weightings, calibration, cursor on/off) may change from any
// thread; the processing thread takes them over at its next frame, and a
// change of either weighting resets the levels.

#include "engine/core/acoustic_engine.h"
#include "engine/views/level_meter.h"
#include "engine/views/sonogram.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace sonavirex::app {

struct LevelSettings {
    engine::LevelWeighting weighting = engine::LevelWeighting::A;
    double tau_s = engine::kFastSeconds;
    double calibration_db = 0.0; // added to both levels: 0 until calibrated
};

class AnalysisViews {
public:
    // Processing (or build) thread: buffers for an engine of this shape.
    bool build(const engine::FrameQuantities& frame);
    void release();
    // Processing thread, after every complete frame.
    void frame(const engine::AcousticEngine& engine);

    // Any thread.
    void setLevelSettings(const LevelSettings& settings);
    LevelSettings levelSettings() const;
    void setCursorLevel(bool on) { cursor_on_.store(on, std::memory_order_relaxed); }
    bool cursorLevel() const { return cursor_on_.load(std::memory_order_relaxed); }
    // The listening point moved: the cursor level restarts as a plain average.
    void restartCursorLevel() { cursor_restart_.store(true, std::memory_order_release); }

    // Any thread: "%.1f%s[%s]" or empty.
    std::string arrayLevelText() const;
    std::string cursorLevelText() const;
    // The array level without the calibration (0: none yet), for calibrating.
    double arrayLevelUncalibrated_db() const;
    // The source spectrum's samples: the newest N output samples of what is
    // heard when that is the directional microphone or a virtual microphone
    // (copied on the processing thread while wanted). False, with selection
    // set to what is heard, when there is no such source.
    void setSourceWanted(bool on) { source_on_.store(on, std::memory_order_relaxed); }
    bool sourceFrame(std::vector<float>& samples, int32_t& selection) const;

    const engine::Sonogram& sonogram() const { return sonogram_; }
    engine::Sonogram& sonogram() { return sonogram_; }
    uint64_t frames() const { return frames_.load(std::memory_order_relaxed); }

private:
    void takeSettings();
    double cursorMeanSquare(const engine::AcousticEngine& engine);
    void takeSourceFrame(const engine::AcousticEngine& engine);

    // Processing thread.
    engine::LevelMeter array_meter_;
    engine::LevelMeter cursor_meter_;
    engine::LevelAverager array_average_;
    engine::LevelAverager cursor_average_;
    platform::AlignedArray<float> beam_sum_;
    int fft_length_ = 0;
    int frame_size_ = 0;
    double frame_seconds_ = 0.0;
    LevelSettings applied_;

    engine::Sonogram sonogram_;
    platform::AlignedArray<float> source_history_; // N samples, processing thread
    int32_t source_selection_ = 0;                 // processing thread

    mutable std::mutex source_lock_;
    platform::AlignedArray<float> source_shown_; // N samples, guarded by source_lock_
    int32_t shown_selection_ = 0;                // guarded by source_lock_
    int shown_length_ = 0;                       // guarded by source_lock_
    bool source_valid_ = false;                  // guarded by source_lock_
    std::atomic<bool> source_on_{false};

    mutable std::mutex lock_;
    LevelSettings requested_;            // guarded by lock_
    std::string array_text_;             // guarded by lock_
    std::string cursor_text_;            // guarded by lock_
    double array_uncalibrated_db_ = 0.0; // guarded by lock_
    std::atomic<bool> settings_dirty_{true};
    std::atomic<bool> cursor_on_{false};
    std::atomic<bool> cursor_restart_{false};
    std::atomic<uint64_t> frames_{0};
};

} // namespace sonavirex::app
