#pragma once

// The quantities the engine derives from its settings at install.

#include "engine/settings/engine_settings.h"

#include <cstdint>

namespace sonavirex::engine {

struct FrameQuantities {
    int sampleRate_hz = 0;
    int channels = 0;
    int frameSize = 0;          // FRS
    int overlapDivisor = 0;     // ODBF
    int fftLength = 0;          // N = 2 · FRS: the analysis window spans two frames
    int hop = 0;                // H = FRS / ODBF samples per channel and block
    int correlationLength = 0;  // N · HiRes factor
    int channelBlockLength = 0; // channels · H samples in one SampleBlock
    double mapRate_hz = 0.0;    // sample rate / H
    double binWidth_hz = 0.0;   // sample rate / N
    int64_t frameTicks = 0;     // ODBF · H / sample rate in 100-ns ticks
};

// From validated settings. The hop is the ceiling of FRS / ODBF (it divides
// exactly with the valid tables).
FrameQuantities computeFrameQuantities(const EngineSettings& settings, int channels);

} // namespace sonavirex::engine
