#pragma once

// Listening samples as the output device takes them: float samples times
// the speaker gain and the output factors, clamped to ±2147418112 and
// rounded to 32-bit integers whose upper 16 bits are the PCM value
// (VectorFloatToIntAudio64).
//
// Engine thread only; the scratch is made by build().

#include "platform/aligned_memory.h"

#include <cstdint>

namespace sonavirex::engine {

inline constexpr float kListeningFullScale = 32767.0f * 65536.0f;
inline constexpr float kListeningClamp = 2147418112.0f;
// Raw channels are louder than beams and separated sources.
inline constexpr float kRawChannelGain = 0.25f;

class ListeningConverter {
public:
    bool build(int capacity);
    void release();

    // n <= capacity samples times factor; the result stays valid until the
    // next call.
    const int32_t* convert(const float* samples, int n, float factor);

private:
    int capacity_ = 0;
    platform::AlignedArray<float> scratch_;
    platform::AlignedArray<int32_t> out_;
};

} // namespace sonavirex::engine
