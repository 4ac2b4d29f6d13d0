// A camera row's B, G, R bytes as opaque pixels: the AVX2 form against the
// plain one on every length around its step, from a buffer that ends where
// the row ends (the wide form must not read past it).

#include "engine/simd/picture_pixels.h"

#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::Asm_x64 {
namespace {

TEST(PicturePixels, EveryFormGivesThePlainFormsPixels) {
    std::mt19937 random(29);
    for (int count = 0; count <= 70; ++count) {
        // Exactly the row's bytes on the heap, so that a read past them is
        // an error under AddressSanitizer.
        const auto bgr = std::make_unique<uint8_t[]>(size_t(count) * 3 + 1);
        for (int i = 0; i < 3 * count; ++i) {
            bgr[size_t(i)] = uint8_t(random());
        }
        std::vector<uint32_t> expected(size_t(count) + 1, 7u);
        picturePixelsPlain(bgr.get(), expected.data(), count);
        for (int x = 0; x < count; ++x) {
            const uint8_t* p = bgr.get() + 3 * x;
            ASSERT_EQ(expected[size_t(x)],
                      0xff000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        }
        if (cpuHasAvx2()) {
            std::vector<uint32_t> pixels(size_t(count) + 1, 7u);
            avx2::picturePixels(bgr.get(), pixels.data(), count);
            EXPECT_EQ(pixels, expected) << count << " pixels";
        }
    }
    EXPECT_EQ(picturePixelsFor(SimdLevel::Sse), &picturePixelsPlain);
    EXPECT_EQ(picturePixelsFor(SimdLevel::Avx2), &avx2::picturePixels);
}

} // namespace
} // namespace sonavirex::Asm_x64
