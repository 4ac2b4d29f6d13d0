#pragma once

// Decibels worked out instead of read from the million-entry table: for an
// index i = int(v · 0.01) the table holds 10·log10(i) + 20 (0 for i = 0).
// Here i's float splits into an exponent e and a mantissa m in [√½, √2), and
//   ln m = 2·(z + z³/3 + z⁵/5 + z⁷/7 + z⁹/9),  z = (m - 1) / (m + 1),
// whose next term is below 1e-9 for |z| <= 0.172; so the decibels come within
// a few float roundings of the table's (tested for every index), with no
// memory read at all. Every vector form repeats these operations in this
// order, so all forms give the same bits (built without contraction).

#include <cstdint>
#include <cstring>

namespace sonavirex::Asm_x64 {

inline constexpr float kDecibelsPerOctave = 3.01029995664f; // 10·log10(2)
inline constexpr float kDecibelsPerNeper = 4.34294481903f;  // 10 / ln(10)
inline constexpr float kDecibelOffset = 20.0f;              // i counts hundreds
inline constexpr int32_t kSqrt2Bits = 0x3fb504f3;           // √2's float, mantissa bits of 1.0
inline constexpr int32_t kOneBits = 0x3f800000;
inline constexpr int32_t kMantissaMask = 0x007fffff;
inline constexpr int32_t kExponentUnit = 0x00800000;

// 10·log10(index) + 20 for index >= 1; 0 for index <= 0.
inline float decibelsOfIndex(int32_t index) {
    if (index <= 0) {
        return 0.0f;
    }
    const float x = float(index);
    int32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    int32_t exponent = (bits >> 23) - 127;
    int32_t mantissaBits = (bits & kMantissaMask) | kOneBits;
    if (mantissaBits > kSqrt2Bits) {
        mantissaBits -= kExponentUnit;
        exponent += 1;
    }
    float m = 0.0f;
    std::memcpy(&m, &mantissaBits, sizeof m);
    const float z = (m - 1.0f) / (m + 1.0f);
    const float z2 = z * z;
    float series = z2 * (1.0f / 9.0f) + (1.0f / 7.0f);
    series = series * z2 + 0.2f;
    series = series * z2 + (1.0f / 3.0f);
    series = series * z2 + 1.0f;
    const float lnM = (z + z) * series;
    return (float(exponent) * kDecibelsPerOctave + lnM * kDecibelsPerNeper) + kDecibelOffset;
}

// The decibels of n indices (tests and benchmarks).
void decibelsOfIndicesPlain(const int32_t* indices, float* decibels, int n);
namespace avx2 {
void decibelsOfIndices(const int32_t* indices, float* decibels, int n);
} // namespace avx2
namespace avx512 {
void decibelsOfIndices(const int32_t* indices, float* decibels, int n);
} // namespace avx512

} // namespace sonavirex::Asm_x64
