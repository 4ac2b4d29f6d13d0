#include "app/live/analysis_views.h"

#include <algorithm>
#include <cstring>

namespace sonavirex::app {

bool AnalysisViews::build(const engine::FrameQuantities& frame) {
    release();
    if (frame.fftLength < 8 || frame.sampleRate_hz <= 0) {
        return false;
    }
    {
        std::lock_guard lock(lock_);
        applied_ = requested_;
    }
    settings_dirty_.store(false, std::memory_order_relaxed);
    if (!array_meter_.build(frame.fftLength, frame.sampleRate_hz, applied_.weighting) ||
        !cursor_meter_.build(frame.fftLength, frame.sampleRate_hz, applied_.weighting) ||
        !beam_sum_.allocate(size_t(frame.fftLength))) {
        release();
        return false;
    }
    fft_length_ = frame.fftLength;
    frame_size_ = frame.frameSize;
    frame_seconds_ = double(frame.frameSize) / frame.sampleRate_hz;
    array_average_.setTimeConstant(applied_.tau_s);
    cursor_average_.setTimeConstant(applied_.tau_s);
    array_average_.reset();
    cursor_average_.reset();
    sonogram_.clear();
    return true;
}

void AnalysisViews::release() {
    array_meter_.release();
    cursor_meter_.release();
    beam_sum_.reset();
    fft_length_ = 0;
    std::lock_guard lock(lock_);
    array_text_.clear();
    cursor_text_.clear();
    array_uncalibrated_db_ = 0.0;
}

void AnalysisViews::setLevelSettings(const LevelSettings& settings) {
    std::lock_guard lock(lock_);
    requested_ = settings;
    settings_dirty_.store(true, std::memory_order_release);
}

LevelSettings AnalysisViews::levelSettings() const {
    std::lock_guard lock(lock_);
    return requested_;
}

void AnalysisViews::takeSettings() {
    if (!settings_dirty_.exchange(false, std::memory_order_acquire)) {
        return;
    }
    LevelSettings next;
    {
        std::lock_guard lock(lock_);
        next = requested_;
    }
    if (next.weighting != applied_.weighting || next.tau_s != applied_.tau_s) {
        array_meter_.setWeighting(next.weighting);
        cursor_meter_.setWeighting(next.weighting);
        array_average_.setTimeConstant(next.tau_s);
        cursor_average_.setTimeConstant(next.tau_s);
        array_average_.reset();
        cursor_average_.reset();
    }
    applied_ = next;
}

double AnalysisViews::cursorMeanSquare(const engine::AcousticEngine& engine) {
    const engine::DirectionalBeam& beam = engine.listening().beam();
    if (!beam.built()) {
        return 0.0;
    }
    const engine::MicInput& input = engine.micInput();
    const int mics = input.channels();
    float* sum = beam_sum_.data();
    std::fill(sum, sum + fft_length_, 0.0f);
    for (int m = 0; m < mics; ++m) {
        const int delay = std::clamp(beam.integerDelay(m), 0, fft_length_);
        const float* time = input.channel(m).time.data();
        for (int t = 0; t + delay < fft_length_; ++t) {
            sum[t] += time[t + delay];
        }
    }
    const float scale = 1.0f / float(std::max(1, mics));
    for (int t = 0; t < fft_length_; ++t) {
        sum[t] *= scale;
    }
    return cursor_meter_.meanSquare(sum, beam.passedBins());
}

void AnalysisViews::frame(const engine::AcousticEngine& engine) {
    if (fft_length_ == 0 || engine.frame().fftLength != fft_length_) {
        return;
    }
    takeSettings();
    const engine::MicInput& input = engine.micInput();
    array_average_.add(array_meter_.meanSquare(input.channel(0).time.data()), frame_seconds_);
    // The meter's transform of microphone 0 is the sonogram's column.
    sonogram_.addColumn(array_meter_.power(), std::min(frame_size_, fft_length_ / 2 + 1));

    std::string cursor_text;
    if (cursor_on_.load(std::memory_order_relaxed)) {
        if (cursor_restart_.exchange(false, std::memory_order_acquire)) {
            cursor_average_.restart();
        }
        cursor_average_.add(cursorMeanSquare(engine), frame_seconds_);
        cursor_text =
            engine::levelText(cursor_average_.levelDb(applied_.calibration_db), applied_.weighting,
                              engine::classifyTimeWeighting(applied_.tau_s));
    } else {
        cursor_average_.reset();
    }
    const engine::TimeWeighting time = engine::classifyTimeWeighting(applied_.tau_s);
    std::string array_text = engine::levelText(array_average_.levelDb(applied_.calibration_db),
                                               applied_.weighting, time);
    {
        std::lock_guard lock(lock_);
        array_text_ = std::move(array_text);
        cursor_text_ = std::move(cursor_text);
        array_uncalibrated_db_ = array_average_.levelDb(0.0);
    }
    frames_.fetch_add(1, std::memory_order_relaxed);
}

std::string AnalysisViews::arrayLevelText() const {
    std::lock_guard lock(lock_);
    return array_text_;
}

std::string AnalysisViews::cursorLevelText() const {
    std::lock_guard lock(lock_);
    return cursor_text_;
}

double AnalysisViews::arrayLevelUncalibrated_db() const {
    std::lock_guard lock(lock_);
    return array_uncalibrated_db_;
}

} // namespace sonavirex::app
