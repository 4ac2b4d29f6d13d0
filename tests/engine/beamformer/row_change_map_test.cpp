// The row-change map against the table path, the reference: on correlations
// of small integers every sum is exact, so any lag change that is missed,
// misplaced or taken the wrong way shows; on random correlations the map is
// the exact sum rounded once. One thread and a pool; grids with rows that
// are not a multiple of anything, stretches longer than a byte's distance,
// and a near grid at HiRes 4 whose lags jump by more than one between points.

#include "engine/beamformer/map_sum_job.h"
#include "engine/beamformer/row_change_map.h"
#include "engine/geometry/delay_table.h"
#include "engine/geometry/lookup_tables.h"
#include "engine/pool/worker_pool.h"
#include "map_test_tables.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

using map_test::Shape;
using map_test::Tables;

const Shape kShapes[] = {
    {64, 128, 72, 3.0f, 1, 1.0f / 3.0f}, // the middle of the reference grid
    {48, 128, 72, 3.0f, 4, 1.0f / 6.0f}, {64, 64, 36, 0.5f, 4, 1.0f},
    {48, 24, 14, 2.0f, 2, 1.0f},         {16, 33, 19, 3.0f, 1, 1.0f},
    {16, 400, 6, 3.0f, 1, 1.0f / 4.0f}, // long stretches without a change
    {32, 1, 9, 3.0f, 1, 1.0f},          // rows of one point
};

TEST(RowChangeMap, UsesExactlyTheTablesDelays) {
    WorkerPool pool;
    ASSERT_TRUE(pool.create(2));
    int64_t skips = 0;
    for (const Shape& s : kShapes) {
        const Tables t(s);
        std::mt19937 random(unsigned(s.mics * 7 + s.hiRes));
        std::uniform_int_distribution<int> small(0, 15);
        std::vector<float> ccf(t.ccfSize());
        for (float& v : ccf) {
            v = float(small(random));
        }
        const std::vector<float> expected = t.tableMap(ccf);
        for (WorkerPool* threads : {static_cast<WorkerPool*>(nullptr), &pool}) {
            RowChangeMap changes;
            ASSERT_TRUE(changes.build(t.rangeOnly, threads));
            std::vector<float> map(size_t(t.grid.pointCount()), NAN);
            changes.run(ccf.data(), map.data(), threads);
            for (int p = 0; p < t.grid.pointCount(); ++p) {
                ASSERT_EQ(map[size_t(p)], expected[size_t(p)])
                    << s.mics << " mics " << s.width << "x" << s.height << " point " << p
                    << (threads != nullptr ? ", pool" : ", one thread");
            }
            skips += changes.skips();
        }
    }
    EXPECT_GT(skips, 0) << "no grid had a stretch longer than a byte's distance";
}

TEST(RowChangeMap, RandomCorrelationsGiveTheExactSumRoundedOnce) {
    for (const Shape& s : kShapes) {
        const Tables t(s);
        std::mt19937 random(unsigned(s.mics));
        std::uniform_real_distribution<float> pick(-1.0f, 1.0f);
        std::vector<float> ccf(t.ccfSize());
        for (float& v : ccf) {
            v = pick(random);
        }
        RowChangeMap changes;
        ASSERT_TRUE(changes.build(t.rangeOnly, nullptr));
        std::vector<float> map(size_t(t.grid.pointCount()), NAN);
        changes.run(ccf.data(), map.data(), nullptr);
        const size_t runLength = size_t(t.table.lagWindow());
        for (int p = 0; p < t.grid.pointCount(); ++p) {
            double exact = 0.0;
            double magnitude = 0.0;
            for (int n = 0; n < t.table.pairCount(); ++n) {
                const float v =
                    ccf[size_t(n) * runLength + size_t(t.table.delay(p, n) - t.table.minDelay())];
                exact += v;
                magnitude += std::fabs(v);
            }
            // Double sums: a float step of the result, not of every pair.
            ASSERT_NEAR(map[size_t(p)], exact, 1e-9 * magnitude + std::fabs(exact) * 1.2e-7)
                << s.mics << " mics " << s.width << "x" << s.height << " point " << p;
        }
    }
}

// The density estimate counts what the build keeps: from every row it is the
// kept changes per point-pair step; from every 16th row it stays close.
TEST(RowChangeMap, ChangeDensityCountsTheKeptChanges) {
    for (const Shape& s : {kShapes[0], kShapes[4], kShapes[5]}) {
        const Tables t(s);
        RowChangeMap changes;
        ASSERT_TRUE(changes.build(t.rangeOnly, nullptr));
        const double steps = double(s.width - 1) * s.height * t.table.pairCount();
        EXPECT_DOUBLE_EQ(RowChangeMap::changeDensity(t.rangeOnly, 1) * steps,
                         double(changes.changes()));
        const double sampled = RowChangeMap::changeDensity(t.rangeOnly, 16);
        EXPECT_NEAR(sampled, double(changes.changes()) / steps, 0.25 * sampled + 1e-3);
    }
    const Tables rowsOfOne(kShapes[6]);
    EXPECT_EQ(RowChangeMap::changeDensity(rowsOfOne.rangeOnly, 1), 0.0);
}

TEST(RowChangeMap, RefusesAnEmptyTable) {
    RowChangeMap changes;
    EXPECT_FALSE(changes.build(DelayTable(), nullptr));
    EXPECT_FALSE(changes.built());
}

} // namespace
} // namespace sonavirex::engine
