#pragma once

// Decibels by table: entry i holds 10·log10(i) + 20 (entry 0 holds 0), read at
// int(v · 0.01) for a map value v, which gives 10·log10(v) for v >= 100.
// Built once, on first use, and shared read-only by every renderer.

#include <cstddef>

namespace sonavirex::engine {

inline constexpr size_t kFastLogEntries = 1000001;
// The largest value the table can take (index 10^6).
inline constexpr float kFastLogMaxValue = 1e8f;

const float* fastLogTable();

// 10·log10(v) for 100 <= v <= 10^8 by the table; v is clamped to [0, 10^8].
inline float fastDecibels(const float* table, float v) {
    const float clamped = v > 0.0f ? (v < kFastLogMaxValue ? v : kFastLogMaxValue) : 0.0f;
    return table[static_cast<size_t>(clamped * 0.01f)];
}

} // namespace sonavirex::engine
