#pragma once

// Picture kernels for the map renderer and the camera path. Each has a plain
// reference of the same name in Asm_x64::reference.

namespace sonavirex::Asm_x64 {

// Bilinear enlargement by 3: src is W x H floats, dst 3W x 3H, both
// row-major. For every source cell (x, y) with x < W-1 and y < H-1 the 3x3
// block dst[3y+i][3x+j] blends the cell's four corners with the exact
// weights (1 - j/3)(1 - i/3), (j/3)(1 - i/3), (1 - j/3)(i/3) and (j/3)(i/3).
// The last three columns and rows of dst are not written.
void expand_and_smoot_image_3x3_x64(const float* src, int width, int height, float* dst);

// Copy n elements of 4, 3, 2 or 1 bytes in reverse order: dst[i] is element
// n-1-i of the source, which ends at srcEnd (one past its last byte). Used to
// mirror picture rows.
void mirror_memcpy_x64_32bit(void* dst, const void* srcEnd, int n);
void mirror_memcpy_x64_24bit(void* dst, const void* srcEnd, int n);
void mirror_memcpy_x64_16bit(void* dst, const void* srcEnd, int n);
void mirror_memcpy_x64_8bit(void* dst, const void* srcEnd, int n);

namespace reference {
void expand_and_smoot_image_3x3_x64(const float* src, int width, int height, float* dst);
void mirror_memcpy_x64_32bit(void* dst, const void* srcEnd, int n);
void mirror_memcpy_x64_24bit(void* dst, const void* srcEnd, int n);
void mirror_memcpy_x64_16bit(void* dst, const void* srcEnd, int n);
void mirror_memcpy_x64_8bit(void* dst, const void* srcEnd, int n);
} // namespace reference

} // namespace sonavirex::Asm_x64
