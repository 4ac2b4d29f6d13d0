#pragma once

// Reads a recorded ".SXA" back on its own (header, then the packed 24-bit
// frames) and runs the acoustic engine on it with the record's own
// microphone table: where is the loudest point of the last map? A recording
// of the emulated array must put its source where the scene placed it.

#include "array/unpack/packet_set_unpacker.h"
#include "engine/core/acoustic_engine.h"
#include "engine/settings/engine_settings.h"
#include "storage/record/record_header.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace sonavirex::test {

struct RecordedPeak {
    bool ok = false;
    std::string problem;
    int column = 0;
    int row = 0;
    int width = 0;
    int height = 0;
    uint64_t frames = 0; // frames in the record
};

inline RecordedPeak peakOfRecord(const std::string& path, engine::EngineSettings settings) {
    RecordedPeak result;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> header(storage::kRecordHeaderBytes);
    if (!in.read(reinterpret_cast<char*>(header.data()), std::streamsize(header.size()))) {
        result.problem = "no header";
        return result;
    }
    const storage::RecordHeaderInfo info = storage::decodeRecordHeader(header.data());
    if (const char* problem = storage::recordHeaderProblem(info)) {
        result.problem = problem;
        return result;
    }
    std::vector<array::MicPosition> mics;
    for (const storage::RecordMic& mic : info.mics) {
        mics.push_back({mic.x, mic.y, mic.z});
    }
    settings.sampleRate_hz = static_cast<int>(info.sampleRate);
    engine::AcousticEngine engine;
    if (!engine.install(settings, mics)) {
        result.problem = "engine not installed";
        return result;
    }
    const int channels = static_cast<int>(info.channels);
    const int hop = engine.frame().hop;
    const auto family =
        info.widePacking() ? array::DeviceFamily::Channels64 : array::DeviceFamily::Channels16;
    const int per_stream = storage::channelsPerStreamFrame(info.widePacking());
    std::vector<uint8_t> raw(size_t(hop) * info.frameSize);
    std::vector<int32_t> samples(size_t(hop) * size_t(channels));
    // The peak of every map summed: blocks lost on a loaded machine are
    // recorded as silence, whose flat maps move no peak.
    std::vector<double> total(size_t(engine.mapWidth()) * size_t(engine.mapHeight()), 0.0);
    uint64_t maps = 0;
    while (in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()))) {
        array::unpackStreamFrames(family, raw.data(), size_t(hop) * size_t(channels / per_stream),
                                  samples.data());
        engine.processBlock(engine::SampleBlock{samples, channels});
        result.frames += uint64_t(hop);
        for (size_t p = 0; p < total.size(); ++p) {
            total[p] += double(engine.map()[p]);
        }
        ++maps;
    }
    if (maps < 4) {
        result.problem = "too short for a map";
        return result;
    }
    result.width = engine.mapWidth();
    result.height = engine.mapHeight();
    const auto peak = int(std::max_element(total.begin(), total.end()) - total.begin());
    result.column = peak % result.width;
    result.row = peak / result.width;
    result.ok = true;
    return result;
}

} // namespace sonavirex::test
