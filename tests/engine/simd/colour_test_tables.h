#pragma once

// The tables the colour kernels' tests share: a decibel table over the
// engine's index range (0 at index 0) and a random palette (entry 0 no
// colour), seeded per test so that each suite keeps its own cases.

#include "engine/simd/colour_enlarge.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace sonavirex::Asm_x64::test {

struct ColourTables {
    // paletteMask: which bytes of the palette entries are random (the alpha
    // byte too where the blend must drop it).
    ColourTables(unsigned seed, uint32_t paletteMask) : decibels(1000001), palette(65536) {
        decibels[0] = 0.0f;
        for (size_t i = 1; i < decibels.size(); ++i) {
            decibels[i] = 10.0f * std::log10(float(i)) + 20.0f;
        }
        std::mt19937 random(seed);
        for (uint32_t& entry : palette) {
            entry = random() & paletteMask;
        }
        palette[0] = 0;
    }
    // The colouring of the decibel window bottom..top over this palette, the
    // decibels from the table or (decibels null) worked out; no map yet.
    ColourEnlargeBlock colouring(float bottom, float top, const float* decibels,
                                 float maxValue) const {
        return {nullptr,        0,        0,      decibels,
                palette.data(), maxValue, bottom, 65535.0f / (top - bottom + 0.001f),
                nullptr};
    }

    std::vector<float> decibels;
    std::vector<uint32_t> palette;
};

} // namespace sonavirex::Asm_x64::test
