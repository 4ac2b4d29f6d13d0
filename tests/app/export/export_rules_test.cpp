/*
 * Table-driven checks of the export's pure rules. They cover the frame rate chosen from a setting
 * and a result's rate, the capture rectangle fitted to the screen and scale, and the names given
 * to export files and sources.
 */
#include "app/export/export_rules.h"

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

TEST(ExportRules, FrameRate) {
    struct Case {
        int setting;
        double result_rate;
        int expected;
    };
    // A positive setting is clamped to 15..30 whatever the result's rate (50→30, 10→15, 25 with
    // 99→25). A setting of 0 uses the result's rate, rounded and clamped (23.4→24, 5→15,
    // 93.75→30). A negative setting gives 15.
    const Case cases[] = {{50, 0.0, 30}, {10, 0.0, 15},  {25, 99.0, 25}, {0, 23.4, 24},
                          {0, 5.0, 15},  {0, 93.75, 30}, {-3, 20.0, 15}, {15, 0.0, 15}};
    for (const Case& c : cases) {
        EXPECT_EQ(exportFrameRate(c.setting, c.result_rate), c.expected)
            << c.setting << " " << c.result_rate;
    }
}

TEST(ExportRules, CaptureRectangle) {
    struct Case {
        const char* what;
        CaptureRect window;
        double scale;
        CaptureRect expected;
    };
    // An odd height grows by one unless that would pass the 1080 edge (y 1 + 1079). Then it
    // shrinks instead. With scale 2 every field is doubled.
    const Case cases[] = {
        {"odd height rounds up", {0, 0, 1366, 767}, 1.0, {0, 0, 1366, 768}},
        {"wider than the screen: cut and centred", {-200, 10, 2320, 600}, 1.0, {0, 10, 1920, 600}},
        {"odd at the screen's edge rounds down", {0, 1, 1920, 1079}, 1.0, {0, 1, 1920, 1078}},
        {"odd screen, whole width", {0, 0, 1921, 100}, 1.0, {0, 0, 1920, 100}},
        {"scaled to physical pixels", {100, 100, 683, 384}, 2.0, {200, 200, 1366, 768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the case with this exact description gets a 1921-wide screen, so renaming that case
        // changes its screen.
        const int screen_width = std::string(c.what) == "odd screen, whole width" ? 1921 : 1920;
        const CaptureRect rect = captureRect(c.window, screen_width, 1080, c.scale);
        EXPECT_EQ(rect.x, c.expected.x);
        EXPECT_EQ(rect.y, c.expected.y);
        EXPECT_EQ(rect.width, c.expected.width);
        EXPECT_EQ(rect.height, c.expected.height);
    }
}

TEST(ExportRules, FileNames) {
    // With no project the default name is used. Otherwise the project's stem, spaces kept and
    // extension dropped, gets "-Exp.AVI" in the export folder.
    EXPECT_EQ(exportFileName("/e", ""), "/e/EXPORT.AVI");
    EXPECT_EQ(exportFileName("/e", "/r/Hall 3.SXProj"), "/e/Hall 3-Exp.AVI");
    EXPECT_EQ(exportFileName("/e", "/r/Hall.Sonavirex"), "/e/Hall-Exp.AVI");
    EXPECT_STREQ(exportSourceName(ExportSource::Picture), "Sonavirex Video");
}

} // namespace
} // namespace sonavirex::app
