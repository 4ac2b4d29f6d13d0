#pragma once

// Plays an open record like a tape: states (no record, paused, playing),
// play from the start, to a time or by an offset, pause, seek to the bar,
// single steps, and the slow-motion time scale. Seek targets are clamped to
// [0, duration]. A single step waits for the FIFO to hold one engine input
// step without blocking anyone: the wait is a deadline checked in tick(), and
// after about a second without the samples the transport stays paused and
// logs it. Window thread only (every call returns at once).

#include "app/playback/playback_ports.h"

#include <cstdint>

namespace sonavirex::app {

enum class PlaybackState { NoRecord = 0, Paused = 1, Playing = 2 };
enum class PlayKind { Relative = 0, FromStart = 2, Absolute = 3 };

// The bar's and the reader's position units: 2^27 for the whole record.
inline constexpr uint32_t kPositionUnits = 1u << 27;
inline constexpr int64_t kStepWaitTicks = 10'000'000; // 1 s in 100-ns ticks

uint32_t positionUnitsOf(double t_s, double duration_s);
double secondsOfPositionUnits(uint32_t units, double duration_s);

class PlaybackTransport {
public:
    explicit PlaybackTransport(PlaybackPorts& ports) : ports_(ports) {}

    // A record of this length was opened (paused at its start).
    void opened(double duration_s, double time_scale);
    void closed();

    PlaybackState state() const { return state_; }
    double duration_s() const { return duration_s_; }
    double timeScale() const { return time_scale_; }
    // A single step is waiting for its samples.
    bool stepPending() const { return step_deadline_ != 0; }
    // The target of the last play or step.
    double lastTarget_s() const { return last_target_s_; }

    // Play(x, kind, pause afterwards). Works only while paused with the reader
    // paused; relative with x != 0 is a single step. now: ticks of the
    // session's clock. False when refused.
    bool play(double x, PlayKind kind, bool pause_afterwards, int64_t now);
    void pause();
    // To the bar's position (2^27 units): a relative play by the difference,
    // or staying paused when there is none.
    bool seekToBar(uint32_t units, int64_t now);
    // Right: one engine hop forward. Left: back by hop plus up to one video
    // frame, so the next step shows the previous picture.
    bool stepForward(double hop_s, int64_t now);
    bool stepBack(double hop_s, double video_frame_s, int64_t now);

    // Only when factor > 0.01 and different: pause, set, and continue where it
    // was when it was playing.
    void setTimeScale(double factor, int64_t now);
    void nextSlower(int64_t now);
    void nextFaster(int64_t now);

    // The reader reached the end (it paused itself).
    void endReached();

    // Completes a pending step once the FIFO holds its samples, or gives up
    // after kStepWaitTicks. Returns true when the step went out.
    bool tick(int64_t now);

private:
    PlaybackPorts& ports_;
    PlaybackState state_ = PlaybackState::NoRecord;
    double duration_s_ = 0.0;
    double time_scale_ = 1.0;
    double last_target_s_ = 0.0;
    int64_t step_deadline_ = 0; // 0: no step waiting
    bool busy_ = false;         // re-entry guard of the bar seek
};

} // namespace sonavirex::app
