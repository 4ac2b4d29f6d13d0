/*
 * Checks how a capture format is chosen from a camera's offered capabilities against the built-in
 * size list, and how that list and the camera mode table are built. Each parameterised case gives
 * the offered entries, the requested size and a maximum width. It then expects either no choice,
 * or a capability index with its size and whole frame rate. builtInSizes loads the built-in mode
 * table and turns it into the size list, so every expected fallback depends on that table's row
 * order: 640x480, 800x600, 1024x768, 1600x1200, 2048x1536, 1280x720, 1920x1080 and onward.
 */
#include "video/capture/capture_format_choice.h"

#include <gtest/gtest.h>

namespace sonavirex::video {
namespace {

// Frame durations as a camera offers them; by the expectations below, 10,000,000 gives 1 frame per
// second, so 1,000,000 gives 10 and 333,333 (10,000,000 / 333,333 is just over 30) gives 30.
constexpr int64_t kFps30 = 333'333;
constexpr int64_t kFps10 = 1'000'000;
constexpr int64_t kFps1 = 10'000'000;
constexpr int64_t kFps15 = 666'666;

// Built anew on each call, so every case sees the list exactly as loading the built-in table
// produces it.
CaptureSizeList builtInSizes() {
    CameraModeTable table;
    loadBuiltInCameraModes(table);
    return buildCaptureSizeList(table);
}

struct ChoiceCase {
    const char* name;
    std::vector<CameraCapability> offered;
    // A max_width of 0 sets no limit in these cases, and 640 is ignored as well (see
    // MaximumWidthAt640Ignored).
    int width, height, max_width;
    bool found;
    // Compared only when found is true; the zeros in the not-found cases are never read.
    int chosen_index, chosen_width, chosen_height, chosen_rate;
};

class CaptureFormatChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(CaptureFormatChoice, PicksTheFirstFittingFormat) {
    const ChoiceCase& c = GetParam();
    const auto chosen =
        chooseCaptureFormat(c.offered, builtInSizes(), c.width, c.height, c.max_width);
    // ASSERT rather than EXPECT, because the checks below dereference chosen, which must not
    // happen when it is empty.
    ASSERT_EQ(chosen.has_value(), c.found);
    if (c.found) {
        EXPECT_EQ(chosen->capability_index, c.chosen_index);
        EXPECT_EQ(chosen->width, c.chosen_width);
        EXPECT_EQ(chosen->height, c.chosen_height);
        EXPECT_EQ(chosen->frame_rate, c.chosen_rate);
    }
}

// The lambda at the end turns each case's name into its test name, so names must be unique and
// made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureFormatChoice,
    testing::Values(
        ChoiceCase{"ExactSize",
                   {{640, 480, kFps30}, {1920, 1080, kFps30}},
                   1920,
                   1080,
                   0,
                   true,
                   1,
                   1920,
                   1080,
                   30},
        // 1600x1200 missing: the entries before it are tried, never those after.
        ChoiceCase{"FallsBackTowardsTheStart",
                   {{2048, 1536, kFps15}, {1920, 1080, kFps30}, {1024, 768, kFps30}},
                   1600,
                   1200,
                   0,
                   true,
                   2,
                   1024,
                   768,
                   30},
        ChoiceCase{"EntriesAfterItAreNeverTried",
                   {{2048, 1536, kFps15}, {1920, 1080, kFps30}},
                   1600,
                   1200,
                   0,
                   false,
                   0,
                   0,
                   0,
                   0},
        ChoiceCase{"SmallestFallback", {{640, 480, kFps30}}, 1600, 1200, 0, true, 0, 640, 480, 30},
        ChoiceCase{"TenFpsTakenByTheTwoFpsAttempt",
                   {{1280, 720, kFps10}},
                   1280,
                   720,
                   0,
                   true,
                   0,
                   1280,
                   720,
                   10},
        ChoiceCase{"OneFpsTakenByTheTwoFpsAttempt",
                   {{1280, 720, kFps1}},
                   1280,
                   720,
                   0,
                   true,
                   0,
                   1280,
                   720,
                   1},
        ChoiceCase{"FasterRateFirstWhateverTheOrder",
                   {{1280, 720, kFps10}, {1280, 720, kFps30}},
                   1280,
                   720,
                   0,
                   true,
                   1,
                   1280,
                   720,
                   30},
        ChoiceCase{
            "ZeroFrameTimeCountsAsOneFps", {{800, 600, 0}}, 800, 600, 0, true, 0, 800, 600, 1},
        // Maximum width 1000 (above 640): 1024x768 is skipped, 800x600 taken.
        ChoiceCase{"WiderThanMaximumSkipped",
                   {{1024, 768, kFps30}, {800, 600, kFps30}},
                   1024,
                   768,
                   1000,
                   true,
                   1,
                   800,
                   600,
                   30},
        ChoiceCase{"MaximumWidthAt640Ignored",
                   {{1024, 768, kFps30}},
                   1024,
                   768,
                   640,
                   true,
                   0,
                   1024,
                   768,
                   30},
        ChoiceCase{"SizeNotInTheList", {{1280, 800, kFps30}}, 1280, 800, 0, false, 0, 0, 0, 0},
        ChoiceCase{"NoCapabilities", {}, 640, 480, 0, false, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

// List entries line up one to one with table rows, so 640x480 appears at both index 0 and index 8
// instead of being merged; entries past the 26 loaded rows read as zero, and the list holds at
// least 32 entries.
TEST(CaptureSizeList, FollowsTheTableOrderWithRepeats) {
    const CaptureSizeList sizes = builtInSizes();
    const int expected[][2] = {{640, 480},  {800, 600},   {1024, 768},  {1600, 1200}, {2048, 1536},
                               {1280, 720}, {1920, 1080}, {1280, 1024}, {640, 480}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(sizes[i].width, expected[i][0]) << i;
        EXPECT_EQ(sizes[i].height, expected[i][1]) << i;
    }
    // Index 25 is the last loaded row, since the table holds 26.
    EXPECT_EQ(sizes[25].width, 3840);
    EXPECT_EQ(sizes[26].width, 0);
    EXPECT_EQ(sizes[31].frame_rate, 0.0f);
}

TEST(CameraModeTableTest, BuiltInModes) {
    CameraModeTable table;
    // Marked valid beforehand to show that loading clears slots past the built-in rows instead of
    // leaving them counted.
    table.slots[30].valid = 1;
    ASSERT_TRUE(loadBuiltInCameraModes(table));
    EXPECT_EQ(table.count(), 26);
    EXPECT_EQ(table.slots[30].valid, 0);
    // Slot 6 lines up with size list entry 6, 1920x1080, and its aspect ratio is 1920/1080 = 16/9,
    // just as slot 0 (640x480) has 4/3.
    const CameraRecord& row7 = table.slots[6];
    EXPECT_EQ(row7.identityText(), "VID_05A3&PID_8530");
    EXPECT_EQ(row7.width, 1920);
    EXPECT_EQ(row7.max_width, 1920);
    // EXPECT_FLOAT_EQ allows a few units of rounding for these decimal values, while the aspect
    // ratios below are compared exactly against the same float expressions.
    EXPECT_FLOAT_EQ(row7.fbs, 1.16f);
    EXPECT_FLOAT_EQ(row7.voy, -0.069f);
    EXPECT_EQ(row7.aspect_ratio, 16.0f / 9.0f);
    EXPECT_EQ(table.slots[15].aspect_ratio, 1.25f);
    EXPECT_EQ(table.slots[0].aspect_ratio, 4.0f / 3.0f);
}

} // namespace
} // namespace sonavirex::video
