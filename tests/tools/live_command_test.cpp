// sonavirex-cli live, run as a child process: the emulated array hears one
// source at a known point; the reddest pixel of the overlay snapshot (map
// over the camera picture) and the peaks of the CSV lie within one grid cell
// of where that point projects.

#include "cli_test_support.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

TEST(LiveCommand, SourceAtAKnownPointShowsWhereItProjects) {
    test::TempFolder folder;
    const std::string out = folder.file("live");
    // Grid 96x54 at 2 m, half field of view 1.6 m x 0.9 m: x = 0.8 m lies a
    // quarter of the width from the left edge (column 24), y = -0.45 m a
    // quarter from the top (row 13.5). One grid cell is 3 pixels of a
    // 288x162 picture.
    const CliRun run = runCli("live --seconds 3 --mics 16 --frame 1024 --grid 96x54 --distance 2 "
                              "--video 288x162 --snapshot-every 10 --source 0.8,-0.45,2 --out " +
                              out);
    ASSERT_EQ(run.status, 0) << run.output;
    Picture picture;
    ASSERT_TRUE(readPng(out + "/snapshot-000.png", picture)) << run.output;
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
    EXPECT_GT(bestScore, 200) << "a red pixel";
    EXPECT_NEAR(bestX, 72, 3);
    EXPECT_NEAR(bestY, 40.5, 3);

    std::ifstream csv(out + "/peaks.csv");
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    EXPECT_EQ(line, "frame,column,row,x_m,y_m,level_db");
    int maps = 0;
    int near = 0;
    while (std::getline(csv, line)) {
        unsigned long long frame = 0;
        int column = 0;
        int row = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%llu,%d,%d", &frame, &column, &row), 3) << line;
        ++maps;
        near += std::abs(column - 24) <= 1 && std::abs(row - 13.5) <= 1 ? 1 : 0;
    }
    ASSERT_GT(maps, 3);
    // The first maps fill the frame from silence; the rest all point there.
    EXPECT_GE(near, maps - 2);
}

TEST(LiveCommand, BadArgumentsAreRefused) {
    test::TempFolder folder;
    for (const char* arguments : {"--seconds -1", "--mics 20", "--source 1,2", "--bogus 1",
                                  "--video 2x2", "--source 0,0,-1"}) {
        const CliRun run = runCli(std::string("live ") + arguments + " --out " + folder.file("x"));
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_NE(run.output.find("sonavirex-cli live:"), std::string::npos) << arguments;
    }
}

} // namespace
} // namespace sonavirex
