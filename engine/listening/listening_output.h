#pragma once

// Overlap-add frame synthesis for one listening signal: each frame of N time
// samples is windowed with the analysis window and added into a ring of
// N + N/2 floats; the N/2 samples that no later frame will touch are the
// output. The window is power-complementary at hop N/2, so analysis and
// synthesis windowing together reconstruct the signal.
//
// Engine thread only. Buffers are made by build().

#include "platform/aligned_memory.h"

namespace sonavirex::engine {

class ListeningOutput {
public:
    // Multiplies the synthesised signal before it becomes audio: listening
    // levels are far below full scale.
    static constexpr float kOutputGain = 100.0f;

    // N a multiple of 4; window: N floats, copied.
    bool build(int fftLength, const float* window);
    void release();
    bool built() const { return fft_length_ > 0; }
    // Silence: clears the ring and restarts the positions.
    void reset();

    // One frame of N time samples (before windowing). Afterwards output()
    // holds the next N/2 samples of the signal.
    void addFrame(const float* frame);

    const float* output() const { return ring_.data() + read_; }
    int hop() const { return fft_length_ / 2; }

private:
    int fft_length_ = 0;
    int read_ = 0;                       // always a multiple of N/2, so the output never wraps
    int write_ = 0;                      // likewise
    platform::AlignedArray<float> ring_; // N + N/2
    platform::AlignedArray<float> window_;
};

} // namespace sonavirex::engine
