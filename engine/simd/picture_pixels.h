#pragma once

// A camera picture's row of packed B, G, R bytes as opaque 0xFFRRGGBB
// pixels. The AVX2 form shuffles eight pixels a step (it reads 28 bytes from
// each step's first, so it leaves the row's last pixels to the plain loop
// rather than read past the row).

#include "engine/simd/asm_module.h"

#include <cstdint>

namespace sonavirex::Asm_x64 {

using PicturePixelsRoutine = void (*)(const uint8_t* bgr, uint32_t* pixels, int count);

void picturePixelsPlain(const uint8_t* bgr, uint32_t* pixels, int count);

namespace avx2 {
// Call only when cpuHasAvx2().
void picturePixels(const uint8_t* bgr, uint32_t* pixels, int count);
} // namespace avx2

PicturePixelsRoutine picturePixelsFor(SimdLevel level);
PicturePixelsRoutine selectPicturePixels();

} // namespace sonavirex::Asm_x64
