/*
 * Checks how delays are rounded, how one row of pair delays is computed, and how the delay table
 * and its lookup tables are built from a steering grid and a microphone geometry. buildTables runs
 * the stages in the order each one needs the previous one's output: grid, geometry, delay table,
 * then the CPU and GPU lookups. The tests compare the vectorised row with the reference loop, the
 * pooled build with a single-thread build, and HiRes 4 with plain delays. They also check that the
 * lookup deltas rebuild every pair's position, and that bad inputs and over-long lag windows are
 * refused with a log message.
 */
#include "engine/geometry/delay_row.h"
#include "engine/geometry/delay_table.h"
#include "engine/geometry/lookup_tables.h"
#include "engine/pool/worker_pool.h"
#include "support/datagram_listener.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

struct Tables {
    SteeringGrid grid;
    MicArrayGeometry geometry;
    DelayTable delays;
    LookupTables lookups;
};

// A small grid in front of a built-in array, at the default field of view.
void buildTables(Tables& t, std::span<const array::MicPosition> mics, WorkerPool* pool,
                 int hiResFactor = 1, int width = 32, int height = 18) {
    ASSERT_TRUE(t.grid.build(width, height, 2.0f, 0.8f, 0.45f));
    ASSERT_TRUE(t.geometry.build(mics));
    ASSERT_TRUE(t.delays.delaysInit(t.grid, t.geometry, 343.0f, 48000, hiResFactor, pool));
    ASSERT_TRUE(t.lookups.buildCpu(t.delays, pool));
    ASSERT_TRUE(t.lookups.buildGpu(t.delays, pool));
}

// Halves round away from zero in both directions: 2.5 gives 3 and -2.5 gives -3, where rounding
// half to even would give 2 and -2; -0.0 still gives 0.
TEST(DelayRounding, HalvesGoAwayFromZero) {
    struct Case {
        float x;
        int32_t expected;
    };
    for (const Case c :
         {Case{2.5f, 3}, Case{-2.5f, -3}, Case{-0.5f, -1}, Case{0.5f, 1}, Case{2.49f, 2},
          Case{-2.51f, -3}, Case{-0.0f, 0}, Case{-19.5f, -20}, Case{7.0f, 7}}) {
        EXPECT_EQ(roundDelay(c.x), c.expected) << c.x;
    }
}

TEST(DelayRow, VectorRowMatchesThePlainLoopAtExactHalves) {
    // Microphones 1 m apart on a line through the point: every distance
    // difference is a whole metre, at half a sample per metre an exact half.
    for (int mics : {2, 5, 9, 16}) {
        std::vector<array::MicPosition> line;
        for (int k = 0; k < mics; ++k) {
            line.push_back({float(k), 0.0f, 0.0f});
        }
        // Pairs are unordered: 16 microphones give 16·15/2 = 120.
        const int pairs = mics * (mics - 1) / 2;
        std::vector<float> scratch(static_cast<size_t>(mics));
        std::vector<int32_t> fast(static_cast<size_t>(pairs));
        std::vector<int32_t> plain(static_cast<size_t>(pairs));
        const array::MicPosition point{0.0f, 0.0f, 0.0f};
        const DelayRowRange a =
            computeDelayRow(point, line.data(), mics, 0.5f, scratch.data(), fast.data());
        const DelayRowRange b =
            computeDelayRowReference(point, line.data(), mics, 0.5f, scratch.data(), plain.data());
        EXPECT_EQ(fast, plain) << mics;
        EXPECT_EQ(a.min, b.min);
        EXPECT_EQ(a.max, b.max);
        EXPECT_EQ(fast[0], -1); // pair (0,1): d0 - d1 = -1 m, -0.5 samples
        // The lowest delay belongs to pair (0, mics-1), since d0 - d(mics-1) = -(mics-1) m; for 16
        // microphones that is -7.5 samples, which rounds to -8.
        EXPECT_EQ(a.min, roundDelay(-(mics - 1) * 0.5f));
    }
}

TEST(DelayTable, OnAxisPointOfASymmetricArrayHasZeroDelayForMirrorPairs) {
    // Microphones mirrored across the y-z plane: 0 <-> 1, 2 <-> 3.
    const std::vector<array::MicPosition> mics{
        {-0.2f, 0.0f, 0.0f}, {0.2f, 0.0f, 0.0f}, {-0.1f, 0.15f, 0.0f}, {0.1f, 0.15f, 0.0f}};
    Tables t;
    buildTables(t, mics, nullptr, 1, 33, 19); // odd sizes put a column on the axis
    for (int p = 0; p < t.grid.pointCount(); ++p) {
        if (t.grid.point(p).x != 0.0f) {
            continue;
        }
        // Each mirror pair is equally far from an on-axis point, so both its distance difference
        // and its rounded delay are zero.
        EXPECT_EQ(t.delays.delay(p, t.geometry.pairIndex(0, 1)), 0) << p;
        EXPECT_EQ(t.delays.delay(p, t.geometry.pairIndex(2, 3)), 0) << p;
    }
    // Left of the picture is +x: microphone 1 is nearer, so sound reaches it first.
    EXPECT_GT(t.delays.delay(0, t.geometry.pairIndex(0, 1)), 0);
}

TEST(DelayTable, LogsBaselinesAndRefusals) {
    test::LogCapture capture;
    Tables t;
    buildTables(t, array::defaultLayoutForMicCount(16)->positions(), nullptr);
    // The logged line must carry the sample rate and the speed of sound that were given to
    // delaysInit.
    EXPECT_NE(capture.waitForText("delaysInit: 48000Hz 343.000m/s").find("delaysInit"),
              std::string::npos);
    for (int n = 0; n < t.geometry.pairCount(); ++n) {
        EXPECT_EQ(t.delays.baselines()[n], t.geometry.baseline(n));
    }
    EXPECT_LT(t.delays.minDelay(), 0);
    EXPECT_GT(t.delays.maxDelay(), 0);

    DelayTable refused;
    MicArrayGeometry none;
    // A geometry that was never built, a speed of sound of zero and a sample rate of zero each
    // make delaysInit fail, and the table stays empty after all three refusals.
    EXPECT_FALSE(refused.delaysInit(t.grid, none, 343.0f, 48000, 1, nullptr));
    EXPECT_FALSE(refused.delaysInit(t.grid, t.geometry, 0.0f, 48000, 1, nullptr));
    EXPECT_FALSE(refused.delaysInit(t.grid, t.geometry, 343.0f, 0, 1, nullptr));
    EXPECT_TRUE(refused.empty());
}

TEST(DelayTable, WorkersBuildTheSameTablesAsOneThread) {
    WorkerPool pool;
    ASSERT_TRUE(pool.create(3));
    for (int mics : {16, 48}) {
        Tables single;
        Tables spread;
        buildTables(single, array::defaultLayoutForMicCount(mics)->positions(), nullptr);
        buildTables(spread, array::defaultLayoutForMicCount(mics)->positions(), &pool);
        const size_t entries = size_t(single.delays.pointCount()) * single.delays.pairCount();
        // Comparing from row(0) across points·pairs·4 bytes treats all rows as one contiguous
        // block, so the whole table is checked, not just row 0.
        EXPECT_EQ(std::memcmp(single.delays.row(0), spread.delays.row(0), entries * 4), 0);
        EXPECT_EQ(single.delays.minDelay(), spread.delays.minDelay());
        EXPECT_EQ(single.delays.maxDelay(), spread.delays.maxDelay());
        EXPECT_EQ(std::memcmp(single.lookups.base(), spread.lookups.base(),
                              size_t(single.lookups.pointCount()) * 4),
                  0);
        EXPECT_EQ(std::memcmp(single.lookups.deltas(), spread.lookups.deltas(), entries * 2), 0);
        EXPECT_EQ(std::memcmp(single.lookups.gpu(), spread.lookups.gpu(), entries * 2), 0);
    }
}

TEST(DelayTable, HiRes4MultipliesEveryDelayByFour) {
    Tables normal;
    Tables fine;
    buildTables(normal, array::defaultLayoutForMicCount(32)->positions(), nullptr, 1);
    buildTables(fine, array::defaultLayoutForMicCount(32)->positions(), nullptr, 4);
    for (int p = 0; p < normal.delays.pointCount(); p += 7) {
        // For example, x = 2.5 gives round(10) = 10, but 4·round(2.5) = 12, a difference of 2.
        for (int n = 0; n < normal.delays.pairCount(); ++n) {
            // round(4x) and 4·round(x) differ by at most 2.
            ASSERT_LE(std::abs(fine.delays.delay(p, n) - 4 * normal.delays.delay(p, n)), 2);
        }
    }
    // Each extreme delay can shift by up to 2 after scaling, and the -3 allowance absorbs that.
    EXPECT_GE(fine.delays.lagWindow(), 4 * (normal.delays.lagWindow() - 1) - 3);
}

TEST(LookupTables, DeltaWalkReproducesEveryPairsPosition) {
    for (int mics : {16, 64}) {
        Tables t;
        buildTables(t, array::defaultLayoutForMicCount(mics)->positions(), nullptr);
        const int32_t window = t.delays.lagWindow();
        const int32_t lowest = t.delays.minDelay();
        ASSERT_EQ(t.lookups.lagWindow(), window);
        for (int p = 0; p < t.delays.pointCount(); ++p) {
            const uint16_t* steps = t.lookups.deltaRow(p);
            const uint16_t* gpu = t.lookups.gpu() + size_t(p) * t.delays.pairCount();
            // base[p] already holds pair 0's position, so pair 0's step is 0.
            ASSERT_EQ(steps[0], 0);
            int64_t position = t.lookups.base()[p];
            for (int n = 0; n < t.delays.pairCount(); ++n) {
                const int32_t lag = t.delays.delay(p, n) - lowest;
                ASSERT_GE(lag, 0);
                ASSERT_LT(lag, window);
                if (n > 0) {
                    ASSERT_GE(steps[n], 1);
                    // Position n minus position n-1 equals window + lag(n) - lag(n-1), and lags
                    // lie in 0..window-1, so every step lies in 1..2·window-1. With a window of
                    // 10, lags 9 then 0 give a step of 1, and lags 0 then 9 give 19.
                    ASSERT_LE(steps[n], 2 * window - 1);
                }
                position += steps[n];
                // Pair n owns the block of slots starting at n·window, and its lag picks the place
                // inside that block.
                ASSERT_EQ(position, int64_t(n) * window + lag) << p << " " << n;
                // The GPU table stores the lag itself, not a step.
                ASSERT_EQ(gpu[n], lag);
            }
        }
    }
}

TEST(LookupTables, ALagWindowTooLongForSixteenBitsIsRefused) {
    // Two microphones 3 m apart at 192 kHz · 8: far beyond 16-bit steps.
    const std::vector<array::MicPosition> wide{{-1.5f, 0.0f, 0.0f}, {1.5f, 0.0f, 0.0f}};
    SteeringGrid grid;
    ASSERT_TRUE(grid.build(16, 9, 0.5f, 10.0f, 0.45f)); // 10 m across
    MicArrayGeometry geometry;
    ASSERT_TRUE(geometry.build(wide));
    DelayTable delays;
    ASSERT_TRUE(delays.delaysInit(grid, geometry, 343.0f, 192000, 8, nullptr));
    // Guards the premise of the test: unless the window exceeds kMaxLagWindow, the refusal path
    // would not run.
    ASSERT_GT(delays.lagWindow(), LookupTables::kMaxLagWindow);
    test::LogCapture capture;
    LookupTables lookups;
    EXPECT_FALSE(lookups.buildCpu(delays, nullptr));
    EXPECT_FALSE(lookups.buildGpu(delays, nullptr));
    EXPECT_NE(capture.waitForText("lookupInit: lag window").find("longer than 16384"),
              std::string::npos);
    // After the refusal, no base table is left behind.
    EXPECT_EQ(lookups.base(), nullptr);
}

} // namespace
} // namespace sonavirex::engine
