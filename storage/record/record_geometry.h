#pragma once

// Sizes that follow from a record's packing: what one packet set of the
// array holds, how the playback reads it and how far its clock moves.

#include <cstddef>
#include <cstdint>

namespace sonavirex::storage {

// Frames in one packet set: 21 in the 8-channel packing, 5 in the 32-channel
// packing.
constexpr int framesPerPacketSet(bool widePacking) {
    return widePacking ? 5 : 21;
}

// Bytes of one packet set of all streams: frames x channels x 3.
constexpr size_t packetSetBytes(int channels, bool widePacking) {
    return static_cast<size_t>(framesPerPacketSet(widePacking)) * channels * 3;
}

// Playback clock units per frame, and per packet set (210,000,000 or
// 50,000,000).
inline constexpr int64_t kClockPerFrame = 10'000'000;
constexpr int64_t clockStepPerBlock(bool widePacking) {
    return framesPerPacketSet(widePacking) * kClockPerFrame;
}

} // namespace sonavirex::storage
