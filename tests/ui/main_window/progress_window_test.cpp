// The progress window fed from a worker (offscreen): the percent the job
// reports reaches the bar while the window thread keeps running, the outcome
// comes back on the window thread, Cancel reaches the job, and a window that
// goes before its job leaves nothing to crash on. Then the main window's
// Convert command packs the open project with it.

#include "platform/bounded_wait.h"
#include "platform/no_wait_thread.h"
#include "storage/container/container_locator.h"
#include "storage/container/project_container.h"
#include "support/temp_folder.h"
#include "tools/project_fixture.h"
#include "ui/notification_tips.h"
#include "ui/progress_window.h"
#include "ui/project_convert_command.h"
#include "ui/project_open_menu.h"
#include "window_test_support.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QThread>
#include <atomic>
#include <filesystem>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using namespace std::chrono_literals;
using test::application;

platform::ThreadSpec workerSpec() {
    return platform::ThreadSpec{"TestFileWorker", platform::ThreadRole::Normal, {}, {}};
}

// The job is held at 40 percent by the go flag, so the test can see the bar update and the window
// still running before the job finishes; its last report is 70, yet the window ends at 100.
TEST(ProgressWindow, ShowsTheJobsPercentAndHandsBackItsOutcome) {
    application();
    platform::SerialWorker worker(workerSpec());
    TProgressWindow window("Create Sonavirex file ...", "packing", nullptr);
    // Set only by the window thread; the job polls it from the worker, hence atomic.
    std::atomic<bool> go{false};
    std::optional<TProgressWindow::Outcome> outcome;
    // Records which thread ran the completion callback, compared with the application thread after
    // the job ends.
    QThread* done_thread = nullptr;
    ASSERT_TRUE(window.start(
        worker,
        [&go](const TProgressWindow::Progress& progress) {
            // Two reports in a row: the bar must end at the later value, 40, not the first one.
            progress(10);
            progress(40);
            // Blocks the worker for up to 20 s until the test sets go, keeping the job alive while
            // the window is inspected.
            platform::pollUntil([&] { return go.load(); }, 20s);
            progress(70);
            return TProgressWindow::Outcome{true, "packed"};
        },
        [&](const TProgressWindow::Outcome& o) {
            outcome = o;
            done_thread = QThread::currentThread();
        }));
    EXPECT_EQ(window.windowTitle(), "Create Sonavirex file ...");
    EXPECT_TRUE(window.isVisible());
    // A second start while a job is running must be refused and leave the first job untouched.
    EXPECT_FALSE(window.start(worker, [](const auto&) { return TProgressWindow::Outcome{}; }, {}))
        << "one job at a time";
    ASSERT_TRUE(test::waitFor([&] { return window.percent() == 40; }));
    EXPECT_TRUE(window.running());
    EXPECT_FALSE(outcome.has_value());
    // Releases the job, which then reports 70 and returns its outcome.
    go = true;
    ASSERT_TRUE(test::waitFor([&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->ok);
    EXPECT_EQ(outcome->message, "packed");
    // The outcome comes from the worker but must be handed back on the window thread.
    EXPECT_EQ(done_thread, application().thread()) << "the outcome arrives on the window thread";
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.running());
    // The window reads 100 once the job returns, even though the job's last report was 70.
    EXPECT_EQ(window.percent(), 100);
}

// One window and one worker serve three jobs in turn, one for each way of cancelling; each
// iteration starts only after the previous job's outcome has arrived.
TEST(ProgressWindow, CancelReachesTheJobAndClosingCancels) {
    application();
    platform::SerialWorker worker(workerSpec());
    TProgressWindow window("Create Sonavirex file ...", "packing", nullptr);
    // Cancel by the button, by closing the window and by Escape (reject).
    const std::vector<std::function<void()>> cancels = {
        [&] { window.cancelButton().click(); }, [&] { window.close(); },
        [&] { QTest::keyClick(&window, Qt::Key_Escape); }};
    for (size_t i = 0; i < cancels.size(); ++i) {
        std::atomic<bool> saw_cancel{false};
        std::optional<TProgressWindow::Outcome> outcome;
        ASSERT_TRUE(window.start(
            worker,
            [&saw_cancel](const TProgressWindow::Progress& progress) {
                // Each poll reports percent / 100, capped at 99: 0 for the first 99 polls, 1 from
                // the 100th, and so on; progress returning false means the window asked to cancel.
                int percent = 0;
                const bool cancelled = platform::pollUntil(
                    [&] { return !progress(std::min(99, ++percent / 100)); }, 20s);
                // pollUntil returns true only when the predicate held, so true here means the
                // cancel was seen before the 20 s ran out.
                saw_cancel = cancelled;
                return TProgressWindow::Outcome{false, cancelled ? "cancelled" : "ran out"};
            },
            [&](const TProgressWindow::Outcome& o) { outcome = o; }));
        cancels[i]();
        // Cancelling only asks the job to stop: the window stays up until the outcome arrives,
        // unless it has already arrived.
        EXPECT_TRUE(window.isVisible() || outcome.has_value()) << i << ": stays until the job ends";
        ASSERT_TRUE(test::waitFor([&] { return outcome.has_value(); })) << i;
        EXPECT_TRUE(saw_cancel) << i;
        EXPECT_EQ(outcome->message, "cancelled") << i;
        EXPECT_FALSE(window.isVisible()) << i;
    }
}

// The window is destroyed while its job is still polling; the job must see a cancel, and the
// completion callback must never run.
TEST(ProgressWindow, AWindowThatGoesFirstCancelsItsJob) {
    application();
    platform::SerialWorker worker(workerSpec());
    std::atomic<bool> saw_cancel{false};
    bool done_called = false;
    auto window = std::make_unique<TProgressWindow>("t", "x", nullptr);
    ASSERT_TRUE(window->start(
        worker,
        [&saw_cancel](const TProgressWindow::Progress& progress) {
            saw_cancel = platform::pollUntil([&] { return !progress(5); }, 20s);
            return TProgressWindow::Outcome{};
        },
        [&](const TProgressWindow::Outcome&) { done_called = true; }));
    // Gives the job time to start and report before the window goes.
    QTest::qWait(30);
    window.reset();
    // saw_cancel and done_called are read only after the worker has been stopped.
    worker.stop();
    EXPECT_TRUE(saw_cancel);
    QTest::qWait(30); // nothing queued to the gone window runs
    EXPECT_FALSE(done_called);
}

// Exact-text search through every entry on the window's tip stack.
bool hasTip(const TFormHalcyra& window, const std::string& text) {
    for (const TipEntry& entry : window.tips().stack().entries()) {
        if (entry.text == text) {
            return true;
        }
    }
    return false;
}

// The Convert action is disabled with no project open, packs a loose project into a container
// beside it, refuses to replace an existing container, and is disabled again when a container
// project is open.
TEST(ProjectConvert, TheOpenProjectIsPackedBesideItWithProgress) {
    application();
    sonavirex::test::TempFolder folder;
    sonavirex::test::ProjectSpec spec;
    // A 1.5 s project with one scene source; the container's duration is later checked within 0.05
    // s of this.
    spec.seconds = 1.5;
    spec.videoRate = 10;
    spec.sources = {sonavirex::test::ScenePoint{}};
    const std::string project = sonavirex::test::writeSceneProject(folder.path(), "Take", spec);
    ASSERT_FALSE(project.empty());

    auto window = std::make_unique<TFormHalcyra>(test::knownSourceOptions());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Snapshot of the no-wait counter, compared at the end to show no step here made the window
    // thread wait.
    const uint64_t violations = platform::noWaitViolations();
    QAction* convert = window->findChild<QAction*>("ActionConvertProject");
    ASSERT_NE(convert, nullptr);
    EXPECT_FALSE(convert->isEnabled()) << "no project open";

    window->openProject(project);
    // Opening reads the project on the opener's worker.
    ASSERT_TRUE(test::waitFor([&] {
        return window->projectMenu().pending() == 0 &&
               window->projectMenu().opening().current() != nullptr;
    }));
    // The action's text and enabled state are re-evaluated only on refresh, so it is called after
    // each open.
    window->convertCommand().refresh();
    EXPECT_EQ(convert->text(), "Convert 'Take.SXProj' to 'Take.Sonavirex");
    ASSERT_TRUE(convert->isEnabled());
    convert->trigger();
    TProgressWindow* progress = window->convertCommand().progressWindow();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->windowTitle(), "Create Sonavirex file ...");
    EXPECT_EQ(progress->text(), "Convert 'Take.SXProj' to 'Take.Sonavirex");
    ASSERT_TRUE(
        test::waitFor([&] { return hasTip(*window, "Convert to 'Take.Sonavirex' successful!"); }));
    EXPECT_FALSE(progress->isVisible());

    storage::CProjectContainer container;
    ASSERT_TRUE(container.open(folder.file("Take.Sonavirex")));
    EXPECT_NEAR(container.projectInfo()->duration_s, 1.5, 0.05);
    // Converting copies: the loose project, sound and video files are all still there afterwards.
    for (const char* loose : {"Take.SXProj", "Take.SXA", "Take.AVI"}) {
        EXPECT_TRUE(std::filesystem::exists(folder.file(loose))) << loose << " stays";
    }

    // Again: the container is there and is not replaced.
    const auto length = std::filesystem::file_size(folder.file("Take.Sonavirex"));
    // The refusal tip is checked right after the trigger with no wait, and the file size must not
    // change.
    convert->trigger();
    EXPECT_TRUE(hasTip(*window, "'Take.Sonavirex' exists: it is not replaced"));
    EXPECT_EQ(std::filesystem::file_size(folder.file("Take.Sonavirex")), length);
    EXPECT_EQ(platform::noWaitViolations(), violations) << "the window thread never waited";

    // A container project offers no conversion.
    storage::registerContainerLocator(folder.file("cache"));
    window->openProject(folder.file("Take.Sonavirex"));
    ASSERT_TRUE(test::waitFor([&] { return window->projectMenu().pending() == 0; }));
    window->convertCommand().refresh();
    EXPECT_FALSE(convert->isEnabled());
    // The window is destroyed explicitly here, while the temporary folder still exists.
    window.reset();
}

} // namespace
} // namespace sonavirex::ui
