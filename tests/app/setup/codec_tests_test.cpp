// The codec availability tests: the decoder test clip written by our encoder
// decodes, an accelerator passes only when it decodes the clip beside the
// program, and the start-up guard keys in the settings file say whether the
// last tests ended in time.

#include "app/setup/startup_codec_tests.h"
#include "infra/ini/ini_file.h"
#include "support/datagram_listener.h"
#include "support/temp_folder.h"
#include "video/decode/decoder_test_file.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

using sonavirex::test::TempFolder;

const AcceleratorEntry& accelerator(const CodecAvailability& codecs, int id) {
    for (const AcceleratorEntry& entry : codecs.accelerators()) {
        if (entry.id == id) {
            return entry;
        }
    }
    throw std::out_of_range("no such accelerator");
}

TEST(DecoderTestClip, OurClipDecodesAndABrokenOneDoesNot) {
    TempFolder folder;
    const std::string clip = folder.file(video::kDecoderTestFileName);
    ASSERT_TRUE(video::writeDecoderTestFile(clip));
    EXPECT_TRUE(video::decodesTestFile(clip, 0));
    // A device that does not exist on this system cannot decode it.
    EXPECT_FALSE(video::decodesTestFile(clip, 3));
    const std::string text = test::readFileText(clip);
    const struct {
        const char* name;
        std::string bytes;
    } broken[] = {{"empty", ""},
                  {"header only", text.substr(0, 64)},
                  {"not a video", std::string(4096, 'x')}};
    for (const auto& c : broken) {
        const std::string path = folder.file(std::string(c.name) + ".DT");
        test::writeFileText(path, c.bytes);
        EXPECT_FALSE(video::decodesTestFile(path, 0)) << c.name;
    }
    EXPECT_FALSE(video::decodesTestFile(folder.file("missing.DT"), 0));
}

TEST(DecoderTest, TheSoftwareDecoderPassesOnlyWhenItDecodesTheClip) {
    struct Case {
        const char* name;
        bool clip;        // a clip lies beside the program
        bool clip_broken; // and it is not a video
        bool passes;
    };
    const Case cases[] = {{"no clip: the device check alone", false, false, true},
                          {"our clip decodes", true, false, true},
                          {"a broken clip fails", true, true, false}};
    for (const Case& c : cases) {
        TempFolder program;
        const std::string clip = program.file(video::kDecoderTestFileName);
        if (c.clip && c.clip_broken) {
            test::writeFileText(clip, std::string(2048, '\0'));
        } else if (c.clip) {
            ASSERT_TRUE(video::writeDecoderTestFile(clip));
        }
        CodecAvailability codecs;
        test::LogCapture capture;
        codecs.testDecoders(program.path());
        EXPECT_TRUE(codecs.decodersTested());
        EXPECT_EQ(accelerator(codecs, 0).works, c.passes) << c.name;
        // Windows-only devices never open here.
        EXPECT_FALSE(accelerator(codecs, 2).works) << c.name;
        EXPECT_FALSE(accelerator(codecs, 3).works) << c.name;
        const std::string lines = capture.waitForText("Decoders Test: ");
        EXPECT_NE(lines.find("[#0] Decoder Test Begin 'NONE (CPU)'"), std::string::npos);
        EXPECT_NE(lines.find(c.passes ? "[#0] Decoder Test End 'NONE (CPU)' OK"
                                      : "[#0] Decoder Test End 'NONE (CPU)' FAIL"),
                  std::string::npos)
            << c.name;
    }
}

TEST(StartupCodecTests, GuardKeysSayWhetherTheTestsEndedInTime) {
    struct Case {
        const char* name;
        int encoders_test; // as stored
        CodecTestLimits limits;
        bool encoders_run;
        int encoders_key; // afterwards in the file (-1: not written)
        int decoders_key;
    };
    const Case cases[] = {
        {"in time: both keys back to 1", 1, {1e9, 1e9}, true, 1, 1},
        {"encoders too slow: key stays 0, decoders unguarded", 1, {0.0, 1e9}, true, 0, -1},
        {"decoders too slow: their key stays 0", 1, {1e9, 0.0}, true, 1, 0},
        {"a test failed last time: skipped", 0, {1e9, 1e9}, false, -1, -1},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        CodecTestPlaces places;
        places.ini_path = folder.file("Sonavirex.INI");
        places.scratch_folder = folder.path();
        places.program_folder = folder.path();
        SettingsValues settings;
        settings.encoders_test = c.encoders_test;
        settings.decoder_hw_accel = 3; // a Windows-only device: never passes here
        CodecAvailability codecs;
        runStartupCodecTests(codecs, settings, places, c.limits);
        EXPECT_EQ(codecs.encodersTested(), c.encoders_run) << c.name;
        EXPECT_TRUE(codecs.decodersTested()) << c.name;
        EXPECT_EQ(iniReadInt(places.ini_path, "Test", "EncodersTest", -1), c.encoders_key)
            << c.name;
        EXPECT_EQ(iniReadInt(places.ini_path, "Test", "DecodersTest", -1), c.decoders_key)
            << c.name;
        EXPECT_EQ(settings.decoder_hw_accel, 0) << c.name;
        // The scratch file of the encoder test is gone.
        EXPECT_FALSE(std::filesystem::exists(folder.file("~TEMP.AVI"))) << c.name;
    }
}

TEST(StartupCodecTests, OnlyEncodersThatOpenAreOffered) {
    TempFolder folder;
    CodecAvailability codecs;
    test::LogCapture capture;
    SettingsValues settings;
    runStartupCodecTests(codecs, settings, {"", folder.path(), ""}, {1e9, 1e9});
    // The first test's lines (the log may thin out a burst of lines after them).
    const std::string lines = capture.waitForText("[#0] Encoder Test End");
    EXPECT_NE(lines.find("[#0] Encoder Test Begin 'h264_nvenc' 'H.264 HW GPU nVIDIA'"),
              std::string::npos);
    // Our own build always has the software H.264 encoder, and a vendor's
    // encoder whose library is missing never opens.
    EXPECT_TRUE(codecs.encoders()[6].works);
    EXPECT_STREQ(codecs.encoders()[6].codec, "libx264");
    EXPECT_FALSE(codecs.encoders()[1].works); // h264_amf
}

} // namespace
} // namespace sonavirex::app
