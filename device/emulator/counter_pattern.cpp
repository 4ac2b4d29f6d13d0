/*
 * Produces the counter pattern frame by frame, writing each frame's channels in order into one
 * interleaved wire buffer.
 */
#include "device/emulator/counter_pattern.h"

namespace sonavirex::device {

void CounterPattern::render(uint64_t first_frame, int frames, int32_t* wire_out) {
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels_; ++c) {
            *wire_out++ = counterWireValue(first_frame + static_cast<uint64_t>(f), c);
        }
    }
}

} // namespace sonavirex::device
