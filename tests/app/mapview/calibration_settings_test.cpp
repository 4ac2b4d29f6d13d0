// The calibration kept in the settings and the one chosen at start: the
// camera-mode table's values for the configured camera and size win over
// the stored ones; a size the table lacks keeps what was stored.
#include "app/mapview/calibration_settings.h"

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

TEST(CalibrationSettings, StartTakesTheTableForTheCameraAndSizeElseTheStoredValues) {
    SettingsValues settings;
    MapCalibration stored{1.05f, 0.7f, 0.4f, 1.1f, 0.9f, 0.02f, -0.01f};
    storeCalibration(stored, settings);
    EXPECT_EQ(calibrationFromSettings(settings), stored);

    struct Case {
        const char* identity;
        int width;
        int height;
        MapCalibration expected;
    };
    const Case cases[] = {
        {"", 1920, 1080, {1.16f, 0.8f, 0.45f, 1.16f, 1.16f, 0.005f, -0.069f}},
        {"VID_05A3&PID_9530", 1920, 1080, {1.18f, 0.8f, 0.45f, 1.18f, 1.18f, 0.005f, -0.055f}},
        {"VID_05A3&PID_9530", 1280, 1024, {1.35f, 1.35f, 1.08f, 1.35f, 1.35f, 0.01f, -0.018f}},
        {"VID_05A3&PID_9530", 1280, 800, stored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        settings.camera_identity = c.identity;
        settings.video_size_x = c.width;
        settings.video_size_y = c.height;
        EXPECT_EQ(startCalibration(settings), c.expected);
    }
}

} // namespace
} // namespace sonavirex::app
