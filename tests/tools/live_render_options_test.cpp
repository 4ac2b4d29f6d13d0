// sonavirex-cli live with the map's render options, run as a child process:
// a black hole on one of two sources leaves the other as every later map's
// peak, and the snapshot shows the hole's and the virtual microphone's
// markers where they project; bad render options are refused with one line
// naming the option.

#include "app/mapview/map_legend.h"
#include "cli_test_support.h"
#include "support/temp_folder.h"

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

bool white(const Picture& picture, int x, int y) {
    const uint8_t* p = &picture.rgb[size_t(y * picture.width + x) * 3];
    return p[0] > 240 && p[1] > 240 && p[2] > 240;
}

bool dark(const Picture& picture, int x, int y) {
    const uint8_t* p = &picture.rgb[size_t(y * picture.width + x) * 3];
    return p[0] < 60 && p[1] < 60 && p[2] < 60;
}

TEST(LiveRenderOptions, HoleErasesItsSourceAndMarkersAreDrawn) {
    test::TempFolder folder;
    const std::string out = folder.file("live");
    // Grid 96x54 at 2 m over 288x162: (0.8, -0.45) projects to (72, 40.5),
    // (-0.8, 0.45) to (216, 121.5), (0, 0) to (144, 81).
    const CliRun run =
        runCli("live --seconds 3 --mics 16 --frame 1024 --grid 96x54 --distance 2 --video 288x162 "
               "--snapshot-every 10 --annotated none --source 0.8,-0.45,2 --source -0.8,0.45,2 "
               "--hole 0.8,-0.45,3 --vmic 0,0 --range 20 --persistence 0 --transparency 255 "
               "--colors violet --out " +
               out);
    ASSERT_EQ(run.status, 0) << run.output;

    std::ifstream csv(out + "/peaks.csv");
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    int maps = 0;
    // The other source's grid cell: column 72, row 40.5 of 96x54.
    int at_other = 0;
    while (std::getline(csv, line)) {
        unsigned long long frame = 0;
        int column = 0;
        int row = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%llu,%d,%d", &frame, &column, &row), 3) << line;
        ++maps;
        at_other += std::abs(column - 72) <= 2 && std::abs(row - 40.5) <= 2 ? 1 : 0;
    }
    ASSERT_GT(maps, 3);
    EXPECT_GE(at_other, maps - 2) << "the erased source is never the peak";

    Picture picture;
    ASSERT_TRUE(readPng(out + "/snapshot-000.png", picture)) << run.output;
    ASSERT_EQ(picture.width, 288 + app::kMapLegendWidth);
    // The hole: a dark disc with a white rim (large: radius 11).
    EXPECT_TRUE(dark(picture, 72, 40));
    EXPECT_TRUE(white(picture, 72, 40 - 10));
    // The virtual microphone: a white disc with a black rim and its number.
    EXPECT_TRUE(white(picture, 144 - 6, 81));
    EXPECT_TRUE(dark(picture, 144 - 9, 81));
}

TEST(LiveRenderOptions, BadValuesAreRefusedNamingTheOption) {
    struct Case {
        const char* arguments;
        const char* option;
    };
    const Case cases[] = {
        {"--top abc", "--top"},
        {"--top 500", "--top"},
        {"--top 60 --auto", "--auto"},
        {"--range 0", "--range"},
        {"--range 31", "--range"},
        {"--persistence 6", "--persistence"},
        {"--transparency 10", "--transparency"},
        {"--transparency 256", "--transparency"},
        {"--colors pink", "--colors"},
        {"--hole 1,2,7", "--hole"},
        {"--hole 1", "--hole"},
        {"--hole 5,0", "--hole"}, // outside the map at 2 m
        {"analyze nowhere.SXProj --top 60 --auto", "--auto"},
        {"analyze nowhere.SXProj --transparency 0", "--transparency"},
        {"analyze nowhere.SXProj --colors red", "--colors"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string arguments = c.arguments;
        const CliRun run = runCli(arguments.rfind("analyze", 0) == 0
                                      ? arguments
                                      : "live --seconds 1 --distance 2 " + arguments);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find(std::string(c.option) + ":"), std::string::npos) << run.output;
    }
}

} // namespace
} // namespace sonavirex
