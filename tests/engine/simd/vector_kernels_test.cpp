/*
 * Checks the vector and image kernels against their reference forms, mostly bit for bit, on every
 * length in test::kLengths. Each case copies one random start buffer from Buffers into a fast copy
 * and a plain copy, runs both forms and compares the whole buffer. Further tests pin rules the
 * reference alone would not show: zeros raised to a floor, saturating audio conversion, a constant
 * image kept constant by the 3x enlargement, and the order of mirrored copies for each element
 * size.
 */
#include "engine/simd/image_kernels.h"
#include "engine/simd/vector_kernels.h"
#include "kernel_test_support.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::Asm_x64 {
namespace {

using test::Buffers;
using test::kLengths;
using test::sameBits;

TEST(VectorKernels, EachMatchesItsReferenceWithAndWithoutTail) {
    for (int n : kLengths) {
        Buffers b{static_cast<unsigned>(n)};
        const float* input = b.random(n);
        const float* start = b.random(n, -3.0f, 3.0f);
        const Vec4f alpha = splat4(0.3f);

        float *fast = b.copy(start, n), *plain = b.copy(start, n);
        // The integral returns the length rounded down to a multiple of four, so n = 11 returns 8.
        // The elements past that count must still match the reference.
        EXPECT_EQ(VectorIntegral64(fast, input, &alpha, n), n & ~3);
        reference::VectorIntegral64(plain, input, &alpha, n);
        EXPECT_TRUE(sameBits(fast, plain, n)) << "integral " << n;

        fast = b.copy(start, n);
        plain = b.copy(start, n);
        // The NaN is planted in both copies, so the two forms must leave the same bits there and
        // report the same extremes.
        fast[n / 2] = plain[n / 2] = NAN;
        float fastMin, fastMax, plainMin, plainMax;
        VectorMinMaxPositive64(fast, n, &fastMin, &fastMax);
        reference::VectorMinMaxPositive64(plain, n, &plainMin, &plainMax);
        EXPECT_TRUE(sameBits(fast, plain, n)) << "min/max " << n;
        EXPECT_EQ(fastMin, plainMin);
        EXPECT_EQ(fastMax, plainMax);

        const ClampBounds bounds = clampBounds(-1.0f, 2.0f);
        fast = b.copy(start, n);
        plain = b.copy(start, n);
        fast[0] = plain[0] = NAN;
        VectorCheckOverflow64(fast, n, &bounds);
        reference::VectorCheckOverflow64(plain, n, &bounds);
        EXPECT_TRUE(sameBits(fast, plain, n)) << "clamp " << n;
        EXPECT_EQ(fast[0], -1.0f); // NaN becomes the lower bound

        // With inputs in [-3, 3] and a scale of 1.5e9, products reach 4.5e9, far past the int32
        // range, so values beyond the bounds are exercised as well as values inside them.
        const ClampBounds audio = clampBounds(-2147418112.0f, 2147418112.0f);
        const Vec4f scale = splat4(1.5e9f);
        fast = b.copy(start, n);
        plain = b.copy(start, n);
        VectorFloatToIntAudio64(fast, n, &audio, &scale);
        reference::VectorFloatToIntAudio64(plain, n, &audio, &scale);
        EXPECT_TRUE(sameBits(fast, plain, n)) << "to int " << n;

        std::vector<int32_t> integers(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            integers[size_t(i)] = int32_t(start[i] * 8e8f);
        }
        float fastSum = 0.0f, plainSum = 0.0f;
        VectorLongSum2(integers.data(), &fastSum, n);
        reference::VectorLongSum2(integers.data(), &plainSum, n);
        EXPECT_NEAR(fastSum, plainSum, 1e-6 * plainSum) << "sum of squares " << n;
    }
}

// Zeros are raised to 1e-10 in place, and the reported minimum and maximum are those of the raised
// values.
TEST(VectorKernels, MinMaxOfZerosIsTheFloor) {
    Buffers b{1};
    float* zeros = b.zeros(10);
    float low = 0.0f, high = 0.0f;
    VectorMinMaxPositive64(zeros, 10, &low, &high);
    EXPECT_EQ(low, 1e-10f);
    EXPECT_EQ(high, 1e-10f);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(zeros[i], 1e-10f);
    }
}

TEST(VectorKernels, AudioConversionSaturatesInsteadOfOverflowing) {
    Buffers b{2};
    float* values = b.zeros(7);
    const float in[7] = {2.0f, -2.0f, 1.0f, 0.5f, NAN, 0.25f, -1.0f};
    std::memcpy(values, in, sizeof in);
    const ClampBounds audio = clampBounds(-2147418112.0f, 2147418112.0f);
    // With a scale of 2^31, 1.0 becomes 2147483648, which is above the bound and clamps to
    // 2147418112. 0.5 and 0.25 give exactly 2^30 and 2^29, ±2 saturate, and NaN takes the lower
    // bound.
    const Vec4f scale = splat4(2147483648.0f);
    VectorFloatToIntAudio64(values, 7, &audio, &scale);
    // The kernel writes int32 results over the float buffer, so they are read back as integers
    // through memcpy.
    int32_t out[7];
    std::memcpy(out, values, sizeof out);
    const int32_t expected[7] = {2147418112,  -2147418112, 2147418112, 1073741824,
                                 -2147418112, 536870912,   -2147418112};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(out[i], expected[i]) << i;
    }
}

TEST(ImageKernels, EnlargementMatchesItsReferenceAndKeepsAConstantImage) {
    for (const auto& [w, h] :
         {std::pair{2, 2}, std::pair{5, 3}, std::pair{8, 4}, std::pair{13, 7}}) {
        Buffers b{static_cast<unsigned>(w * h)};
        // The enlargement makes three columns and three rows per source pixel, so the output is 3w
        // by 3h.
        const size_t out = size_t(9 * w * h);
        const float* src = b.random(size_t(w * h));
        float *fast = b.zeros(out), *plain = b.zeros(out);
        expand_and_smoot_image_3x3_x64(src, w, h, fast);
        reference::expand_and_smoot_image_3x3_x64(src, w, h, plain);
        EXPECT_TRUE(sameBits(fast, plain, out)) << w << "x" << h;
        // The blend at (1,1) of a cell, from its corners.
        EXPECT_FLOAT_EQ(fast[size_t(3 * w + 1)], 4.0f / 9 * src[0] + 2.0f / 9 * src[1] +
                                                     2.0f / 9 * src[w] + 1.0f / 9 * src[w + 1]);

        std::vector<float> constant(size_t(w * h), 0.75f);
        float* flat = b.zeros(out);
        expand_and_smoot_image_3x3_x64(constant.data(), w, h, flat);
        // Only the cells lying between two source rows and two source columns are checked. The
        // last three rows and columns are left out.
        for (int y = 0; y < 3 * (h - 1); ++y) {
            for (int x = 0; x < 3 * (w - 1); ++x) {
                ASSERT_NEAR(flat[size_t(y * 3 * w + x)], 0.75f, 1e-6f) << x << "," << y;
            }
        }
        // The last three columns are not written.
        EXPECT_EQ(flat[size_t(3 * w - 1)], 0.0f);
    }
}

TEST(ImageKernels, MirrorCopiesReverseEveryElementSize) {
    // Neighbouring bytes i·7+3 differ, so a wrong stride or order changes the output.
    std::vector<unsigned char> src(200);
    for (size_t i = 0; i < src.size(); ++i) {
        src[i] = static_cast<unsigned char>(i * 7 + 3);
    }
    using Mirror = void (*)(void*, const void*, int);
    struct Case {
        int size;
        Mirror fast;
        Mirror plain;
    };
    for (const Case c : {Case{4, mirror_memcpy_x64_32bit, reference::mirror_memcpy_x64_32bit},
                         Case{3, mirror_memcpy_x64_24bit, reference::mirror_memcpy_x64_24bit},
                         Case{2, mirror_memcpy_x64_16bit, reference::mirror_memcpy_x64_16bit},
                         Case{1, mirror_memcpy_x64_8bit, reference::mirror_memcpy_x64_8bit}}) {
        for (int n : {1, 3, 4, 7, 8, 9, 17, 33}) {
            std::vector<unsigned char> a(size_t(n * c.size)), b(a.size());
            // The source argument is the end of the run and the copy walks back from it. The first
            // element written is therefore the one just before end, as the last check shows.
            const unsigned char* end = src.data() + n * c.size;
            c.fast(a.data(), end, n);
            c.plain(b.data(), end, n);
            EXPECT_EQ(a, b) << c.size << " bytes, n " << n;
            EXPECT_EQ(std::memcmp(a.data(), end - c.size, size_t(c.size)), 0);
        }
    }
}

} // namespace
} // namespace sonavirex::Asm_x64
