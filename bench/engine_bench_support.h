#pragma once

// What the engine benches share: elapsed milliseconds on the platform's tick
// clock (the one the engine itself times with), and the machine's load
// average, printed beside the figures so a busy run can be told apart.

#include "platform/tick_clock.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace sonavirex::bench {

inline double msSince(int64_t start_ticks) {
    return double(platform::steadyTicks() - start_ticks) / double(platform::kTicksPerMs);
}

// The 1- and 5-minute load averages from /proc/loadavg, for a line of text.
inline std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one;
    std::string five;
    file >> one >> five;
    return one + " (1 min), " + five + " (5 min)";
}

} // namespace sonavirex::bench
