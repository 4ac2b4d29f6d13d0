/*
 * Runs the record's transport as a small state machine over PlaybackPorts, moving between no
 * record, paused and playing. play seeks video and audio to a clamped target, then either resumes
 * continuously or starts a single step: it resets the engine, prerolls the audio and arms
 * step_deadline_. tick() then releases exactly one engine step once the FIFO holds its input, or
 * clears the deadline after kStepWaitTicks. Bar seeks, step keys and time-scale changes all come
 * down to pause() followed by a relative play.
 */
#include "app/playback/playback_transport.h"

#include "app/playback/time_scale_table.h"
#include "infra/log/diagnostic_log.h"

#include <algorithm>
#include <cmath>

namespace sonavirex::app {

uint32_t positionUnitsOf(double t_s, double duration_s) {
    // A zero, negative or NaN duration, or a non-finite time, gives unit 0 instead of a division
    // by zero; the negated comparison also catches a NaN duration.
    if (!(duration_s > 0.0) || !std::isfinite(t_s)) {
        return 0;
    }
    const double fraction = std::clamp(t_s / duration_s, 0.0, 1.0);
    // Example: 30 s of a 120 s record is fraction 0.25, so llround(0.25 * 134217728) = 33554432
    // units; the clamp keeps the result within uint32_t.
    return uint32_t(std::llround(fraction * kPositionUnits));
}

double secondsOfPositionUnits(uint32_t units, double duration_s) {
    return double(std::min(units, kPositionUnits)) / kPositionUnits * std::max(duration_s, 0.0);
}

void PlaybackTransport::opened(double duration_s, double time_scale) {
    state_ = PlaybackState::Paused;
    duration_s_ = std::max(0.0, duration_s);
    time_scale_ = time_scale > 0.01 ? time_scale : 1.0;
    ports_.setTimeScale(time_scale_);
    step_deadline_ = 0;
    last_target_s_ = 0.0;
}

void PlaybackTransport::closed() {
    state_ = PlaybackState::NoRecord;
    duration_s_ = 0.0;
    step_deadline_ = 0;
}

bool PlaybackTransport::play(double x, PlayKind kind, bool pause_afterwards, int64_t now) {
    // A play is refused while a step still waits for its samples, so that step must go out or time
    // out in tick() first.
    if (state_ != PlaybackState::Paused || !ports_.audioPaused() || step_deadline_ != 0) {
        return false;
    }
    ports_.flushFifo();
    const double current = ports_.audioPosition_s();
    double target = kind == PlayKind::FromStart  ? 0.0
                    : kind == PlayKind::Absolute ? x
                                                 : current + x;
    target = std::isfinite(target) ? std::clamp(target, 0.0, duration_s_) : current;
    // A relative play by 0 is a plain resume at the current place, which setTimeScale relies on.
    const bool stepping = kind == PlayKind::Relative && x != 0.0;
    last_target_s_ = target;
    if (ports_.hasVideo()) {
        ports_.seekVideo(target);
    }
    ports_.seekAudio(target);
    if (!stepping) {
        if (ports_.hasVideo()) {
            ports_.playVideo();
        }
        ports_.resumeAudio(0);
        state_ = PlaybackState::Playing;
        if (pause_afterwards) {
            pause();
        }
        return true;
    }
    // The state stays Paused while a step waits; only tick() lets the audio run.
    ports_.resetEngine();
    ports_.prerollAudio();
    step_deadline_ = now + kStepWaitTicks;
    // When the FIFO already holds a step, it goes out at once instead of on the next tick.
    tick(now);
    return true;
}

void PlaybackTransport::pause() {
    if (state_ == PlaybackState::Playing) {
        if (ports_.hasVideo()) {
            ports_.pauseVideo();
        }
        ports_.pauseAudio();
        ports_.flushFifo();
        state_ = PlaybackState::Paused;
    }
    if (state_ != PlaybackState::NoRecord) {
        ports_.resetEngine();
    }
}

bool PlaybackTransport::seekToBar(uint32_t units, int64_t now) {
    if (busy_ || state_ == PlaybackState::NoRecord) {
        return false;
    }
    busy_ = true;
    pause();
    const double target = secondsOfPositionUnits(units, duration_s_);
    const double current = ports_.audioPosition_s();
    bool moved = false;
    // Differences up to 1e-9 s count as none: the transport stays paused and false is returned.
    if (std::fabs(target - current) > 1e-9) {
        // A relative play by a difference is a step: the map at the new place.
        moved = play(target - current, PlayKind::Relative, false, now);
    }
    busy_ = false;
    return moved;
}

bool PlaybackTransport::stepForward(double hop_s, int64_t now) {
    return play(hop_s, PlayKind::Relative, false, now);
}

bool PlaybackTransport::stepBack(double hop_s, double video_frame_s, int64_t now) {
    // Example: hop 0.01 s and frame 0.04 s give a play by -0.02 s; without video the step is
    // exactly one hop back.
    const double frame_s = video_frame_s > 0.0 ? std::min(hop_s, video_frame_s) : 0.0;
    return play(-(hop_s + frame_s), PlayKind::Relative, false, now);
}

void PlaybackTransport::setTimeScale(double factor, int64_t now) {
    if (!(factor > 0.01) || factor == time_scale_) {
        return;
    }
    const bool was_playing = state_ == PlaybackState::Playing;
    pause();
    time_scale_ = factor;
    ports_.setTimeScale(factor);
    if (was_playing) {
        play(0.0, PlayKind::Relative, false, now);
    }
}

void PlaybackTransport::nextSlower(int64_t now) {
    setTimeScale(nextSlowerTimeScale(time_scale_), now);
}

void PlaybackTransport::nextFaster(int64_t now) {
    setTimeScale(nextFasterTimeScale(time_scale_), now);
}

void PlaybackTransport::endReached() {
    if (state_ == PlaybackState::Playing) {
        if (ports_.hasVideo()) {
            ports_.pauseVideo();
        }
        state_ = PlaybackState::Paused;
    }
}

bool PlaybackTransport::tick(int64_t now) {
    if (step_deadline_ == 0) {
        return false;
    }
    // The FIFO is checked before the deadline, so samples that arrive on the deadline tick still
    // release the step.
    if (ports_.fifoHoldsOneStep()) {
        step_deadline_ = 0;
        ports_.resumeAudio(1);
        return true;
    }
    if (now >= step_deadline_) {
        step_deadline_ = 0;
        // Dividing 100-ns ticks by 10000 gives milliseconds: 1000 here.
        log("Step: no engine input step arrived within %lli ms; playback stays paused\n",
            static_cast<long long>(kStepWaitTicks / 10'000));
    }
    return false;
}

} // namespace sonavirex::app
