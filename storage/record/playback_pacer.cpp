/*
 * Paces the playback thread against a scaled wall clock: start() arms it paused, the thread loops
 * on next() and reports blocks to blockPushed(), and the owner releases it with resume(). Clock
 * divided by sample rate gives 100-ns ticks, the tick source's unit.
 */
#include "storage/record/playback_pacer.h"

#include "storage/record/record_geometry.h"

#include <algorithm>
#include <cmath>

namespace sonavirex::storage {

PlaybackPacer::PlaybackPacer(const platform::TickSource& clock) : ticks_(clock) {}

void PlaybackPacer::start(int sampleRate, int64_t clockStepPerBlock, uint32_t engineStepSamples) {
    sample_rate_ = std::max(sampleRate, 1);
    clock_step_ = clockStepPerBlock;
    engine_step_ = std::max<uint32_t>(engineStepSamples, 1);
    // A step of 4096 samples gives a limit of 65,536; the 64-bit arithmetic keeps the product from
    // wrapping before the cap.
    fifo_limit_ = static_cast<uint32_t>(
        std::min<uint64_t>(16ull * engine_step_, static_cast<uint64_t>(kMaxFifoSamples)));
    clock_ = 0;
    start_ticks_ = ticks_.nowTicks();
    step_counter_ = 0;
    pause_ack_ = false;
    pause_request_ = true;
}

PlaybackPacer::Action PlaybackPacer::next(uint32_t fifoFill) {
    if (pause_request_.load()) {
        reading_ = false;
        pause_ack_ = true;
        return Action::Paused;
    }
    if (fifoFill > fifo_limit_) {
        reading_ = false;
        return Action::WaitForRoom;
    }
    reading_ = true;
    const double target = double(clock_.load()) * time_scale_.load() / sample_rate_;
    const int64_t elapsed = ticks_.nowTicks() - start_ticks_.load();
    // One wide block at 48 kHz makes the clock 50,000,000, a target of about 1042 ticks; Sleep
    // comes only when the target is more than 10 ms past the elapsed time.
    if (double(elapsed + kLeadTicks) < target) {
        return Action::Sleep;
    }
    return Action::Read;
}

bool PlaybackPacer::blockPushed(uint32_t fifoFill) {
    clock_ += clock_step_;
    if (fifoFill < engine_step_) {
        return false;
    }
    const int steps = step_counter_.load();
    if (steps == 0) {
        return true;
    }
    if (steps > 0) {
        step_counter_ = steps - 1;
        if (steps <= 1) {
            pause_request_ = true;
            return true;
        }
    }
    return false;
}

void PlaybackPacer::endOfStream() {
    pause_request_ = true;
    step_counter_ = 0;
}

void PlaybackPacer::resume(int steps, double position_s) {
    const double scale = time_scale_.load();
    // Backdating the start by 2 s at scale 1 (20,000,000 ticks) makes elapsed time match a clock
    // set to that position.
    const double back = std::isfinite(position_s) ? position_s * 1e7 * scale : 0.0;
    start_ticks_ = ticks_.nowTicks() - static_cast<int64_t>(back);
    step_counter_ = std::max(steps, 0);
    pause_ack_ = false;
    pause_request_ = false;
}

void PlaybackPacer::setClockFrames(uint64_t frames) {
    clock_ = static_cast<int64_t>(frames) * kClockPerFrame;
}

void PlaybackPacer::setTimeScale(double scale) {
    if (std::isfinite(scale) && scale > 0.0) {
        time_scale_ = scale;
    }
}

} // namespace sonavirex::storage
