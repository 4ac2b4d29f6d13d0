// The window's screen recorder (offscreen, a private sound server): the
// menu entry records the main window with the output's sound into
// "EXPORT.AVI" in the export folder and, the second time, "EXPORT-2.AVI"
// beside it; the window thread never waits, and the file plays in FFmpeg.
// Setup's recorder box stores its choices under the settings file's keys,
// the recorder follows them, and after an export the chosen post-process
// action opens the folder or the file. An export folder short of space or
// not writable refuses the export with a tip and leaves nothing behind.

#include "infra/ini/ini_document.h"
#include "infra/settings/settings_store.h"
#include "platform/no_wait_thread.h"
#include "support/private_sound_server.h"
#include "support/temp_folder.h"
#include "ui/form_halcyra.h"
#include "ui/form_setup.h"
#include "ui/notification_tips.h"
#include "ui/screen_recorder_command.h"
#include "window_test_support.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;

// ffmpeg decodes the whole file to its null output and prints only errors, with stderr merged into
// the pipe. The collected text is empty when ffmpeg reports no errors.
std::string ffmpegErrors(const std::string& path) {
    std::string output;
    // The path is wrapped in single quotes, so the shell passes it as one argument even with
    // spaces.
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

// ffprobe prints one codec_type per stream on its own line without a header, so a file with a
// video stream then an audio stream gives "video\naudio\n".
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

// The menu action toggles the recording: the first trigger starts it, and a second trigger stops
// it.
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
    // The counter is read before the exports and compared after them, so any wait flagged during
    // either export fails the test.
    const uint64_t waits_before = platform::noWaitViolations();

    // Two exports in the same folder: the first takes EXPORT.AVI, and the second must not
    // overwrite it, so it goes to EXPORT-2.AVI.
    for (const char* expected : {"EXPORT.AVI", "EXPORT-2.AVI"}) {
        SCOPED_TRACE(expected);
        action->trigger();
        // Running and not busy means the start has finished; the stop below waits for not running
        // and not busy.
        ASSERT_TRUE(test::waitFor([&] { return recorder.running() && !recorder.busy(); }));
        // About 1.2 s of recording is expected to give more than 10 frames.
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

TEST(ScreenRecorder, AFullOrReadOnlyExportFolderRefusesTheExport) {
    application();
    sonavirex::test::TempFolder exports;
    auto window = std::make_unique<TFormHalcyra>(test::knownSourceOptions());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    TScreenRecorderCommand& recorder = window->screenRecorder();
    QAction* action = window->findChild<QAction*>("ActionVideoExport");
    ASSERT_NE(action, nullptr);
    // "plain" is a regular file, so the folder "plain/sub" beneath it cannot be written to, which
    // gives the read-only case.
    sonavirex::test::writeFileText(exports.file("plain"), "x");
    struct Case {
        const char* what;
        std::string folder;
        uint64_t free_bytes;
        std::string tip;
    };
    // Sizes are shown in units of 2^30 bytes with one decimal. 700 MiB is 700/1024 ≈ 0.68, shown
    // as 0.7GB, which is below the 1.0GB required. 3 GiB shows as 3.0GB.
    const Case cases[] = {
        {"out of space", exports.path(), 700ull << 20,
         "Export Folder '" + exports.path() + "' is Out of Space (0.7GB < 1.0GB)!"},
        {"read only", exports.file("plain/sub"), 3ull << 30,
         "Export Folder '" + exports.file("plain/sub") + "' is Read Only!\nFree Space: 3.0GB\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.setExportFolder(c.folder);
        // The space query is replaced by one that always reports the case's free bytes, so the
        // result does not depend on the real disk.
        recorder.setSpaceQuery([bytes = c.free_bytes](const std::string&, uint64_t& available) {
            available = bytes;
            return true;
        });
        action->trigger();
        // A refused export ends with the recorder neither busy nor running, and the action
        // unchecked again.
        ASSERT_TRUE(test::waitFor([&] { return !recorder.busy(); }));
        EXPECT_FALSE(recorder.running());
        EXPECT_FALSE(action->isChecked());
        bool shown = false;
        for (const TipEntry& entry : window->tips().stack().entries()) {
            // A tip must match the expected text in full, including the free-space line in the
            // read-only case.
            shown = shown || entry.text == c.tip;
        }
        EXPECT_TRUE(shown) << c.tip;
    }
    // Nothing was written, not even a temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(exports.path()),
                            std::filesystem::directory_iterator()),
              1);
    window.reset();
}

TEST(ScreenRecorder, TheExportHearsTheListeningOutputWithItsOwnSoundDelay) {
    application();
    sonavirex::test::PrivateSoundServer server;
    std::string why;
    ASSERT_TRUE(server.start(why)) << why;
    struct Case {
        const char* play_device;
        double delay_s;
    };
    // "listen" has a delay of its own; "micfeed" takes the common one.
    for (const Case& c : {Case{"listen", 0.25}, Case{"micfeed", 0.06}}) {
        SCOPED_TRACE(c.play_device);
        sonavirex::test::TempFolder exports;
        SettingsValues settings;
        settings.export_folder = exports.path();
        settings.screen_recorder_sound_delay_ms = 60;
        settings.output_sound_delay_ms = {{"listen", 250}};
        app::LiveSessionOptions options = test::knownSourceOptions();
        options.play_device = c.play_device;
        auto window = std::make_unique<TFormHalcyra>(options);
        // The ini path is only given to the window here; nothing in this test reads it back.
        window->setSettings(settings, exports.file("Sonavirex.INI"));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        TScreenRecorderCommand& recorder = window->screenRecorder();
        QAction* action = window->findChild<QAction*>("ActionVideoExport");
        action->trigger();
        ASSERT_TRUE(test::waitFor([&] { return recorder.running() && !recorder.busy(); }));
        // The recorder's sound comes from the window's play device, and the delay is looked up for
        // that device.
        EXPECT_EQ(recorder.exportSettings().sink, c.play_device);
        EXPECT_DOUBLE_EQ(recorder.exportSettings().sound_delay_s, c.delay_s);
        QTest::qWait(300);
        action->trigger();
        ASSERT_TRUE(test::waitFor([&] { return !recorder.running() && !recorder.busy(); }));
        EXPECT_TRUE(recorder.lastResult().ok) << recorder.lastResult().error;
        window.reset();
    }
}

// Reads the file's bytes whole; a file that cannot be opened gives an empty string.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ScreenRecorder, SetupChoicesAreStoredAndTheActionRunsAfterTheExport) {
    application();
    sonavirex::test::PrivateSoundServer server;
    std::string why;
    ASSERT_TRUE(server.start(why)) << why;
    sonavirex::test::TempFolder folder;
    sonavirex::test::TempFolder exports;
    const std::string ini = folder.file("Sonavirex.INI");
    SettingsValues settings;
    settings.export_folder = exports.path();
    // The ini is written first so that the setup's OK writes into an existing file, which is then
    // parsed back.
    ASSERT_TRUE(saveSettings(ini, settings));
    auto window = std::make_unique<TFormHalcyra>(test::knownSourceOptions());
    window->setSettings(settings, ini);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    TScreenRecorderCommand& recorder = window->screenRecorder();
    std::vector<std::string> opened;
    // The open callback only records each address, so the post-process action opens no folder or
    // file during the test.
    recorder.setOpenAddress([&](const std::string& address) { opened.push_back(address); });

    struct Case {
        int action;
        const char* source;
        const char* fps;
        std::string address; // what the action opens ("" nothing)
        int stored_fps;      // "FPS[Hz]" and "RecWindow" as the file has them
        int stored_window;
    };
    // Post-process action 2 opens the exported file, 1 opens the export folder, and 0 opens
    // nothing. "Auto" frames per second is stored as 0. The three sources are stored as RecWindow
    // 2, 1 and 3.
    const Case cases[] = {
        {2, "Sonavirex Video Window", "Auto", "file://" + exports.file("EXPORT.AVI"), 0, 2},
        {1, "Sonavirex Window", "20", "file://" + exports.path(), 20, 1},
        {0, "Sonavirex Video", "15", "", 15, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        TFormSetup* setup = window->openSetup();
        ASSERT_NE(setup, nullptr);
        for (const auto& [name, text] :
             {std::pair{"ExportPostProcess", ""}, std::pair{"ExportWindow", c.source},
              std::pair{"ExportFps", c.fps}}) {
            QComboBox* box = setup->findChild<QComboBox*>(name);
            ASSERT_NE(box, nullptr) << name;
            // The post-process entry is chosen by its item data, the action number; the other
            // boxes are chosen by their visible text.
            if (std::string(name) == "ExportPostProcess") {
                box->setCurrentIndex(box->findData(c.action));
            } else {
                box->setCurrentIndex(box->findText(text));
            }
            // An index of -1 means no entry matched, so an unknown action, source or rate fails
            // here.
            ASSERT_GE(box->currentIndex(), 0) << name;
        }
        setup->findChild<QPushButton*>("SetupOk")->click();
        // Clicking OK stores the choices, and the ini is parsed again to check the keys under
        // ScreenRecorder.
        const IniDocument stored = IniDocument::parse(fileText(ini));
        EXPECT_EQ(stored.find("ScreenRecorder", "FPS[Hz]"), std::to_string(c.stored_fps));
        EXPECT_EQ(stored.find("ScreenRecorder", "RecWindow"), std::to_string(c.stored_window));
        EXPECT_EQ(stored.find("ScreenRecorder", "PostprocessAction"), std::to_string(c.action));
        EXPECT_EQ(app::exportSourceName(recorder.source()), std::string(c.source));
        QMenu* sources = window->findChild<QMenu*>("MenuVideoExportSource");
        ASSERT_NE(sources, nullptr);
        // Exactly one entry in the source submenu is checked: the one whose text is the chosen
        // source.
        for (QAction* item : sources->actions()) {
            EXPECT_EQ(item->isChecked(), item->text() == c.source);
        }

        opened.clear();
        QAction* action = window->findChild<QAction*>("ActionVideoExport");
        action->trigger();
        ASSERT_TRUE(test::waitFor([&] { return recorder.running() && !recorder.busy(); }));
        QTest::qWait(600);
        action->trigger();
        ASSERT_TRUE(test::waitFor([&] { return !recorder.running() && !recorder.busy(); }));
        ASSERT_TRUE(recorder.lastResult().ok) << recorder.lastResult().error;
        // The export is moved away so the next case records into EXPORT.AVI again; otherwise the
        // name would advance to EXPORT-2.AVI.
        std::filesystem::rename(recorder.lastResult().path, exports.file("kept.AVI"));
        if (c.address.empty()) {
            EXPECT_TRUE(opened.empty());
        } else {
            EXPECT_EQ(opened, std::vector<std::string>{c.address});
        }
    }
    window.reset();
}

} // namespace
} // namespace sonavirex::ui
