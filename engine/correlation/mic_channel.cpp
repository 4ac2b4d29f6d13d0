/*
 * Allocates one microphone channel's per-bin arrays and its noise estimator.
 */
#include "engine/correlation/mic_channel.h"

#include <initializer_list>

namespace sonavirex::engine {

bool MicChannel::allocate(int fftLength) {
    const size_t n = size_t(fftLength);
    for (auto* array :
         {&time, &windowed, &spectrumRe, &spectrumIm, &power, &whitenedRe, &whitenedIm,
          &previousPower, &gain, &previousGain, &reverberation, &previousReverberation}) {
        if (!array->allocate(n)) {
            return false;
        }
    }
    // The estimator covers only bins 0 to N/2. A failed array allocation returns false at once.
    return noiseEstimator.build(fftLength / 2 + 1);
}

} // namespace sonavirex::engine
