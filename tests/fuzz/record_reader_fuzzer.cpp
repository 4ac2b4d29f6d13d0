// A whole ".SXA" record from outside: header and frames, truncated or with
// flipped bits anywhere. An accepted record plays from start to end in
// whole frames of its own channel count, never more than the stream holds,
// and seeks stay inside it; a refused one reports why.
#include "fuzz_file.h"
#include "storage/record/audio_record_reader.h"
#include "storage/record/record_header.h"

#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonavirex::storage;
    const std::string path = sonavirex::fuzz::writeInputFile(".SXA", data, size);
    RecordEvents events;
    CAudioRecordReader reader(events);
    RecordSettings settings;
    settings.soundSpeed_mps = 343.0f;
    settings.baseDistance_m = 1.0f;
    // The record as a loose file, or as a member that starts a little later
    // (the bytes before it belong to another member).
    const uint64_t offset = size > 0 && (data[size - 1] & 1) != 0 ? 16 : 0;
    if (!reader.open(path, offset, 0, settings, false)) {
        if (reader.error() == 0) {
            __builtin_trap(); // refused without a reason
        }
        std::remove(path.c_str());
        return 0;
    }
    const RecordStream& stream = reader.stream();
    if (settings.channels != stream.channels() || stream.frameBytes() == 0 ||
        kRecordHeaderBytes + stream.frameCount() * stream.frameBytes() > stream.streamSize()) {
        __builtin_trap();
    }
    std::vector<int32_t> block(reader.blockSamples());
    uint64_t samples = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        const size_t got = reader.readPlaybackBlock(block.data());
        if (got == 0) {
            break;
        }
        if (got > block.size() || got % static_cast<size_t>(settings.channels) != 0) {
            __builtin_trap();
        }
        samples += got;
    }
    if (samples != stream.frameCount() * static_cast<uint64_t>(settings.channels) ||
        !reader.atEnd()) {
        __builtin_trap();
    }
    // Seeking anywhere, even to nonsense times, lands on a frame inside.
    for (const double t : {-1.0, 0.0, reader.duration() / 2, reader.duration() * 2, 1e300}) {
        reader.seekSeconds(t);
        const auto position = reader.position();
        if (position.frames > stream.frameCount()) {
            __builtin_trap();
        }
    }
    reader.close();
    std::remove(path.c_str());
    return 0;
}
