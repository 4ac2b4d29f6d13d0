// The plain row of the map over a picture, and the choice of form. Compiled
// without floating-point contraction, like the wide forms it is the oracle of.
#include "engine/simd/colour_stretch.h"

#include "engine/simd/colour_of.h"

#include <cmath>
#include <limits>

namespace sonavirex::Asm_x64 {

void colourStretchPlain(const ColourStretchRow* row) {
    const auto alpha = static_cast<uint32_t>(row->alpha);
    for (int32_t i = 0; i < row->count; ++i) {
        const uint32_t colour = pictureColour(row->colours, stretchedValue(row, i));
        row->pixels[i] = blendStretched(row->pixels[i], colour, row->blend, alpha);
    }
}

namespace {

bool indexHasColour(const ColourEnlargeBlock* colours, int32_t index) {
    const float decibels =
        colours->decibels != nullptr ? colours->decibels[size_t(index)] : decibelsOfIndex(index);
    return (decibels - colours->bottom) * colours->scale >= 1.0f;
}

} // namespace

float noColourBelow(const ColourEnlargeBlock* colours) {
    if (indexHasColour(colours, 0)) {
        return -std::numeric_limits<float>::infinity();
    }
    const auto last = static_cast<int32_t>(colours->maxValue * 0.01f);
    if (!indexHasColour(colours, last)) {
        return std::numeric_limits<float>::infinity();
    }
    // The decibels rise with the index: halve [no colour, colour) down to
    // the first index with one.
    int32_t none = 0;
    int32_t some = last;
    while (some - none > 1) {
        const int32_t middle = none + (some - none) / 2;
        (indexHasColour(colours, middle) ? some : none) = middle;
    }
    // The margin covers the worked-out decibels' last-bit wobble and the
    // rounding of v · 0.01.
    const double below = std::floor(double(some) * 0.999) - 1.0;
    return below <= 0.0 ? 0.0f : static_cast<float>(below * 100.0);
}

ColourStretchRoutine colourStretchFor(SimdLevel level) {
    switch (level) {
    case SimdLevel::Sse:
        return &colourStretchPlain;
    case SimdLevel::Avx2:
        return &avx2::colourStretch;
    default:
        return &avx512::colourStretch;
    }
}

ColourStretchRoutine selectColourStretch() {
    return colourStretchFor(simdLevel());
}

} // namespace sonavirex::Asm_x64
