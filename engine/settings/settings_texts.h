#pragma once

// How the processing settings are shown in the main window and set-up lists.

#include <string>

namespace sonavirex::engine {

inline constexpr double kFeetPerMetre = 3.28084;

// "11.72Hz".
std::string mapRateText(double mapRate_hz);

// The share of the analysis window that consecutive analyses have in common,
// (2·ODBF - 1)/(2·ODBF): "1/2" for ODBF 1 up to "127/128" for ODBF 64.
std::string overlapLabel(int overlapDivisor);

// "Normal (fast)" for 1, "HiRes x2" ... "HiRes x8".
std::string hiResLabel(int factor);

// The set-up list index i selects factor 2^i, at most 8.
int hiResFactorForListIndex(int index);

// "%.2fm", or "%.1fft" in imperial units.
std::string distanceText(float distance_m, bool imperial);

} // namespace sonavirex::engine
