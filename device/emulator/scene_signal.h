#pragma once

// Point sources heard by the array's microphones: each source plays a test
// signal from a fixed position or along a path; every microphone receives it
// after the travel time (fractional, windowed-sinc), optionally weakened as
// 1/r, plus its own seeded sensor noise. The same settings and seed always
// give the same samples, however the frames are asked for.

#include "array/layouts/array_layouts.h"
#include "array/signal/source_geometry.h"
#include "array/signal/test_signal.h"
#include "device/emulator/signal_source.h"

#include <cstdint>
#include <vector>

namespace sonavirex::device {

struct SourcePath {
    enum class Kind {
        Fixed,  // at start
        Line,   // start -> end -> start, once per period
        Circle, // around start in its x-y plane, radius_m, once per period
    };
    Kind kind = Kind::Fixed;
    array::Position3 start;
    array::Position3 end;
    double radius_m = 0.0;
    double period_s = 4.0;

    array::Position3 at(double t_s) const;
};

struct SceneSource {
    array::TestSignal signal;
    SourcePath path;
};

struct SceneSettings {
    std::vector<SceneSource> sources;
    std::vector<array::MicPosition> mics;
    double speed_of_sound = 343.21; // m/s
    bool attenuation = true;        // 1/r, unity at 1 m
    double noise_level = 0.0;       // rms sensor noise, fraction of full scale
    uint64_t seed = 1;
};

class SceneSignal final : public SignalSource {
public:
    explicit SceneSignal(SceneSettings settings);

    // False when a source position is not finite or absurdly far (nothing is
    // rendered then but noise).
    bool ok() const { return ok_; }

    void prepare(double sample_rate, int channels) override;
    void render(uint64_t first_frame, int frames, int32_t* wire_out) override;

    static constexpr int kChunkFrames = 256;
    static constexpr int kSubBlockFrames = 32; // moving sources: delays per sub-block

private:
    void renderChunk(uint64_t chunk_first);

    SceneSettings settings_;
    bool ok_ = true;
    double sample_rate_ = 48000.0;
    int channels_ = 0;
    std::vector<double> chunk_; // kChunkFrames x channels, as fractions of full scale
    uint64_t chunk_first_ = UINT64_MAX;
    std::vector<double> source_values_; // one source over the span a chunk needs
    std::vector<double> delays_;        // per sub-block and microphone
};

} // namespace sonavirex::device
