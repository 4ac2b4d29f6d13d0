#include "device/protocol/audio_transfer.h"
#include "device/protocol/byte_order.h"

#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::device {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes audioPacket(uint8_t stream, uint32_t block, uint16_t size = 512, uint8_t type = 0xAD) {
    Bytes p(size, 0);
    writeLe16(p.data(), size);
    p[2] = type;
    p[3] = stream;
    writeLe32(p.data() + 4, block);
    for (size_t i = 8; i < p.size(); ++i) {
        p[i] = static_cast<uint8_t>(block + stream + i);
    }
    return p;
}

struct Seen {
    std::vector<std::pair<int, uint32_t>> packets;
};

AudioTransferWalk walk(const Bytes& transfer, int streams, Seen& seen) {
    return walkAudioTransfer(transfer, streams, [&](const AudioPacketRef& p) {
        seen.packets.emplace_back(p.stream, p.block);
        EXPECT_EQ(p.payload[0], static_cast<uint8_t>(p.block + p.stream + 8));
    });
}

TEST(AudioTransfer, ThreePacketsInOneTransferAreOneGoodTransfer) {
    Bytes t;
    for (uint8_t s : {0, 1, 0}) {
        const Bytes p = audioPacket(s, 7 + (s == 0 && !t.empty() ? 1 : 0));
        t.insert(t.end(), p.begin(), p.end());
    }
    Seen seen;
    const AudioTransferWalk w = walk(t, 2, seen);
    EXPECT_TRUE(w.good);
    EXPECT_EQ(w.audio_packets, 3);
    EXPECT_EQ(seen.packets, (std::vector<std::pair<int, uint32_t>>{{0, 7}, {1, 7}, {0, 8}}));
}

TEST(AudioTransfer, FaultyPacketsNeverReachTheSamples) {
    struct Case {
        const char* name;
        Bytes transfer;
        bool good;
        int audio, wrong_size, wrong_stream, other;
        uint16_t faults;
    };
    Bytes cut = audioPacket(0, 5);
    cut.resize(300);
    Bytes status = audioPacket(0, 0, 512, 0xAE);
    writeLe16(status.data() + 16, 0x0001);
    Bytes two_then_cut = audioPacket(0, 5);
    const Bytes second = audioPacket(1, 5);
    two_then_cut.insert(two_then_cut.end(), second.begin(), second.begin() + 100);
    const std::vector<Case> cases{
        {"cut packet", cut, false, 0, 0, 0, 0, 0},
        {"packet then a cut one", two_then_cut, false, 1, 0, 0, 0, 0},
        {"stream outside the array", audioPacket(4, 5), true, 0, 0, 1, 0, 0},
        {"audio of another size", audioPacket(0, 5, 300), true, 0, 1, 0, 0, 0},
        {"status with fault bits", status, true, 0, 0, 0, 1, 1},
        {"size 0", Bytes(512, 0), false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        const AudioTransferWalk w = walk(c.transfer, 4, seen);
        EXPECT_EQ(w.good, c.good);
        EXPECT_EQ(w.audio_packets, c.audio);
        EXPECT_EQ(static_cast<int>(seen.packets.size()), c.audio);
        EXPECT_EQ(w.wrong_size, c.wrong_size);
        EXPECT_EQ(w.wrong_stream, c.wrong_stream);
        EXPECT_EQ(w.other_packets, c.other);
        EXPECT_EQ(w.fault_flags, c.faults);
    }
}

// A packet cut short inside a transfer of several: its size field takes in
// the start of the next packet, and the walk goes on from the middle of that
// one, where payload bytes may read as a header that fits. The walk tells
// how many audio packets came before the first step that was no whole
// packet, so the receive path can distrust the cut one and all after it.
TEST(AudioTransfer, CutPacketInsideATransferIsMarkedEvenWhenTheWalkEndsEvenly) {
    Bytes t = audioPacket(0, 5);
    Bytes cut = audioPacket(1, 5);
    cut.resize(300);
    Bytes next = audioPacket(0, 6);
    // Where the walk lands (512 bytes after the cut packet's start) the
    // payload reads as a 300-byte packet of another type: the walk ends
    // exactly at the transfer's end.
    writeLe16(next.data() + 212, 300);
    next[214] = 0x55;
    t.insert(t.end(), cut.begin(), cut.end());
    t.insert(t.end(), next.begin(), next.end());
    Seen seen;
    const AudioTransferWalk w = walkAudioTransfer(
        t, 2, [&](const AudioPacketRef& p) { seen.packets.emplace_back(p.stream, p.block); });
    EXPECT_TRUE(w.good);
    EXPECT_EQ(w.audio_packets, 2); // the first and the cut one
    EXPECT_EQ(w.audio_before_irregular, 2);

    Bytes whole = audioPacket(0, 5);
    const Bytes second = audioPacket(1, 5);
    whole.insert(whole.end(), second.begin(), second.end());
    EXPECT_EQ(walk(whole, 2, seen).audio_before_irregular, -1);
    EXPECT_EQ(walk(audioPacket(0, 5, 300), 2, seen).audio_before_irregular, 0);
}

} // namespace
} // namespace sonavirex::device
