#pragma once

// One block of samples as it enters the engine: channels · H signed 32-bit
// values, interleaved by channel (sample t of channel c at t · channels + c),
// channels in the microphone order of the geometry. The 24-bit converter
// value sits in the top bits, so full scale is the full int32 range.

#include <cstddef>
#include <cstdint>
#include <span>

namespace sonavirex::engine {

// Multiplying by 2^-31 maps full scale to ±1.0.
inline constexpr float kSampleToFloat = 4.656612873077393e-10f;

struct SampleBlock {
    std::span<const int32_t> samples;
    int channels = 0;

    // Samples per channel; 0 for an empty or malformed block.
    int hop() const {
        return channels > 0 && samples.size() % size_t(channels) == 0
                   ? static_cast<int>(samples.size() / size_t(channels))
                   : 0;
    }
    int32_t at(int t, int channel) const { return samples[size_t(t) * channels + channel]; }
};

} // namespace sonavirex::engine
