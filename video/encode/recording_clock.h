#pragma once

#include <cstdint>

namespace sonavirex::video {

// The audio side's clock as the recording encoder sees it (the receive side
// keeps it; tests drive a fake). All positions are in 100-ns ticks of audio
// time since the acquisition started.
class RecordingClock {
public:
    virtual ~RecordingClock() = default;
    virtual bool acquisitionRunning() const = 0;
    // (latest packet - first packet) x packet duration + time since the latest packet.
    virtual int64_t audioClockTicks() const = 0;
    virtual bool recording() const = 0;
    // The audio-clock position of the first recorded audio block: record
    // time 0, which becomes video time 0. Valid while recording.
    virtual int64_t recordStartTicks() const = 0;
};

// The frame index of an audio-clock position: floor((clock - origin) x
// frame rate / 10^7); negative before the origin.
int64_t frameIndexAt(int64_t clock_ticks, int64_t origin_ticks, int frame_rate);

} // namespace sonavirex::video
