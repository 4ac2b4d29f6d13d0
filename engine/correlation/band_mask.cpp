/*
 * Builds the per-bin factors: all ones first, an early return for the full band, and otherwise bin
 * 0 zeroed and the stop factor on the bins outside [low, high] and on their mirrors.
 */
#include "engine/correlation/band_mask.h"

#include <algorithm>
#include <cmath>

namespace sonavirex::engine {

bool fillBandMask(float* mask, int length, double sampleRate_hz, double low_hz, double high_hz) {
    std::fill(mask, mask + length, 1.0f);
    if (low_hz <= 1.0 && high_hz >= sampleRate_hz / 2.0 - 1.0) {
        return true;
    }
    const double binWidth = sampleRate_hz / length;
    const int half = length / 2;
    // Clamped at 0 as well, so that a negative limit cannot index before the mask.
    const int low = std::clamp(static_cast<int>(std::floor(low_hz / binWidth + 0.5)), 0, half);
    const int high = std::clamp(static_cast<int>(std::floor(high_hz / binWidth + 0.5)), 0, half);
    // With N 8 and high 2, above is 3 and bins 3 to 5 are stopped, which leaves bins 1 and 2 and
    // their mirrors 6 and 7; high at N/2 stops none.
    const int above = length - (2 * high + 1); // bins high+1 .. length-high-1
    if (low > 0 || above > 0) {
        mask[0] = 0.0f;
        for (int k = high + 1; k < high + 1 + above; ++k) {
            mask[k] = kBandStopFactor;
        }
        if (low > 0) {
            for (int k = 0; k < low; ++k) {
                mask[k] = kBandStopFactor;
            }
            for (int k = length - low + 1; k < length; ++k) {
                mask[k] = kBandStopFactor;
            }
        }
    }
    // False once the full-band test fails, even if no bin was changed.
    return false;
}

} // namespace sonavirex::engine
