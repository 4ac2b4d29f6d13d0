// A ".SOUND" file of any length and content, read by the simulator at any
// frame: each sample is the file's 16-bit value at that frame, silence
// beyond the end and before the start, never a read outside.
#include "audio/simulator/sound_samples.h"
#include "fuzz_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonavirex::audio;
    if (size < 10) {
        return 0;
    }
    // The first ten bytes choose where and how much the simulator reads.
    int64_t first = 0;
    std::memcpy(&first, data, sizeof first);
    const int count = (data[8] | (data[9] << 8)) % 4097;
    data += 10;
    size -= 10;
    const std::string path = sonavirex::fuzz::writeInputFile(".SOUND", data, size);
    SoundFile sound;
    if (!sound.open(path)) {
        __builtin_trap();
    }
    std::vector<int16_t> out(static_cast<size_t>(count) + 1, 0x5555);
    for (const int64_t at : {first, first & 0xFFFF, std::numeric_limits<int64_t>::max() - count}) {
        sound.read(at, count, out.data());
        for (int i = 0; i < count; ++i) {
            int64_t frame = 0;
            const bool beyond = __builtin_add_overflow(at, int64_t{i}, &frame);
            int16_t expected = 0;
            if (!beyond && frame >= 0 && frame < static_cast<int64_t>(size / 4)) {
                const size_t b = static_cast<size_t>(frame) * 4;
                expected =
                    static_cast<int16_t>(static_cast<uint16_t>(data[b] | (data[b + 1] << 8)));
            }
            if (out[static_cast<size_t>(i)] != expected) {
                __builtin_trap();
            }
        }
        if (out[static_cast<size_t>(count)] != 0x5555) {
            __builtin_trap(); // written past the count
        }
    }
    std::remove(path.c_str());
    return 0;
}
