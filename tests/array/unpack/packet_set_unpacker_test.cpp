/*
 * Checks that PacketSetUnpacker turns one packet per stream into a single frame-major block of
 * 32-bit samples in array channel order, for stream frames of 8 and of 32 samples. payloadsFor
 * writes each sample as a tag naming its own frame and channel, at the wire slot the position
 * table gives, so any misplaced sample shows up as a wrong tag. The test also checks the raw byte
 * copy that unpack writes beside the block. Finally, unpackStreamFrames fed those raw bytes must
 * rebuild the same block.
 */
#include "array/unpack/packet_set_unpacker.h"

#include <array>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::array {
namespace {

using array::DeviceFamily;

// Each sample says where it belongs: channel in bits 16..21, frame below.
uint32_t tag(int frame, int channel) {
    // The tag fits in the 24 bits the wire carries: frame indexes stay below 21 and channels below
    // 64, so bits 22 and 23 stay clear.
    return static_cast<uint32_t>(channel) << 16 | static_cast<uint32_t>(frame);
}

// Packs payloads the way the table of slot positions says the wire carries
// them: slot 0 -> position h-1, slot 1 -> n-1, slot 2j+2 -> j, slot 2j+3 -> h+j.
std::vector<std::vector<uint8_t>> payloadsFor(int streams, int n, int frames) {
    // For n = 8, h = 4 and the table comes out as slot 0→3, 1→7, 2→0, 3→4, 4→1, 5→5, 6→2, 7→6; j
    // runs from 0 to h-2, which fills slots 2 through n-1.
    const int h = n / 2;
    std::vector<int> position_of_slot(static_cast<size_t>(n));
    position_of_slot[0] = h - 1;
    position_of_slot[1] = n - 1;
    for (int j = 0; j + 2 <= h; ++j) {
        position_of_slot[static_cast<size_t>(2 * j + 2)] = j;
        position_of_slot[static_cast<size_t>(2 * j + 3)] = h + j;
    }
    std::vector<std::vector<uint8_t>> payloads;
    for (int s = 0; s < streams; ++s) {
        // Each payload is 504 bytes. 21 frames of 8 samples use all of them, while 5 frames of 32
        // use 480, leaving 24 bytes of 0xA5 filler after the last frame.
        std::vector<uint8_t> p(504, 0xA5);
        for (int f = 0; f < frames; ++f) {
            for (int slot = 0; slot < n; ++slot) {
                // Stream s carries channels s*n through s*n+n-1, so the tag names the array
                // channel, not the wire slot.
                const uint32_t v = tag(f, s * n + position_of_slot[static_cast<size_t>(slot)]);
                // Each sample is three bytes, least significant first, at offset (f*n + slot)*3.
                uint8_t* at = p.data() + (f * n + slot) * 3;
                at[0] = static_cast<uint8_t>(v);
                at[1] = static_cast<uint8_t>(v >> 8);
                at[2] = static_cast<uint8_t>(v >> 16);
            }
        }
        payloads.push_back(p);
    }
    return payloads;
}

TEST(PacketSetUnpacker, ChannelsLandInArrayOrderForBothPackings) {
    struct Case {
        DeviceFamily family;
        int streams;
        int n;
        int frames;
    };
    // Each frame count is the number of whole frames of n three-byte samples that fit in 504
    // bytes: 504/24 = 21 and 504/96 = 5.
    for (const Case c :
         {Case{DeviceFamily::Channels16, 2, 8, 21}, Case{DeviceFamily::Channels16, 4, 8, 21},
          Case{DeviceFamily::Channels16, 6, 8, 21}, Case{DeviceFamily::Channels64, 2, 32, 5}}) {
        // Labels any failure with the case's total channel count: 16, 32, 48 or 64.
        SCOPED_TRACE(c.streams * c.n);
        PacketSetUnpacker unpacker;
        ASSERT_TRUE(unpacker.install(c.family, c.streams));
        ASSERT_EQ(unpacker.framesPerPacket(), c.frames);
        ASSERT_EQ(unpacker.channels(), c.streams * c.n);
        const auto payloads = payloadsFor(c.streams, c.n, c.frames);
        std::vector<const uint8_t*> pointers;
        for (const auto& p : payloads) {
            pointers.push_back(p.data());
        }
        std::vector<uint8_t> raw(unpacker.rawBytes());
        const std::span<const int32_t> block = unpacker.unpack(pointers.data(), raw.data());
        ASSERT_EQ(block.size(), static_cast<size_t>(c.frames * c.streams * c.n));
        const int channels = c.streams * c.n;
        for (int f = 0; f < c.frames; ++f) {
            for (int ch = 0; ch < channels; ++ch) {
                // The block is frame-major, and the 24-bit tag sits in the top three bytes of each
                // 32-bit sample, hence the shift by 8.
                ASSERT_EQ(static_cast<uint32_t>(block[static_cast<size_t>(f * channels + ch)]),
                          tag(f, ch) << 8)
                    << "frame " << f << " channel " << ch;
            }
        }
        // Raw copy: untouched stream frames, frame after frame, stream after stream.
        const size_t frame_bytes = static_cast<size_t>(c.n) * 3;
        // Raw frame (f, s) starts at (f*streams + s)*frame_bytes and must equal frame f of stream
        // s byte for byte, with its slot order untouched.
        for (int f = 0; f < c.frames; ++f) {
            for (int s = 0; s < c.streams; ++s) {
                ASSERT_EQ(
                    std::memcmp(raw.data() + (static_cast<size_t>(f * c.streams + s)) * frame_bytes,
                                payloads[static_cast<size_t>(s)].data() + f * frame_bytes,
                                frame_bytes),
                    0);
            }
        }
        // Playing the raw bytes back gives the same block as the live path.
        std::vector<int32_t> replayed(block.size());
        // The count is in stream frames, frames*streams, not in samples.
        unpackStreamFrames(c.family, raw.data(), static_cast<size_t>(c.frames * c.streams),
                           replayed.data());
        EXPECT_TRUE(std::equal(replayed.begin(), replayed.end(), block.begin()));
    }
}

TEST(PacketSetUnpacker, RefusesImpossibleStreamCounts) {
    PacketSetUnpacker unpacker;
    // Both a zero stream count and a count of 17 must make install return false.
    EXPECT_FALSE(unpacker.install(DeviceFamily::Channels16, 0));
    EXPECT_FALSE(unpacker.install(DeviceFamily::Channels16, 17));
}

} // namespace
} // namespace sonavirex::array
