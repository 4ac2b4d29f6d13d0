/*
 * Computes Blackman-windowed sinc values and fills a 16-tap fractional-delay kernel from them.
 */
#include "array/signal/fractional_delay.h"

#include <cmath>
#include <numbers>

namespace sonavirex::array {

double windowedSinc(double u) {
    const double half = kFractionalHalfWidth;
    if (std::fabs(u) >= half) {
        return 0.0;
    }
    if (u == std::round(u)) {
        return u == 0.0 ? 1.0 : 0.0; // exact zeros, so whole-sample delays copy exactly
    }
    const double pi_u = std::numbers::pi * u;
    // The window is 1 at u = 0 and falls to 0.42 − 0.5 + 0.08 = 0 at |u| = 8, so the kernel ends
    // smoothly.
    const double window = 0.42 + 0.5 * std::cos(std::numbers::pi * u / half) +
                          0.08 * std::cos(2.0 * std::numbers::pi * u / half);
    return std::sin(pi_u) / pi_u * window;
}

void designFractionalKernel(double fraction, float* taps) {
    for (int m = 0; m < kFractionalTaps; ++m) {
        // For fraction 0.25, m = 0 gives u = −7.25 and m = 7 gives u = −0.25, the tap nearest the
        // read time.
        taps[m] = static_cast<float>(windowedSinc(m + kFractionalFirstTap - fraction));
    }
}

} // namespace sonavirex::array
