/*
 * Derives the engine's per-frame sizes and rates from validated settings and the channel count.
 */
#include "engine/settings/frame_quantities.h"

#include <cmath>

namespace sonavirex::engine {

FrameQuantities computeFrameQuantities(const EngineSettings& settings, int channels) {
    FrameQuantities q;
    q.sampleRate_hz = settings.sampleRate_hz;
    q.channels = channels;
    q.frameSize = settings.frameSize;
    q.overlapDivisor = settings.overlapDivisor;
    q.fftLength = 2 * q.frameSize;
    // Guards against a zero divisor. Example: FRS 4096 with ODBF 1 at 48000 Hz gives a hop of
    // 4096, 11.71875 maps/s, 5.859375 Hz bins and 853333 ticks.
    const int divisor = q.overlapDivisor > 0 ? q.overlapDivisor : 1;
    q.hop = (q.frameSize + divisor - 1) / divisor;
    q.correlationLength = q.fftLength * settings.hiResFactor;
    q.channelBlockLength = channels * q.hop;
    // With a zero hop or rate, the rates and ticks stay 0 instead of dividing by zero.
    if (q.hop > 0 && q.sampleRate_hz > 0) {
        q.mapRate_hz = double(q.sampleRate_hz) / q.hop;
        q.binWidth_hz = double(q.sampleRate_hz) / q.fftLength;
        q.frameTicks =
            static_cast<int64_t>(std::llround(double(divisor) * q.hop / q.sampleRate_hz * 1e7));
    }
    return q;
}

} // namespace sonavirex::engine
