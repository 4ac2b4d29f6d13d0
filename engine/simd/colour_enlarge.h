#pragma once

// The map's picture in one pass: the 3x bilinear enlargement of the map
// (expand_and_smoot_image_3x3_x64's weights and order of additions), each
// enlarged value clamped to [0, maxValue] (upper bound first, as the clamp
// routines do), its decibels read from the table at int(v · 0.01) (or, with
// no table, worked out for that index: decibel_log.h), and the
// palette entry at k = int((decibels - bottom) · scale): 0 for k < 1, the last
// entry for k >= 65535. The enlargement's last three columns and rows, which
// it never writes, take the colour of the value 0. No enlarged map is stored.

#include "engine/simd/asm_module.h"

#include <cstdint>

namespace sonavirex::Asm_x64 {

struct ColourEnlargeBlock {
    const float* map; // width x height values, row-major
    int32_t width;
    int32_t height;
    const float* decibels;   // read at int(v · 0.01) for v in [0, maxValue]; null: worked out
    const uint32_t* palette; // 65536 entries
    float maxValue;
    float bottom;     // decibels at the palette's first entry
    float scale;      // palette steps per decibel
    uint32_t* pixels; // 3 · width x 3 · height, row-major
};

using ColourEnlargeRoutine = void (*)(const ColourEnlargeBlock* block);

// One pixel at a time: the oracle.
void colourEnlargePlain(const ColourEnlargeBlock* block);

// Four cells' blends at a time (SSE), the colours one at a time: the form
// for processors without AVX2.
void colourEnlargeSse(const ColourEnlargeBlock* block);

namespace avx2 {
// Eight cells (24 pixels) per step. Call only when cpuHasAvx2().
void colourEnlarge(const ColourEnlargeBlock* block);
} // namespace avx2

namespace avx512 {
// Sixteen cells (48 pixels) per step. Call only when cpuHasAvx512().
void colourEnlarge(const ColourEnlargeBlock* block);
} // namespace avx512

// The form of a kernel set.
ColourEnlargeRoutine colourEnlargeFor(SimdLevel level);

// The form of the kernel set in force.
ColourEnlargeRoutine selectColourEnlarge();

} // namespace sonavirex::Asm_x64
