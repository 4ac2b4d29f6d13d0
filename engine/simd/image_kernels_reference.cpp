/*
 * Scalar forms of the picture kernels. The enlargement computes every output value from the shared
 * weight table in one expression, and every mirror copy is a memcpy of one element per step
 * through a common helper.
 */
#include "engine/simd/enlarge_weights.h"
#include "engine/simd/image_kernels.h"

#include <cstddef>
#include <cstring>

namespace sonavirex::Asm_x64::reference {

void expand_and_smoot_image_3x3_x64(const float* src, int width, int height, float* dst) {
    const size_t dstWidth = size_t(width) * 3;
    for (int y = 0; y + 1 < height; ++y) {
        const float* top = src + size_t(y) * width;
        const float* bottom = top + width;
        // Cells stop at x = width - 2 and y = height - 2 because each cell reads its right and
        // lower neighbours.
        for (int x = 0; x + 1 < width; ++x) {
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    const float* w = kEnlargeWeights[i][j];
                    dst[(size_t(y) * 3 + i) * dstWidth + size_t(x) * 3 + j] =
                        w[0] * top[x] + w[1] * top[x + 1] + w[2] * bottom[x] + w[3] * bottom[x + 1];
                }
            }
        }
    }
}

namespace {

// Element i of dst comes from the size bytes that end i·size bytes before srcEnd. An n of 0 or
// less copies nothing.
void mirrorBytes(void* dst, const void* srcEnd, int n, size_t size) {
    auto* out = static_cast<unsigned char*>(dst);
    const auto* end = static_cast<const unsigned char*>(srcEnd);
    for (int i = 0; i < n; ++i) {
        std::memcpy(out + size_t(i) * size, end - size_t(i + 1) * size, size);
    }
}

} // namespace

void mirror_memcpy_x64_32bit(void* dst, const void* srcEnd, int n) {
    mirrorBytes(dst, srcEnd, n, 4);
}
void mirror_memcpy_x64_24bit(void* dst, const void* srcEnd, int n) {
    mirrorBytes(dst, srcEnd, n, 3);
}
void mirror_memcpy_x64_16bit(void* dst, const void* srcEnd, int n) {
    mirrorBytes(dst, srcEnd, n, 2);
}
void mirror_memcpy_x64_8bit(void* dst, const void* srcEnd, int n) {
    mirrorBytes(dst, srcEnd, n, 1);
}

} // namespace sonavirex::Asm_x64::reference
