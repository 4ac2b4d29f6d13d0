/*
 * Keeps the live level meters, the sonogram and the listened-source waveform, updated once per
 * engine frame and read from other threads. build sizes everything for one FFT length and must
 * succeed before frame() does anything. Level settings change under lock_ through setLevelSettings
 * and are only applied at the start of a frame. The level texts are published under lock_, and the
 * source waveform under source_lock_, for arrayLevelText, cursorLevelText and sourceFrame.
 */
#include "app/live/analysis_views.h"

#include "engine/listening/listening_selection.h"

#include <algorithm>
#include <cstring>

namespace sonavirex::app {

bool AnalysisViews::build(const engine::FrameQuantities& frame) {
    release();
    // FFT lengths below 8 and non-positive sample rates are rejected after the release, leaving
    // the views empty.
    if (frame.fftLength < 8 || frame.sampleRate_hz <= 0) {
        return false;
    }
    {
        std::lock_guard lock(lock_);
        applied_ = requested_;
    }
    // The requested settings were just copied, so a pending change is already taken into account.
    settings_dirty_.store(false, std::memory_order_relaxed);
    if (!array_meter_.build(frame.fftLength, frame.sampleRate_hz, applied_.weighting) ||
        !cursor_meter_.build(frame.fftLength, frame.sampleRate_hz, applied_.weighting) ||
        !beam_sum_.allocate(size_t(frame.fftLength)) ||
        !source_history_.allocate(size_t(frame.fftLength))) {
        release();
        return false;
    }
    fft_length_ = frame.fftLength;
    frame_size_ = frame.frameSize;
    // For example, a frame of 1024 samples at 48000 Hz gives 0.0213 s per average step.
    frame_seconds_ = double(frame.frameSize) / frame.sampleRate_hz;
    array_average_.setTimeConstant(applied_.tau_s);
    cursor_average_.setTimeConstant(applied_.tau_s);
    array_average_.reset();
    cursor_average_.reset();
    sonogram_.clear();
    std::fill(source_history_.data(), source_history_.data() + fft_length_, 0.0f);
    source_selection_ = 0;
    {
        std::lock_guard lock(source_lock_);
        if (!source_shown_.allocate(size_t(frame.fftLength))) {
            return false;
        }
        source_valid_ = false;
        shown_selection_ = 0;
        shown_length_ = frame.fftLength;
    }
    return true;
}

void AnalysisViews::release() {
    array_meter_.release();
    cursor_meter_.release();
    beam_sum_.reset();
    source_history_.reset();
    fft_length_ = 0;
    {
        std::lock_guard lock(source_lock_);
        source_valid_ = false;
    }
    // lock_ is taken after source_lock_ has been released, so the two locks are never held
    // together here.
    std::lock_guard lock(lock_);
    array_text_.clear();
    cursor_text_.clear();
    array_uncalibrated_db_ = 0.0;
}

void AnalysisViews::setLevelSettings(const LevelSettings& settings) {
    std::lock_guard lock(lock_);
    requested_ = settings;
    // The release store pairs with the acquire exchange in takeSettings, so the engine thread sees
    // the new values.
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
    // The averages restart only when the weighting or the time constant changed. A calibration
    // change alone is just applied.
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
        // Delay-and-sum: each channel is read shifted by its integer delay, clamped to 0 ..
        // fft_length_. With delay 3 and length 8, sum[0..4] gets time[3..7] and the tail gets
        // nothing from that channel.
        const int delay = std::clamp(beam.integerDelay(m), 0, fft_length_);
        const float* time = input.channel(m).time.data();
        for (int t = 0; t + delay < fft_length_; ++t) {
            sum[t] += time[t + delay];
        }
    }
    // The sum is averaged over the microphones. max(1, mics) avoids dividing by zero when there
    // are none.
    const float scale = 1.0f / float(std::max(1, mics));
    for (int t = 0; t < fft_length_; ++t) {
        sum[t] *= scale;
    }
    return cursor_meter_.meanSquare(sum, beam.passedBins());
}

void AnalysisViews::frame(const engine::AcousticEngine& engine) {
    // Does nothing until build succeeded, and after the engine's FFT length has changed since
    // then.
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
        // A requested restart is taken once, then cleared.
        if (cursor_restart_.exchange(false, std::memory_order_acquire)) {
            cursor_average_.restart();
        }
        cursor_average_.add(cursorMeanSquare(engine), frame_seconds_);
        cursor_text =
            engine::levelText(cursor_average_.levelDb(applied_.calibration_db), applied_.weighting,
                              engine::classifyTimeWeighting(applied_.tau_s));
    } else {
        // With the cursor meter off the text stays empty, and the next switch-on starts a fresh
        // average.
        cursor_average_.reset();
    }
    const engine::TimeWeighting time = engine::classifyTimeWeighting(applied_.tau_s);
    std::string array_text = engine::levelText(array_average_.levelDb(applied_.calibration_db),
                                               applied_.weighting, time);
    {
        std::lock_guard lock(lock_);
        array_text_ = std::move(array_text);
        cursor_text_ = std::move(cursor_text);
        // The level with a calibration of 0 dB, published alongside the texts.
        array_uncalibrated_db_ = array_average_.levelDb(0.0);
    }
    if (source_on_.load(std::memory_order_relaxed)) {
        takeSourceFrame(engine);
    }
    frames_.fetch_add(1, std::memory_order_relaxed);
}

void AnalysisViews::takeSourceFrame(const engine::AcousticEngine& engine) {
    const engine::ListeningStage& stage = engine.listening();
    const int32_t selection = stage.selection();
    const engine::ListeningOutput* output = nullptr;
    if (selection == engine::kListenDirectional) {
        output = &stage.beam().output();
    } else if (engine::listensToVirtualMic(selection)) {
        output = stage.filteredOutput(engine::virtualMicOf(selection));
    }
    // Valid only when the output's hop is exactly half the FFT length, the layout the history
    // below relies on.
    const bool valid = output != nullptr && output->built() && output->hop() * 2 == fft_length_;
    if (selection != source_selection_) {
        // Another source: its history starts afresh.
        std::fill(source_history_.data(), source_history_.data() + fft_length_, 0.0f);
        source_selection_ = selection;
    }
    float* history = source_history_.data();
    const int hop = fft_length_ / 2;
    if (valid) {
        // The newest N samples: the older half moves down, the frame's new half follows.
        std::memmove(history, history + hop, sizeof(float) * size_t(hop));
        std::memcpy(history + hop, output->output(), sizeof(float) * size_t(hop));
    }
    std::lock_guard lock(source_lock_);
    shown_selection_ = selection;
    source_valid_ = valid;
    // On an invalid frame the last shown samples stay in place, but readers are refused through
    // source_valid_.
    if (valid) {
        std::memcpy(source_shown_.data(), history, sizeof(float) * size_t(fft_length_));
    }
}

bool AnalysisViews::sourceFrame(std::vector<float>& samples, int32_t& selection) const {
    std::lock_guard lock(source_lock_);
    // The selection is reported even when no valid samples are returned.
    selection = shown_selection_;
    if (!source_valid_) {
        return false;
    }
    samples.assign(source_shown_.data(), source_shown_.data() + shown_length_);
    return true;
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
