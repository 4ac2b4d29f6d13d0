// The reorder join fed tables of packet sequences of the counter pattern:
// every joined block is checked sample by sample (zeros where a stream was
// filled), and the counters say what was refused and why.
#include "device/receive/reorder_join.h"
#include "device/support/counter_packets.h"

#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include <gtest/gtest.h>

namespace sonavirex::device {
namespace {

// One packet to feed: a stream number and a block number; the test generates that block's
// counter-pattern samples. The stream is an int so a case can name a stream far beyond the layout.
struct Packet {
    int stream;
    uint32_t block;
};
using Batch = std::vector<Packet>;

// Every stream of blocks [first, last], block after block.
Batch inOrder(int streams, uint32_t first, uint32_t last) {
    Batch batch;
    // The loop checks for the last block after pushing it rather than testing b <= last. This way
    // last = 0xFFFFFFFF ends the loop; b <= last would wrap b to 0 and never stop.
    for (uint32_t b = first;; ++b) {
        for (int s = 0; s < streams; ++s) {
            batch.push_back({s, b});
        }
        if (b == last) {
            break;
        }
    }
    return batch;
}

// Removes every copy of the one packet. The batch is taken by value, so the caller's copy is
// untouched.
Batch without(Batch batch, Packet gone) {
    std::erase_if(
        batch, [&](const Packet& p) { return p.stream == gone.stream && p.block == gone.block; });
    return batch;
}

// The sum is formed in size_t and then narrowed, so range(0xFFFFFFF0, 37) runs to 0xFFFFFFFF and
// then continues 0, 1, … 20.
std::vector<uint32_t> range(uint32_t first, size_t count) {
    std::vector<uint32_t> blocks;
    for (size_t i = 0; i < count; ++i) {
        blocks.push_back(static_cast<uint32_t>(first + i));
    }
    return blocks;
}

std::vector<uint32_t> cat(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class RecordingSink final : public JoinedBlockSink {
public:
    explicit RecordingSink(test::CounterPackets& packets) : packets_(packets) {}
    void appendBlock(uint32_t block, std::span<const int32_t> samples, const uint8_t* first,
                     uint32_t missing) override {
        blocks.push_back(block);
        if (missing != 0) {
            // Only blocks with at least one filled stream enter the map, so a loss-free case
            // expects an empty map. Bit s of the mask stands for stream s.
            filled[block] = missing;
        }
        if (first == nullptr) {
            ++without_first;
        }
        const std::string problem = packets_.check(block, samples, missing);
        // Only the first mismatch is kept, so a failure points at where the samples first went
        // wrong.
        if (!problem.empty() && mismatch.empty()) {
            mismatch = problem;
        }
    }
    // The recording's view: each block's raw frames come with its number,
    // so that a jump (FarJumpAlignsAgainInsteadOfFilling) can be kept in time.
    uint8_t* rawTarget(uint32_t block, size_t bytes) override {
        raw_blocks.push_back(block);
        // The buffer is resized and overwritten for every block; only the block numbers are
        // compared with the joined order.
        raw.resize(bytes);
        return raw.data();
    }
    std::vector<uint32_t> blocks;
    std::vector<uint32_t> raw_blocks;
    std::vector<uint8_t> raw;
    std::map<uint32_t, uint32_t> filled;
    int without_first = 0;
    std::string mismatch;

private:
    test::CounterPackets& packets_;
};

struct JoinCase {
    const char* name;
    const char* model;
    std::function<std::vector<Batch>(int streams)> batches; // join after each batch
    std::vector<uint32_t> blocks;                           // joined, in order
    std::map<uint32_t, uint32_t> filled;                    // block -> streams filled with zeros
    // Cases with nothing special in the counters leave the default, which checks nothing.
    std::function<void(const ReorderJoinStats&)> expect = [](const ReorderJoinStats&) {};
};

std::vector<JoinCase> joinCases() {
    return {
        {"InOrderFromStart",
         "KV16.A",
         [](int s) { return std::vector<Batch>{inOrder(s, 0, 40)}; },
         range(4, 37),
         {},
         [](const ReorderJoinStats& st) { EXPECT_EQ(st.early_packets, 8u); }},
        {"ShuffledInOneBatch",
         "KV48",
         [](int s) {
             Batch b = inOrder(s, 4, 60);
             // The fixed seed makes the shuffle identical on every run; the join must still emit
             // 4..60 in order.
             std::shuffle(b.begin(), b.end(), std::mt19937(7));
             return std::vector<Batch>{b};
         },
         range(4, 57),
         {}},
        {"DuplicateInsideATransfer",
         "KV32.B",
         [](int s) {
             Batch b = inOrder(s, 4, 30);
             // A second copy of stream 1's block 6 goes among the first packets, before block 6
             // can be joined, so it counts as a duplicate and not as stale.
             b.insert(b.begin() + 9, Packet{1, 6});
             return std::vector<Batch>{b};
         },
         range(4, 27),
         {},
         [](const ReorderJoinStats& st) { EXPECT_EQ(st.duplicate_packets, 1u); }},
        {"DuplicateAfterItsBlockWasJoined",
         "KV16.A",
         [](int s) {
             // Block 12 on stream 0 and block 20 on stream 1 come again after 4..20 were joined;
             // both are counted stale.
             return std::vector<Batch>{inOrder(s, 4, 20), {{0, 12}, {1, 20}}, inOrder(s, 21, 30)};
         },
         range(4, 27),
         {},
         [](const ReorderJoinStats& st) { EXPECT_EQ(st.stale_packets, 2u); }},
        {"LostPacketIsFilledAfterTheGrace",
         "KV16.A",
         [](int s) {
             // Only stream 1 of block 10 is lost. With 90 newer blocks behind it, block 10 comes
             // out with stream 1 zeroed, mask 0b10.
             return std::vector<Batch>{without(inOrder(s, 4, 100), {1, 10})};
         },
         range(4, 97),
         {{10, 0b10}},
         [](const ReorderJoinStats& st) {
             EXPECT_EQ(st.blocks_filled, 1u);
             EXPECT_EQ(st.packets_filled, 1u);
         }},
        {"LostPacketWaitsWithinTheGrace",
         "KV16.A",
         [](int s) {
             // The same loss with only 50 newer blocks: output stops at block 9, since range(4, 6)
             // is 4..9, and the rest waits. This case and the previous one bound the grace between
             // those two amounts.
             return std::vector<Batch>{without(inOrder(s, 4, 60), {1, 10})};
         },
         range(4, 6),
         {}},
        {"LatePacketWithinTheGraceIsJoined",
         "KV16.A",
         [](int s) {
             // The missing packet arrives in the next batch, and 4..40 all come out with nothing
             // filled.
             return std::vector<Batch>{without(inOrder(s, 4, 40), {0, 10}), {{0, 10}}};
         },
         range(4, 37),
         {}},
        {"LatePacketAfterItsFillIsStale",
         "KV32.C",
         [](int s) {
             // Stream 3's block 20 arrives after block 20 was already filled (mask 0b1000), so it
             // is counted stale.
             return std::vector<Batch>{without(inOrder(s, 4, 100), {3, 20}), {{3, 20}}};
         },
         range(4, 97),
         {{20, 0b1000}},
         [](const ReorderJoinStats& st) { EXPECT_EQ(st.stale_packets, 1u); }},
        {"MasterStreamLostFillsWithoutTelemetry",
         "KV64.D",
         [](int s) {
             return std::vector<Batch>{without(inOrder(s, 4, 90), {0, 7})};
         },
         range(4, 87),
         {{7, 0b01}}},
        {"WholeBlockLostOnEveryStream",
         "KV48",
         [](int s) {
             Batch b = inOrder(s, 4, 120);
             // Block 30 is removed from every stream; the mask 0b111111 expects all six streams of
             // this model zeroed.
             std::erase_if(b, [](const Packet& p) { return p.block == 30; });
             return std::vector<Batch>{b};
         },
         range(4, 117),
         {{30, 0b111111}}},
        {"StalePacketFromAnEarlierBlock",
         "KV16.A",
         [](int s) {
             // Stream 0's block 5 arrives after 4..20 were joined; it is refused as stale and
             // 21..25 follow normally.
             return std::vector<Batch>{inOrder(s, 4, 20), {{0, 5}}, inOrder(s, 21, 25)};
         },
         range(4, 22),
         {},
         [](const ReorderJoinStats& st) { EXPECT_EQ(st.stale_packets, 1u); }},
        {"BadStreamNeverJoins",
         "KV16.A",
         [](int s) {
             Batch b = inOrder(s, 4, 20);
             // Both inserted packets are expected to count as bad streams, so stream 2 is outside
             // this model's streams just as 200 is.
             b.insert(b.begin() + 3, Packet{2, 5});
             b.insert(b.begin() + 5, Packet{200, 6});
             return std::vector<Batch>{b};
         },
         range(4, 17),
         {},
         [](const ReorderJoinStats& st) { EXPECT_EQ(st.bad_stream_packets, 2u); }},
        {"BlockNumbersWrapAround",
         "KV16.A",
         [](int s) {
             // Sixteen blocks up to 0xFFFFFFFF, then 0..20: 37 blocks in one run across the wrap.
             return std::vector<Batch>{inOrder(s, 0xFFFFFFF0u, 0xFFFFFFFFu), inOrder(s, 0, 20)};
         },
         range(0xFFFFFFF0u, 37),
         {}},
        {"LossAcrossTheWrap",
         "KV16.A",
         [](int s) {
             // Stream 0 of 0xFFFFFFFF is filled only after blocks past the wrap arrive, so the
             // grace counts across the wrap.
             return std::vector<Batch>{
                 without(inOrder(s, 0xFFFFFFF0u, 0xFFFFFFFFu), {0, 0xFFFFFFFFu}),
                 inOrder(s, 0, 100)};
         },
         range(0xFFFFFFF0u, 117),
         {{0xFFFFFFFFu, 0b01}}},
        {"WideArrayAlignsOffBlockFour",
         "KV64.D",
         [](int s) {
             Batch b = inOrder(s, 4, 30);
             // Stream 1 is absent before block 9, so 9 is the first complete block. Blocks 4..8
             // are never joined; the expected counts are one realignment and 5 discarded packets.
             std::erase_if(b, [](const Packet& p) { return p.block < 9 && p.stream == 1; });
             return std::vector<Batch>{b};
         },
         range(9, 22),
         {},
         [](const ReorderJoinStats& st) {
             EXPECT_EQ(st.realignments_off_first, 1u);
             EXPECT_EQ(st.discarded_unaligned, 5u);
         }},
        {"FarJumpAlignsAgainInsteadOfFilling",
         "KV16.A",
         [](int s) {
             Batch b = inOrder(s, 4, 20);
             // A jump of nearly 5000 blocks is expected to restart the alignment (one resync)
             // instead of filling every block in between.
             Batch later = inOrder(s, 5000, 5100);
             b.insert(b.end(), later.begin(), later.end());
             return std::vector<Batch>{b};
         },
         cat(range(4, 17), range(5000, 101)),
         {},
         [](const ReorderJoinStats& st) { EXPECT_EQ(st.resyncs, 1u); }},
        {"BogusFarBlockIsRefused",
         "KV16.A",
         [](int s) {
             Batch b = inOrder(s, 4, 20);
             // A lone packet at block 4000000 is refused as out of range and does not disturb
             // 21..40.
             b.push_back({0, 4000000});
             Batch more = inOrder(s, 21, 40);
             b.insert(b.end(), more.begin(), more.end());
             return std::vector<Batch>{b};
         },
         range(4, 37),
         {},
         [](const ReorderJoinStats& st) { EXPECT_EQ(st.out_of_range_packets, 1u); }},
    };
}

class JoinTable : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinTable, JoinsExactlyTheExpectedBlocks) {
    const JoinCase& c = GetParam();
    const array::ArrayLayout& layout = test::layoutNamed(c.model);
    test::CounterPackets packets(layout);
    ReorderJoin join;
    ASSERT_TRUE(join.install(layout.family, packets.streams()));
    RecordingSink sink(packets);
    // The batches are built from the model's stream count, so one table serves every model.
    for (const Batch& batch : c.batches(packets.streams())) {
        for (const Packet& p : batch) {
            // A packet with a stream number outside the layout carries stream 0's bytes. insert
            // still gets the listed number narrowed to uint8_t, so 200 stays 200.
            const auto bytes = packets.packet(p.stream < packets.streams() ? p.stream : 0, p.block);
            join.insert(static_cast<uint8_t>(p.stream), p.block, bytes.data() + kPacketHeaderBytes);
        }
        // Joining after each batch lets a later batch deliver late packets; no table case may
        // overflow.
        EXPECT_FALSE(join.join(sink).overflow);
    }
    EXPECT_EQ(sink.blocks, c.blocks);
    // rawTarget is expected once per joined block, in the same order as appendBlock.
    EXPECT_EQ(sink.raw_blocks, c.blocks);
    EXPECT_EQ(sink.filled, c.filled);
    EXPECT_EQ(sink.mismatch, "");
    c.expect(join.stats());
}

INSTANTIATE_TEST_SUITE_P(Sequences, JoinTable, testing::ValuesIn(joinCases()),
                         [](const testing::TestParamInfo<JoinCase>& info) {
                             // Google Test needs unique parameter names of letters, digits and
                             // underscores, which the case names keep.
                             return info.param.name;
                         });

TEST(ReorderJoin, DeadStreamBeforeAlignmentOverflowsAndStartsAgain) {
    const array::ArrayLayout& layout = test::layoutNamed("KV16.A");
    test::CounterPackets packets(layout);
    ReorderJoin join;
    ReorderJoinLimits limits;
    // A small overflow limit makes the lone stream overflow quickly.
    limits.overflow_entries = 300;
    ASSERT_TRUE(join.install(layout.family, 2, limits));
    RecordingSink sink(packets);
    bool overflow = false;
    // Only stream 0 is fed; the loop stops at the first overflow.
    for (uint32_t b = 4; b < 400 && !overflow; ++b) {
        const auto bytes = packets.packet(0, b);
        join.insert(0, b, bytes.data() + kPacketHeaderBytes);
        overflow = join.join(sink).overflow;
    }
    EXPECT_TRUE(overflow);
    // After an overflow nothing waits, the alignment is gone and no block was ever joined.
    EXPECT_EQ(join.waitingPackets(), 0u);
    EXPECT_FALSE(join.aligned());
    EXPECT_TRUE(sink.blocks.empty());
    // Both streams again: aligned on the first complete block.
    for (const Packet& p : inOrder(2, 500, 510)) {
        const auto bytes = packets.packet(p.stream, p.block);
        join.insert(static_cast<uint8_t>(p.stream), p.block, bytes.data() + kPacketHeaderBytes);
    }
    join.join(sink);
    // Blocks 500..510 give 11 blocks, the first at 500.
    ASSERT_EQ(sink.blocks.size(), 11u);
    EXPECT_EQ(sink.blocks.front(), 500u);
    EXPECT_EQ(sink.mismatch, "");
}

TEST(ReorderJoin, StreamThatIsBehindIsWaitedForNotFilled) {
    const array::ArrayLayout& layout = test::layoutNamed("KV32.B");
    test::CounterPackets packets(layout);
    ReorderJoin join;
    ASSERT_TRUE(join.install(layout.family, 4));
    RecordingSink sink(packets);
    // Streams 0, 1 and 3 run 300 blocks ahead of stream 2 (a transfer of
    // stream 2 not read yet), then stream 2 catches up.
    for (uint32_t b = 4; b < 304; ++b) {
        for (int s : {0, 1, 3}) {
            const auto bytes = packets.packet(s, b);
            join.insert(static_cast<uint8_t>(s), b, bytes.data() + kPacketHeaderBytes);
        }
        // Stream 2 reaches only block 9, so just 4..9 (six blocks) can join while the other
        // streams run ahead.
        if (b < 10) {
            const auto bytes = packets.packet(2, b);
            join.insert(2, b, bytes.data() + kPacketHeaderBytes);
        }
        join.join(sink);
    }
    EXPECT_EQ(sink.blocks.size(), 6u);
    for (uint32_t b = 10; b < 304; ++b) {
        const auto bytes = packets.packet(2, b);
        join.insert(2, b, bytes.data() + kPacketHeaderBytes);
    }
    join.join(sink);
    // Once stream 2 catches up, all of 4..303 (300 blocks) are joined, with none filled.
    EXPECT_EQ(sink.blocks.size(), 300u);
    EXPECT_EQ(join.stats().blocks_filled, 0u);
    EXPECT_EQ(sink.mismatch, "");
}

TEST(ReorderJoin, SilentStreamEndsInTheOverflow) {
    const array::ArrayLayout& layout = test::layoutNamed("KV32.B");
    test::CounterPackets packets(layout);
    ReorderJoin join;
    ReorderJoinLimits limits;
    limits.overflow_entries = 600;
    ASSERT_TRUE(join.install(layout.family, 4, limits));
    RecordingSink sink(packets);
    bool overflow = false;
    for (uint32_t b = 4; b < 1000 && !overflow; ++b) {
        for (int s = 0; s < 4; ++s) {
            if (s == 2 && b >= 50) {
                continue; // device 1's first stream falls silent at block 50
            }
            const auto bytes = packets.packet(s, b);
            join.insert(static_cast<uint8_t>(s), b, bytes.data() + kPacketHeaderBytes);
        }
        overflow = join.join(sink).overflow;
    }
    EXPECT_TRUE(overflow);
    // 46 blocks are 4..49, the last ones stream 2 sent before going silent; the rest are never
    // filled.
    EXPECT_EQ(sink.blocks.size(), 46u);
    EXPECT_EQ(join.stats().blocks_filled, 0u);
    EXPECT_EQ(sink.mismatch, "");
}

TEST(ReorderJoin, ResetForgetsTheAlignment) {
    const array::ArrayLayout& layout = test::layoutNamed("KV16.A");
    test::CounterPackets packets(layout);
    ReorderJoin join;
    ASSERT_TRUE(join.install(layout.family, 2));
    RecordingSink sink(packets);
    // Blocks 100..110 align the join and give 11 blocks.
    for (const Packet& p : inOrder(2, 100, 110)) {
        const auto bytes = packets.packet(p.stream, p.block);
        join.insert(static_cast<uint8_t>(p.stream), p.block, bytes.data() + kPacketHeaderBytes);
    }
    join.join(sink);
    EXPECT_TRUE(join.aligned());
    join.reset();
    EXPECT_FALSE(join.aligned());
    // A fresh start from block 0: 0..3 dropped, block 4 first again.
    for (const Packet& p : inOrder(2, 0, 8)) {
        const auto bytes = packets.packet(p.stream, p.block);
        join.insert(static_cast<uint8_t>(p.stream), p.block, bytes.data() + kPacketHeaderBytes);
    }
    join.join(sink);
    // Eleven earlier blocks plus 4..8 after the reset give 16, so index 11 is the first block
    // after the reset.
    ASSERT_EQ(sink.blocks.size(), 16u);
    EXPECT_EQ(sink.blocks[11], 4u);
}

} // namespace
} // namespace sonavirex::device
