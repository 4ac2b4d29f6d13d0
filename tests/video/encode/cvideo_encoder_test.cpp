/*
 * Exercises CVideoEncoder and the encoder registry by decoding the files they write. Recordings of
 * the frame-index pattern are read back with decodeAll and checked for container, codec, time
 * base, key pictures, drawn index and PSNR at several quality levels. The failure tests check that
 * every open error code comes back from open, error, encodeFrame and close alike, and that a
 * packet-write failure sticks. Further cases cover HEVC output, mirrored rows, MP3 export audio,
 * and the registry's probing and fallback.
 */
#include "support/temp_folder.h"
#include "video/common/frame_index_pattern.h"
#include "video/encode/cvideo_encoder.h"
#include "video/encode/encoder_error_codes.h"
#include "video/encode/encoder_registry.h"
#include "video/support/decode_all.h"
#include "video/support/video_test_support.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

// libx265 3.5 never frees the zone parameters that x265_encoder_open
// allocates (a known fault of the library, one block per encoder); the
// leak checker is told so that it keeps watching everything else.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265.so\n";
}

namespace sonavirex::video {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
// BGR at three bytes per pixel: 320 * 240 * 3 = 230400 bytes per picture.
constexpr size_t kBytes = kWidth * kHeight * 3;

// Builds a fresh picture each call, so the same original can be regenerated later for the PSNR
// comparison.
std::vector<uint8_t> pattern(int64_t index) {
    std::vector<uint8_t> frame(kBytes);
    drawFrameIndexPattern(frame.data(), kWidth, kHeight, index);
    return frame;
}

// Picture i is stamped with pts i. The helper stops at the first nonzero code from open or
// encodeFrame and returns it; otherwise it returns close's result.
int encodePatternFile(const VideoEncoderParams& params, int frames) {
    CVideoEncoder encoder;
    if (const int r = encoder.open(params); r != 0) {
        return r;
    }
    for (int i = 0; i < frames; ++i) {
        if (const int r = encoder.encodeFrame(pattern(i).data(), i); r != 0) {
            return r;
        }
    }
    return encoder.close();
}

struct QualityCase {
    int level;
    double psnr_floor;
};

class EncodeDecode : public testing::TestWithParam<QualityCase> {};

// Every recorded picture comes back: intra-only, stamped with its index,
// showing its index, and as close to the original as the quality promises.
TEST_P(EncodeDecode, PatternFramesRoundTrip) {
    const QualityCase q = GetParam();
    test::TempFolder folder;
    const std::string path = folder.file("record.AVI");
    constexpr int kFrames = 12;
    ASSERT_EQ(
        encodePatternFile(recordingEncoderParams(kWidth, kHeight, 30, 1, "libx264", path, q.level),
                          kFrames),
        0);
    const test::DecodedFile file = test::decodeAll(path);
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(file.format_name, "avi");
    EXPECT_EQ(file.video_codec, "h264");
    EXPECT_EQ(file.time_base.num, 1);
    EXPECT_EQ(file.time_base.den, 30);
    ASSERT_EQ(file.pictures.size(), static_cast<size_t>(kFrames));
    // Starts above any expected PSNR, so the minimum over the 12 pictures ends up as the worst
    // picture's value.
    double worst = 99.0;
    for (int i = 0; i < kFrames; ++i) {
        const test::DecodedPicture& p = file.pictures[i];
        EXPECT_TRUE(p.key) << i;
        EXPECT_EQ(p.pts, i);
        EXPECT_EQ(readFrameIndexPattern(p.bgr.data(), kWidth, kHeight), i);
        worst = std::min(worst, test::psnr(p.bgr.data(), pattern(i).data(), kBytes));
    }
    EXPECT_GT(worst, q.psnr_floor) << "quality " << q.level;
}

// Higher levels are allowed lower floors: levels 0 and 2 must beat 38 dB, level 4 must beat 36 dB
// and level 6 must beat 28 dB. The name generator turns level 4 into the test name "Level4".
INSTANTIATE_TEST_SUITE_P(Levels, EncodeDecode,
                         testing::Values(QualityCase{0, 38.0}, QualityCase{2, 38.0},
                                         QualityCase{4, 36.0}, QualityCase{6, 28.0}),
                         [](const testing::TestParamInfo<QualityCase>& info) {
                             return "Level" + std::to_string(info.param.level);
                         });

TEST(CVideoEncoderErrors, OpenFailuresGiveTheirCodes) {
    test::TempFolder folder;
    const struct {
        const char* name;
        const char* encoder;
        std::string path;
        int code;
    } cases[] = {
        {"unknown name", "no_such_encoder", folder.file("a.AVI"), kEncoderUnknownName},
        {"audio codec name", "libmp3lame", folder.file("a.AVI"), kEncoderUnknownName},
        {"hardware without hardware", "h264_nvenc", folder.file("b.AVI"), kEncoderOpenVideoCodec},
        {"hevc hardware without hardware", "hevc_nvenc", folder.file("c.AVI"),
         kEncoderOpenVideoCodec},
        {"no container for the name", "libx264", folder.file("d.unknownext"),
         kEncoderNoOutputContext},
        {"missing folder", "libx264", folder.file("absent/e.AVI"), kEncoderOpenFile},
    };
    for (const auto& c : cases) {
        CVideoEncoder encoder;
        EXPECT_EQ(
            encoder.open(recordingEncoderParams(kWidth, kHeight, 30, 1, c.encoder, c.path, 2)),
            c.code)
            << c.name;
        // After a failed open the encoder stays closed, and every later call repeats the open
        // failure's code instead of doing work.
        EXPECT_FALSE(encoder.isOpen()) << c.name;
        EXPECT_EQ(encoder.error(), c.code) << c.name;
        EXPECT_EQ(encoder.encodeFrame(pattern(0).data(), 0), c.code) << c.name;
        EXPECT_EQ(encoder.close(), c.code) << c.name;
    }
}

TEST(CVideoEncoderErrors, WriteFailureIsStickyAndReturnedByClose) {
    test::TempFolder folder;
    const std::string path = folder.file("full.AVI");
    // Opening the path succeeds, but every write into /dev/full fails for lack of space. The error
    // therefore shows up at packet write, not at open.
    std::filesystem::create_symlink("/dev/full", path);
    CVideoEncoder encoder;
    ASSERT_EQ(encoder.open(recordingEncoderParams(kWidth, kHeight, 30, 1, "libx264", path, 0)), 0);
    int result = 0;
    // Up to 60 frames are sent because the encoder may hold packets back before the first write is
    // attempted. The loop stops at the first nonzero result.
    for (int i = 0; i < 60 && result == 0; ++i) {
        result = encoder.encodeFrame(pattern(i).data(), i);
    }
    EXPECT_EQ(result, kEncoderVideoPacketWrite);
    // Once a write has failed, later frames return the same code without encoding.
    EXPECT_EQ(encoder.encodeFrame(pattern(99).data(), 99), kEncoderVideoPacketWrite);
    EXPECT_EQ(encoder.close(), kEncoderVideoPacketWrite);
}

TEST(CVideoEncoderFiles, HevcWritesMovWhateverTheName) {
    test::TempFolder folder;
    const std::string path = folder.file("hevc.AVI");
    ASSERT_EQ(
        encodePatternFile(recordingEncoderParams(kWidth, kHeight, 30, 1, "libx265", path, 2), 3),
        0);
    const test::DecodedFile file = test::decodeAll(path);
    ASSERT_TRUE(file.ok);
    // The demuxer's format name can be a list of names, so the test only looks for "mov". The
    // container follows the codec, not the .AVI extension.
    EXPECT_NE(file.format_name.find("mov"), std::string::npos);
    EXPECT_EQ(file.video_codec, "hevc");
    ASSERT_EQ(file.pictures.size(), 3u);
    EXPECT_EQ(readFrameIndexPattern(file.pictures[2].bgr.data(), kWidth, kHeight), 2);
}

TEST(CVideoEncoderFiles, MirroredCameraIsStoredRowsReversed) {
    test::TempFolder folder;
    const std::string path = folder.file("mirror.AVI");
    CVideoEncoder encoder;
    ASSERT_EQ(encoder.open(recordingEncoderParams(kWidth, kHeight, 30, 1, "libx264", path, 1)), 0);
    encoder.setMirror(true);
    ASSERT_EQ(encoder.encodeFrame(pattern(5).data(), 0), 0);
    ASSERT_EQ(encoder.close(), 0);
    const test::DecodedFile file = test::decodeAll(path);
    ASSERT_EQ(file.pictures.size(), 1u);
    std::vector<uint8_t> flipped(kBytes);
    const std::vector<uint8_t> original = pattern(5);
    // Builds the expected picture: row y of flipped is row kHeight - 1 - y of the original.
    for (int y = 0; y < kHeight; ++y) {
        std::copy_n(original.begin() + static_cast<ptrdiff_t>(kHeight - 1 - y) * kWidth * 3,
                    kWidth * 3, flipped.begin() + static_cast<ptrdiff_t>(y) * kWidth * 3);
    }
    // Compared by PSNR rather than byte for byte because the encoding is lossy.
    EXPECT_GT(test::psnr(file.pictures[0].bgr.data(), flipped.data(), kBytes), 34.0);
}

TEST(CVideoEncoderFiles, ExportCarriesMp3AtThreeHundredTwentyKbit) {
    test::TempFolder folder;
    const std::string path = folder.file("export.avi");
    CVideoEncoder encoder;
    ASSERT_EQ(encoder.open(exportEncoderParams(kWidth, kHeight, 25, 1, "libx264", path, 1)), 0);
    // Export input is BGRA, four bytes per pixel. The pattern's BGR is copied into it with alpha
    // set to 255.
    std::vector<uint8_t> bgra(static_cast<size_t>(kWidth) * kHeight * 4);
    // 48000 Hz / 25 pictures per second = 1920 stereo samples per picture, interleaved left/right,
    // so the buffer holds 3840 int16 values.
    std::vector<int16_t> audio(2 * 1920);
    int64_t sample = 0;
    for (int frame = 0; frame < 25; ++frame) {
        const std::vector<uint8_t> bgr = pattern(frame);
        for (size_t p = 0; p < static_cast<size_t>(kWidth) * kHeight; ++p) {
            std::copy_n(bgr.begin() + p * 3, 3, bgra.begin() + p * 4);
            bgra[p * 4 + 3] = 255;
        }
        ASSERT_EQ(encoder.encodeFrame(bgra.data(), frame), 0);
        for (size_t i = 0; i < audio.size() / 2; ++i, ++sample) {
            // A 440 Hz tone at amplitude 8000. The sample counter runs on across pictures, so the
            // tone is continuous over the whole second.
            const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * sample / 48000.0));
            audio[2 * i] = v;
            audio[2 * i + 1] = v;
        }
        ASSERT_EQ(encoder.encodeAudio(audio.data(), 1920), 0);
    }
    ASSERT_EQ(encoder.close(), 0);
    const test::DecodedFile file = test::decodeAll(path);
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(file.audio_codec, "mp3");
    EXPECT_EQ(file.audio_bit_rate, 320'000);
    EXPECT_EQ(file.audio_sample_rate, 48'000);
    EXPECT_EQ(file.audio_channels, 2);
    // One second of sound, padded to whole MP3 frames.
    EXPECT_GE(file.audio_samples, 48'000);
    // 25 pictures * 1920 = 48000 samples. The upper bound allows padding of fewer than three
    // 1152-sample MP3 frames.
    EXPECT_LT(file.audio_samples, 48'000 + 3 * 1152);
    ASSERT_EQ(file.pictures.size(), 25u);
    EXPECT_EQ(readFrameIndexPattern(file.pictures[24].bgr.data(), kWidth, kHeight), 24);
}

TEST(EncoderRegistry, ListAndTest) {
    bool has_x264 = false;
    bool has_audio = false;
    listEncoders([&](const char* name) {
        has_x264 = has_x264 || std::string(name) == "libx264";
        has_audio = has_audio || std::string(name) == "libmp3lame";
    });
    EXPECT_TRUE(has_x264);
    // Only video encoders are listed, so the MP3 encoder must not appear.
    EXPECT_FALSE(has_audio);

    test::TempFolder folder;
    EXPECT_TRUE(testEncoder("libx264", folder.path(), 320, 240));
    EXPECT_FALSE(testEncoder("h264_nvenc", folder.path(), 320, 240));
    EXPECT_FALSE(testEncoder("no_such_encoder", folder.path(), 320, 240));
    // Probing must remove its temporary file, whether the probe passes or fails.
    EXPECT_FALSE(std::filesystem::exists(folder.file("~TEMP.AVI")));
    const auto offered =
        testedEncoders({"h264_nvenc", "libx264", "hevc_qsv", "h264_amf"}, folder.path());
    // Of the four names only libx264 passes the probe here, so it is the only one offered.
    EXPECT_EQ(offered, std::vector<std::string>{"libx264"});
}

class Events final : public RecordingEncoderEvents {
public:
    void encoderOpenFailed(const std::string& text) override { failures.push_back(text); }
    std::vector<std::string> failures;
};

TEST(EncoderRegistry, RecordingFallsBackToATestedEncoder) {
    test::TempFolder folder;
    Events events;
    auto encoder = openRecordingEncoder(
        recordingEncoderParams(kWidth, kHeight, 30, 1, "h264_nvenc", folder.file("r.AVI"), 2),
        {"h264_nvenc", "libx264"}, events);
    ASSERT_TRUE(encoder);
    // The requested h264_nvenc fails to open, so the next name in the list, libx264, is used. That
    // failure is reported once through encoderOpenFailed.
    EXPECT_EQ(encoder->family(), 2);
    EXPECT_EQ(encoder->params().encoder_name, "libx264");
    ASSERT_EQ(events.failures.size(), 1u);
    EXPECT_EQ(events.failures[0], "Encoder 'h264_nvenc' initialization failed!");
    EXPECT_EQ(encoder->close(), 0);

    events.failures.clear();
    // With an empty fallback list nothing else is tried: the result is empty and only the
    // requested encoder's failure is reported.
    EXPECT_FALSE(openRecordingEncoder(
        recordingEncoderParams(kWidth, kHeight, 30, 1, "h264_nvenc", folder.file("s.AVI"), 2), {},
        events));
    EXPECT_EQ(events.failures.size(), 1u);
}

} // namespace
} // namespace sonavirex::video
