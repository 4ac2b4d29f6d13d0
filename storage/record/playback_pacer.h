#pragma once

#include "platform/tick_clock.h"

#include <atomic>
#include <cstdint>

namespace sonavirex::storage {

// The pacing of record playback (ReadAudioThread): reads run at most 10 ms
// ahead of the wall clock stretched by the time scale, the sample FIFO holds
// at most min(16 engine steps, 4194304) samples, a step count plays that many
// blocks and pauses, and the end of the stream pauses.
//
// The playback thread asks next() what to do and reports each block;
// the owner thread pauses, resumes and moves the clock (only while paused).
// The shared fields are atomics.
class PlaybackPacer {
public:
    enum class Action {
        Read,        // read one block now
        Sleep,       // ahead of the clock: sleep kSleepMs and ask again
        WaitForRoom, // the FIFO is full enough: wait for the reader event
        Paused,      // paused (acknowledged): sleep kPausedSleepMs and ask again
    };
    static constexpr int kSleepMs = 5;
    static constexpr int kPausedSleepMs = 10;
    static constexpr int64_t kLeadTicks = 100'000; // 10 ms
    static constexpr uint32_t kMaxFifoSamples = 4'194'304;

    explicit PlaybackPacer(const platform::TickSource& clock = platform::steadyTickSource());

    // Thread start: clock 0, start time now. engineStepSamples: the engine's
    // input step over all channels. Starts paused.
    void start(int sampleRate, int64_t clockStepPerBlock, uint32_t engineStepSamples);

    Action next(uint32_t fifoFill);
    // A block was pushed; fifoFill after it. True when the engine's data
    // event is to be signalled.
    bool blockPushed(uint32_t fifoFill);
    // No block came: pause and forget the step count.
    void endOfStream();

    // Owner. steps 0: play on; n > 0: play n blocks, then pause.
    void resume(int steps, double position_s);
    void requestPause() { pause_request_ = true; }
    bool pauseRequested() const { return pause_request_.load(); }
    bool pauseAcknowledged() const { return pause_ack_.load(); }
    bool reading() const { return reading_.load(); }
    // After a seek (while paused): the clock at a frame.
    void setClockFrames(uint64_t frames);
    // 1.0 is real time; 2.0 plays at half speed.
    void setTimeScale(double scale);

    int64_t clock() const { return clock_.load(); }
    uint32_t fifoLimit() const { return fifo_limit_; }
    int stepCounter() const { return step_counter_.load(); }

private:
    const platform::TickSource& ticks_;
    int sample_rate_ = 1;
    int64_t clock_step_ = 0;
    uint32_t engine_step_ = 1;
    uint32_t fifo_limit_ = kMaxFifoSamples;
    std::atomic<int64_t> clock_{0};
    std::atomic<int64_t> start_ticks_{0};
    std::atomic<double> time_scale_{1.0};
    std::atomic<int> step_counter_{0};
    std::atomic<bool> pause_request_{true};
    std::atomic<bool> pause_ack_{false};
    std::atomic<bool> reading_{false};
};

} // namespace sonavirex::storage
