#pragma once

// The log-spectral-amplitude gain factor exp(E1(v)/2) as a table over
// v = 0 .. 4.998 in steps of 0.001, interpolated from T[m] =
// sqrt(m/2)·exp(E1(m/2)/2) at half-unit steps and divided by sqrt(v), so that
// the singular factor near 0 stays finite (1e-4 is added under the root).

#include "platform/aligned_memory.h"

namespace sonavirex::engine {

class LsaGainTable {
public:
    static constexpr int kEntries = 4999;
    static constexpr float kStep = 0.001f;

    bool build();
    // F[min(4998, floor(v / 0.001) + 1)]; a negative or NaN v reads entry 1,
    // an infinite one the last entry.
    float operator()(float v) const;
    float entry(int i) const { return table_[size_t(i)]; }

private:
    platform::AlignedArray<float> table_;
};

} // namespace sonavirex::engine
