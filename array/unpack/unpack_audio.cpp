/*
 * Decodes 24-bit little-endian wire samples into int32 values with the sample in the top 24 bits,
 * that is, scaled by 256. The frame kernels also move each slot to its channel position. The fast
 * kernels unroll one load per slot at compile time through integer sequences. The reference
 * namespace computes the same values and the same slot mapping byte by byte at run time. The float
 * variants decode in wire order and then convert.
 */
#include "array/unpack/unpack_audio.h"

#include <array>
#include <cstring>
#include <utility>

namespace sonavirex::Asm_x64 {
namespace {

// One 4-byte load and a mask per sample. Slot 0 loads its own three bytes and
// the next one and shifts; every later slot loads from one byte before itself
// and clears that byte. Both stay inside the frame.
template <int Slot>
inline int32_t wireToApplication(const uint8_t* frame) {
    uint32_t v;
    if constexpr (Slot == 0) {
        std::memcpy(&v, frame, 4);
        // On a little-endian host bytes b0..b2 move to bits 8..31, and the next sample's byte,
        // loaded as bits 24..31, is shifted out.
        v <<= 8;
    } else {
        std::memcpy(&v, frame + 3 * Slot - 1, 4);
        // Clears the previous sample's last byte, which was loaded into bits 0..7.
        v &= 0xFFFFFF00u;
    }
    return static_cast<int32_t>(v);
}

// Where each slot of an n-channel frame lands.
template <int N>
constexpr std::array<int, N> positionOfSlot() {
    constexpr int h = N / 2;
    std::array<int, N> position{};
    // For N = 8, h = 4, and slots 0..7 land at positions 3, 7, 0, 4, 1, 5, 2, 6.
    position[0] = h - 1;
    position[1] = N - 1;
    for (int j = 0; j <= h - 2; ++j) {
        position[2 * j + 2] = j;
        position[2 * j + 3] = h + j;
    }
    return position;
}

template <int N, bool Reorder, int... Slots>
inline void unpackFrame(const uint8_t* src, int32_t* dst, std::integer_sequence<int, Slots...>) {
    // The fold assigns each slot separately. Every slot index is a compile-time constant, so each
    // load offset and each target position is fixed.
    constexpr std::array<int, N> position = positionOfSlot<N>();
    ((dst[Reorder ? position[Slots] : Slots] = wireToApplication<Slots>(src)), ...);
}

template <int N, bool Reorder>
inline void unpackFrame(const uint8_t* src, int32_t* dst) {
    unpackFrame<N, Reorder>(src, dst, std::make_integer_sequence<int, N>{});
}

// Reads exactly three bytes, so UnpackAudio24 never touches memory past its last sample. For
// example, bytes 01 00 80 give 0x80000100, which is negative.
inline int32_t wireAt(const uint8_t* p) {
    return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) |
                                (static_cast<uint32_t>(p[1]) << 16) |
                                (static_cast<uint32_t>(p[2]) << 24));
}

} // namespace

void UnpackAudio24x8(const uint8_t* src, int32_t* dst) {
    unpackFrame<8, true>(src, dst);
}

void UnpackAudio24x32(const uint8_t* src, int32_t* dst) {
    unpackFrame<32, true>(src, dst);
}

void UnpackAudio24x8Seq(const uint8_t* src, int32_t* dst) {
    unpackFrame<8, false>(src, dst);
}

// Contiguous samples with no frame structure and no reordering.
void UnpackAudio24(const uint8_t* src, int32_t* dst, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        dst[i] = wireAt(src + 3 * i);
    }
}

// 21 frames of 8 samples cover one 504-byte payload, kept in wire slot order.
void UnpackAudio504(const uint8_t* src, int32_t* dst) {
    for (int frame = 0; frame < 21; ++frame) {
        unpackFrame<8, false>(src + 24 * frame, dst + 8 * frame);
    }
}

void UnpackAudio504Float(const uint8_t* src, float* dst) {
    for (int frame = 0; frame < 21; ++frame) {
        UnpackAudio24x8Float(src + 24 * frame, dst + 8 * frame);
    }
}

void UnpackAudio24x8Float(const uint8_t* src, float* dst) {
    // The floats keep the ×256 scaling. A 24-bit integer times 2^8 is exactly representable in
    // float, so the conversion loses nothing.
    alignas(16) int32_t samples[8];
    unpackFrame<8, false>(src, samples);
    for (int i = 0; i < 8; ++i) {
        dst[i] = static_cast<float>(samples[i]);
    }
}

namespace reference {

int32_t applicationSample(const uint8_t* wire) {
    // byte0 x 2^8 + byte1 x 2^16 + byte2 x 2^24, assembled unsigned: the top
    // byte's sign bit lands in bit 31 without a signed overflow.
    const uint32_t value = static_cast<uint32_t>(wire[0]) * 0x100u +
                           static_cast<uint32_t>(wire[1]) * 0x10000u +
                           static_cast<uint32_t>(wire[2]) * 0x1000000u;
    return static_cast<int32_t>(value);
}

int slotPosition(int slot, int channels_per_frame) {
    const int h = channels_per_frame / 2;
    if (slot == 0) {
        return h - 1;
    }
    if (slot == 1) {
        return channels_per_frame - 1;
    }
    // Even slots from 2 upward fill the first half and odd slots from 3 upward fill the second
    // half. For 32 channels, slot 5 goes to 16 + 1 = 17.
    return slot % 2 == 0 ? (slot - 2) / 2 : h + (slot - 3) / 2;
}

namespace {
void unpackReordered(const uint8_t* src, int32_t* dst, int channels) {
    for (int slot = 0; slot < channels; ++slot) {
        dst[slotPosition(slot, channels)] = applicationSample(src + 3 * slot);
    }
}
} // namespace

void UnpackAudio24x8(const uint8_t* src, int32_t* dst) {
    unpackReordered(src, dst, 8);
}

void UnpackAudio24x32(const uint8_t* src, int32_t* dst) {
    unpackReordered(src, dst, 32);
}

void UnpackAudio24(const uint8_t* src, int32_t* dst, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        dst[i] = applicationSample(src + 3 * i);
    }
}

} // namespace reference
} // namespace sonavirex::Asm_x64
