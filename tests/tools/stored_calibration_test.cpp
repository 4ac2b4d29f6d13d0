// The calibration of the headless pictures: the camera-mode table's for the
// configured camera at the picture's size, else the settings file's stored
// values, else none; the half field always the engine's. And as a process:
// sonavirex-cli live with a settings file whose calibration moves the map
// shows its source where the moved map puts it.

#include "cli_test_support.h"
#include "support/temp_folder.h"
#include "tools/cli/stored_calibration.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

TEST(StoredCalibration, TableThenStoredValuesThenNone) {
    engine::EngineSettings engine_settings;
    engine_settings.halfFieldTanX = 0.7f;
    engine_settings.halfFieldTanY = 0.4f;
    const std::string stored = "[VIDEO]\nFBS=1.05\nVGSX=0.5\nVGSY=0.3\nVZCX=1.1\nVZCY=0.9\n"
                               "VOX=0.02\nVOY=-0.01\n";
    struct Case {
        std::string file;
        int width;
        int height;
        app::MapCalibration expected;
    };
    const Case cases[] = {
        {"", 288, 162, {1.0f, 0.7f, 0.4f, 1.0f, 1.0f, 0.0f, 0.0f}},
        {"[VIDEO]\nSizeX=1920\nSizeY=1080\n", 640, 360, {1.0f, 0.7f, 0.4f, 1.0f, 1.0f, 0.0f, 0.0f}},
        {stored, 288, 162, {1.05f, 0.7f, 0.4f, 1.1f, 0.9f, 0.02f, -0.01f}},
        // The table knows 1920x1080 for any camera, whatever is stored.
        {stored, 1920, 1080, {1.16f, 0.7f, 0.4f, 1.16f, 1.16f, 0.005f, -0.069f}},
        {"", 1920, 1080, {1.16f, 0.7f, 0.4f, 1.16f, 1.16f, 0.005f, -0.069f}},
        // The configured camera's own mode first.
        {stored + "CAMVIDPID=VID_05A3&PID_9530\n",
         1920,
         1080,
         {1.18f, 0.7f, 0.4f, 1.18f, 1.18f, 0.005f, -0.055f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + std::to_string(c.width));
        EXPECT_EQ(
            cli::calibrationFor(IniDocument::parse(c.file), c.width, c.height, engine_settings),
            c.expected);
    }
}

// The reddest pixel of the map's area (the first map_width columns).
void reddest(const Picture& picture, int map_width, int& best_x, int& best_y) {
    int best = -1;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < map_width; ++x) {
            const uint8_t* p = &picture.rgb[size_t(y * picture.width + x) * 3];
            const int score = int(p[0]) - int(p[1]) - int(p[2]);
            if (score > best) {
                best = score;
                best_x = x;
                best_y = y;
            }
        }
    }
}

TEST(StoredCalibration, LiveSnapshotFollowsTheStoredCalibration) {
    test::TempFolder folder;
    const std::string config = folder.file("config");
    std::filesystem::create_directories(config);
    {
        // The map moved by a quarter of the picture right and down.
        std::ofstream ini(config + "/Sonavirex.INI");
        ini << "[VIDEO]\nVZCX=1\nVZCY=1\nVOX=0.25\nVOY=0.25\n";
    }
    const std::string saved = std::getenv("SONAVIREX_CONFIG_DIR");
    ::setenv("SONAVIREX_CONFIG_DIR", config.c_str(), 1);
    const std::string out = folder.file("live");
    // Without the calibration the source shows at (72, 40.5): see
    // live_command_test.cpp.
    const CliRun run = runCli("live --seconds 3 --mics 16 --frame 1024 --grid 96x54 --distance 2 "
                              "--video 288x162 --annotated none --snapshot-every 10 "
                              "--source 0.8,-0.45,2 --out " +
                              out);
    ::setenv("SONAVIREX_CONFIG_DIR", saved.c_str(), 1);
    ASSERT_EQ(run.status, 0) << run.output;
    Picture picture;
    ASSERT_TRUE(readPng(out + "/snapshot-000.png", picture)) << run.output;
    int x = 0;
    int y = 0;
    reddest(picture, 288, x, y);
    EXPECT_NEAR(x, 72 + 72, 3);
    EXPECT_NEAR(y, 40 + 40.5, 3);
}

} // namespace
} // namespace sonavirex
