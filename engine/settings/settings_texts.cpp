/*
 * Formats processing settings as display text, each function filling a fixed stack buffer with
 * snprintf and returning it as a std::string.
 */
#include "engine/settings/settings_texts.h"

#include "engine/settings/settings_rules.h"

#include <algorithm>
#include <cstdio>

namespace sonavirex::engine {

std::string mapRateText(double mapRate_hz) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2fHz", mapRate_hz);
    return text;
}

std::string overlapLabel(int overlapDivisor) {
    // Doubling in long long keeps large divisors from overflowing int; for example, divisor 4
    // gives denominator 8 and the label "7/8".
    const long long denominator = 2LL * overlapDivisor;
    char text[64];
    std::snprintf(text, sizeof text, "%lld/%lld", denominator - 1, denominator);
    return text;
}

std::string hiResLabel(int factor) {
    if (factor <= 1) {
        return "Normal (fast)";
    }
    char text[32];
    std::snprintf(text, sizeof text, "HiRes x%i", factor);
    return text;
}

int hiResFactorForListIndex(int index) {
    if (index <= 0) {
        return 1;
    }
    // Clamping before the shift caps the factor: index 1 gives 2, index 2 gives 4, and index 3 or
    // above gives 8.
    return 1 << std::min(index, 3); // 2^3 = kMaxHiResFactor
}

std::string distanceText(float distance_m, bool imperial) {
    char text[64];
    if (imperial) {
        // Metres convert to feet in double, so 1 m prints as "3.3ft".
        std::snprintf(text, sizeof text, "%.1fft", distance_m * kFeetPerMetre);
    } else {
        std::snprintf(text, sizeof text, "%.2fm", double(distance_m));
    }
    return text;
}

} // namespace sonavirex::engine
