/*
 * Drives the comment scheduler by hand: a callback reports a playback position, and each step
 * returns the keys of balloons to show and to close since the last step. balloonTopLeft's
 * placement is checked per mode.
 */
#include "app/live/comment_scheduler.h"

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

storage::CommentItem comment(uint32_t start, uint32_t duration) {
    storage::CommentItem c;
    c.start_ms = start;
    c.duration_ms = duration;
    // The start in the key's upper 32 bits gives each comment its own key.
    c.key = uint64_t(start) << 32;
    c.text.assign(1, u'c'); // (GCC 12 -Wrestrict misreads a literal assignment here)
    return c;
}

// The position moves by hand; each step reports what changed since the last.
TEST(CommentScheduler, ShowsAndClosesAsThePositionMoves) {
    storage::CommentStore store;
    const uint64_t a = store.add(comment(1000, 2000), 0);                         // 1 .. 3 s
    const uint64_t b = store.add(comment(2500, storage::kEndlessDuration_ms), 0); // 2.5 s on
    int64_t position = -1;
    CommentScheduler scheduler(
        store, [&] { return position; }, nullptr);
    struct Case {
        int64_t position;
        std::vector<uint64_t> show;
        std::vector<uint64_t> close;
    } cases[] = {
        {-1, {}, {}},    {0, {}, {}},       {1000, {a}, {}}, {1500, {}, {}},  {2999, {b}, {}},
        {3000, {}, {a}}, {1000000, {}, {}}, {-1, {}, {b}},   {2000, {a}, {}}, {500, {}, {a}},
    };
    // a opens at 1000, its start, and closes at 3000, start plus 2000. b opens at the first step
    // past 2500 and stays open at 1000000 until -1. Going back to 2000 shows a again, and 500,
    // before its start, closes it.
    for (const Case& c : cases) {
        position = c.position;
        const BalloonChanges changes = scheduler.step();
        EXPECT_EQ(changes.show, c.show) << "at " << c.position;
        EXPECT_EQ(changes.close, c.close) << "at " << c.position;
    }
    // A balloon the window closed by itself comes back on the next pass.
    position = 1500;
    scheduler.step();
    scheduler.forget(a);
    EXPECT_EQ(scheduler.step().show, std::vector<uint64_t>{a});
}

TEST(CommentScheduler, BalloonPlacementByMode) {
    struct Case {
        int mode;
        int h;
        BalloonTopLeft at;
    } cases[] = {
        {0, 50, {100 - 160 + 12, 200 - 50 + 10}},
        {1, 50, {100 - 24, 200 - 50 + 10}},
        {2, 50, {100 - 36, 200}},
        {3, 50, {100 - 160 + 36, 200}},
        {4, 50, {100 - 160 + 12, 200 - 50 + 10}},
        {1, 5, {100 - 24, 200 - 20 + 10}},
        {1, 900, {100 - 24, 200 - 400 + 10}},
    };
    for (const Case& c : cases) {
        // At height 50, mode 4 places like mode 0. In mode 1 a height of 5 counts as 20 and 900 as
        // 400.
        const BalloonTopLeft at = balloonTopLeft(c.mode, 100, 200, 160, c.h);
        EXPECT_EQ(at.x, c.at.x) << c.mode << " " << c.h;
        EXPECT_EQ(at.y, c.at.y) << c.mode << " " << c.h;
    }
}

} // namespace
} // namespace sonavirex::app
