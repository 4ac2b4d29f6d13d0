/*
 * Checks how a stored window rectangle becomes the one to apply, given a minimum size, the work
 * area and the screens, and how the rectangle is kept in and read back from the INI file. The
 * placement cases use one 1920x1040 work area and two screens, one of them left of the origin.
 */
#include "infra/ini/ini_file.h"
#include "infra/settings/window_placement.h"
#include "support/temp_folder.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

const WindowRect kWorkArea{0, 0, 1920, 1040};
const std::vector<WindowRect> kTwoScreens = {{0, 0, 1920, 1080}, {-1280, 0, 1280, 1024}};

TEST(WindowPlacement, DecidesWhereTheWindowGoes) {
    struct Case {
        const char* what;
        WindowRect stored;
        std::optional<WindowRect> placed;
    };
    // The gone-screen and below-screen cases come back centred in the work area, e.g. (1920 -
    // 1000) / 2 = 460 and (1040 - 700) / 2 = 170. Centring the oversized one would give -240,
    // -230, but it is expected at 0, 0. The undersized one keeps its corner and grows to 640x480.
    const Case cases[] = {
        {"on the first screen", {100, 50, 1200, 800}, WindowRect{100, 50, 1200, 800}},
        {"on the left screen", {-1200, 20, 1000, 700}, WindowRect{-1200, 20, 1000, 700}},
        {"half off the edge", {1500, 600, 1000, 700}, WindowRect{1500, 600, 1000, 700}},
        {"on a screen now gone", {3000, 100, 1000, 700}, WindowRect{460, 170, 1000, 700}},
        {"below every screen", {100, 2000, 800, 600}, WindowRect{560, 220, 800, 600}},
        {"below the minimum size", {100, 100, 200, 150}, WindowRect{100, 100, 640, 480}},
        {"larger than the work area, off screen",
         {5000, 5000, 2400, 1500},
         WindowRect{0, 0, 2400, 1500}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decideWindowPlacement(c.stored, 640, 480, kWorkArea, kTwoScreens), c.placed)
            << c.what;
    }
}

TEST(WindowPlacement, SmallWindowsAreNotApplied) {
    // With minimums of 0, a window 256 high is not applied, while 257 by 257 is, even with an
    // empty screen list.
    EXPECT_EQ(decideWindowPlacement({10, 10, 300, 256}, 0, 0, kWorkArea, kTwoScreens),
              std::nullopt);
    EXPECT_NE(decideWindowPlacement({10, 10, 257, 257}, 0, 0, kWorkArea, {}), std::nullopt);
}

TEST(WindowPlacement, StoresOnlyWhatChangedAndReadsBack) {
    test::TempFolder folder;
    const std::string path = folder.file("Sonavirex.INI");
    // A missing file reads back as the whole work area, and the section name matches in any case.
    EXPECT_EQ(readWindowPlacement(path, "Window", kWorkArea), (WindowRect{0, 0, 1920, 1040}));
    ASSERT_TRUE(storeWindowPlacement(path, "Window", {-1200, 20, 1000, 700}));
    EXPECT_EQ(readWindowPlacement(path, "window", kWorkArea), (WindowRect{-1200, 20, 1000, 700}));

    test::writeFileText(path, "[Window]\nLeft = 5\nTop=6\nWidth=700\nHeight=500\n");
    // Storing values equal to those in the file leaves its text byte for byte as written, spacing
    // around '=' included.
    ASSERT_TRUE(storeWindowPlacement(path, "Window", {5, 6, 700, 500}));
    EXPECT_EQ(test::readFileText(path), "[Window]\nLeft = 5\nTop=6\nWidth=700\nHeight=500\n");
}

} // namespace
} // namespace sonavirex
