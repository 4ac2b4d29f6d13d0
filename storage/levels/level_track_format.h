#pragma once

// The ".SXM" level track: the RMS level of microphone 0 over consecutive
// blocks of about 21 ms. A 256-byte header, the levels as f32, a 24-byte
// footer; little-endian.

#include <cstddef>
#include <cstdint>

namespace sonavirex::storage {

inline constexpr uint32_t kLevelMagic = 0xA0000001;
inline constexpr uint32_t kLevelFooterMagic = 0xB0000001;
inline constexpr uint32_t kLevelHeaderBytes = 256;
inline constexpr uint32_t kLevelFooterBytes = 24;
// Header offsets: magic 0, header size 4, block length 8, sample rate 12.
// Footer offsets: magic 0, maximum 4, level count 8, MicArrayID 12.

// Samples per level value and channel: sample rate x 1024 / 48000, rounded
// (1024 at 48 kHz, 512 at 24 kHz, 4096 at 192 kHz).
uint32_t levelBlockLength(int sampleRate_hz);

} // namespace sonavirex::storage
