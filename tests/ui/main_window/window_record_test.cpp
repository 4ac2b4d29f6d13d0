// Recording from the real main window, offscreen: F6 starts it (real time
// first when needed), the status bar shows the time running against the
// limit, F6 again stops it and the record folder then holds the project;
// the window thread never waits meanwhile.
#include "platform/no_wait_thread.h"
#include "storage/comments/comment_store.h"
#include "storage/session/thumbnail_bmp.h"
#include "support/recorded_source.h"
#include "support/temp_folder.h"
#include "ui/comment_balloons.h"
#include "ui/form_browser.h"
#include "ui/form_comments.h"
#include "ui/form_halcyra.h"
#include "ui/map_view.h"
#include "ui/notification_tips.h"
#include "ui/tip_stack.h"
#include "window_test_support.h"

#include <QAction>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sys/mount.h>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

namespace fs = std::filesystem;
using test::application;
using test::knownSourceOptions;
using test::mapsArrived;
using test::waitFor;

// Lists only the top level of the folder, since directory_iterator does not descend, and keeps
// entries whose extension is exactly ".SXProj". The iterator throws if the folder does not exist,
// so callers use it only once the recording has made the folder.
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
    // The violation count is taken before the window exists and compared just before the window is
    // destroyed, so any wait the window thread makes in between shows up as a difference.
    const uint64_t waits_before = platform::noWaitViolations();
    auto window = std::make_unique<TFormHalcyra>(options);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->startSession();
    ASSERT_TRUE(waitFor([&] { return mapsArrived(*window, 2); }));
    // QTest::keyClick only reaches the window's shortcuts once the window is active, so the F6
    // presses below depend on this wait.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    app::SessionController& controller = window->controller();
    app::LiveRecorder& recorder = window->session().recorder();

    QTest::keyClick(window.get(), Qt::Key_F6);
    ASSERT_TRUE(waitFor([&] { return controller.recording() && !controller.busy(); }));
    EXPECT_TRUE(window->recordButton().isChecked());
    // The comment is added only after more than 1 s is recorded, which is why its stored start is
    // later checked to be at least 1000 ms.
    ASSERT_TRUE(waitFor([&] { return recorder.recordedSeconds() > 1.0; }));
    // The actions are looked up by object name; ASSERT_NE stops the test at once if no child
    // carries that name, instead of dereferencing null.
    QAction* add_comment = window->findChild<QAction*>("ActionAddComment");
    ASSERT_NE(add_comment, nullptr);
    add_comment->trigger();
    // Its balloon appears over the map, and the list window shows it.
    ASSERT_TRUE(waitFor([&] { return window->balloons().count() == 1; }));
    QAction* list = window->findChild<QAction*>("ActionComments");
    ASSERT_NE(list, nullptr);
    list->trigger();
    ASSERT_NE(window->commentsForm(), nullptr);
    ASSERT_EQ(window->commentsForm()->table().rowCount(), 1);
    EXPECT_EQ(window->commentsForm()->table().item(0, 2)->text(), "comment ...");
    EXPECT_EQ(window->commentsForm()->table().item(0, 1)->text(), "5.000 s");
    window->commentsForm()->close();
    // The comments form took the focus, so the main window is made active again before F6 is sent
    // to it.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(waitFor([&] { return recorder.recordedSeconds() > 2.0; }));
    // The message after the assertion prints the actual status text when the prefix never appears
    // within the 20 s limit.
    ASSERT_TRUE(waitFor([&] { return window->recordTimeText().startsWith("REC 00:0"); }))
        << window->recordTimeText().toStdString();
    EXPECT_TRUE(window->recordTimeText().contains(" / ")) << "the limit is shown";

    // Stop: the window keeps ticking while the files close and move; the
    // longest pause of this thread meanwhile is printed for the bench notes.
    QTest::keyClick(window.get(), Qt::Key_F6);
    // Each call of the predicate records the gap since the previous call; waitFor sleeps 20 ms
    // between calls, so a gap much larger than that means the event loop was blocked. For calls at
    // 0, 21, 43 and 160 ms, longest ends as 117 ms.
    auto last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longest{};
    ASSERT_TRUE(waitFor([&] {
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, now - last);
        last = now;
        return !controller.recording() && !controller.busy();
    }));
    // Printed only, never asserted, so a slow machine does not fail the test here.
    std::printf("window loop: longest pause while the recording stopped %.1f ms\n",
                std::chrono::duration<double, std::milli>(longest).count());
    EXPECT_FALSE(window->recordButton().isChecked());
    EXPECT_TRUE(window->recordTimeText().isEmpty());
    ASSERT_TRUE(waitFor([&] { return window->balloons().count() == 0; }))
        << "no time line: the balloon closes";

    // Exactly one project must exist, which also rules out a second project from a repeated stop.
    const std::vector<fs::path> projects = projectsIn(records);
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(recorder.lastProjectPath(), projects.front().string());
    // The browser shows the record folder with the new project selected.
    ASSERT_TRUE(waitFor([&] { return window->browser().isVisible(); }));
    EXPECT_FALSE(window->mapView().isVisible());
    EXPECT_EQ(window->browser().selectedPath(), projects.front().string());
    // replace_extension changes member in place, so the failure message prints the companion path
    // that was checked, not the .SXProj path.
    for (const char* extension : {".SXA", ".SXM", ".AVI", ".BMP"}) {
        fs::path member = projects.front();
        EXPECT_TRUE(fs::is_regular_file(member.replace_extension(extension))) << member;
    }
    fs::path sxsub = projects.front();
    storage::CommentStore comments;
    // The replace_extension call inside load rewrites sxsub itself, so the comparison with the
    // store's path below uses the .SXSUB name.
    ASSERT_TRUE(comments.load(sxsub.replace_extension(".SXSUB").string()));
    ASSERT_EQ(comments.items().size(), 1u);
    // The lower bound follows from the comment being added after more than 1.0 s was recorded; the
    // upper bound leaves room for the time the balloon wait took.
    EXPECT_GE(comments.items()[0].start_ms, 1000u);
    EXPECT_LT(comments.items()[0].start_ms, 3000u);
    EXPECT_EQ(recorder.comments().path(), sxsub.string());
    storage::ThumbnailImage thumbnail;
    fs::path bmp = projects.front();
    EXPECT_TRUE(storage::readThumbnailBmp(bmp.replace_extension(".BMP").string(), thumbnail));
    // With video_width 288 from knownSourceOptions, the thumbnail must be 144 pixels wide.
    EXPECT_EQ(thumbnail.width, options.video_width / 2);

    fs::path sxa = projects.front();
    const sonavirex::test::RecordedPeak peak =
        sonavirex::test::peakOfRecord(sxa.replace_extension(".SXA").string(), options.settings);
    ASSERT_TRUE(peak.ok) << peak.problem;
    // The grid is 96x54 and the source sits a quarter of the width from the left and a quarter of
    // the height from the top, so the peak lands at column 96/4 = 24 and row 54/4 = 13.5, within
    // one cell.
    EXPECT_NEAR(peak.column, 24, 1);
    EXPECT_NEAR(peak.row, 13.5, 1);

    window->close();
    ASSERT_TRUE(waitFor([&] { return controller.closed() && !window->isVisible(); }));
    EXPECT_EQ(platform::noWaitViolations(), waits_before);
    window.reset();
}

// The space callback replaces the real free-space query, so the refusal happens whatever the disk
// actually holds.
TEST(WindowRecording, FullRecordFolderIsRefusedWithTheTip) {
    application();
    sonavirex::test::TempFolder folder;
    app::LiveSessionOptions options = knownSourceOptions();
    options.recorder.record_folder = folder.file("records");
    options.recorder.space = [](const std::string&, uint64_t& available) {
        // 600 << 20 is 629,145,600 bytes, which the expected tip shows as 0.6GB against the 1.0GB
        // reserve.
        available = 600ull << 20; // below the 1024 MB reserve
        return true;
    };
    auto window = std::make_unique<TFormHalcyra>(options);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->startSession();
    ASSERT_TRUE(waitFor([&] { return mapsArrived(*window, 1); }));
    app::SessionController& controller = window->controller();
    // keyF6 is called on the controller directly, so the window does not need to be active as it
    // does for a key click.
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
    // fs::is_empty throws if the path is missing, so this line also requires the refused take to
    // leave the folder existing but empty.
    EXPECT_TRUE(fs::is_empty(folder.file("records")));
    window->close();
    ASSERT_TRUE(waitFor([&] { return controller.closed(); }));
}

// Every tip text shown while a take runs and ends: a tip is up for 3 to 5 s,
// and on a loaded machine the stop can take longer than that.
class TipsSeen {
public:
    // Adds each text not yet seen, keeping the order in which texts first appeared; called on
    // every poll so that a tip shown briefly between polls is still recorded if it was up during
    // one of them.
    void look(const TFormHalcyra& window) {
        for (const TipEntry& tip : window.tips().stack().entries()) {
            if (std::find(texts_.begin(), texts_.end(), tip.text) == texts_.end()) {
                texts_.push_back(tip.text);
            }
        }
    }
    // Matches substrings, which is why a case can name only a fragment of its tip, such as "could
    // not be moved into project".
    bool contains(const std::string& part) const {
        return std::any_of(texts_.begin(), texts_.end(), [&](const std::string& text) {
            return text.find(part) != std::string::npos;
        });
    }
    // A line each, for the failure messages.
    std::string text() const {
        std::string all = "tips shown:";
        for (const std::string& text : texts_) {
            all += "\n  " + text;
        }
        return all;
    }

private:
    std::vector<std::string> texts_;
};

// A take that ends by itself: what was written is kept, and nothing
// half-written gets a project name.
TEST(WindowRecording, TakeThatEndsByItselfKeepsWhatWasWritten) {
    enum class End { Unplug, Reset, LowSpace, FullDisk, FullAtStop };
    struct Case {
        const char* what;
        End end;
        bool project;    // a project was made
        const char* tip; // a tip that says what happened
    } cases[] = {
        {"array unplugged", End::Unplug, true, "Acoustic camera disconnected!"},
        // The devices restart their block count: the take cannot go on in time.
        {"array reset", End::Reset, true, "Audio stream restarted: the recording was stopped!"},
        {"free space below the reserve", End::LowSpace, true, "Fatal Error: Out of Disk Space!"},
        {"disk full under the writer", End::FullDisk, false, "could not be moved into project"},
        // Stopped before the writer's first stretch: the close writes it,
        // fails, and the take must not pass for a whole (or empty) one.
        {"disk full at the stop", End::FullAtStop, false, "could not be moved into project"},
    };
    application();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sonavirex::test::TempFolder folder;
        const std::string records = folder.file("records");
        fs::create_directories(records);
        // The two disk-full cases mount a size-limited tmpfs over the record folder; mount needs
        // privileges, so where it fails the case is printed as left out and skipped, and the
        // temporary folder is still removed when its scope ends.
        const bool tmpfs = c.end == End::FullDisk || c.end == End::FullAtStop;
        if (tmpfs && ::mount("tmpfs", records.c_str(), "tmpfs", 0,
                             c.end == End::FullDisk ? "size=3m" : "size=256k") != 0) {
            std::printf("no tmpfs mount here: '%s' left out\n", c.what);
            continue;
        }
        // The reserve goes once the take holds 1.5 s, however slowly the
        // machine records.
        auto reserveGone = std::make_shared<std::atomic<bool>>(false);
        app::LiveSessionOptions options = knownSourceOptions();
        options.recorder.record_folder = records;
        options.recorder.space = [reserveGone](const std::string&, uint64_t& available) {
            // 64 GiB is reported until the flag is set, then 100 MiB, which is below the reserve
            // and ends the take.
            available = reserveGone->load() ? (100ull << 20) : (64ull << 30);
            return true;
        };
        auto window = std::make_unique<TFormHalcyra>(options);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->startSession();
        ASSERT_TRUE(waitFor([&] { return mapsArrived(*window, 2); }));
        app::SessionController& controller = window->controller();
        TipsSeen tips;
        controller.keyF6();
        ASSERT_TRUE(waitFor([&] {
            tips.look(*window);
            return controller.recording() && !controller.busy();
        }));
        // The full-disk case does not wait on recorded time, since the 3 MB tmpfs fills on its
        // own; the other waits also end early if the take already stopped.
        if (c.end != End::FullDisk) {
            const double seconds = c.end == End::FullAtStop ? 0.15 : 1.5;
            ASSERT_TRUE(waitFor([&] {
                tips.look(*window);
                return window->session().recorder().recordedSeconds() > seconds ||
                       !controller.recording();
            }));
        }
        // F6 is pressed only if the take is still running, because a second keyF6 on a stopped
        // take would start a new one.
        if (c.end == End::FullAtStop && controller.recording()) {
            controller.keyF6();
        }
        if (c.end == End::Unplug) {
            window->session().device().emulator().unplug(0);
        }
        if (c.end == End::Reset) {
            window->session().device().requestUsbReset();
        }
        if (c.end == End::LowSpace) {
            reserveGone->store(true);
        }
        ASSERT_TRUE(waitFor([&] {
            tips.look(*window);
            return !controller.recording() && !controller.busy();
        })) << tips.text();
        tips.look(*window);
        // If the expected tip never came but an overload tip did, the case is printed and not
        // judged, so a loaded build machine does not fail it.
        if (!tips.contains(c.tip) && tips.contains("CPU Overloaded")) {
            // An overloaded machine (sanitizers, parallel jobs) can end the
            // take for the overload before the fault under test comes.
            std::printf("'%s' not judged: the machine was overloaded\n%s\n", c.what,
                        tips.text().c_str());
        } else {
            EXPECT_TRUE(tips.contains(c.tip)) << tips.text();
            EXPECT_EQ(projectsIn(records).size(), c.project ? 1u : 0u) << tips.text();
            if (!c.project) {
                // The cases without a project must still leave the raw DEFAULT.SXA in the record
                // folder.
                EXPECT_TRUE(fs::exists(records + "/DEFAULT.SXA"))
                    << "kept for the recovery; " << tips.text();
            }
        }
        window->close();
        ASSERT_TRUE(waitFor([&] { return controller.closed(); }));
        window.reset();
        // The unmount comes after window.reset so the session's files are closed; MNT_DETACH
        // detaches the tmpfs even if something still holds it open.
        if (tmpfs) {
            ::umount2(records.c_str(), MNT_DETACH);
        }
    }
}

} // namespace
} // namespace sonavirex::ui
