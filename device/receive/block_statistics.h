#pragma once

#include <cstdint>

namespace sonavirex::device {

// First and last audio block seen by the device threads and when they came
// (100-ns ticks); the video encoder reads them to put frames on the audio
// clock.
struct BlockStatistics {
    bool valid = false;
    uint32_t first_block = 0;
    uint32_t last_block = 0;
    int64_t first_ticks = 0;
    int64_t last_ticks = 0;
};

} // namespace sonavirex::device
