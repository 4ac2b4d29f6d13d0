/*
 * Decodes a 40-picture clip at 10 pictures per second, made by patternClip with each picture
 * marked by its index. It checks stream facts, playback order, seeking with a video offset, single
 * steps, pacing against a manual clock, a clip stored inside a larger file, open failures and
 * hardware modes. PictureLog records each picture the decoder shows, with its index and time. open
 * must succeed before startThread, and the decoder stays paused until play.
 */
#include "decoder_fixture.h"
#include "support/manual_tick_source.h"
#include "support/temp_folder.h"
#include "video/decode/decoder_error_codes.h"
#include "video/decode/hardware_decoding.h"
#include "video/decode/probe_file.h"

#include <fstream>

namespace sonavirex::video {
namespace {

using namespace test_support;

// 40 pictures at 10 per second: 4.0 s long, 0.1 s apart, with the last at 3.9 s.
constexpr int kFrames = 40;
constexpr int kRate = 10;

std::string clip() {
    return patternClip("clip10fps.AVI", kFrames, kRate);
}

class Decoder : public testing::Test {
protected:
    void SetUp() override { pictures.attach(&decoder); }
    void TearDown() override { decoder.close(); }

    void openAndStart(const std::string& path) {
        ASSERT_EQ(decoder.open(path), 0);
        ASSERT_TRUE(decoder.startThread());
    }

    // Declared before decoder, so it already exists when the decoder is built with a reference to
    // it.
    PictureLog pictures;
    CVideoDecoder decoder{pictures};
};

TEST_F(Decoder, FactsOfTheRecordedFile) {
    ASSERT_EQ(decoder.open(clip()), 0);
    const VideoStreamFacts& f = decoder.facts();
    EXPECT_EQ(f.width, kWidth);
    EXPECT_EQ(f.height, kHeight);
    EXPECT_EQ(f.codec_name, "h264");
    EXPECT_DOUBLE_EQ(f.frame_rate, 10.0);
    EXPECT_DOUBLE_EQ(f.seconds_per_frame, 0.1);
    EXPECT_EQ(f.time_base_num, 1);
    EXPECT_EQ(f.time_base_den, 10);
    EXPECT_NEAR(f.duration_s, 4.0, 1e-9);
    EXPECT_EQ(f.frame_count, kFrames);
    EXPECT_FALSE(f.has_audio);
    EXPECT_TRUE(decoder.isOpen());
    decoder.close();
    EXPECT_FALSE(decoder.isOpen());
    // A second close on a closed decoder is allowed.
    decoder.close();
}

TEST_F(Decoder, PlaysEveryPictureInOrderAndRestsAtTheEnd) {
    openAndStart(clip());
    EXPECT_TRUE(decoder.paused());
    decoder.play(true);
    ASSERT_TRUE(eventually([&] { return decoder.atEnd(); }));
    ASSERT_TRUE(decoder.waitUntilPaused());
    const auto shown = pictures.shown();
    ASSERT_EQ(shown.size(), static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_EQ(shown[i].index, i);
        EXPECT_NEAR(shown[i].time_s, i * 0.1, 1e-9);
    }
    EXPECT_EQ(decoder.error(), 0);
    // Picture 39 at 100 ms each gives 3,900 ms.
    EXPECT_NEAR(decoder.pictureTimeMs(), 3900.0, 1e-6);
}

// The first picture shown after a seek: record time t plus the video
// offset, to the first picture at or after it.
TEST_F(Decoder, SeekTable) {
    openAndStart(clip());
    // For example, offset 0.145 with target 1.0 aims at 1.145 s, so the first picture shown is 12
    // (1.2 s); target 0.15 gives 2, a negative target starts at 0, and the final case seeks back
    // to the start after the others.
    const struct {
        double offset_s;
        double target_s;
        int64_t first_shown;
    } cases[] = {{0.0, 0.0, 0},  {0.0, 0.1, 1},   {0.0, 0.15, 2},   {0.0, 1.0, 10},  {0.0, 3.9, 39},
                 {0.0, -2.0, 0}, {0.145, 0.0, 2}, {0.145, 1.0, 12}, {0.0, 2.05, 21}, {0.0, 0.0, 0}};
    for (const auto& c : cases) {
        decoder.pause();
        decoder.setVideoOffset(c.offset_s);
        ASSERT_EQ(decoder.seek(c.target_s), 0);
        // Cleared after the seek, so only pictures shown from the new position are compared.
        pictures.clear();
        decoder.play(true);
        ASSERT_TRUE(eventually([&] { return pictures.shownCount() > 0; })) << c.target_s;
        EXPECT_EQ(pictures.shown()[0].index, c.first_shown)
            << "offset " << c.offset_s << " target " << c.target_s;
    }
    // Past the end: nothing to show, the decoder rests at the end.
    decoder.pause();
    decoder.setVideoOffset(0.0);
    // 10 s is past the 4 s clip: the seek still succeeds, and nothing is shown.
    ASSERT_EQ(decoder.seek(10.0), 0);
    pictures.clear();
    decoder.play(true);
    ASSERT_TRUE(eventually([&] { return decoder.atEnd(); }));
    EXPECT_EQ(pictures.shownCount(), 0u);
}

TEST_F(Decoder, StepToShowsOnePictureAndPauses) {
    openAndStart(clip());
    // 1,500 ms at 10 pictures per second is picture 15.
    ASSERT_TRUE(decoder.stepTo(1500.0));
    EXPECT_TRUE(decoder.paused());
    const auto shown = pictures.shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().index, 15);
}

TEST_F(Decoder, SeekWithoutThreadAndWhenClosed) {
    ASSERT_EQ(decoder.open(clip()), 0);
    // A seek is accepted before the decoding thread runs; after close it returns kDecoderClosed.
    EXPECT_EQ(decoder.seek(1.0), 0);
    decoder.close();
    EXPECT_EQ(decoder.seek(1.0), kDecoderClosed);
}

// Pictures are handed over 8 ms before their time on the clock, stretched by
// the time scale.
TEST(DecoderPacing, PicturesWaitForTheirTime) {
    test::ManualTickSource clock;
    PictureLog pictures;
    // The manual clock moves only when the test advances it, so real sleeps cannot make a picture
    // come early.
    CVideoDecoder decoder(pictures, clock);
    pictures.attach(&decoder);
    ASSERT_EQ(decoder.open(clip()), 0);
    decoder.setTimeScale(2.0);
    ASSERT_TRUE(decoder.startThread());
    decoder.play(false);
    // Picture 0 is due at time 0 and is shown at once.
    ASSERT_TRUE(eventually([&] { return pictures.shownCount() == 1; }));
    // Picture 1 is due at 100 ms x 2 = 200 ms, handed over from 192 ms.
    clock.advanceMs(191);
    // Real time passes, but at 191 ms on the manual clock picture 1 must still wait.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(pictures.shownCount(), 1u);
    clock.advanceMs(1);
    ASSERT_TRUE(eventually([&] { return pictures.shownCount() == 2; }));
    // The picture time includes the time scale: 100 ms x 2.
    EXPECT_NEAR(decoder.pictureTimeMs(), 200.0, 1e-6);
    // Now at 392 ms: picture 2 is due at 200 ms x 2 = 400 ms and is handed over 8 ms early.
    clock.advanceMs(200);
    ASSERT_TRUE(eventually([&] { return pictures.shownCount() == 3; }));
    decoder.close();
}

TEST_F(Decoder, ContainerMemberReadToItsLastFrame) {
    test::TempFolder folder;
    const std::string container = folder.file("project.Sonavirex");
    const std::string video = test::readFileText(clip());
    ASSERT_FALSE(video.empty());
    // The member sits between other members; the bytes after it start like a
    // video file of their own, which the decoder must never see.
    const std::string before(4099, '\xAB');
    // The member is followed by a RIFF header and a whole second copy of the clip, so reading past
    // its length would turn up extra pictures.
    const std::string after = "RIFF" + std::string(8000, '\x00') + video;
    test::writeFileText(container, before + video + after);

    // The second argument is the decoding mode, as in open(probe, mode) below, followed by the
    // member's byte offset (4,099) and length; file_size reports the member length.
    ASSERT_EQ(decoder.open(container, 0, static_cast<int64_t>(before.size()),
                           static_cast<int64_t>(video.size())),
              0);
    EXPECT_EQ(decoder.facts().file_size, static_cast<int64_t>(video.size()));
    EXPECT_EQ(decoder.facts().frame_count, kFrames);
    ASSERT_TRUE(decoder.startThread());
    decoder.play(true);
    ASSERT_TRUE(eventually([&] { return decoder.atEnd(); }));
    const auto shown = pictures.shown();
    ASSERT_EQ(shown.size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(shown.back().index, kFrames - 1);
    EXPECT_EQ(decoder.error(), 0);

    // A seek inside the member works as in a loose file.
    decoder.pause();
    ASSERT_EQ(decoder.seek(2.0), 0);
    pictures.clear();
    decoder.play(true);
    ASSERT_TRUE(eventually([&] { return pictures.shownCount() > 0; }));
    EXPECT_EQ(pictures.shown()[0].index, 20);
}

TEST_F(Decoder, OpenFailuresGiveTheirCodes) {
    test::TempFolder folder;
    const std::string text = folder.file("notes.AVI");
    test::writeFileText(text, "this is not a video file at all\n");
    // A WAV file: a container with sound and no picture.
    std::string wav = "RIFF";
    const uint32_t data_bytes = 8000;
    auto put32 = [&](uint32_t v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    // Standard PCM WAV header: RIFF size 36 + data bytes, then a 16-byte fmt chunk with format 1,
    // one channel, 8000 samples and 16000 bytes per second, 2-byte blocks of 16 bits, then 8000
    // bytes of silence.
    put32(36 + data_bytes);
    wav += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(1);
    put32(8000);
    put32(16000);
    put16(2);
    put16(16);
    wav += "data";
    put32(data_bytes);
    wav += std::string(data_bytes, '\0');
    const std::string sound = folder.file("sound.wav");
    test::writeFileText(sound, wav);
    const std::string video = test::readFileText(clip());
    const std::string container = folder.file("c.Sonavirex");
    test::writeFileText(container, video);

    // A length of -1 opens the whole file; an offset of 100 with the full length runs past the
    // container's end, and a negative offset or a zero length is refused with the same code as a
    // missing file.
    const struct {
        const char* name;
        std::string path;
        int64_t offset, length;
        int code;
    } cases[] = {
        {"missing file", folder.file("absent.AVI"), 0, -1, kDecoderOpenFile},
        {"not a video", text, 0, -1, kDecoderOpenFile},
        {"no video stream", sound, 0, -1, kDecoderNoVideoStream},
        {"member beyond the file", container, 100, static_cast<int64_t>(video.size()),
         kDecoderOpenFile},
        {"negative member offset", container, -1, 10, kDecoderOpenFile},
        {"empty member", container, 0, 0, kDecoderOpenFile},
    };
    for (const auto& c : cases) {
        // After each failure the decoder stays closed, error() keeps the code, and startThread
        // refuses to run.
        EXPECT_EQ(decoder.open(c.path, 0, c.offset, c.length), c.code) << c.name;
        EXPECT_FALSE(decoder.isOpen()) << c.name;
        EXPECT_EQ(decoder.error(), c.code) << c.name;
        EXPECT_FALSE(decoder.startThread()) << c.name;
    }
}

TEST(DecoderModes, HardwareModesFailHereSoftwareWorks) {
    test::TempFolder folder;
    const std::string probe = folder.file(kProbeFileName);
    EXPECT_FALSE(testHardwareMode(0, probe)); // missing probe: nothing is offered untested
    ASSERT_TRUE(writeProbeFile(probe));
    EXPECT_TRUE(testHardwareMode(0, probe));
    // Every mode from 1 on fails in this environment, and open reports either a failed device
    // creation or no hardware configuration.
    for (int mode = 1; mode < kDecodingModes; ++mode) {
        EXPECT_FALSE(testHardwareMode(mode, probe)) << decodingModeName(mode);
        VideoDecoderEvents events;
        CVideoDecoder decoder(events);
        const int code = decoder.open(probe, mode);
        EXPECT_TRUE(code == kDecoderHwDeviceCreate || code == kDecoderNoHwConfig)
            << decodingModeName(mode) << ": " << code;
        EXPECT_FALSE(decoder.isOpen());
    }
    EXPECT_STREQ(decodingModeName(1), "CUDA");
    EXPECT_STREQ(decodingModeName(5), "OpenCL");
    // Index 6 gives an empty name rather than failing.
    EXPECT_STREQ(decodingModeName(6), "");
}

TEST(VideoOffset, AutomaticDelay) {
    // The expected value is written as three terms; with every input zero only 0.015 remains, so
    // that term does not depend on the inputs.
    EXPECT_NEAR(automaticVideoDelaySeconds(34.3, 343.0, 25.0), 0.03 + 0.015 - 0.1, 1e-12);
    EXPECT_NEAR(automaticVideoDelaySeconds(0.0, 0.0, 0.0), 0.015, 1e-12);
}

} // namespace
} // namespace sonavirex::video
