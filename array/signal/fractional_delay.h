#pragma once

// Fractional delays by windowed-sinc interpolation. A signal x known at whole
// sample times is read at a time t = i0 + f (0 <= f < 1) as
//   x(t) = sum over k = -7..8 of x(i0 + k) * h(k - f),
//   h(u) = sinc(u) * Blackman window over |u| < 8.
// For f = 0 the kernel is a unit impulse, so whole-sample delays are exact.

namespace sonavirex::array {

inline constexpr int kFractionalHalfWidth = 8;
inline constexpr int kFractionalTaps = 2 * kFractionalHalfWidth; // k = -7 .. 8
inline constexpr int kFractionalFirstTap = -(kFractionalHalfWidth - 1);

double windowedSinc(double u);

// taps[m] multiplies x(i0 + m + kFractionalFirstTap).
void designFractionalKernel(double fraction, float* taps);

} // namespace sonavirex::array
