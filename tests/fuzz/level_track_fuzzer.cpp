// The ".SXM" level track on arbitrary bytes: never a crash, and an accepted
// track has exactly the levels its length holds and a usable maximum.
#include "storage/levels/level_track_reader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonavirex::storage;
    LevelTrack track;
    if (!parseLevelTrack(data, size, track)) {
        return 0;
    }
    if (size < 280 || track.levels.size() != (size - 280) / 4 || !(track.maximum >= 0.0f)) {
        std::abort();
    }
    return 0;
}
