#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sonavirex::storage {

struct LevelTrack {
    std::vector<float> levels; // linear RMS, full scale 1.0
    float maximum = 0.0f;
    uint32_t blockLength = 0; // informational
    uint32_t sampleRate = 0;  // informational
    uint32_t micArrayId = 0;
};

// A track longer than this is refused rather than loaded (about a week of
// recording at 48 kHz).
inline constexpr uint64_t kMaxLevelCount = 1u << 25;

// Checks and reads a level track: at least header plus footer, a whole number
// of f32 values, both magic numbers, header size 256, a level count that
// matches the length, and a maximum that is a number and not negative.
// False (track untouched) otherwise.
bool parseLevelTrack(const uint8_t* data, size_t size, LevelTrack& track);

// The same on a file, or on [offset, offset + size) of it (size 0: to the
// end). Logs why a file is refused.
bool readMapFile(const std::string& path, LevelTrack& track, uint64_t offset = 0,
                 uint64_t size = 0);

} // namespace sonavirex::storage
