/*
 * Checks the accounted block allocator against its process-wide statistics, each test comparing
 * only its own change in live bytes, live blocks, allocation calls and refused calls. The numbers
 * keep one pattern: a request for n bytes reports n + 32 usable bytes and adds n + 64 to live
 * bytes. growBlock keeps a block only when it already has room and otherwise moves to one with
 * headroom, and the free, size and realloc calls refuse any pointer that is not a live block,
 * logging the refusal.
 */
#include "infra/memory/accounted_memory.h"
#include "support/datagram_listener.h"

#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

// Statistics are process-wide: each test looks at what it changed.
struct StatisticsDelta {
    MemoryStatistics before = memoryStatistics();
    // Signed, because freeing a block allocated before the snapshot takes the difference below
    // zero.
    long long liveBytes() const {
        return static_cast<long long>(memoryStatistics().live_bytes) -
               static_cast<long long>(before.live_bytes);
    }
    long long liveBlocks() const {
        return static_cast<long long>(memoryStatistics().live_blocks) -
               static_cast<long long>(before.live_blocks);
    }
    uint64_t calls() const { return memoryStatistics().allocation_calls - before.allocation_calls; }
};

bool allZero(const void* data, size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

TEST(AccountedMemory, NewBlockIsZeroFilledAndAccounted) {
    StatisticsDelta delta;
    void* block = allocBlock(1000);
    ASSERT_NE(block, nullptr);
    // A request of 1000 reports 1032 usable bytes and adds 1064 live bytes.
    EXPECT_EQ(usableSize(block), 1000u + 32u);
    // The whole usable area is zeroed, not just the 1000 bytes asked for.
    EXPECT_TRUE(allZero(block, usableSize(block)));
    EXPECT_EQ(delta.liveBytes(), 1064);
    EXPECT_EQ(delta.liveBlocks(), 1);
    EXPECT_EQ(delta.calls(), 1u);

    EXPECT_TRUE(freeBlock(block));
    EXPECT_EQ(delta.liveBytes(), 0);
    EXPECT_EQ(delta.liveBlocks(), 0);
}

TEST(AccountedMemory, FreeingNullSucceeds) {
    EXPECT_TRUE(freeBlock(nullptr));
}

// Each case sets n against the usable size of the first block, so the rows fall just below, on and
// above the point where the block must move.
struct GrowCase {
    const char* name;
    size_t initial;           // 0: start without a block
    long long request_offset; // n = usable size of the initial block + offset
    bool same_block;
    size_t expected_usable; // for a new or moved block (0: check same block)
};

class GrowBlock : public testing::TestWithParam<GrowCase> {};

TEST_P(GrowBlock, KeepsOnlyABlockLargerThanTheRequest) {
    const GrowCase& c = GetParam();
    void* block = c.initial == 0 ? nullptr : allocBlock(c.initial);
    const size_t usable = usableSize(block);
    // Signed sum so a negative offset works; with no block usableSize gives 0 and n is just the
    // offset.
    const size_t n = static_cast<size_t>(static_cast<long long>(usable) + c.request_offset);
    void* grown = growBlock(block, n);
    ASSERT_NE(grown, nullptr);
    // A block is kept only when its usable size is above n, not equal to it.
    EXPECT_EQ(grown == block, c.same_block);
    EXPECT_EQ(usableSize(grown), c.same_block ? usable : c.expected_usable);
    EXPECT_TRUE(freeBlock(grown));
}

// Worked: a 100-byte block has 132 usable; asking for 132 moves it to 132 + 33 + 128 + 64 = 357
// total, 325 usable; asking for 1132 gives 1132 + 283 + 128 + 32 = 1575 usable.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrowBlock,
    testing::Values(
        // Without a block: total n + 192, so usable n + 160.
        GrowCase{"NoBlock", 0, 100, false, 100 + 160},
        GrowCase{"UsableAboveRequest", 100, -1, true, 0},
        // Equal is not enough: n + n/4 + 128 + 64 total, usable - 32.
        GrowCase{"UsableEqualsRequest", 100, 0, false, 132 + 33 + 128 + 32},
        GrowCase{"RequestAboveUsable", 100, 1000, false, 1132 + 283 + 128 + 32}),
    [](const testing::TestParamInfo<GrowCase>& info) { return info.param.name; });

TEST(AccountedMemory, ReallocKeepsContentsAndZeroesWhatItAdds) {
    StatisticsDelta delta;
    auto* block = static_cast<unsigned char*>(allocBlock(64));
    ASSERT_NE(block, nullptr);
    // Writing 96 bytes into a 64-byte request stays inside its 96 usable bytes.
    for (size_t i = 0; i < 96; ++i) {
        block[i] = static_cast<unsigned char>(i + 1);
    }
    auto* bigger = static_cast<unsigned char*>(reallocBlock(block, 100'000));
    ASSERT_NE(bigger, nullptr);
    for (size_t i = 0; i < 96; ++i) {
        ASSERT_EQ(bigger[i], i + 1) << i;
    }
    // Growth keeps the 96 written bytes and zeroes from there to the end of the new usable area.
    EXPECT_TRUE(allZero(bigger + 96, usableSize(bigger) - 96));
    // 100000 + 64: the old block is no longer counted; the two calls are the allocation and the
    // realloc.
    EXPECT_EQ(delta.liveBytes(), 100'064);
    EXPECT_EQ(delta.liveBlocks(), 1);
    EXPECT_EQ(delta.calls(), 2u);

    auto* smaller = static_cast<unsigned char*>(reallocBlock(bigger, 10));
    ASSERT_NE(smaller, nullptr);
    // Shrinking keeps the leading bytes, so index 9 still holds 10, and live bytes drop to 10 + 64
    // = 74.
    EXPECT_EQ(smaller[9], 10);
    EXPECT_EQ(delta.liveBytes(), 74);
    EXPECT_TRUE(freeBlock(smaller));
}

TEST(AccountedMemory, ReallocWithoutBlockAllocates) {
    void* block = reallocBlock(nullptr, 10);
    // 10 + 32: unlike growBlock from null, no headroom is added.
    EXPECT_EQ(usableSize(block), 42u);
    EXPECT_TRUE(freeBlock(block));
}

TEST(AccountedMemory, SecondFreeIsRefusedAndCountedOnce) {
    test::LogCapture capture;
    void* block = allocBlock(10);
    // Snapshot after the allocation, so the one real free shows as −1 block and −74 bytes (10 +
    // 64), and the refused second free changes neither.
    StatisticsDelta delta;
    EXPECT_TRUE(freeBlock(block));
    // Under AddressSanitizer this also proves that the refusal reads nothing
    // of the freed memory.
    EXPECT_FALSE(freeBlock(block));
    EXPECT_EQ(delta.liveBlocks(), -1);
    EXPECT_EQ(delta.liveBytes(), -74);
    EXPECT_EQ(memoryStatistics().refused_calls - delta.before.refused_calls, 1u);
    EXPECT_NE(
        capture.waitForText("__farfree_ex2").find("Memory allocation error: __farfree_ex2()\r\n"),
        std::string::npos);
}

TEST(AccountedMemory, PointersThatAreNotLiveBlocksAreRefused) {
    test::LogCapture capture;
    StatisticsDelta delta;
    int on_stack = 0;
    void* block = allocBlock(100);
    auto* inside = static_cast<char*>(block) + 16;
    void* freed = allocBlock(5);
    ASSERT_TRUE(freeBlock(freed));
    StatisticsDelta after_setup;

    // A stack address, a pointer 16 bytes inside a live block and an already freed block: each
    // must give usable size 0, a failed free and a failed realloc.
    const std::vector<void*> impostors = {&on_stack, inside, freed};
    for (void* impostor : impostors) {
        EXPECT_EQ(usableSize(impostor), 0u);
        EXPECT_FALSE(freeBlock(impostor));
        EXPECT_EQ(reallocBlock(impostor, 10), nullptr);
    }
    EXPECT_EQ(after_setup.liveBlocks(), 0);
    // 100 + 32, unchanged by the refused calls on a pointer into its middle.
    EXPECT_EQ(usableSize(block), 132u) << "the real block is untouched";
    EXPECT_NE(
        capture.waitForText("__farrealloc()").find("Memory allocation error: __farrealloc()\r\n"),
        std::string::npos);
    EXPECT_TRUE(freeBlock(block));
    EXPECT_EQ(delta.liveBlocks(), 0);
}

TEST(AccountedMemory, ImpossibleSizesFailAndKeepTheOldBlock) {
    test::LogCapture capture;
    constexpr size_t kMax = std::numeric_limits<size_t>::max();
    EXPECT_EQ(allocBlock(kMax - 10), nullptr);
    EXPECT_EQ(growBlock(nullptr, kMax), nullptr);

    StatisticsDelta delta;
    auto* block = static_cast<char*>(allocBlock(8));
    std::memcpy(block, "kept", 5);
    // Each failed grow or realloc returns null and leaves the 8-byte block, its text, usable size
    // 40 and live bytes 72 as they were.
    EXPECT_EQ(growBlock(block, kMax - 100), nullptr);
    EXPECT_EQ(reallocBlock(block, kMax), nullptr);
    // Larger than any machine: the allocator says no.
    EXPECT_EQ(reallocBlock(block, size_t{1} << 52), nullptr);
    EXPECT_STREQ(block, "kept");
    EXPECT_EQ(usableSize(block), 40u);
    EXPECT_EQ(delta.liveBytes(), 72);
    EXPECT_NE(capture.waitForText("Out of memory").find("Out of memory (__farrealloc("),
              std::string::npos);
    EXPECT_TRUE(freeBlock(block));
}

TEST(AccountedMemory, CopiesHaveTheirTerminatorsAndSizes) {
    char* text = dupText("abc");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "abc");
    // dupText asks for length + 2, so 5 + 32 usable; dupBytes asks for n + 1 and writes a
    // terminator after the copy; dupBytesRaw's 4 bytes give 8 + 32.
    EXPECT_EQ(usableSize(text), 3u + 2u + 64u - 32u);

    const char raw[4] = {'x', '\0', 'y', 'z'};
    // The zero at index 1 does not stop the copy: the bytes are taken by count.
    char* bytes = dupBytes(raw, 4);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::memcmp(bytes, raw, 4), 0);
    EXPECT_EQ(bytes[4], '\0');
    EXPECT_EQ(usableSize(bytes), 4u + 1u + 64u - 32u);

    void* plain = dupBytesRaw(raw, 4);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::memcmp(plain, raw, 4), 0);
    EXPECT_EQ(usableSize(plain), 4u + 4u + 64u - 32u);

    EXPECT_EQ(dupText(nullptr), nullptr);
    EXPECT_EQ(dupBytes(nullptr, 3), nullptr);
    EXPECT_EQ(dupBytesRaw(nullptr, 3), nullptr);
    EXPECT_TRUE(freeBlock(text));
    EXPECT_TRUE(freeBlock(bytes));
    EXPECT_TRUE(freeBlock(plain));
}

TEST(AccountedMemory, ThreadsKeepTheStatisticsExact) {
    StatisticsDelta delta;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Per thread 500 allocations, and i % 3 == 0 holds for 167 values of i; 4i + 100 is always
        // above the usable i + t + 32, so every grow moves and counts as one more call.
        threads.emplace_back([t] {
            std::vector<void*> blocks;
            for (int i = 0; i < 500; ++i) {
                blocks.push_back(allocBlock(static_cast<size_t>(i + t)));
                if (i % 3 == 0) {
                    blocks.back() = growBlock(blocks.back(), static_cast<size_t>(4 * i + 100));
                }
            }
            for (void* block : blocks) {
                ASSERT_TRUE(freeBlock(block));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(delta.liveBytes(), 0);
    EXPECT_EQ(delta.liveBlocks(), 0);
    EXPECT_EQ(delta.calls(), 4u * (500u + 167u));
}

} // namespace
} // namespace sonavirex
