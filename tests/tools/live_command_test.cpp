// sonavirex-cli live, run as a child process: the emulated array hears one
// source at a known point; the reddest pixel of the overlay snapshot's map
// area (map over the camera picture), of the annotated video's last picture
// and the peaks of the CSV lie within one grid cell of where that point
// projects; the strip beside the map holds the decibel scale.

#include "app/mapview/map_legend.h"
#include "cli_test_support.h"
#include "support/temp_folder.h"
#include "video/decode/cvideo_decoder.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

struct Reddest {
    int x = 0;
    int y = 0;
    int score = -1;
};

// The reddest pixel of the map area, the first map_width columns of rows
// width pixels long (the legend's strip, red at its scale's top, lies right
// of it). red: the offset of the red byte in each 3-byte pixel (0 RGB, 2 BGR).
Reddest reddestPixel(const uint8_t* pixels, int width, int map_width, int height, int red) {
    Reddest best;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < map_width; ++x) {
            const uint8_t* p = &pixels[size_t(y * width + x) * 3];
            const int score = int(p[red]) - int(p[1]) - int(p[2 - red]);
            if (score > best.score) {
                best = {x, y, score};
            }
        }
    }
    return best;
}

class NoPictureEvents final : public video::VideoDecoderEvents {};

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
    ASSERT_EQ(picture.width, 288 + app::kMapLegendWidth);
    ASSERT_EQ(picture.height, 162);
    const Reddest snapshot =
        reddestPixel(picture.rgb.data(), picture.width, 288, picture.height, 0);
    EXPECT_GT(snapshot.score, 200) << "a red pixel";
    EXPECT_NEAR(snapshot.x, 72, 3);
    EXPECT_NEAR(snapshot.y, 40.5, 3);

    // The receive path's losses are reported in full, whatever the log held back.
    EXPECT_NE(run.output.find("audio gaps: "), std::string::npos) << run.output;

    // The annotated video: 3 s at the camera's 30 frames/s, the map over the
    // picture as in the snapshot (4:2:0 chroma blurs the colour a little).
    const std::string video_path = out + "/annotated.mp4";
    EXPECT_NE(run.output.find("wrote " + video_path), std::string::npos) << run.output;
    NoPictureEvents events;
    video::CVideoDecoder decoder(events);
    ASSERT_EQ(decoder.open(video_path), 0);
    const video::VideoStreamFacts& facts = decoder.facts();
    EXPECT_EQ(facts.width, 288 + app::kMapLegendWidth);
    EXPECT_EQ(facts.height, 162);
    EXPECT_NEAR(double(facts.frame_count), 90.0, 1.0);
    ASSERT_TRUE(decoder.startThread());
    ASSERT_TRUE(decoder.stepTo(double(facts.frame_count - 1) * 1000.0 / 30.0));
    std::vector<uint8_t> bgr(size_t(facts.width) * size_t(facts.height) * 3);
    double time_s = 0.0;
    ASSERT_TRUE(decoder.copyPicture(bgr.data(), bgr.size(), time_s));
    decoder.close();
    const Reddest last = reddestPixel(bgr.data(), facts.width, 288, facts.height, 2);
    EXPECT_GT(last.score, 150) << "a red pixel";
    EXPECT_NEAR(last.x, 72, 3);
    EXPECT_NEAR(last.y, 40.5, 3);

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

// A video that cannot be written fails the run with the reason; the
// snapshots and the CSV are still there.
TEST(LiveCommand, UnwritableVideoIsAFailureWithAReason) {
    test::TempFolder folder;
    const std::string out = folder.file("live");
    std::filesystem::create_directories(out + "/annotated.mp4");
    const CliRun run = runCli("live --seconds 3 --mics 16 --frame 1024 --grid 96x54 "
                              "--video 288x162 --out " +
                              out);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("sonavirex-cli live: cannot write " + out + "/annotated.mp4"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(std::filesystem::exists(out + "/peaks.csv"));
    EXPECT_TRUE(std::filesystem::exists(out + "/snapshot-000.png")) << run.output;
}

// The CSV's map peaks: how many, and how many within `cells` grid cells of
// (column, row).
struct PeakCount {
    int maps = 0;
    int near = 0;
};

PeakCount countPeaks(const std::string& csv_path, double column, double row, double cells = 1) {
    PeakCount count;
    std::ifstream csv(csv_path);
    std::string line;
    std::getline(csv, line);
    while (std::getline(csv, line)) {
        unsigned long long frame = 0;
        int c = 0;
        int r = 0;
        if (std::sscanf(line.c_str(), "%llu,%d,%d", &frame, &c, &r) == 3) {
            ++count.maps;
            count.near += std::abs(c - column) <= cells && std::abs(r - row) <= cells ? 1 : 0;
        }
    }
    return count;
}

// Given sources replace the circling one: the array plays exactly those, with
// the signals they name, and every map's peak lies at the source; of two, at
// the nearer (louder, 1/r) one.
TEST(LiveCommand, GivenSourcesAreWhatTheArrayPlays) {
    struct Case {
        const char* sources;
        double column;
        double row;
        double cells; // how near the peaks must be
    };
    // x = -0.8 m: three quarters of the width (column 72 of 96); y = 0.45 m:
    // three quarters of the height (row 40.5 of 54).
    const Case cases[] = {
        // One tone's main lobe on the 16-microphone array is several cells
        // wide, and its peak wanders inside it.
        {"--source -0.8,0.45,2,tone:5000", 72, 40.5, 6},
        {"--source 0.8,-0.45,2,sweep:500:8000", 24, 13.5, 1},
        {"--source 0.8,-0.45,6 --source -0.8,0.45,2", 72, 40.5, 1},
    };
    for (const Case& c : cases) {
        test::TempFolder folder;
        const std::string out = folder.file("live");
        const CliRun run = runCli(std::string("live --seconds 2 --mics 16 --frame 1024 --grid "
                                              "96x54 --distance 2 --video 288x162 "
                                              "--annotated none ") +
                                  c.sources + " --out " + out);
        ASSERT_EQ(run.status, 0) << c.sources << "\n" << run.output;
        EXPECT_FALSE(std::filesystem::exists(out + "/annotated.mp4"));
        const PeakCount peaks = countPeaks(out + "/peaks.csv", c.column, c.row, c.cells);
        // The first two maps fill the frame from silence; at least one more
        // must come, however slow the machine (a sanitizer build makes few).
        ASSERT_GE(peaks.maps, 3) << c.sources;
        EXPECT_GE(peaks.near, peaks.maps - 2) << c.sources;
    }
}

} // namespace
} // namespace sonavirex
