// A delay table without rows: the same range as the full table (worked out
// from each point's nearest and farthest microphones), rows worked out on
// request equal to the stored ones, and lookup tables built from it equal to
// those built from the stored rows.

#include "engine/geometry/delay_row.h"
#include "engine/geometry/delay_table.h"
#include "engine/geometry/lookup_tables.h"
#include "engine/pool/worker_pool.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

// One configuration under test: the microphone count picks a built-in layout, width and height are
// grid points, distance_m is the grid's distance in metres, and sampleRate and hiRes go straight
// to delaysInit.
struct Shape {
    int mics;
    int width;
    int height;
    float distance_m;
    int sampleRate;
    int hiRes;
};

// Every built-in array, near and far grids, HiRes and 96 kHz, odd sizes.
const Shape kShapes[] = {
    {16, 32, 18, 2.0f, 48000, 1}, {32, 33, 19, 0.5f, 48000, 2}, {48, 40, 24, 3.0f, 96000, 1},
    {64, 48, 27, 3.0f, 48000, 1}, {64, 24, 14, 1.0f, 48000, 4}, {64, 96, 54, 50.0f, 48000, 1},
};

// Two tables built from the same grid, geometry, speed and rate: table keeps every row, while
// rangeOnly is built with DelayStorage::RangeOnly, so any difference between them comes from the
// storage mode alone.
struct Built {
    SteeringGrid grid;
    MicArrayGeometry geometry;
    DelayTable table;
    DelayTable rangeOnly;
};

// A failing ASSERT here ends only this helper; gtest still records the failure, and the calling
// test carries on with whatever was built.
void build(Built& b, const Shape& s, WorkerPool* pool) {
    ASSERT_TRUE(b.grid.build(s.width, s.height, s.distance_m, 0.8f, 0.45f));
    ASSERT_TRUE(b.geometry.build(array::defaultLayoutForMicCount(s.mics)->positions()));
    ASSERT_TRUE(b.table.delaysInit(b.grid, b.geometry, 343.0f, s.sampleRate, s.hiRes, pool));
    ASSERT_TRUE(b.rangeOnly.delaysInit(b.grid, b.geometry, 343.0f, s.sampleRate, s.hiRes, pool,
                                       DelayStorage::RangeOnly));
}

TEST(DelayStorage, RangeOnlyTableHasTheFullTablesRangeAndRows) {
    WorkerPool pool;
    ASSERT_TRUE(pool.create(2));
    for (const Shape& s : kShapes) {
        // Each shape is built once with no pool and once with the two-worker pool, so both build
        // paths must give the same range and rows.
        for (WorkerPool* threads : {static_cast<WorkerPool*>(nullptr), &pool}) {
            Built b;
            build(b, s, threads);
            SCOPED_TRACE(testing::Message() << s.mics << " mics " << s.width << "x" << s.height);
            EXPECT_TRUE(b.table.hasRows());
            EXPECT_FALSE(b.rangeOnly.hasRows());
            EXPECT_FALSE(b.rangeOnly.empty());
            EXPECT_EQ(b.rangeOnly.minDelay(), b.table.minDelay());
            EXPECT_EQ(b.rangeOnly.maxDelay(), b.table.maxDelay());
            EXPECT_EQ(b.rangeOnly.samplesPerMetre(), b.table.samplesPerMetre());
            // The range-only table must take less than a twentieth of the full table's bytes.
            EXPECT_LT(b.rangeOnly.bytes() * 20, b.table.bytes());
            const size_t rowBytes = size_t(b.table.pairCount()) * sizeof(int32_t);
            // Every fifth point is checked, and each whole row is compared byte for byte:
            // pairCount entries of four bytes, for example 120 pairs and 480 bytes for 16
            // microphones.
            for (int p = 0; p < b.table.pointCount(); p += 5) {
                ASSERT_EQ(std::memcmp(b.rangeOnly.row(p), b.table.row(p), rowBytes), 0) << p;
                ASSERT_EQ(b.rangeOnly.delay(p, 3), b.table.delay(p, 3));
            }
        }
    }
}

TEST(DelayStorage, RowRangeEqualsTheRangeOfTheRowAtExactHalves) {
    // Microphones 1 m apart on a line: every difference an exact half sample.
    std::vector<array::MicPosition> line;
    // Even k lands at +k and odd k at -k, so the microphones sit on both sides of the origin,
    // while each one's distance from the origin stays exactly k metres.
    for (int k = 0; k < 9; ++k) {
        line.push_back({float(k) * (k % 2 == 0 ? 1.0f : -1.0f), 0.0f, 0.0f});
    }
    std::vector<float> scratch(line.size());
    // One entry per unordered pair: 9 microphones give 36.
    std::vector<int32_t> row(line.size() * (line.size() - 1) / 2);
    // The origin gives distance differences that are whole metres; the off-line point gives
    // ordinary, non-exact distances.
    for (const array::MicPosition point :
         {array::MicPosition{0, 0, 0}, array::MicPosition{0.3f, 0.2f, 1.0f}}) {
        const DelayRowRange full =
            computeDelayRow(point, line.data(), int(line.size()), 0.5f, scratch.data(), row.data());
        const DelayRowRange range =
            computeDelayRowRange(point, line.data(), int(line.size()), 0.5f, scratch.data());
        EXPECT_EQ(range.min, full.min);
        EXPECT_EQ(range.max, full.max);
    }
}

TEST(DelayStorage, LookupTablesFromWorkedOutRowsEqualThoseFromStoredRows) {
    WorkerPool pool;
    ASSERT_TRUE(pool.create(3));
    for (const Shape& s : {kShapes[0], kShapes[3]}) {
        for (WorkerPool* threads : {static_cast<WorkerPool*>(nullptr), &pool}) {
            Built b;
            build(b, s, threads);
            LookupTables stored;
            LookupTables worked;
            ASSERT_TRUE(stored.buildCpu(b.table, threads));
            ASSERT_TRUE(stored.buildGpu(b.table, threads));
            ASSERT_TRUE(worked.buildCpu(b.rangeOnly, threads));
            ASSERT_TRUE(worked.buildGpu(b.rangeOnly, threads));
            // base holds four bytes per point; deltas and the GPU table hold two bytes per
            // point-pair entry.
            const size_t entries = size_t(b.table.pointCount()) * size_t(b.table.pairCount());
            EXPECT_EQ(std::memcmp(stored.base(), worked.base(), size_t(b.table.pointCount()) * 4),
                      0);
            EXPECT_EQ(std::memcmp(stored.deltas(), worked.deltas(), entries * 2), 0);
            EXPECT_EQ(std::memcmp(stored.gpu(), worked.gpu(), entries * 2), 0);
        }
    }
}

} // namespace
} // namespace sonavirex::engine
