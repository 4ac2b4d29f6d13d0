#pragma once

// The sample-unpacking members of the vector library: 24-bit little-endian
// wire samples (3 bytes, two's complement) become application samples, signed
// 32-bit with the 24-bit value in bits 8..31 and zero below. Source first,
// destination second; nothing is allocated or checked, and no byte outside the
// source frame is read.
//
// The reordering members undo the micro-controller's slot order: with n
// channels per stream frame and h = n / 2, position j < h-1 takes slot 2j+2,
// position h-1 slot 0, position h+j slot 2j+3 and position n-1 slot 1.

#include <cstddef>
#include <cstdint>

namespace sonavirex::Asm_x64 {

// One 16-channel-family stream frame: 24 bytes, 8 samples, slot order undone.
void UnpackAudio24x8(const uint8_t* src, int32_t* dst);
// One 64-channel-family stream frame: 96 bytes, 32 samples, slot order undone.
void UnpackAudio24x32(const uint8_t* src, int32_t* dst);

// In wire order.
void UnpackAudio24x8Seq(const uint8_t* src, int32_t* dst);
void UnpackAudio24(const uint8_t* src, int32_t* dst, size_t count);
void UnpackAudio504(const uint8_t* src, int32_t* dst); // 168 samples of one payload

// In wire order, as floats of the application samples (wire value x 256);
// dst 16-byte aligned.
void UnpackAudio504Float(const uint8_t* src, float* dst);
void UnpackAudio24x8Float(const uint8_t* src, float* dst);

// Plain definitions the routines above are checked against.
namespace reference {
int32_t applicationSample(const uint8_t* wire);
int slotPosition(int slot, int channels_per_frame);
void UnpackAudio24x8(const uint8_t* src, int32_t* dst);
void UnpackAudio24x32(const uint8_t* src, int32_t* dst);
void UnpackAudio24(const uint8_t* src, int32_t* dst, size_t count);
} // namespace reference

} // namespace sonavirex::Asm_x64
