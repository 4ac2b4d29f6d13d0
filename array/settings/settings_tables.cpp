/*
 * Exposes fixed constexpr tables as read-only spans over namespace-scope arrays. Callers get views
 * that stay valid for the whole run and cannot change the values. Each accessor just returns its
 * table.
 */
#include "array/settings/settings_tables.h"

#include <array>

namespace sonavirex::array {
namespace {

constexpr std::array<int, 3> kSampleRates{48000, 96000, 192000};

// Descending powers of two, from 2^16 down to 2^7.
constexpr std::array<int, 10> kFrameSizes{65536, 32768, 16384, 8192, 4096,
                                          2048,  1024,  512,   256,  128};

// Powers of two from 2^0 to 2^6.
constexpr std::array<int, 7> kOverlapDivisors{1, 2, 4, 8, 16, 32, 64};

// Steps of 0.1 m up to 2 m, then 0.25 m up to 3 m, then 1 m up to 10 m, then four coarser values.
constexpr std::array<float, 31> kBaseDistances{0.5f,  0.6f, 0.7f,  0.8f,  0.9f,  1.0f,  1.1f, 1.2f,
                                               1.3f,  1.4f, 1.5f,  1.6f,  1.7f,  1.8f,  1.9f, 2.0f,
                                               2.25f, 2.5f, 2.75f, 3.0f,  4.0f,  5.0f,  6.0f, 7.0f,
                                               8.0f,  9.0f, 10.0f, 15.0f, 20.0f, 30.0f, 50.0f};

// 384x216 appears at index 5 and again at index 23. A lookup by value with GridSize's == therefore
// finds index 5 first.
constexpr std::array<GridSize, 24> kGridSizes{{
    {640, 360}, {576, 324}, {512, 288}, {480, 270}, {416, 234}, {384, 216}, {320, 180}, {256, 144},
    {224, 126}, {160, 90},  {128, 72},  {96, 54},   {640, 480}, {480, 360}, {400, 300}, {320, 240},
    {288, 216}, {256, 192}, {240, 180}, {192, 144}, {160, 120}, {128, 96},  {80, 60},   {384, 216},
}};

} // namespace

std::span<const int> sampleRates() {
    return kSampleRates;
}

std::span<const int> frameSizes() {
    return kFrameSizes;
}

std::span<const int> overlapDivisors() {
    return kOverlapDivisors;
}

std::span<const float> baseDistances() {
    return kBaseDistances;
}

std::span<const GridSize> gridSizes() {
    return kGridSizes;
}

} // namespace sonavirex::array
