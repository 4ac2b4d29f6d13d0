#pragma once

// What the user listens to: one 32-bit value shared by the engine, the map
// view and the listening output. 0 = nothing; 4096 + id = the placed virtual
// microphone with that id; 8192 + c = raw channel c; 16384 = the directional
// microphone.

#include <cstdint>

namespace sonavirex::engine {

inline constexpr int32_t kListenNothing = 0;
inline constexpr int32_t kListenVirtualMicBase = 4096;
inline constexpr int32_t kListenRawChannelBase = 8192;
inline constexpr int32_t kListenDirectional = 16384;

// Virtual-microphone ids stay below this so that 4096 + id never reads as a
// raw channel.
inline constexpr int32_t kVirtualMicIdLimit = kListenRawChannelBase - kListenVirtualMicBase;

constexpr bool listensToVirtualMic(int32_t selection) {
    return selection >= kListenVirtualMicBase && selection < kListenRawChannelBase;
}
constexpr int32_t virtualMicOf(int32_t selection) {
    return selection - kListenVirtualMicBase;
}
constexpr bool listensToRawChannel(int32_t selection) {
    return selection >= kListenRawChannelBase && selection < kListenDirectional;
}
constexpr int32_t rawChannelOf(int32_t selection) {
    return selection - kListenRawChannelBase;
}

} // namespace sonavirex::engine
