// The black-hole list: placing, finding, deleting, the cursor hole, the
// 64-hole limit and the conversion of a click to a grid point; and the
// hand-over to a reader thread while the list is edited.

#include "engine/eraser/black_hole_list.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

// 96 x 54 points over ±1.5 m x ±0.84375 m (D = 3 m, tangents 0.5 and 0.28125).
constexpr BlackHoleGrid kGrid{96, 54, 1.5f, 0.84375f};

TEST(BlackHoleList, StartsEmptyWithTheCursorHoleDisabled) {
    BlackHoleList list;
    list.reset(kGrid);
    const BlackHoleRecords records = list.snapshot();
    EXPECT_EQ(records[0].point, 0);
    EXPECT_EQ(records[0].size, 0);
    for (int i = 1; i < kBlackHoleRecords; ++i) {
        EXPECT_EQ(records[size_t(i)].point, -1);
        EXPECT_EQ(records[size_t(i)].size, -1);
    }
    EXPECT_EQ(list.activeCount(), 0);
}

TEST(BlackHoleList, ClickBecomesTheNearestGridPointClampedToTheGrid) {
    struct Case {
        float x, y;
        int column, row;
    };
    const Case cases[] = {
        {1.5f, -0.84375f, 0, 0}, // first column and row lie on the edge
        {0.0f, 0.0f, 48, 27},    // the centre
        {-1.48f, 0.83f, 95, 53}, // last point (one step short of the far edge)
        {-9.0f, 9.0f, 95, 53},   // beyond the grid: clamped
        {9.0f, -9.0f, 0, 0},     // before it: clamped
        {1e30f, -1e30f, 0, 0},   // absurdly far: still clamped, no overflow
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BlackHoleList::nearestPoint(kGrid, c.x, c.y), c.row * 96 + c.column)
            << c.x << ", " << c.y;
    }
}

TEST(BlackHoleList, PlaceFindAndDeleteTheMiddleOfThree) {
    BlackHoleList list;
    list.reset(kGrid);
    EXPECT_EQ(list.place(0.5f, 0.1f, false, BlackHoleSize::Small), 1);
    EXPECT_EQ(list.place(0.0f, 0.0f, false, BlackHoleSize::Medium), 2);
    EXPECT_EQ(list.place(-0.5f, -0.1f, false, BlackHoleSize::Large), 3);
    EXPECT_EQ(list.find(0.0f, 0.0f), 2);
    EXPECT_EQ(list.find(0.01f, 0.01f), 2);  // within the medium radius (0.028 m)
    EXPECT_EQ(list.find(0.03f, 0.0f), -1);  // just outside it
    EXPECT_EQ(list.find(0.521f, 0.1f), -1); // the small hole's radius is 0.02 m
    EXPECT_EQ(list.find(0.519f, 0.1f), 1);

    EXPECT_TRUE(list.remove(0.0f, 0.0f));
    const BlackHoleRecords records = list.snapshot();
    EXPECT_EQ(records[1].x, 0.5f);
    EXPECT_EQ(records[2].x, -0.5f);
    EXPECT_EQ(records[2].size, 3);
    EXPECT_EQ(records[2].icon, 2);
    EXPECT_EQ(records[3].point, -1);
    EXPECT_EQ(list.activeCount(), 2);
    EXPECT_FALSE(list.remove(0.0f, 0.0f));
}

TEST(BlackHoleList, CursorHoleIsRecordZeroAndTurningEasyModeOffClearsOnlyIt) {
    BlackHoleList list;
    list.reset(kGrid);
    list.place(0.3f, 0.2f, false, BlackHoleSize::Small);
    EXPECT_EQ(list.place(0.0f, 0.0f, true, BlackHoleSize::Large), 2);
    EXPECT_EQ(list.snapshot()[0].point, BlackHoleList::nearestPoint(kGrid, 0.0f, 0.0f));
    EXPECT_EQ(list.find(0.0f, 0.0f), -1); // find looks at placed holes only
    list.removeCursor();
    EXPECT_EQ(list.activeCount(), 1);
    EXPECT_EQ(list.snapshot()[0].size, 0);
    EXPECT_EQ(list.snapshot()[1].x, 0.3f);
    list.clear();
    EXPECT_EQ(list.activeCount(), 0);
}

TEST(BlackHoleList, SixtyFifthHoleChangesNothing) {
    BlackHoleList list;
    list.reset(kGrid);
    for (int i = 0; i < kPlacedBlackHoles; ++i) {
        ASSERT_EQ(list.place(-1.4f + 0.04f * float(i), 0.0f, false, BlackHoleSize::Small), i + 1);
    }
    const BlackHoleRecords before = list.snapshot();
    EXPECT_EQ(list.place(0.7f, 0.7f, false, BlackHoleSize::Small), 0);
    const BlackHoleRecords after = list.snapshot();
    EXPECT_EQ(after[kBlackHoleRecords - 1].point, -1); // the terminator stays
    for (int i = 0; i < kBlackHoleRecords; ++i) {
        EXPECT_EQ(after[size_t(i)].point, before[size_t(i)].point);
    }
    EXPECT_EQ(list.activeCount(), kPlacedBlackHoles);
}

TEST(BlackHoleList, WithoutAGridNothingIsPlaced) {
    BlackHoleList list;
    EXPECT_EQ(list.place(0.0f, 0.0f, false, BlackHoleSize::Small), 0);
    EXPECT_EQ(list.activeCount(), 0);
}

TEST(BlackHoleList, ReaderSeesOnlyCompleteRecordsWhileTheListIsEdited) {
    BlackHoleList list;
    list.reset(kGrid);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            const BlackHoleRecords records = list.snapshot();
            for (int i = 1; i <= kPlacedBlackHoles && records[size_t(i)].point >= 0; ++i) {
                const BlackHole& hole = records[size_t(i)];
                // Every hole placed below is medium at a point matching its click.
                if (hole.size != 2 || hole.icon != 1 ||
                    hole.point != BlackHoleList::nearestPoint(kGrid, hole.x, hole.y)) {
                    ++torn;
                }
            }
        }
    });
    for (int round = 0; round < 200; ++round) {
        const float x = -1.0f + 0.01f * float(round % 100);
        list.place(x, 0.2f, false, BlackHoleSize::Medium);
        list.place(x, -0.2f, false, BlackHoleSize::Medium);
        list.remove(x, 0.2f);
        if (round % 50 == 49) {
            list.clear();
        }
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
} // namespace sonavirex::engine
