// Recording from the real main window, offscreen: F6 starts it (real time
// first when needed), the status bar shows the time running against the
// limit, F6 again stops it and the record folder then holds the project;
// the window thread never waits meanwhile.
#include "platform/no_wait_thread.h"
#include "storage/comments/comment_store.h"
#include "storage/session/thumbnail_bmp.h"
#include "support/recorded_source.h"
#include "support/temp_folder.h"
#include "ui/form_halcyra.h"
#include "ui/notification_tips.h"
#include "ui/tip_stack.h"
#include "window_test_support.h"

#include <QAction>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

namespace fs = std::filesystem;
using test::application;
using test::knownSourceOptions;
using test::mapsArrived;
using test::waitFor;

std::vector<fs::path> projectsIn(const std::string& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".SXProj") {
            found.push_back(entry.path());
        }
    }
    return found;
}

TEST(WindowRecording, F6RecordsAndF6AgainMakesTheProject) {
    application();
    sonavirex::test::TempFolder folder;
    const std::string records = folder.file("records");
    app::LiveSessionOptions options = knownSourceOptions();
    options.recorder.record_folder = records;
    const uint64_t waits_before = platform::noWaitViolations();
    auto window = std::make_unique<TFormHalcyra>(options);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->startSession();
    ASSERT_TRUE(waitFor([&] { return mapsArrived(*window, 2); }));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    app::SessionController& controller = window->controller();
    app::LiveRecorder& recorder = window->session().recorder();

    QTest::keyClick(window.get(), Qt::Key_F6);
    ASSERT_TRUE(waitFor([&] { return controller.recording() && !controller.busy(); }));
    EXPECT_TRUE(window->recordButton().isChecked());
    ASSERT_TRUE(waitFor([&] { return recorder.recordedSeconds() > 1.0; }));
    QAction* add_comment = window->findChild<QAction*>("ActionAddComment");
    ASSERT_NE(add_comment, nullptr);
    add_comment->trigger();
    ASSERT_TRUE(waitFor([&] { return recorder.recordedSeconds() > 2.0; }));
    ASSERT_TRUE(waitFor([&] { return window->recordTimeText().startsWith("REC 00:0"); }))
        << window->recordTimeText().toStdString();
    EXPECT_TRUE(window->recordTimeText().contains(" / ")) << "the limit is shown";

    // Stop: the window keeps ticking while the files close and move; the
    // longest pause of this thread meanwhile is printed for the bench notes.
    QTest::keyClick(window.get(), Qt::Key_F6);
    auto last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longest{};
    ASSERT_TRUE(waitFor([&] {
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, now - last);
        last = now;
        return !controller.recording() && !controller.busy();
    }));
    std::printf("window loop: longest pause while the recording stopped %.1f ms\n",
                std::chrono::duration<double, std::milli>(longest).count());
    EXPECT_FALSE(window->recordButton().isChecked());
    EXPECT_TRUE(window->recordTimeText().isEmpty());

    const std::vector<fs::path> projects = projectsIn(records);
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(recorder.lastProjectPath(), projects.front().string());
    for (const char* extension : {".SXA", ".SXM", ".AVI", ".BMP"}) {
        fs::path member = projects.front();
        EXPECT_TRUE(fs::is_regular_file(member.replace_extension(extension))) << member;
    }
    fs::path sxsub = projects.front();
    storage::CommentStore comments;
    ASSERT_TRUE(comments.load(sxsub.replace_extension(".SXSUB").string()));
    ASSERT_EQ(comments.items().size(), 1u);
    EXPECT_GE(comments.items()[0].start_ms, 1000u);
    EXPECT_LT(comments.items()[0].start_ms, 3000u);
    EXPECT_EQ(recorder.comments().path(), sxsub.string());
    storage::ThumbnailImage thumbnail;
    fs::path bmp = projects.front();
    EXPECT_TRUE(storage::readThumbnailBmp(bmp.replace_extension(".BMP").string(), thumbnail));
    EXPECT_EQ(thumbnail.width, options.video_width / 2);

    fs::path sxa = projects.front();
    const sonavirex::test::RecordedPeak peak =
        sonavirex::test::peakOfRecord(sxa.replace_extension(".SXA").string(), options.settings);
    ASSERT_TRUE(peak.ok) << peak.problem;
    EXPECT_NEAR(peak.column, 24, 1);
    EXPECT_NEAR(peak.row, 13.5, 1);

    window->close();
    ASSERT_TRUE(waitFor([&] { return controller.closed() && !window->isVisible(); }));
    EXPECT_EQ(platform::noWaitViolations(), waits_before);
    window.reset();
}

TEST(WindowRecording, FullRecordFolderIsRefusedWithTheTip) {
    application();
    sonavirex::test::TempFolder folder;
    app::LiveSessionOptions options = knownSourceOptions();
    options.recorder.record_folder = folder.file("records");
    options.recorder.space = [](const std::string&, uint64_t& available) {
        available = 600ull << 20; // below the 1024 MB reserve
        return true;
    };
    auto window = std::make_unique<TFormHalcyra>(options);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->startSession();
    ASSERT_TRUE(waitFor([&] { return mapsArrived(*window, 1); }));
    app::SessionController& controller = window->controller();
    controller.keyF6();
    ASSERT_TRUE(waitFor([&] { return !controller.busy(); }));
    EXPECT_FALSE(controller.recording());
    EXPECT_FALSE(window->recordButton().isChecked());
    const std::string expected =
        "Record Folder '" + folder.file("records") + "' is out of space (0.6GB < 1.0GB)!";
    const auto& tips = window->tips().stack().entries();
    EXPECT_TRUE(std::any_of(tips.begin(), tips.end(), [&](const TipEntry& tip) {
        return tip.text == expected;
    })) << expected;
    EXPECT_TRUE(fs::is_empty(folder.file("records")));
    window->close();
    ASSERT_TRUE(waitFor([&] { return controller.closed(); }));
}

} // namespace
} // namespace sonavirex::ui
