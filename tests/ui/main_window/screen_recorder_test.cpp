// The window's screen recorder (offscreen, a private sound server): the
// menu entry records the main window with the output's sound into
// "EXPORT.AVI" in the export folder and, the second time, "EXPORT-2.AVI"
// beside it; the window thread never waits, and the file plays in FFmpeg.

#include "platform/no_wait_thread.h"
#include "support/private_sound_server.h"
#include "support/temp_folder.h"
#include "ui/form_halcyra.h"
#include "ui/screen_recorder_command.h"
#include "window_test_support.h"

#include <QAction>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;

std::string ffmpegErrors(const std::string& path) {
    std::string output;
    FILE* pipe = popen(("ffmpeg -v error -i '" + path + "' -f null - 2>&1").c_str(), "r");
    char buffer[512];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    return output;
}

std::string probe(const std::string& path) {
    std::string output;
    FILE* pipe =
        popen(("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + path + "' 2>&1")
                  .c_str(),
              "r");
    char buffer[512];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    return output;
}

TEST(ScreenRecorder, TheMenuRecordsTheWindowWithItsSound) {
    application();
    sonavirex::test::PrivateSoundServer server;
    std::string why;
    ASSERT_TRUE(server.start(why)) << why;
    sonavirex::test::TempFolder exports;
    auto window = std::make_unique<TFormHalcyra>(test::knownSourceOptions());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    TScreenRecorderCommand& recorder = window->screenRecorder();
    recorder.setExportFolder(exports.path());
    QAction* action = window->findChild<QAction*>("ActionVideoExport");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "Video Export (Screen Recorder)");
    const uint64_t waits_before = platform::noWaitViolations();

    for (const char* expected : {"EXPORT.AVI", "EXPORT-2.AVI"}) {
        SCOPED_TRACE(expected);
        action->trigger();
        ASSERT_TRUE(test::waitFor([&] { return recorder.running() && !recorder.busy(); }));
        QTest::qWait(1200);
        action->trigger();
        ASSERT_TRUE(test::waitFor([&] { return !recorder.running() && !recorder.busy(); }));
        const app::ScreenExportResult& result = recorder.lastResult();
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.path, exports.file(expected));
        EXPECT_GT(result.frames, 10);
        EXPECT_EQ(probe(result.path), "video\naudio\n");
        EXPECT_EQ(ffmpegErrors(result.path), "");
    }
    EXPECT_EQ(platform::noWaitViolations(), waits_before);
    window.reset();
}

} // namespace
} // namespace sonavirex::ui
