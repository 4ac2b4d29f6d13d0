// sonavirex-cli export, run as a child process on projects the tests write
// from known scenes: the file holds a video and a sound stream of the same
// length (read back by FFmpeg's own tools), its map shows the source where
// the analysis puts it, the sound is the beam when asked, parts of the record
// are laid back to back, an earlier file is never replaced, and bad input
// ends with a clear line and nothing under the file's name, as does an
// output folder whose drive keeps less than the stored reserve.

#include "app/mapview/map_legend.h"
#include "cli_test_support.h"
#include "project_fixture.h"
#include "support/temp_folder.h"
#include "video/decode/sequential_frame_reader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

// Runs the command-line tool's export on three projects written once per suite from a one-source
// scene, then inspects the written file with ffprobe and ffmpeg started through shell(). Durations
// and codecs come from probeStreams, sound from decodeSound and rms, and the map's red spot from
// hotSpot, compared with the analysis PNG of the same project. SetUpTestSuite must have run before
// any test, because every test reads the shared folder_ and the project paths. Tests that need an
// untouched folder make their own TempFolder and use hiddenFiles to prove nothing dot-named was
// left behind. Failure cases check the exit status, a message naming the command, and that no file
// exists under the requested name.
const test::ScenePoint kStrong{-0.45, -0.2, 2.0, 0.25, 11};

// Runs a command through the shell and collects its standard output until end of stream; if the
// pipe cannot be opened the result is empty, so callers see the same as a command that printed
// nothing. The exit status from pclose is dropped.
std::string shell(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[512];
    size_t n = 0;
    // fread returns 0 at end of stream or on error, which ends the loop; a short last block is
    // appended with its true length n.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    pclose(pipe);
    return output;
}

// What ffprobe says of each stream: codec name -> duration in seconds.
std::map<std::string, double> probeStreams(const std::string& path) {
    // With csv=p=0 ffprobe prints one line per stream, codec name and duration separated by a
    // comma, which the loop below splits.
    const std::string text = shell(
        "ffprobe -v error -show_entries stream=codec_name,duration -of csv=p=0 '" + path + "'");
    std::map<std::string, double> streams;
    size_t start = 0;
    while (start < text.size()) {
        // On a last line without a newline end is npos; substr then takes the rest and the step at
        // the bottom ends the loop.
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        const size_t comma = line.find(',');
        if (comma != std::string::npos) {
            // A second stream with the same codec name overwrites the first, so the count checks
            // see at most 1; atof gives 0 for a duration ffprobe cannot state, as for Matroska
            // streams.
            streams[line.substr(0, comma)] = std::atof(line.c_str() + comma + 1);
        }
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return streams;
}

// The sound decoded by ffmpeg as mono 16-bit samples at 48 kHz.
std::vector<int16_t> decodeSound(const std::string& path) {
    // ffmpeg's messages are discarded and the raw 16-bit stream goes to standard output, so bytes
    // / 2 is the sample count: 96000 samples make 2 s at 48000 per second.
    const std::string raw =
        shell("ffmpeg -v error -i '" + path + "' -vn -ac 1 -ar 48000 -f s16le - 2>/dev/null");
    // An odd trailing byte is dropped by the integer division.
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

// Squares in double, so 16-bit values cannot overflow the sum; an empty vector yields 0 instead of
// a division by zero.
double rms(const std::vector<int16_t>& samples) {
    double sum = 0.0;
    for (const int16_t s : samples) {
        sum += double(s) * s;
    }
    return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
}

// The centre of the map's hottest colour (strong red) in the map's area of
// a BGR or RGB picture; x < 0 when there is none.
struct Spot {
    double x = -1.0;
    double y = -1.0;
};
// Averages the coordinates of every pixel in the leftmost map_width columns whose red is above 200
// and green below 60; rows are width pixels of 3 bytes, and bgr picks red as the third or the
// first byte. E.g. matches at (10,5) and (12,7) give a spot at (11,6).
Spot hotSpot(const uint8_t* pixels, int width, int height, int map_width, bool bgr) {
    double sx = 0.0;
    double sy = 0.0;
    int count = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < map_width; ++x) {
            const uint8_t* p = pixels + (size_t(y) * size_t(width) + size_t(x)) * 3;
            const int red = bgr ? p[2] : p[0];
            const int green = p[1];
            if (red > 200 && green < 60) {
                sx += x;
                sy += y;
                ++count;
            }
        }
    }
    return count == 0 ? Spot{} : Spot{sx / count, sy / count};
}

// Collects the names in the folder that begin with a dot; tests call it after an export to show no
// such entry remains in the output folder.
std::vector<std::string> hiddenFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.front() == '.') {
            names.push_back(name);
        }
    }
    return names;
}

// SetUpTestSuite writes the projects once for every test in the suite; tests only read them and
// write their outputs under distinct names or into their own folders.
class ExportCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new test::TempFolder;
        test::ProjectSpec spec;
        spec.seconds = 2.0;
        spec.sources = {kStrong};
        // Each test begins by asserting that the path it uses is non-empty.
        project_ = test::writeSceneProject(folder_->path(), "Scene", spec);
        // Filmed is the same scene with a 25 per second video rate, which the first test expects
        // back in the export.
        spec.videoRate = 25;
        filmed_ = test::writeSceneProject(folder_->path(), "Filmed", spec);
        // A twentieth of the level: the beam's 16-bit signal stays below full scale.
        spec.videoRate = 0;
        spec.sources[0].level /= 20.0;
        quiet_ = test::writeSceneProject(folder_->path(), "Quiet", spec);
    }
    // Frees the shared folder after the last test; clearing the pointer keeps a repeated suite run
    // from reaching the freed object.
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }

    static test::TempFolder* folder_;
    static std::string project_;
    static std::string filmed_;
    static std::string quiet_;
};

// Defined once here and empty until SetUpTestSuite fills them.
test::TempFolder* ExportCommand::folder_ = nullptr;
std::string ExportCommand::project_;
std::string ExportCommand::filmed_;
std::string ExportCommand::quiet_;

TEST_F(ExportCommand, WritesTheVideoAtTheCamerasRateWithSoundOfTheSameLength) {
    ASSERT_FALSE(filmed_.empty());
    // The same export is checked as MP4 and as Matroska, the container following the --out suffix.
    for (const char* name : {"filmed.mp4", "filmed.mkv"}) {
        SCOPED_TRACE(name);
        const std::string out = folder_->file(name);
        const CliRun run = runCli("export " + filmed_ + " --grid 96x54 --threads 2 --out " + out);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("wrote " + out), std::string::npos) << run.output;

        const std::map<std::string, double> streams = probeStreams(out);
        // On failure the full ffprobe report is printed to show what streams the file does hold.
        ASSERT_EQ(streams.count("h264"), 1u) << shell("ffprobe '" + out + "' 2>&1");
        ASSERT_EQ(streams.count("mp3"), 1u) << shell("ffprobe '" + out + "' 2>&1");
        video::SequentialFrameReader frames;
        std::string error;
        ASSERT_TRUE(frames.open(out, error)) << error;
        EXPECT_NEAR(frames.frameRate(), 25.0, 0.01);
        // The frame is 320 pixels plus the legend width.
        EXPECT_EQ(frames.width(), 320 + app::kMapLegendWidth);
        // The whole record, and the sound as long as the pictures (within
        // one frame). Matroska keeps no per-stream durations: the decoded
        // sound's length stands in.
        const double sound_s = double(decodeSound(out).size()) / 48000.0;
        EXPECT_NEAR(sound_s, 2.0, 0.1);
        if (std::string(name).ends_with(".mp4")) {
            EXPECT_NEAR(streams.at("h264"), 2.0, 0.1);
            EXPECT_NEAR(streams.at("mp3"), streams.at("h264"), 1.0 / 25.0);
        }
        // FFmpeg's own decoder reads every packet without a complaint.
        EXPECT_EQ(shell("ffmpeg -v error -i '" + out + "' -f null - 2>&1"), "");
    }
}

// The hot spot in the analysis PNG of the first map must match the hot spot in the exported frame
// at 1.05 s, about the middle of the 2 s record.
TEST_F(ExportCommand, TheMapStandsWhereTheAnalysisPutsIt) {
    ASSERT_FALSE(project_.empty());
    const std::string analysed = folder_->file("analysed");
    const CliRun analysis =
        runCli("analyze " + project_ + " --grid 96x54 --threads 2 --out " + analysed);
    ASSERT_EQ(analysis.status, 0) << analysis.output;
    const std::string out = folder_->file("map.mp4");
    const CliRun run = runCli("export " + project_ + " --grid 96x54 --threads 2 --out " + out);
    ASSERT_EQ(run.status, 0) << run.output;

    Picture picture;
    ASSERT_TRUE(readPng(analysed + "/map-0001.png", picture));
    // Both pictures are searched only in their leftmost 640 columns; the PNG is read as RGB, the
    // decoded video frame as BGR, hence false here and true below.
    const Spot expected = hotSpot(picture.rgb.data(), picture.width, picture.height, 640, false);
    ASSERT_GE(expected.x, 0.0);
    video::SequentialFrameReader frames;
    std::string error;
    ASSERT_TRUE(frames.open(out, error)) << error;
    ASSERT_EQ(frames.width(), picture.width);
    ASSERT_TRUE(frames.pictureAt(1.05));
    const Spot seen = hotSpot(frames.bgr(), frames.width(), frames.height(), 640, true);
    ASSERT_GE(seen.x, 0.0);
    // One grid cell of 96 over 640 pixels is about 7 pixels.
    EXPECT_NEAR(seen.x, expected.x, 10.0);
    EXPECT_NEAR(seen.y, expected.y, 10.0);
}

// Exports the quiet project three times: steered at the source's x,y, steered at a far point, and
// with no --listen, then compares the levels.
TEST_F(ExportCommand, TheBeamAtTheSourceSoundsLouderThanAwayFromIt) {
    ASSERT_FALSE(quiet_.empty());
    struct Case {
        const char* name;
        std::string options;
    };
    const Case cases[] = {
        {"on.mp4", "--listen -0.45,-0.2"},
        {"off.mp4", "--listen 1.2,0.6"},
        {"omni.mp4", ""},
    };
    std::map<std::string, double> level;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = folder_->file(c.name);
        const CliRun run =
            runCli("export " + quiet_ + " --grid 96x54 --threads 2 " + c.options + " --out " + out);
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<int16_t> sound = decodeSound(out);
        EXPECT_NEAR(double(sound.size()) / 48000.0, 2.0, 0.1);
        // The second half: the beam has settled.
        level[c.name] =
            rms(std::vector<int16_t>(sound.begin() + long(sound.size() / 2), sound.end()));
        // Every export, the one without --listen too, must carry sound above an RMS of 10.
        EXPECT_GT(level[c.name], 10.0);
    }
    // Amplitude ratio in dB: a ratio of about 1.41 gives 3 dB, the least difference allowed
    // between steering on and off the source; the omni level is only checked for being present.
    EXPECT_GT(20.0 * std::log10(level["on.mp4"] / level["off.mp4"]), 3.0)
        << level["on.mp4"] << " " << level["off.mp4"];
}

TEST_F(ExportCommand, SegmentsAreLaidBackToBack) {
    ASSERT_FALSE(project_.empty());
    const std::string out = folder_->file("parts.mp4");
    const CliRun run = runCli("export " + project_ +
                              " --grid 96x54 --threads 2 --segment 0.2,0.7 --segment 1.0,1.6 "
                              "--out " +
                              out);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::map<std::string, double> streams = probeStreams(out);
    ASSERT_EQ(streams.count("h264"), 1u);
    // Segments 0.2 to 0.7 and 1.0 to 1.6 last 0.5 + 0.6 = 1.1 s; the tolerance is one frame at 30
    // per second plus 1 ms.
    EXPECT_NEAR(streams.at("h264"), 1.1, 1.0 / 30.0 + 1e-3) << run.output;
    // The sound must match the joined video within one such frame.
    EXPECT_NEAR(streams.at("mp3"), streams.at("h264"), 1.0 / 30.0) << run.output;
}

// clip.mp4 already exists, so each export to that name must go to the next numbered name, clip-2
// and then clip-3, and report that name.
TEST_F(ExportCommand, AnEarlierFileIsNeverReplaced) {
    ASSERT_FALSE(project_.empty());
    test::TempFolder out;
    const std::string wanted = out.file("clip.mp4");
    test::writeFileText(wanted, "an earlier export");
    for (const char* expected : {"clip-2.mp4", "clip-3.mp4"}) {
        const CliRun run =
            runCli("export " + project_ + " --grid 96x54 --threads 2 --to 0.6 --out " + wanted);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("wrote " + out.file(expected)), std::string::npos) << run.output;
        EXPECT_EQ(probeStreams(out.file(expected)).count("h264"), 1u);
    }
    EXPECT_EQ(test::readFileText(wanted), "an earlier export");
    EXPECT_TRUE(hiddenFiles(out.path()).empty());
}

TEST_F(ExportCommand, BadInputEndsWithOneLineAndNothingUnderTheName) {
    ASSERT_FALSE(project_.empty());
    test::TempFolder out;
    // A project whose record is cut to its header.
    const std::string cut_folder = out.file("cut");
    std::filesystem::create_directories(cut_folder);
    std::filesystem::copy_file(project_, cut_folder + "/Cut.SXProj");
    {
        // Kept in a nested block so both streams close, and Cut.SXA is flushed, before any command
        // runs.
        std::ifstream record(folder_->file("Scene.SXA"), std::ios::binary);
        std::vector<char> head(512);
        record.read(head.data(), std::streamsize(head.size()));
        std::ofstream(cut_folder + "/Cut.SXA", std::ios::binary).write(head.data(), 512);
    }
    // A plain file that the folder-is-a-file case uses as a folder.
    test::writeFileText(out.file("plain-file"), "x");
    struct Case {
        const char* what;
        std::string command;
        std::string target;
        int status;
        const char* says;
    };
    // The cases expect 2 for a bad project or option and 1 for an unusable output folder; says is
    // a substring of the output, and the cut case's empty one matches any output.
    const Case cases[] = {
        {"missing project", "export " + out.file("none.SXProj") + " --out " + out.file("a.mp4"),
         out.file("a.mp4"), 2, "cannot open"},
        {"cut record", "export " + cut_folder + "/Cut.SXProj --out " + out.file("b.mp4"),
         out.file("b.mp4"), 2, ""},
        {"unknown container", "export " + project_ + " --out " + out.file("c.avi"),
         out.file("c.avi"), 2, "--out"},
        {"missing folder", "export " + project_ + " --out " + out.file("no/such/d.mp4"),
         out.file("no/such/d.mp4"), 1, "does not exist"},
        {"folder is a file", "export " + project_ + " --out " + out.file("plain-file/e.mp4"),
         out.file("plain-file/e.mp4"), 1, "e.mp4"},
        {"segment past the end", "export " + project_ + " --segment 5,6 --out " + out.file("f.mp4"),
         out.file("f.mp4"), 2, "--segment"},
        {"segment and range",
         "export " + project_ + " --segment 0,1 --to 1.5 --out " + out.file("g.mp4"),
         out.file("g.mp4"), 2, "--segment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Grid and thread options are appended after --out in every case.
        const CliRun run = runCli(c.command + " --grid 96x54 --threads 2");
        EXPECT_EQ(run.status, c.status) << run.output;
        // Every failure must name the command in its output.
        EXPECT_NE(run.output.find("sonavirex-cli export"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(c.target));
    }
    EXPECT_TRUE(hiddenFiles(out.path()).empty());
}

TEST_F(ExportCommand, AFullDiskFailsWithoutAPartialFile) {
    ASSERT_FALSE(project_.empty());
    test::TempFolder out;
    const std::string wanted = out.file("full.mp4");
    // Files of this process may not grow past 40 kB: writes beyond fail as on
    // a full disk (the signal that would end the process is ignored).
    const std::string command = "sh -c \"trap '' XFSZ; ulimit -f 40; exec " +
                                std::string(SONAVIREX_CLI_TOOL) + " export " + project_ +
                                " --grid 96x54 --threads 2 --out " + wanted + "\" 2>&1";
    // The shell appends the exit status so it can be read from the text.
    const std::string output = shell(command + "; echo status=$?");
    EXPECT_NE(output.find("status=1"), std::string::npos) << output;
    EXPECT_NE(output.find("sonavirex-cli export"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(wanted));
    EXPECT_TRUE(hiddenFiles(out.path()).empty());
}

TEST_F(ExportCommand, AFolderShortOfSpaceIsRefusedBeforeWriting) {
    ASSERT_FALSE(project_.empty());
    test::TempFolder out;
    const std::string config = out.file("config");
    std::filesystem::create_directories(config);
    // A reserve of about two petabytes: no drive here has that much free.
    test::writeFileText(config + "/Sonavirex.INI", "[Settings]\nMinDiskSpace[MB]=2000000000\n");
    // The previous config folder is saved and put back right after the run so later tests in this
    // process see it again.
    const std::string saved = std::getenv("SONAVIREX_CONFIG_DIR");
    ::setenv("SONAVIREX_CONFIG_DIR", config.c_str(), 1);
    const std::string wanted = out.file("space.mp4");
    const CliRun run =
        runCli("export " + project_ + " --grid 96x54 --threads 2 --to 0.6 --out " + wanted);
    ::setenv("SONAVIREX_CONFIG_DIR", saved.c_str(), 1);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("sonavirex-cli export: Export Folder '" + out.path() +
                              "' is Out of Space ("),
              std::string::npos)
        << run.output;
    // 2000000000 MB / 1024 = 1953125 GB, the reserve the message must quote.
    EXPECT_NE(run.output.find("GB < 1953125.0GB)!; nothing was written"), std::string::npos)
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(wanted));
    EXPECT_TRUE(hiddenFiles(out.path()).empty());
}

} // namespace
} // namespace sonavirex
