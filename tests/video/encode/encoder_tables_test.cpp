/*
 * Pins the tables that turn quality levels, encoder names and picture sizes into encoder settings,
 * and the three builders of recording, export and test parameters.
 */
#include "video/encode/encoder_tables.h"

#include <gtest/gtest.h>

namespace sonavirex::video {
namespace {

// Levels 0 to 6 have names. A level outside that range, such as 9 or −1, gets an empty name and
// the Normal range of 10 to 51.
TEST(EncoderTables, QualityLevels) {
    const struct {
        int level;
        const char* name;
        int qmin, qmax;
    } cases[] = {{0, "High possible", 0, 8}, {1, "Very High", 0, 14}, {2, "High", 0, 20},
                 {3, "Medium", 0, 25},       {4, "Normal", 10, 51},   {5, "Low", 20, 51},
                 {6, "Very Low", 26, 51},    {9, "", 10, 51},         {-1, "", 10, 51}};
    for (const auto& c : cases) {
        EXPECT_STREQ(qualityName(c.level), c.name) << c.level;
        EXPECT_EQ(qualityRange(c.level).qmin, c.qmin) << c.level;
        EXPECT_EQ(qualityRange(c.level).qmax, c.qmax) << c.level;
    }
}

// The name lookup is case-sensitive: "LIBX264" falls back to family 0, like "mpeg4". The HEVC
// names and "nvenc" get the "mov" container.
TEST(EncoderTables, Families) {
    const struct {
        const char* name;
        int family;
        const char* container;
        bool nv12;
        int profile;
    } cases[] = {{"h264_nvenc", 1, nullptr, false, 66}, {"h264_amf", 4, nullptr, true, 77},
                 {"h264_qsv", 3, nullptr, true, 77},    {"libx264", 2, nullptr, false, 66},
                 {"hevc_amf", 5, "mov", false, 77},     {"hevc_nvenc", 6, "mov", false, 77},
                 {"hevc_qsv", 7, "mov", true, 77},      {"libx265", 9, "mov", false, 77},
                 {"nvenc", 8, "mov", false, 77},        {"mpeg4", 0, nullptr, false, 66},
                 {"LIBX264", 0, nullptr, false, 66}};
    for (const auto& c : cases) {
        const EncoderFamily f = encoderFamily(c.name);
        EXPECT_EQ(f.family, c.family) << c.name;
        EXPECT_STREQ(f.container, c.container) << c.name;
        EXPECT_EQ(f.nv12, c.nv12) << c.name;
        EXPECT_EQ(f.profile, c.profile) << c.name;
    }
    // Only three b-frame flags are spot-checked here.
    EXPECT_TRUE(encoderFamily("h264_qsv").uses_b_frames);
    EXPECT_FALSE(encoderFamily("libx265").uses_b_frames);
    EXPECT_FALSE(encoderFamily("nvenc").uses_b_frames);
}

// The default recording encoder must be family 2 with the veryfast preset and the zerolatency tune
// among its options.
TEST(EncoderTables, RecordingEncoderIsFastSoftwareH264) {
    const EncoderFamily f = encoderFamily(kDefaultRecordingEncoder);
    EXPECT_EQ(f.family, 2);
    bool veryfast = false, zerolatency = false;
    for (const auto& [key, value] : f.options) {
        veryfast = veryfast || (key == "preset" && value == "veryfast");
        zerolatency = zerolatency || (key == "tune" && value == "zerolatency");
    }
    EXPECT_TRUE(veryfast);
    EXPECT_TRUE(zerolatency);
    EXPECT_STREQ(kDefaultExportEncoder, "libx264");
}

TEST(EncoderTables, Parameters) {
    // The expected rates equal half of width × height × rate with a floor. For example, 1920 ×
    // 1080 × 30 / 2 = 31,104,000, while 1280 × 720 × 30 / 2 = 13,824,000 is raised to 16,000,000.
    // For export, the floor is 64,000,000.
    EXPECT_EQ(recordingBitRate(1920, 1080, 30), 31'104'000);
    EXPECT_EQ(recordingBitRate(1280, 720, 30), 16'000'000);
    EXPECT_EQ(exportBitRate(1920, 1080, 30), 64'000'000);
    EXPECT_EQ(exportBitRate(3840, 2160, 30), 124'416'000);

    const VideoEncoderParams r =
        recordingEncoderParams(1280, 720, 30, 2, "libx264", "/r/~~0000ABCD.AVI", 9);
    // Recording keeps every frame a key frame with no b-frames, and writes video only.
    EXPECT_EQ(r.gop, 1);
    EXPECT_EQ(r.b_frames, 0);
    EXPECT_EQ(r.qmin, 10);
    EXPECT_EQ(r.qmax, 51);
    EXPECT_EQ(r.streams, kVideoStream);
    EXPECT_FALSE(r.export_input);

    // The export GOP is 30 at 25 fps but 60 at 60 fps. The 640 × 480 bit rate is held at the
    // 64,000,000 floor.
    const VideoEncoderParams e = exportEncoderParams(640, 480, 25, 2, "libx264", "/e/x.avi", 1);
    EXPECT_EQ(e.gop, 30);
    EXPECT_EQ(e.bit_rate, 64'000'000);
    EXPECT_EQ(e.streams, kVideoStream | kAudioStream);
    EXPECT_TRUE(e.export_input);
    EXPECT_EQ(exportEncoderParams(640, 480, 60, 2, "libx264", "x.avi", 1).gop, 60);

    // Test parameters fix the rate at 30 fps, use one thread and four b-frames, and follow the
    // recording bit-rate rule: 320 × 240 gets the 16,000,000 floor.
    const VideoEncoderParams t = testEncoderParams(1920, 1080, "libx264", "/t/~TEMP.AVI", 2);
    EXPECT_EQ(t.frame_rate, 30);
    EXPECT_EQ(t.threads, 1);
    EXPECT_EQ(t.b_frames, 4);
    EXPECT_EQ(t.bit_rate, 31'104'000);
    EXPECT_EQ(testEncoderParams(320, 240, "libx264", "a.avi", 2).bit_rate, 16'000'000);

    // An overlong encoder name is cut to 127 characters.
    EXPECT_EQ(recordingEncoderParams(1, 1, 1, 1, std::string(300, 'n'), std::string(400, 'p'), 2)
                  .encoder_name.size(),
              127u);
}

} // namespace
} // namespace sonavirex::video
