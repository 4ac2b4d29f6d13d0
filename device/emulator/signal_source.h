#pragma once

// What the emulated array's microphones hear. The array asks for blocks of
// frames in order; a source renders wire values (24-bit two's complement in
// an int32, within -8388608 .. 8388607), frames interleaved in array channel
// order. Called only on the emulator's producing thread, under its lock.

#include <cstdint>

namespace sonavirex::device {

class SignalSource {
public:
    virtual ~SignalSource() = default;
    // Before the first block of a run (the clock starts, possibly at a new rate).
    virtual void prepare(double sample_rate, int channels) = 0;
    virtual void render(uint64_t first_frame, int frames, int32_t* wire_out) = 0;
};

} // namespace sonavirex::device
