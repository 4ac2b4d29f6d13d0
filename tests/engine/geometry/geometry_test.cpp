/*
 * Tests the microphone geometry, the array model and the steering grid. MicArrayGeometry is
 * checked for pair order and indexing, the pair counts of the built-in arrays, refused microphone
 * counts, deep copies and spacings. ArrayModel is checked for the same spacings, its defaults
 * below two microphones and its equality tolerance. SteeringGrid is checked for point placement at
 * the edges, copying and refused sizes.
 */
#include "engine/geometry/array_model.h"
#include "engine/geometry/mic_array_geometry.h"
#include "engine/geometry/steering_grid.h"
#include "support/datagram_listener.h"

#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

TEST(MicArrayGeometry, FourMicrophonesGiveSixPairsInOrder) {
    MicArrayGeometry geometry;
    ASSERT_TRUE(geometry.build(4));
    ASSERT_EQ(geometry.pairCount(), 6);
    // Pairs run in order of the first microphone, then the second, with first always less than
    // second.
    const std::vector<std::pair<int, int>> expected{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (int n = 0; n < 6; ++n) {
        EXPECT_EQ(geometry.pair(n).first, expected[size_t(n)].first);
        EXPECT_EQ(geometry.pair(n).second, expected[size_t(n)].second);
        EXPECT_EQ(geometry.pairIndex(expected[size_t(n)].first, expected[size_t(n)].second), n);
        // pairIndex accepts either order, so (3, 1) finds the same pair as (1, 3).
        EXPECT_EQ(geometry.pairIndex(expected[size_t(n)].second, expected[size_t(n)].first), n);
    }
    EXPECT_EQ(geometry.pairIndex(3, 1), 4);
    for (int i = 0; i < 4; ++i) {
        // A microphone paired with itself has no pair and yields -1.
        EXPECT_EQ(geometry.pairIndex(i, i), -1);
    }
}

TEST(MicArrayGeometry, PairCountsOfTheSupportedArraysAndRefusedCounts) {
    for (const auto& [mics, pairs] :
         {std::pair{16, 120}, std::pair{32, 496}, std::pair{48, 1128}, std::pair{64, 2016}}) {
        MicArrayGeometry geometry;
        ASSERT_TRUE(geometry.build(array::defaultLayoutForMicCount(mics)->positions()));
        EXPECT_EQ(geometry.pairCount(), pairs);
        // The last pair is (mics-2, mics-1), at index pairs-1: 2015 for 64 microphones.
        EXPECT_EQ(geometry.pairIndex(mics - 1, mics - 2), pairs - 1);
    }
    MicArrayGeometry geometry;
    EXPECT_FALSE(geometry.build(1));
    EXPECT_FALSE(geometry.build(129));
    // The refused builds leave no pairs behind.
    EXPECT_EQ(geometry.pairCount(), 0);
}

TEST(MicArrayGeometry, CopiesAreDeepAndSpacingsMatchTheModel) {
    // A 0.3 by 0.4 m rectangle: its sides are 0.3 and 0.4 and its diagonals 0.5, which give the
    // smallest and largest spacings.
    const std::vector<array::MicPosition> square{
        {0, 0, 0}, {0.3f, 0, 0}, {0.3f, 0.4f, 0}, {0, 0.4f, 0}};
    MicArrayGeometry original;
    ASSERT_TRUE(original.build(square));
    MicArrayGeometry copy = original;
    // Changing the copy leaves the original's microphone 0 at x = 0, so the copy holds its own
    // positions.
    copy.setPosition(0, {1, 1, 1});
    EXPECT_EQ(original.position(0).x, 0.0f);
    EXPECT_FLOAT_EQ(original.largestSpacing(), 0.5f);
    EXPECT_FLOAT_EQ(original.smallestSpacing(), 0.3f);
    EXPECT_FLOAT_EQ(original.baseline(original.pairIndex(0, 2)), 0.5f);

    ArrayModel model;
    ASSERT_TRUE(model.setPositions(square));
    EXPECT_FLOAT_EQ(model.largestSpacing_m, 0.5f);
    EXPECT_FLOAT_EQ(model.smallestSpacing_m, 0.3f);
}

TEST(ArrayModel, FewerThanTwoMicrophonesReportZeroAnd1000) {
    ArrayModel model;
    model.recomputeSpacings();
    EXPECT_EQ(model.largestSpacing_m, 0.0f);
    // With no pair to measure, the largest spacing is 0 and the smallest stays at 1000.
    EXPECT_EQ(model.smallestSpacing_m, 1000.0f);
    const std::vector<array::MicPosition> one{{0.1f, 0.2f, 0}};
    ASSERT_TRUE(model.setPositions(one));
    EXPECT_EQ(model.smallestSpacing_m, 1000.0f);
    EXPECT_FALSE(model.setPositions(std::vector<array::MicPosition>(129)));
    EXPECT_EQ(model.micCount, 1);
}

TEST(ArrayModel, EqualityToleratesATenthOfAMillimetre) {
    ArrayModel a;
    ASSERT_TRUE(a.setPositions(array::defaultLayoutForMicCount(16)->positions()));
    a.micArrayId = 17283901;
    ArrayModel b = a;
    EXPECT_TRUE(a.sameModelAs(b));
    b.positions[5].y += 0.00009f;
    EXPECT_TRUE(a.sameModelAs(b));
    // The first shift of 0.00009 m is within the 0.0001 m tolerance; adding 0.0001 m makes 0.00019
    // m, which is beyond it.
    b.positions[5].y += 0.0001f;
    EXPECT_FALSE(a.sameModelAs(b));

    struct Change {
        const char* what;
        void (*apply)(ArrayModel&);
    };
    for (const Change change :
         {Change{"count", [](ArrayModel& m) { m.micCount = 15; }},
          Change{"family", [](ArrayModel& m) { m.family64 = true; }},
          Change{"identifier", [](ArrayModel& m) { m.micArrayId = 17283902; }}}) {
        ArrayModel c = a;
        change.apply(c);
        EXPECT_FALSE(a.sameModelAs(c)) << change.what;
    }
    // Positions beyond the microphone count do not matter.
    ArrayModel d = a;
    d.positions[100].x = 5.0f;
    EXPECT_TRUE(a.sameModelAs(d));
}

TEST(SteeringGrid, EdgesOfA384x216GridAt3m) {
    test::LogCapture capture;
    SteeringGrid grid;
    ASSERT_TRUE(grid.build(384, 216, 3.0f, 0.5f, 0.45f));
    EXPECT_NE(capture.waitForText("sphere: 384 x 216 (82944)").find("sphere"), std::string::npos);
    EXPECT_EQ(grid.pointCount(), 82944);
    // The half sizes are the distance times the last two arguments: 3 · 0.5 = 1.5 m and 3 · 0.45 =
    // 1.35 m.
    EXPECT_FLOAT_EQ(grid.halfWidth(), 1.5f);
    EXPECT_FLOAT_EQ(grid.halfHeight(), 1.35f);
    EXPECT_EQ(grid.point(0).x, 1.5f);
    // Columns start at +x and step by 3/384 = 0.0078125 m, so column 383 sits at 1.5 - 383 ·
    // 0.0078125 = -1.4921875, one step short of the far edge.
    EXPECT_EQ(grid.point(383).x, -1.4921875f);
    EXPECT_FLOAT_EQ(grid.point(0).y, -1.35f);
    const int lastRow = 215 * 384;
    EXPECT_FLOAT_EQ(grid.point(lastRow).y, -1.35f + 215 * (2.7f / 216));
    // Points run row by row, at index row·384 + column, so column 17 of the last row shares column
    // 17's x.
    EXPECT_EQ(grid.point(lastRow + 17).x, grid.point(17).x);
    for (int p : {0, 383, lastRow + 200}) {
        // The checked points lie at a z equal to the grid distance.
        EXPECT_EQ(grid.point(p).z, 3.0f);
    }
    SteeringGrid copy;
    ASSERT_TRUE(copy.copyFrom(grid));
    EXPECT_EQ(copy.point(lastRow + 5).y, grid.point(lastRow + 5).y);
    // A width of zero and a distance of zero are both refused.
    EXPECT_FALSE(copy.build(0, 216, 3.0f, 0.5f, 0.45f));
    EXPECT_FALSE(copy.build(384, 216, 0.0f, 0.5f, 0.45f));
}

} // namespace
} // namespace sonavirex::engine
