/*
 * Exercises the sample ring. A take asking for more than is held zero-fills the rest, and a block
 * wrapping past the buffer's end reads back in order. A full ring rejects the whole new block,
 * counts and logs it, and keeps the unread data. Reset clears the fill and the block event. A
 * producer thread and a consumer thread then pass 20000 blocks with every sample checked in place.
 */
#include "array/ring/sample_ring.h"
#include "support/datagram_listener.h"

#include <numeric>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::array {
namespace {

// Consecutive values from first, so any lost, repeated or reordered sample shows up as a wrong
// value at its index.
std::vector<int32_t> ramp(int32_t first, size_t count) {
    std::vector<int32_t> v(count);
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(SampleRing, TakingMoreThanPresentZeroFillsTheTail) {
    SampleRing ring(4096);
    ASSERT_TRUE(ring.ok());
    ASSERT_TRUE(ring.append(ramp(1, 600).data(), 600));
    std::vector<int32_t> out(1000, -7);
    // take returns the count it copied (600), not the count asked for. The 400 slots after it must
    // be zeros written over the -7 fill, which tells zeroing apart from untouched memory.
    EXPECT_EQ(ring.take(out.data(), 1000), 600u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[599], 600);
    for (size_t i = 600; i < 1000; ++i) {
        ASSERT_EQ(out[i], 0);
    }
    EXPECT_EQ(ring.fillLevel(), 0u);
}

TEST(SampleRing, BlockAcrossTheEndIsSplitAndReadBackInOrder) {
    SampleRing ring; // the real size: 8388608 samples
    ASSERT_EQ(ring.capacity(), 8388608u);
    // Filling and draining all but 100 samples leaves the positions 100 before the end, so the
    // next 300-sample block wraps: 100 at the end, 200 from the start.
    std::vector<int32_t> sink(8388608 - 100);
    ASSERT_TRUE(ring.append(sink.data(), static_cast<uint32_t>(sink.size())));
    EXPECT_EQ(ring.take(sink.data(), static_cast<uint32_t>(sink.size())), sink.size());
    const std::vector<int32_t> block = ramp(1000, 300);
    ASSERT_TRUE(ring.append(block.data(), 300));
    EXPECT_EQ(ring.fillLevel(), 300u);
    std::vector<int32_t> out(300);
    EXPECT_EQ(ring.take(out.data(), 300), 300u);
    EXPECT_EQ(out, block);
}

TEST(SampleRing, FullRingDropsTheNewBlockAndKeepsTheUnreadOnes) {
    test::LogCapture log;
    SampleRing ring(1024);
    ASSERT_TRUE(ring.append(ramp(0, 1000).data(), 1000));
    // 1000 of 1024 slots used leaves 23 free, not 24, so the ring stores at most capacity minus
    // one (1023 below).
    EXPECT_EQ(ring.freeSpace(), 23u);
    EXPECT_FALSE(ring.append(ramp(5000, 24).data(), 24)); // one more than fits
    EXPECT_FALSE(ring.append(ramp(5000, 100).data(), 100));
    EXPECT_EQ(ring.droppedBlocks(), 2u);
    // Both rejected blocks count in full: 24 + 100 = 124 samples.
    EXPECT_EQ(ring.droppedSamples(), 124u);
    EXPECT_NE(log.waitForText("block of 24 samples dropped").find("Sample ring full"),
              std::string::npos);
    ASSERT_TRUE(ring.append(ramp(1000, 23).data(), 23)); // exactly fits
    EXPECT_EQ(ring.fillLevel(), 1023u);

    std::vector<int32_t> out(1023);
    EXPECT_EQ(ring.take(out.data(), 1023), 1023u);
    EXPECT_EQ(out, ramp(0, 1023)); // nothing overwritten, nothing of the dropped blocks
    ASSERT_TRUE(ring.append(ramp(0, 10).data(), 10));
    // The summary of the drops is logged once a later append succeeds again.
    EXPECT_NE(log.waitForText("were dropped while full").find("2 blocks (124 samples)"),
              std::string::npos);
}

TEST(SampleRing, ResetEmptiesAndEventFollowsTheBlockLength) {
    SampleRing ring(1024);
    ring.setBlockSamples(100);
    ASSERT_TRUE(ring.append(ramp(0, 60).data(), 60));
    // With a block length of 100, 60 samples do not raise the event; after the second append 120
    // samples do.
    EXPECT_FALSE(ring.waitForBlock(std::chrono::milliseconds(0)));
    ASSERT_TRUE(ring.append(ramp(0, 60).data(), 60));
    EXPECT_TRUE(ring.waitForBlock(std::chrono::milliseconds(0)));
    ring.reset();
    EXPECT_EQ(ring.fillLevel(), 0u);
    // Reset clears the event too, so even a 5 ms wait times out.
    EXPECT_FALSE(ring.waitForBlock(std::chrono::milliseconds(5)));
}

// One producer and one consumer on their own threads: every sample arrives
// once and in order, or its whole block is counted as dropped.
TEST(SampleRing, ProducerAndConsumerThreadsSeeEverySampleInOrder) {
    SampleRing ring(4096);
    // 20000 blocks of 168 samples (3,360,000 in all) go through 4096 slots, so the ring wraps
    // about 820 times.
    constexpr int kBlocks = 20000;
    constexpr uint32_t kBlock = 168;
    ring.setBlockSamples(kBlock);
    std::thread producer([&] {
        std::vector<int32_t> block(kBlock);
        for (int b = 0; b < kBlocks; ++b) {
            std::iota(block.begin(), block.end(), static_cast<int32_t>(b * kBlock));
            while (!ring.append(block.data(), kBlock)) {
                std::this_thread::yield(); // this test wants no drops
            }
        }
    });
    std::vector<int32_t> out(kBlock);
    int32_t expected = 0;
    while (expected < kBlocks * static_cast<int32_t>(kBlock)) {
        // A timeout only retries; the loop ends once every expected value has been checked.
        if (!ring.waitForBlock(std::chrono::milliseconds(1000))) {
            continue;
        }
        ASSERT_EQ(ring.take(out.data(), kBlock), kBlock);
        for (int32_t v : out) {
            ASSERT_EQ(v, expected++);
        }
    }
    producer.join();
}

} // namespace
} // namespace sonavirex::array
