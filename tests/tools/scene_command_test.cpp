// sonavirex-cli scene, run as a child process: the PNG it writes has the
// map's size and its reddest pixel where the source stands; a file that
// cannot be written fails the run with the reason. (Refused command lines:
// command_line_test.cpp.)

#include "cli_test_support.h"
#include "support/temp_folder.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

TEST(SceneCommand, WritesAPictureWithTheSourceInRed) {
    test::TempFolder folder;
    const std::string out = folder.file("map.png");
    // Grid 96x54 at 2 m, half field of view 1.6 m x 0.9 m: x = 0.8 m lies a
    // quarter of the width from the left edge, y = -0.45 m a quarter from the top.
    const CliRun run = runCli("scene --mics 32 --frame 1024 --grid 96x54 --distance 2 --threads 2 "
                              "--source 0.8,-0.45,2 --out " +
                              out);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("wrote"), std::string::npos);
    Picture picture;
    ASSERT_TRUE(readPng(out, picture));
    ASSERT_EQ(picture.width, 288);
    ASSERT_EQ(picture.height, 162);
    int bestX = 0;
    int bestY = 0;
    int bestScore = -1;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = &picture.rgb[size_t(y * picture.width + x) * 3];
            const int score = int(p[0]) - int(p[1]) - int(p[2]);
            if (score > bestScore) {
                bestScore = score;
                bestX = x;
                bestY = y;
            }
        }
    }
    EXPECT_EQ(bestScore, 255) << "a pure red pixel";
    EXPECT_NEAR(bestX, 72, 6);
    EXPECT_NEAR(bestY, 40, 6);
}

TEST(SceneCommand, UnwritableOutputIsAFailureWithAReason) {
    const CliRun run = runCli("scene --mics 16 --frame 512 --grid 96x54 --source 0,0,2 "
                              "--out /nonexistent-folder/map.png");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("cannot create"), std::string::npos) << run.output;
}

} // namespace
} // namespace sonavirex
