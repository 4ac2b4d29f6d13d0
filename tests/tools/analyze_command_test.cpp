// sonavirex-cli analyze, run as a child process on projects the tests write
// from known scenes (two noise sources in front of an array no built-in
// model has): each analysis setting puts the stronger source's peak in its
// grid cell, a hole over it makes the weaker one the peak, and every kind of
// bad input ends with one line and exit code 2, without a peaks file.

#include "app/mapview/map_legend.h"
#include "app/mapview/pixel_font.h"
#include "cli_test_support.h"
#include "project_fixture.h"
#include "storage/comments/comments_file.h"
#include "support/temp_folder.h"
#include "video/decode/cvideo_decoder.h"
#include "video/decode/sequential_frame_reader.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sndfile.h>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

const test::ScenePoint kStrong{-0.45, -0.2, 2.0, 0.25, 11};
const test::ScenePoint kWeak{0.5, 0.25, 2.0, 0.12, 12};

struct PeakRow {
    double time_s = 0.0;
    double x_m = 0.0;
    double y_m = 0.0;
};

std::vector<PeakRow> readPeaks(const std::string& path, std::string& header) {
    std::ifstream file(path);
    std::vector<PeakRow> rows;
    std::getline(file, header);
    std::string line;
    while (std::getline(file, line)) {
        std::vector<std::string> fields;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, ',')) {
            fields.push_back(field);
        }
        if (fields.size() == 7) {
            rows.push_back({std::stod(fields[1]), std::stod(fields[4]), std::stod(fields[5])});
        }
    }
    return rows;
}

// The share of rows whose peak lies within tolerance of where the source
// shows on the plane at distance_m (straight along its direction).
double shareNear(const std::vector<PeakRow>& rows, const test::ScenePoint& source,
                 double distance_m, double tolerance_m) {
    const double x = source.x_m * distance_m / source.z_m;
    const double y = source.y_m * distance_m / source.z_m;
    const auto near = std::count_if(rows.begin(), rows.end(), [&](const PeakRow& row) {
        return std::fabs(row.x_m - x) <= tolerance_m && std::fabs(row.y_m - y) <= tolerance_m;
    });
    return rows.empty() ? 0.0 : double(near) / double(rows.size());
}

class AnalyzeCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new test::TempFolder;
        test::ProjectSpec spec;
        spec.sources = {kStrong, kWeak};
        project_ = test::writeSceneProject(folder_->path(), "Scene", spec);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }

    static test::TempFolder* folder_;
    static std::string project_;
};

test::TempFolder* AnalyzeCommand::folder_ = nullptr;
std::string AnalyzeCommand::project_;

struct SettingsCase {
    const char* name;
    std::string options;
    double distance_m;
    const test::ScenePoint* expected;
};

TEST_F(AnalyzeCommand, EverySettingPutsTheSourceInItsCell) {
    ASSERT_FALSE(project_.empty());
    const std::vector<SettingsCase> cases{
        {"full band, the project's frame, 96x54 at 2 m", "--grid 96x54", 2.0, &kStrong},
        {"500-4000 Hz, frame 4096, 160x90", "--band 500,4000 --frame 4096 --grid 160x90", 2.0,
         &kStrong},
        {"2-12 kHz, frame 1024 overlap 2, 192x144 at 3 m",
         "--band 2000,12000 --frame 1024 --overlap 2 --grid 192x144 --distance 3", 3.0, &kStrong},
        {"HiRes 2, A-weighting, 128x72 at 1.5 m",
         "--hires 2 --weighting A --grid 128x72 --distance 1.5", 1.5, &kStrong},
        {"a large hole over the stronger source", "--grid 96x54 --hole -0.45,-0.2,3", 2.0, &kWeak},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const SettingsCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string out = folder_->file("out" + std::to_string(i));
        const CliRun run =
            runCli("analyze " + project_ + " --threads 2 --out " + out + " " + c.options);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("real-time factor"), std::string::npos) << run.output;
        std::string header;
        const std::vector<PeakRow> rows = readPeaks(out + "/peaks.csv", header);
        EXPECT_EQ(header, "frame,time_s,column,row,x_m,y_m,level_db");
        ASSERT_GT(rows.size(), 5u);
        EXPECT_LE(rows.back().time_s, 2.001);
        // About two grid steps of the coarsest grid at this distance.
        const double tolerance_m = 0.08 * c.distance_m;
        EXPECT_GE(shareNear(rows, *c.expected, c.distance_m, tolerance_m), 0.9) << run.output;
    }
}

// Root mean square of a mono WAV file's second half (the separation has
// settled by then); samples is its length.
double wavRms(const std::string& path, sf_count_t& samples, int& rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr || info.channels != 1) {
        if (file != nullptr) {
            sf_close(file);
        }
        return -1.0;
    }
    std::vector<double> x(size_t(info.frames));
    samples = sf_read_double(file, x.data(), info.frames);
    rate = info.samplerate;
    sf_close(file);
    double sum = 0.0;
    const size_t half = x.size() / 2;
    for (size_t i = half; i < x.size(); ++i) {
        sum += x[i] * x[i];
    }
    return x.size() > half ? std::sqrt(sum / double(x.size() - half)) : 0.0;
}

// The listening signals of a re-analysis as WAV files: the beam aimed at the
// stronger source is louder than aimed where nothing is, and the virtual
// microphone on the stronger source louder than the one on the weaker; each
// file covers the analysed span at the engine's rate.
TEST_F(AnalyzeCommand, KeepsTheListeningSignalsAsWavFiles) {
    // The scene at a twentieth of the level: the 16-bit signals stay below full scale.
    test::ScenePoint strong = kStrong;
    test::ScenePoint weak = kWeak;
    strong.level /= 20.0;
    weak.level /= 20.0;
    test::ProjectSpec spec;
    spec.sources = {strong, weak};
    const std::string project = test::writeSceneProject(folder_->path(), "Quiet", spec);
    ASSERT_FALSE(project.empty());
    struct Beam {
        const char* name;
        double x;
        double y;
    };
    const Beam beams[] = {{"on", kStrong.x_m, kStrong.y_m}, {"off", 1.2, 0.6}};
    double rms[2] = {};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(beams[i].name);
        const std::string out = folder_->file(std::string("listen-") + beams[i].name);
        const std::string wav = out + "/beam.wav";
        std::ostringstream point;
        point << beams[i].x << "," << beams[i].y;
        std::string options = "--grid 96x54 --threads 2 --listen " + point.str() + " --wav " + wav;
        if (i == 0) {
            options += " --vmic=" + std::to_string(kStrong.x_m) + "," +
                       std::to_string(kStrong.y_m) + " --vmic=" + std::to_string(kWeak.x_m) + "," +
                       std::to_string(kWeak.y_m) + " --wav-dir " + out + "/vmics";
        }
        std::filesystem::create_directories(out);
        const CliRun run = runCli("analyze " + project + " --out " + out + " " + options);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("wrote " + wav), std::string::npos) << run.output;
        sf_count_t samples = 0;
        int rate = 0;
        rms[i] = wavRms(wav, samples, rate);
        ASSERT_GT(rms[i], 0.0);
        EXPECT_EQ(rate, 48000);
        // 2 s of record less at most the first analysis window.
        EXPECT_LE(samples, 2 * 48000);
        EXPECT_GE(samples, 2 * 48000 - 2 * 2048);
        if (i == 0) {
            sf_count_t vmic_samples = 0;
            const double on_strong = wavRms(out + "/vmics/vmic-1.wav", vmic_samples, rate);
            EXPECT_EQ(vmic_samples, samples);
            const double on_weak = wavRms(out + "/vmics/vmic-2.wav", vmic_samples, rate);
            EXPECT_EQ(vmic_samples, samples);
            ASSERT_GT(on_weak, 0.0);
            // The sources' levels are about 6 dB apart.
            EXPECT_GT(20.0 * std::log10(on_strong / on_weak), 4.0) << on_strong << " " << on_weak;
        }
    }
    EXPECT_GT(20.0 * std::log10(rms[0] / rms[1]), 6.0) << rms[0] << " " << rms[1];
}

TEST_F(AnalyzeCommand, WritesAPicturePerSecondOverBlack) {
    ASSERT_FALSE(project_.empty());
    const std::string out = folder_->file("pictures");
    // A 6 dB window: the map's quieter parts fall below it and show the
    // black under the map (the whole scene lies within the default 15 dB).
    const CliRun run =
        runCli("analyze " + project_ + " --grid 96x54 --threads 2 --range 6 --out " + out);
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* name : {"map-0000.png", "map-0001.png"}) {
        SCOPED_TRACE(name);
        Picture picture;
        ASSERT_TRUE(readPng(out + "/" + name, picture));
        EXPECT_EQ(picture.width, 640 + app::kMapLegendWidth);
        EXPECT_EQ(picture.height, 360);
        // The map's hottest colour stands on black, in the map's area (the
        // scale beside it has red at its top).
        int red = 0;
        int black = 0;
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < 640; ++x) {
                const size_t p = size_t(y * picture.width + x) * 3;
                red += picture.rgb[p] > 200 && picture.rgb[p + 1] < 60 ? 1 : 0;
                black += picture.rgb[p] == 0 && picture.rgb[p + 1] == 0 && picture.rgb[p + 2] == 0;
            }
        }
        EXPECT_GT(red, 0);
        EXPECT_GT(black, 0);
    }
}

// The strip beside the map shows what the window shows beside its map: the
// scale from the fixed top down by the range, with the unit, in the palette
// of the colour mode, and the weighting and band; pixel for pixel as the
// legend painter draws them (the time's line left out: it is the map's).
TEST_F(AnalyzeCommand, PictureLegendShowsTheScaleWeightingAndBand) {
    ASSERT_FALSE(project_.empty());
    struct Case {
        const char* options;
        float top_db;
        float range_db;
        engine::Weighting weighting;
        bool colour_mode;
    };
    const Case cases[] = {
        {"--top 100 --range 20 --weighting A", 100.0f, 20.0f, engine::Weighting::A, false},
        {"--top 60.5 --range 10 --colors violet", 60.5f, 10.0f, engine::Weighting::None, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string out = folder_->file("legend");
        std::filesystem::remove_all(out);
        const CliRun run = runCli("analyze " + project_ + " --grid 96x54 --threads 2 --to 0.5 " +
                                  c.options + " --out " + out);
        ASSERT_EQ(run.status, 0) << run.output;
        Picture picture;
        ASSERT_TRUE(readPng(out + "/map-0000.png", picture));
        ASSERT_EQ(picture.width, 640 + app::kMapLegendWidth);

        app::MapLegend legend;
        legend.top_db = c.top_db;
        legend.bottom_db = c.top_db - c.range_db;
        legend.colourMode = c.colour_mode;
        legend.weighting = c.weighting;
        legend.bandLow_hz = 0.0f;
        legend.bandHigh_hz = 24000.0f;
        std::vector<uint32_t> expected(size_t(app::kMapLegendWidth) * size_t(picture.height));
        app::MapLegendPainter().paint(
            legend, {expected.data(), app::kMapLegendWidth, picture.height, app::kMapLegendWidth});
        int differing = 0;
        const int first_row = 2 + app::kGlyphHeight + 2; // below the time's line
        for (int y = first_row; y < picture.height; ++y) {
            for (int x = 0; x < app::kMapLegendWidth; ++x) {
                const uint8_t* p = &picture.rgb[size_t(y * picture.width + 640 + x) * 3];
                const uint32_t got =
                    0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
                differing += got != expected[size_t(y * app::kMapLegendWidth + x)] ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

// The project's comments, one line each, from its comments file whatever
// the case of its extension.
TEST_F(AnalyzeCommand, PrintsTheProjectsComments) {
    test::ProjectSpec spec;
    spec.seconds = 1.0;
    spec.sources = {kStrong};
    const std::string project = test::writeSceneProject(folder_->path(), "Noted", spec);
    ASSERT_FALSE(project.empty());
    storage::CommentItem endless;
    endless.start_ms = 250;
    endless.text = u"fan\r\nbearing";
    storage::CommentItem timed;
    timed.start_ms = 600;
    timed.duration_ms = 3000;
    timed.text = u"door";
    const std::vector<uint8_t> bytes = storage::encodeCommentsFile({endless, timed});
    std::ofstream(folder_->file("Noted.SXSub"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const CliRun run = runCli("analyze " + project + " --grid 96x54 --threads 2 --to 0.2 --out " +
                              folder_->file("noted"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("comment 0.250 s endless: fan  bearing\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("comment 0.600 s 3.000 s: door\n"), std::string::npos) << run.output;
}

TEST_F(AnalyzeCommand, SaysWhichValueItUsedWhenItSnappedOne) {
    ASSERT_FALSE(project_.empty());
    const std::string out = folder_->file("snapped");
    const CliRun run =
        runCli("analyze " + project_ + " --grid 96x54 --distance 2.2 --to 5 --from 1 --out " + out);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("--distance: 2.2 m is not in the distance table: using 2.25 m"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("--to: 5 s is past the record's end: using 2.000 s"),
              std::string::npos)
        << run.output;
    std::string header;
    const std::vector<PeakRow> rows = readPeaks(out + "/peaks.csv", header);
    ASSERT_FALSE(rows.empty());
    EXPECT_GE(rows.front().time_s, 1.0);
}

TEST_F(AnalyzeCommand, APackedProjectAnalysesAsTheLooseOne) {
    ASSERT_FALSE(project_.empty());
    const std::string packed = folder_->file("Packed.Sonavirex");
    const CliRun pack = runCli("pack " + project_ + " --out " + packed);
    ASSERT_EQ(pack.status, 0) << pack.output;
    std::string peaks[2];
    const std::string inputs[2] = {project_, packed};
    for (int i = 0; i < 2; ++i) {
        const std::string out = folder_->file("packed-or-loose" + std::to_string(i));
        const CliRun run =
            runCli("analyze " + inputs[i] + " --grid 96x54 --threads 2 --out " + out);
        ASSERT_EQ(run.status, 0) << run.output;
        std::ifstream file(out + "/peaks.csv");
        peaks[i].assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    EXPECT_GT(peaks[0].size(), 100u);
    EXPECT_EQ(peaks[0], peaks[1]);
}

struct RecordCase {
    const char* name;
    const array::ArrayLayout* layout;
    int rate_hz;
};

TEST(AnalyzeRecords, ForeignLayoutsAtEveryRateFindTheSource) {
    const std::vector<RecordCase> cases{
        {"48 microphones at 24 kHz", &test::foreignLayout48(), 24000},
        {"32 microphones, 32-channel packing, 96 kHz", &test::foreignLayout32Wide(), 96000},
        {"48 microphones at 192 kHz", &test::foreignLayout48(), 192000},
    };
    test::TempFolder folder;
    for (size_t i = 0; i < cases.size(); ++i) {
        const RecordCase& c = cases[i];
        SCOPED_TRACE(c.name);
        test::ProjectSpec spec;
        spec.layout = c.layout;
        spec.rate_hz = c.rate_hz;
        spec.seconds = 1.0;
        spec.frameSize = c.rate_hz >= 96000 ? 4096 : 2048;
        spec.sources = {kStrong};
        const std::string project =
            test::writeSceneProject(folder.path(), "Rec" + std::to_string(i), spec);
        ASSERT_FALSE(project.empty());
        const std::string out = folder.file("out" + std::to_string(i));
        const CliRun run = runCli("analyze " + project + " --grid 96x54 --threads 2 --out " + out);
        ASSERT_EQ(run.status, 0) << run.output;
        std::string header;
        const std::vector<PeakRow> rows = readPeaks(out + "/peaks.csv", header);
        ASSERT_FALSE(rows.empty());
        EXPECT_GE(shareNear(rows, kStrong, 2.0, 0.16), 0.9) << run.output;
    }
}

} // namespace
} // namespace sonavirex

namespace sonavirex {
namespace {

class NoDecoderEvents final : public video::VideoDecoderEvents {};

TEST(AnalyzeWithVideo, PicturesAndTheAnnotatedVideoShowTheProjectsVideoAndSound) {
    test::TempFolder folder;
    test::ProjectSpec spec;
    spec.seconds = 2.0;
    spec.videoRate = 25;
    spec.sources = {kStrong};
    const std::string project = test::writeSceneProject(folder.path(), "Filmed", spec);
    ASSERT_FALSE(project.empty());
    const std::string out = folder.file("out");
    const CliRun run = runCli("analyze " + project +
                              " --grid 96x54 --from 0.5 --to 1.5 --annotated mp4 --threads 2 "
                              "--out " +
                              out);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("annotated.mp4"), std::string::npos) << run.output;

    // The pictures have the video's size, and its pattern shows under the map.
    Picture picture;
    ASSERT_TRUE(readPng(out + "/map-0001.png", picture));
    EXPECT_EQ(picture.width, spec.videoWidth + app::kMapLegendWidth);
    EXPECT_EQ(picture.height, spec.videoHeight);
    EXPECT_FALSE(std::filesystem::exists(out + "/map-0002.png"));

    NoDecoderEvents events;
    video::CVideoDecoder decoder(events);
    ASSERT_EQ(decoder.open(out + "/annotated.mp4"), 0);
    const video::VideoStreamFacts& facts = decoder.facts();
    EXPECT_EQ(facts.width, spec.videoWidth + app::kMapLegendWidth);
    EXPECT_EQ(facts.height, spec.videoHeight);
    EXPECT_TRUE(facts.has_audio);
    // One second of the record at 25 frames a second.
    EXPECT_NEAR(facts.duration_s, 1.0, 0.1);
    decoder.close();
    video::SequentialFrameReader frames;
    std::string error;
    ASSERT_TRUE(frames.open(out + "/annotated.mp4", error)) << error;
    EXPECT_NEAR(frames.frameRate(), 25.0, 0.01);
}

} // namespace
} // namespace sonavirex
