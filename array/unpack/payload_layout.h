#pragma once

// Sample layout of one 504-byte audio payload: stream frames of 8 channels
// (16-channel family) or 32 channels (64-channel family), each sample 24 bits
// little-endian. The 64-channel family appends a telemetry block after its
// five frames.

namespace sonavirex::array {

inline constexpr int kChannelsPerStream16 = 8;
inline constexpr int kFramesPerPacket16 = 21; // 21 x 8 x 3 = 504 bytes
inline constexpr int kChannelsPerStream64 = 32;
inline constexpr int kFramesPerPacket64 = 5;        // 5 x 32 x 3 = 480 bytes
inline constexpr int kAudioTelemetryOffset64 = 480; // in the payload
inline constexpr int kBytesPerWireSample = 3;

} // namespace sonavirex::array
