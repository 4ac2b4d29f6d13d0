#pragma once

// One row of the map laid over a picture in one pass: the map value at each
// output pixel (bilinear between two neighbouring columns of a row already
// blended between two map rows), its colour as the one-pass picture gives it
// (colour_of.h: clamp, decibels, palette), and that colour combined with the
// pixel already there:
//   - opaque:    the colour replaces the pixel's colour bytes;
//   - key black: as opaque where the colour is not 0 (black is no colour);
//   - additive:  per channel min(255, pixel + (colour · α + 127) / 255).
// The pixel's alpha byte is always kept. Every form gives the plain form's
// bits (built without contraction).

#include "engine/simd/colour_enlarge.h"

#include <cstdint>

namespace sonavirex::Asm_x64 {

enum class StretchBlend : int32_t { Opaque = 0, KeyBlack = 1, Additive = 2 };

struct ColourStretchRow {
    // The blended map row, at least column[count - 1] + 2 values readable
    // and kStretchRowPadding more past its end for the wide forms' windows.
    const float* values;
    const int32_t* column;             // per output pixel: the column on its left
    const float* fraction;             // per output pixel: the right column's weight, 0..1
    int32_t count;                     // output pixels
    const ColourEnlargeBlock* colours; // decibels, palette, maxValue, bottom, scale
    uint32_t* pixels;                  // count pixels, read and written
    StretchBlend blend;
    int32_t alpha; // 0..255, additive only
    // Values below this have no colour (noColourBelow); the wide forms skip
    // the colour of eight such pixels at once. The plain form ignores it.
    float noColourBelow;
};

// A value below which no pixel has a colour under these colours (a margin
// of a thousandth of the decibel index kept below the first index with one),
// -infinity when even the value 0 has one.
float noColourBelow(const ColourEnlargeBlock* colours);

// Values a row buffer keeps readable past its last column.
inline constexpr int kStretchRowPadding = 16;

using ColourStretchRoutine = void (*)(const ColourStretchRow* row);

// One pixel at a time: the oracle.
void colourStretchPlain(const ColourStretchRow* row);

namespace avx2 {
// Eight pixels per step. Call only when cpuHasAvx2().
void colourStretch(const ColourStretchRow* row);
} // namespace avx2

namespace avx512 {
// Sixteen pixels per step. Call only when cpuHasAvx512().
void colourStretch(const ColourStretchRow* row);
} // namespace avx512

// The form of a kernel set (the plain form for sse).
ColourStretchRoutine colourStretchFor(SimdLevel level);

// The form of the kernel set in force.
ColourStretchRoutine selectColourStretch();

// The map value of output pixel i (what every form computes).
inline float stretchedValue(const ColourStretchRow* row, int32_t i) {
    const float* v = row->values + row->column[i];
    return v[0] + row->fraction[i] * (v[1] - v[0]);
}

// The additive blend of one channel value.
inline uint32_t addScaledChannel(uint32_t picture, uint32_t colour, uint32_t alpha) {
    const uint32_t sum = picture + (colour * alpha + 127) / 255;
    return sum < 255 ? sum : 255;
}

inline uint32_t blendStretched(uint32_t pixel, uint32_t colour, StretchBlend blend,
                               uint32_t alpha) {
    colour &= 0xffffffu;
    switch (blend) {
    case StretchBlend::Opaque:
        return (pixel & 0xff000000u) | colour;
    case StretchBlend::KeyBlack:
        return colour != 0 ? (pixel & 0xff000000u) | colour : pixel;
    case StretchBlend::Additive:
        break;
    }
    uint32_t out = pixel & 0xff000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        out |= addScaledChannel((pixel >> shift) & 0xff, (colour >> shift) & 0xff, alpha) << shift;
    }
    return out;
}

} // namespace sonavirex::Asm_x64
