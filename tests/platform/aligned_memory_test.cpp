/*
 * Checks AlignedArray and alignedAllocZeroed: allocations of any count are aligned to
 * kBufferAlignment and zero-filled, moves empty the source, and sizes too large for size_t fail.
 */
#include "platform/aligned_memory.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace sonavirex::platform {
namespace {

TEST(AlignedArray, IsAlignedZeroFilledAndMovable) {
    // A count of 0 is also a successful allocation.
    for (size_t count : {size_t{0}, size_t{1}, size_t{17}, size_t{100'000}}) {
        AlignedArray<float> buffer;
        ASSERT_TRUE(buffer.allocate(count));
        EXPECT_EQ(buffer.size(), count);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data()) % kBufferAlignment, 0u);
        for (float value : buffer) {
            ASSERT_EQ(value, 0.0f);
        }
        AlignedArray<float> moved(std::move(buffer));
        EXPECT_EQ(moved.size(), count);
        EXPECT_TRUE(buffer.empty());
    }
}

TEST(AlignedArray, AnOverflowingCountFailsCleanly) {
    AlignedArray<double> buffer;
    ASSERT_TRUE(buffer.allocate(8));
    // max / 4 doubles would need about twice the range of size_t in bytes. The failed call also
    // drops the earlier 8 elements, leaving the data pointer null.
    EXPECT_FALSE(buffer.allocate(std::numeric_limits<size_t>::max() / 4));
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(alignedAllocZeroed(std::numeric_limits<size_t>::max() - 3), nullptr);
}

} // namespace
} // namespace sonavirex::platform
