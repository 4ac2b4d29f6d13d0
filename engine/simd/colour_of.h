#pragma once

// One pixel's colour in the one-pass picture (colour_enlarge.h): the clamp,
// the decibels (from the table, or worked out when the block has none) and
// the palette entry. Shared by every form for its odd pixels.

#include "engine/simd/colour_enlarge.h"
#include "engine/simd/decibel_log.h"
#include "engine/simd/scalar_clamp.h"

#include <cstddef>

namespace sonavirex::Asm_x64 {

inline float pictureDecibels(const ColourEnlargeBlock* block, float clamped) {
    const int32_t index = static_cast<int32_t>(clamped * 0.01f);
    return block->decibels != nullptr ? block->decibels[size_t(index)] : decibelsOfIndex(index);
}

inline uint32_t pictureColour(const ColourEnlargeBlock* block, float value) {
    const float clamped = clampLikeSse(value, 0.0f, block->maxValue);
    const float position = (pictureDecibels(block, clamped) - block->bottom) * block->scale;
    // Compared as floats first so that no conversion can overflow.
    if (!(position >= 1.0f)) {
        return 0;
    }
    return block->palette[position >= 65535.0f ? 65535 : static_cast<size_t>(position)];
}

} // namespace sonavirex::Asm_x64
