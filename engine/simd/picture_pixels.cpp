/*
 * Turns a row of packed B, G, R bytes into 32-bit pixels with alpha 0xFF, red in bits 16–23, green
 * in 8–15 and blue in 0–7. picturePixelsFor returns the byte loop for SimdLevel::Sse and the AVX2
 * shuffle for any other level; selectPicturePixels applies it to the current simdLevel().
 */
#include "engine/simd/picture_pixels.h"

#include <immintrin.h>

namespace sonavirex::Asm_x64 {

void picturePixelsPlain(const uint8_t* bgr, uint32_t* pixels, int count) {
    for (int x = 0; x < count; ++x, bgr += 3) {
        pixels[x] = 0xFF000000u | uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | uint32_t(bgr[0]);
    }
}

namespace avx2 {

__attribute__((target("avx2"))) void picturePixels(const uint8_t* bgr, uint32_t* pixels,
                                                   int count) {
    // Per 128-bit lane: four pixels' twelve bytes spread to four words.
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                            1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i opaque = _mm256_set1_epi32(int32_t(0xFF000000u));
    int x = 0;
    // The second 16-byte load ends at byte 3x+27, so this test keeps both loads inside the row.
    // For count 10, x 0 passes (28 ≤ 30) and x 8 fails, so pixels 8 and 9 go to the plain loop.
    for (; 3 * x + 28 <= 3 * count; x += 8) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 3 * x));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 3 * x + 12));
        const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + x),
                            _mm256_or_si256(_mm256_shuffle_epi8(both, spread), opaque));
    }
    picturePixelsPlain(bgr + 3 * x, pixels + x, count - x);
}

} // namespace avx2

PicturePixelsRoutine picturePixelsFor(SimdLevel level) {
    return level == SimdLevel::Sse ? &picturePixelsPlain : &avx2::picturePixels;
}

PicturePixelsRoutine selectPicturePixels() {
    return picturePixelsFor(simdLevel());
}

} // namespace sonavirex::Asm_x64
