// The real main window through start-up, F7, F5, an engine rebuild, opening
// a project to play and close:
// every step ends in the state it should, the window shows a running
// transition (buttons disabled, the init window's progress), and its thread
// never waits.
#include "app/session/session_event.h"
#include "platform/no_wait_thread.h"
#include "support/temp_folder.h"
#include "tools/project_fixture.h"
#include "ui/form_halcyra.h"
#include "ui/init_window.h"
#include "ui/playback_panel.h"
#include "ui/project_open_menu.h"
#include "window_test_support.h"

#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace sonavirex::ui {
namespace {

using test::application;
using test::knownSourceOptions;
using test::mapsArrived;
using test::waitFor;

TEST(MainWindowNoWait, StartF7F5RebuildAndCloseNeverWaitOnTheWindowThread) {
    application();
    // Written before the window marks this thread (the writer waits for its thread).
    sonavirex::test::TempFolder folder;
    sonavirex::test::ProjectSpec spec;
    spec.seconds = 1.0;
    spec.sources = {sonavirex::test::ScenePoint{}};
    const std::string project = sonavirex::test::writeSceneProject(folder.path(), "NoWait", spec);
    ASSERT_FALSE(project.empty());
    const uint64_t waits_before = platform::noWaitViolations();
    auto window = std::make_unique<TFormHalcyra>(knownSourceOptions());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    app::SessionController& controller = window->controller();

    window->startSession();
    // The connection runs on the worker: the window is back at once.
    EXPECT_TRUE(controller.busy());
    EXPECT_TRUE(window->initWindow().isVisible());
    EXPECT_FALSE(window->realTimeButton().isEnabled());
    ASSERT_TRUE(waitFor([&] { return mapsArrived(*window, 2); }));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    QTest::keyClick(window.get(), Qt::Key_F7);
    EXPECT_TRUE(controller.busy());
    EXPECT_FALSE(window->realTimeButton().isEnabled());
    ASSERT_TRUE(waitFor([&] {
        return !controller.busy() && !controller.realTimeRunning() &&
               !window->realTimeButton().isChecked() && window->realTimeButton().isEnabled();
    }));

    QTest::keyClick(window.get(), Qt::Key_F5);
    uint64_t seen = window->session().engineHost().lastPeak().frame;
    ASSERT_TRUE(waitFor(
        [&] { return window->realTimeButton().isChecked() && mapsArrived(*window, seen + 2); }));

    // A rebuild while real time runs: it shows its progress, F5 meanwhile
    // waits for it, and real time resumes on the new engine.
    const uint64_t generation = controller.engineGeneration();
    controller.rebuildEngine();
    EXPECT_TRUE(controller.busy());
    EXPECT_TRUE(window->initWindow().isVisible());
    EXPECT_FALSE(window->realTimeButton().isEnabled());
    QTest::keyClick(window.get(), Qt::Key_F5);
    ASSERT_TRUE(waitFor([&] {
        return controller.engineGeneration() > generation && !controller.busy() &&
               controller.realTimeRunning();
    }));
    EXPECT_FALSE(window->initWindow().isVisible());
    seen = window->session().engineHost().lastPeak().frame;
    ASSERT_TRUE(waitFor([&] { return mapsArrived(*window, seen + 2); }));

    // Opening a project: its files are read on a worker, the playback
    // player opens it on its own, and real time stops on the session's worker.
    window->openProject(project);
    EXPECT_EQ(window->projectMenu().pending(), 1) << "the window is back before the files are read";
    ASSERT_TRUE(waitFor([&] {
        return window->projectMenu().pending() == 0 && !controller.busy() &&
               !controller.realTimeRunning() && window->playback().player().mapCount() > 0 &&
               window->playback().player().idle();
    }));

    window->close();
    EXPECT_FALSE(controller.closed()) << "the shutdown runs on the worker";
    ASSERT_TRUE(waitFor([&] { return controller.closed() && !window->isVisible(); }));
    EXPECT_EQ(platform::noWaitViolations(), waits_before);
    window.reset();
    EXPECT_EQ(platform::noWaitThreadName(), nullptr) << "the window's mark goes with it";
}

} // namespace
} // namespace sonavirex::ui
