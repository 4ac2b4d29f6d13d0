// The main window recorded from a real X server (Xvfb, started by ctest)
// through its own grab: the mouse pointer, which the grab does not show, is
// drawn in where it stands over the window, and a button pressed through
// XTest shows the click indicator's colour around it in the file.

#include "support/private_sound_server.h"
#include "support/recorded_pointer.h"
#include "support/temp_folder.h"
#include "ui/form_halcyra.h"
#include "ui/screen_recorder_command.h"
#include "video/capture/pointer_drawing.h"
#include "video/decode/sequential_frame_reader.h"
#include "window_test_support.h"

#include <QAction>
#include <QWidget>
#include <cstdlib>

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include "support/x_pointer_input.h"

namespace sonavirex::ui {
namespace {

using test::application;

TEST(ScreenRecorderOnX, ThePointerAndAClickShowInTheWindowsPicture) {
    if (std::getenv("SONAVIREX_XVFB") == nullptr) {
        GTEST_SKIP() << "runs on its own X server only (ctest starts it with xvfb-run)";
    }
    application();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    if (!sonavirex::test::hasXTest(display)) {
        XCloseDisplay(display);
        GTEST_SKIP() << "the X server has no XTest to press a button with";
    }
    sonavirex::test::PrivateSoundServer server;
    std::string why;
    ASSERT_TRUE(server.start(why)) << why;
    sonavirex::test::TempFolder exports;
    auto window = std::make_unique<TFormHalcyra>(test::knownSourceOptions());
    window->setGeometry(100, 80, 800, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // A plain white cover, so the indicator's colour can only be ours; the
    // middle button pressed on it does nothing.
    QWidget* cover = test::whiteCover(*window);
    cover->show();
    cover->raise();
    TScreenRecorderCommand& recorder = window->screenRecorder();
    recorder.setExportFolder(exports.path());
    recorder.setSource(app::ExportSource::Window);
    app::ScreenRecorderOptions options = recorder.options();
    options.frame_rate_setting = 15;
    recorder.setOptions(options);

    const QPoint local(300, 250);
    const QPoint global = window->mapToGlobal(local);
    sonavirex::test::warpPointer(display, global.x(), global.y());
    QTest::qWait(200);
    const auto press = [&](bool down) { sonavirex::test::pressButton(display, 2, down); };

    QAction* action = window->findChild<QAction*>("ActionVideoExport");
    ASSERT_NE(action, nullptr);
    action->trigger();
    ASSERT_TRUE(test::waitFor([&] { return recorder.running() && !recorder.busy(); }));
    QTest::qWait(600);
    press(true);
    // Held long enough for a few pictures, even on a busy machine.
    QTest::qWait(1200);
    press(false);
    QTest::qWait(500);
    action->trigger();
    ASSERT_TRUE(test::waitFor([&] { return !recorder.running() && !recorder.busy(); }));
    XCloseDisplay(display);
    const app::ScreenExportResult& result = recorder.lastResult();
    ASSERT_TRUE(result.ok) << result.error;

    std::string error;
    video::SequentialFrameReader frames;
    ASSERT_TRUE(frames.open(result.path, error)) << error;
    ASSERT_GT(frames.frameRate(), 0.0);
    int first_shown = -1; // indicator points in the first frame showing the cover
    int with_cursor = 0;
    int with_indicator = 0;
    sonavirex::test::forEachPicture(frames, [&] {
        using namespace sonavirex::test;
        if (!isWhite(pixelAt(frames, local.x() - 80, local.y()))) {
            return;
        }
        const int points = indicatorPoints(frames, local.x(), local.y());
        if (first_shown < 0) {
            first_shown = points;
        }
        with_indicator += points >= 8 ? 1 : 0;
        with_cursor += darkPixelsNear(frames, local.x(), local.y()) > 20 ? 1 : 0;
    });
    ASSERT_GE(first_shown, 0) << "the cover never showed";
    EXPECT_LE(first_shown, 2);
    EXPECT_GE(with_indicator, 3);
    EXPECT_GT(with_cursor, 5);
    window.reset();
}

} // namespace
} // namespace sonavirex::ui
