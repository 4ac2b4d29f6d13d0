/*
 * Checks the x64 24-bit unpack routines against the reference routines and against fixed values.
 * UnpackAudio24x8 and UnpackAudio24x32 turn one wire frame of 8 or 32 three-byte samples into
 * 32-bit samples, with the wire value in the top 24 bits and the slot order undone. The Seq, 504,
 * count-taking and Float forms keep the wire order instead. Inputs are copied into buffers of
 * exactly their length.
 */
#include "array/unpack/unpack_audio.h"

#include <array>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::Asm_x64 {
namespace {

// A frame holding exactly its own bytes, so that a read outside it is caught
// by the address sanitizer.
std::vector<uint8_t> wireFrame(const std::vector<uint32_t>& values) {
    std::vector<uint8_t> bytes;
    for (uint32_t v : values) {
        // Low byte first; the top byte of each value is dropped, so only its low 24 bits reach the
        // frame.
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v >> 16));
    }
    return bytes;
}

TEST(UnpackAudio, WireValuesBecomeTheTopBitsOfThirtyTwo) {
    struct Case {
        uint32_t wire;
        int32_t expected;
    };
    // Each expected value is the wire value shifted left by 8 and read as signed. For example,
    // 0x800000 gives 0x80000000 = INT32_MIN, 0x7FFFFF gives 0x7FFFFF00 = 2147483392, and 0xFFFFFF
    // gives 0xFFFFFF00 = -256.
    for (const Case c : {Case{0x800000, INT32_MIN}, Case{0x7FFFFF, 2147483392}, Case{0x000001, 256},
                         Case{0xFFFFFF, -256}, Case{0x000000, 0}, Case{0x123456, 0x12345600}}) {
        // All eight slots carry the same value, so slot reordering cannot change the outcome here.
        const std::vector<uint8_t> frame = wireFrame(std::vector<uint32_t>(8, c.wire));
        std::array<int32_t, 8> out{};
        UnpackAudio24x8(frame.data(), out.data());
        for (int32_t v : out) {
            EXPECT_EQ(v, c.expected) << std::hex << c.wire;
        }
        EXPECT_EQ(reference::applicationSample(frame.data()), c.expected);
    }
}

TEST(UnpackAudio, SlotOrderIsUndoneForEightAndThirtyTwoChannels) {
    std::vector<uint32_t> slots8(8);
    std::vector<uint32_t> slots32(32);
    // For i below 8 the body stores i in slot i; from 8 on it stores slots8[0] back into itself,
    // so slots8 ends as 0 through 7 while slots32 holds 0 through 31.
    for (uint32_t i = 0; i < 32; ++i) {
        (i < 8 ? slots8[i] : slots8[0]) = i < 8 ? i : slots8[0];
        slots32[i] = i;
    }
    const std::vector<uint8_t> frame8 = wireFrame(slots8);
    std::array<int32_t, 8> out8{};
    UnpackAudio24x8(frame8.data(), out8.data());
    std::vector<int32_t> got8;
    for (int32_t v : out8) {
        // Each output is a small wire value times 256, so dividing recovers the slot number it
        // came from.
        got8.push_back(v / 256);
    }
    // Position p holds the slot that fills it: positions 0 to 2 take slots 2, 4 and 6, position 3
    // takes slot 0, positions 4 to 6 take slots 3, 5 and 7, and position 7 takes slot 1.
    EXPECT_EQ(got8, (std::vector<int32_t>{2, 4, 6, 0, 3, 5, 7, 1}));

    const std::vector<uint8_t> frame32 = wireFrame(slots32);
    std::array<int32_t, 32> out32{};
    UnpackAudio24x32(frame32.data(), out32.data());
    // The 32-sample frame follows the same pattern: even slots 2 to 30 and then slot 0 fill the
    // first half, and odd slots 3 to 31 and then slot 1 fill the second.
    std::vector<int32_t> expected32;
    for (int32_t s = 2; s <= 30; s += 2) {
        expected32.push_back(s);
    }
    expected32.push_back(0);
    for (int32_t s = 3; s <= 31; s += 2) {
        expected32.push_back(s);
    }
    expected32.push_back(1);
    std::vector<int32_t> got32;
    for (int32_t v : out32) {
        got32.push_back(v / 256);
    }
    EXPECT_EQ(got32, expected32);
}

TEST(UnpackAudio, EveryMemberMatchesThePlainDefinition) {
    // The fixed seed makes every failing round reproducible.
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        // 504 random bytes are 168 three-byte samples; their first 24 and 96 bytes form one
        // 8-sample and one 32-sample frame.
        std::vector<uint8_t> payload(504);
        for (auto& b : payload) {
            b = static_cast<uint8_t>(random());
        }
        std::vector<uint8_t> frame8(payload.begin(), payload.begin() + 24);
        std::vector<uint8_t> frame32(payload.begin(), payload.begin() + 96);

        std::array<int32_t, 8> a8{}, b8{};
        UnpackAudio24x8(frame8.data(), a8.data());
        reference::UnpackAudio24x8(frame8.data(), b8.data());
        ASSERT_EQ(a8, b8);

        std::array<int32_t, 32> a32{}, b32{};
        UnpackAudio24x32(frame32.data(), a32.data());
        reference::UnpackAudio24x32(frame32.data(), b32.data());
        ASSERT_EQ(a32, b32);

        std::array<int32_t, 168> seq{}, expected{};
        // The sequential reference gives the samples in wire order. The 504 and count-taking
        // routines must reproduce all 168, and the Seq routine the first eight.
        reference::UnpackAudio24(payload.data(), expected.data(), 168);
        UnpackAudio504(payload.data(), seq.data());
        ASSERT_EQ(seq, expected);
        UnpackAudio24(payload.data(), seq.data(), 168);
        ASSERT_EQ(seq, expected);
        UnpackAudio24x8Seq(frame8.data(), a8.data());
        ASSERT_TRUE(std::equal(a8.begin(), a8.end(), expected.begin()));

        alignas(16) std::array<float, 168> floats{};
        UnpackAudio504Float(payload.data(), floats.data());
        for (size_t i = 0; i < 168; ++i) {
            // Exact equality: each float must be the integer sample converted to float, with no
            // scaling.
            ASSERT_EQ(floats[i], static_cast<float>(expected[i]));
        }
        alignas(16) std::array<float, 8> floats8{};
        UnpackAudio24x8Float(frame8.data(), floats8.data());
        for (size_t i = 0; i < 8; ++i) {
            ASSERT_EQ(floats8[i], static_cast<float>(expected[i]));
        }
    }
}

} // namespace
} // namespace sonavirex::Asm_x64
