// The screen recorder's stored choices: each brought into range, written
// back under the same keys, the encoder that stands for the uncompressed
// default, and what each post-process action opens (nothing for a missing or
// empty file).

#include "app/export/screen_recorder_options.h"
#include "support/temp_folder.h"
#include "video/encode/encoder_tables.h"

#include <map>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

// Each stored number is brought into range as it is read: the frame rate, the window index that
// becomes the export source, and the post-process action.
TEST(ScreenRecorderOptions, StoredValuesAreBroughtIntoRange) {
    struct Case {
        int fps, window, action;
        int want_fps;
        ExportSource want_source;
        int want_action;
    };
    // Per row come the stored fps, window and action, then the expected results: fps 0 stays 0, 10
    // is raised to 15 and 50 is cut to 30; window 6 lands on VideoWindow and -1 on Picture; action
    // 7 becomes 3 and -2 becomes 2.
    const Case cases[] = {
        {0, 0, 0, 0, ExportSource::Desktop, 0},
        {10, 1, 1, 15, ExportSource::Window, 1},
        {50, 6, 7, 30, ExportSource::VideoWindow, 3},
        {25, -1, -2, 25, ExportSource::Picture, 2},
    };
    for (const Case& c : cases) {
        // The fps value differs in every row, so the trace names the failing row.
        SCOPED_TRACE(c.fps);
        SettingsValues settings;
        settings.screen_recorder_fps = c.fps;
        settings.screen_recorder_window = c.window;
        settings.screen_recorder_postprocess = c.action;
        const ScreenRecorderOptions options = screenRecorderOptions(settings);
        EXPECT_EQ(options.frame_rate_setting, c.want_fps);
        EXPECT_EQ(options.source, c.want_source);
        EXPECT_EQ(options.post_process, c.want_action);
    }
}

TEST(ScreenRecorderOptions, WrittenBackUnderTheSameKeys) {
    SettingsValues settings;
    ScreenRecorderOptions options = screenRecorderOptions(settings);
    // A default SettingsValues already names the uncompressed encoder, and reading the options
    // leaves that name as is.
    EXPECT_EQ(settings.export_encoder, "rawvideo");
    options.source = ExportSource::Picture;
    options.frame_rate_setting = 0;
    options.post_process = 2;
    options.cursor_shadow = false;
    // The delay is kept in whole milliseconds: 0.1804 s is 180.4 ms and is stored as 180, so
    // reading it back gives 0.180 s, not the value set.
    options.sound_delay_s = 0.1804;
    storeScreenRecorderOptions(options, settings);
    EXPECT_EQ(settings.screen_recorder_sound_delay_ms, 180);
    EXPECT_DOUBLE_EQ(screenRecorderOptions(settings).sound_delay_s, 0.180);
    EXPECT_EQ(settings.screen_recorder_window, 3);
    EXPECT_EQ(settings.screen_recorder_fps, 0);
    EXPECT_EQ(settings.screen_recorder_postprocess, 2);
    EXPECT_FALSE(settings.export_cursor_shadow);
    // The stored name stays when the encoder used was not changed.
    EXPECT_EQ(settings.export_encoder, "rawvideo");
    // Only a changed encoder overwrites the stored name, and the new name is read back unchanged.
    options.encoder = "mpeg4";
    storeScreenRecorderOptions(options, settings);
    EXPECT_EQ(settings.export_encoder, "mpeg4");
    EXPECT_EQ(screenRecorderOptions(settings).encoder, "mpeg4");
}

// Per-output delays are kept in a map by output name; the empty name and any output without an
// entry fall back to the common delay.
TEST(ScreenRecorderOptions, EachOutputHasItsOwnSoundDelayElseTheCommonOne) {
    SettingsValues settings;
    settings.screen_recorder_sound_delay_ms = 120;
    settings.output_sound_delay_ms = {{"speakers", 300}};
    ScreenRecorderOptions options = screenRecorderOptions(settings);
    // A measurement on an output keeps to that output; on the default output
    // it is the common value.
    setSoundDelay(options, "hdmi", 0.0404);
    // Before these calls the common delay is 120 ms and speakers has 300 ms from settings; the
    // empty name then replaces the common value with 0.2 s.
    setSoundDelay(options, "", 0.2);
    struct Case {
        const char* output;
        double delay_s;
    };
    // usb has no entry of its own, so it reads the common 0.2 s; hdmi keeps its unrounded 0.0404 s
    // until it is stored.
    const Case cases[] = {{"speakers", 0.3}, {"hdmi", 0.0404}, {"usb", 0.2}, {"", 0.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_DOUBLE_EQ(soundDelayFor(options, c.output), c.delay_s);
    }
    storeScreenRecorderOptions(options, settings);
    // Storing rounds hdmi's 0.0404 s to 40 ms, keeps speakers at 300, writes the common value as
    // 200 ms and adds no map entry for the empty name.
    EXPECT_EQ(settings.screen_recorder_sound_delay_ms, 200);
    const std::map<std::string, int> stored{{"hdmi", 40}, {"speakers", 300}};
    EXPECT_EQ(settings.output_sound_delay_ms, stored);
}

// Both the uncompressed name and an empty one map to the compressed default; any other name passes
// through.
TEST(ScreenRecorderOptions, TheUncompressedDefaultBecomesTheCompressedOne) {
    EXPECT_EQ(exportEncoderName("rawvideo"), video::kDefaultExportEncoder);
    EXPECT_EQ(exportEncoderName(""), video::kDefaultExportEncoder);
    EXPECT_EQ(exportEncoderName("mpeg4"), "mpeg4");
}

TEST(ScreenRecorderOptions, TheActionOpensTheFolderTheFileOrTheUploadPage) {
    test::TempFolder folder;
    const std::string video = folder.file("EXPORT.AVI");
    const std::string empty = folder.file("EMPTY.AVI");
    test::writeFileText(video, "frames");
    test::writeFileText(empty, "");
    struct Case {
        int action;
        std::string file;
        std::string want;
    };
    // Action 0 opens nothing, 1 the containing folder, 2 the file and 3 the upload page; an empty
    // file, a missing file or an empty path give nothing, so even the upload page needs a
    // non-empty video to exist.
    const Case cases[] = {
        {0, video, ""},
        {1, video, "file://" + folder.path()},
        {2, video, "file://" + video},
        {3, video, kVideoUploadPage},
        {2, empty, ""},
        {1, folder.file("missing.AVI"), ""},
        {3, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.action) + " " + c.file);
        EXPECT_EQ(postProcessTarget(c.action, c.file), c.want);
    }
}

} // namespace
} // namespace sonavirex::app
