#pragma once

// A synthesised acoustic scene cut into engine blocks: point sources at given
// positions, each playing a test signal, heard by the array's microphones
// after their fractional travel times, plus seeded sensor noise. Used by the
// engine's physics tests, its benchmark and the command-line tool.
//
// The samples come from the emulated array's scene renderer (24-bit values)
// and are placed in the top bits of each 32-bit sample, as the device path
// delivers them.

#include "array/layouts/array_layouts.h"
#include "array/signal/source_geometry.h"
#include "array/signal/test_signal.h"
#include "engine/settings/sample_block.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace sonavirex::device {
class SceneSignal;
}

namespace sonavirex::scene {

struct PointSource {
    array::Position3 position;
    array::TestSignal signal;
};

struct SceneDescription {
    std::vector<array::MicPosition> mics;
    std::vector<PointSource> sources;
    int sampleRate_hz = 48000;
    double soundSpeed_mps = 343.0;
    double noiseLevel = 0.0;  // rms sensor noise, fraction of full scale
    bool attenuation = false; // 1/r (unity at 1 m)
    uint64_t seed = 1;
};

// Broadband noise at the given level (a fraction of full scale).
array::TestSignal noiseSignal(uint64_t seed, double level = 0.25);

class SceneBlocks {
public:
    // hop: samples per channel and block. The block buffer is made here.
    SceneBlocks(const SceneDescription& description, int hop);
    ~SceneBlocks();
    SceneBlocks(const SceneBlocks&) = delete;
    SceneBlocks& operator=(const SceneBlocks&) = delete;

    // False when a source position is not finite or absurdly far.
    bool ok() const;
    int channels() const { return channels_; }
    int hop() const { return hop_; }

    // The next block in time order; valid until the next call.
    engine::SampleBlock next();

private:
    std::unique_ptr<device::SceneSignal> signal_;
    int channels_ = 0;
    int hop_ = 0;
    uint64_t next_frame_ = 0;
    std::vector<int32_t> samples_;
};

} // namespace sonavirex::scene
