/*
 * Maps a sample rate to samples per level; a rate of zero or less gives 0.
 */
#include "storage/levels/level_track_format.h"

namespace sonavirex::storage {

uint32_t levelBlockLength(int sampleRate_hz) {
    if (sampleRate_hz <= 0) {
        return 0;
    }
    // Adding 24000, half the divisor, rounds to nearest: 44100 Hz gives 45182400 / 48000 = 941.
    return static_cast<uint32_t>((int64_t(sampleRate_hz) * 1024 + 24000) / 48000);
}

} // namespace sonavirex::storage
