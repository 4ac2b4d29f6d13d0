// The plain row of the map over a picture, and the choice of form. Compiled
// without floating-point contraction, like the wide forms it is the oracle of.
#include "engine/simd/colour_stretch.h"

#include "engine/simd/colour_of.h"

namespace sonavirex::Asm_x64 {

void colourStretchPlain(const ColourStretchRow* row) {
    const auto alpha = static_cast<uint32_t>(row->alpha);
    for (int32_t i = 0; i < row->count; ++i) {
        const uint32_t colour = pictureColour(row->colours, stretchedValue(row, i));
        row->pixels[i] = blendStretched(row->pixels[i], colour, row->blend, alpha);
    }
}

ColourStretchRoutine colourStretchFor(SimdLevel level) {
    switch (level) {
    case SimdLevel::Sse:
        return &colourStretchPlain;
    default:
        return &avx2::colourStretch;
    }
}

ColourStretchRoutine selectColourStretch() {
    return colourStretchFor(simdLevel());
}

} // namespace sonavirex::Asm_x64
