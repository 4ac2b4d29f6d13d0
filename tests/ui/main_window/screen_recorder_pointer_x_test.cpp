// The main window recorded from a real X server (Xvfb, started by ctest)
// through its own grab: the mouse pointer, which the grab does not show, is
// drawn in where it stands over the window, and a button pressed through
// XTest shows the click indicator's colour around it in the file.

#include "support/private_sound_server.h"
#include "support/temp_folder.h"
#include "ui/form_halcyra.h"
#include "ui/screen_recorder_command.h"
#include "video/capture/pointer_drawing.h"
#include "video/decode/sequential_frame_reader.h"
#include "window_test_support.h"

#include <QAction>
#include <QGuiApplication>
#include <QPalette>
#include <QWidget>
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace sonavirex::ui {
namespace {

using test::application;

const uint8_t* pixelAt(const video::SequentialFrameReader& frames, int x, int y) {
    return frames.bgr() + (size_t(y) * size_t(frames.width()) + size_t(x)) * 3;
}

// How many of 16 points on a circle of radius 9 around (x, y) show the
// click indicator's colour (a yellow: much red and green, little blue).
int indicatorPoints(const video::SequentialFrameReader& frames, int x, int y) {
    int count = 0;
    for (int k = 0; k < 16; ++k) {
        const double angle = k * 3.14159265358979 / 8.0;
        const uint8_t* p = pixelAt(frames, x + int(std::lround(9.0 * std::cos(angle))),
                                   y + int(std::lround(9.0 * std::sin(angle))));
        count += p[2] > 180 && p[1] > 130 && p[1] < 240 && p[0] < 110 ? 1 : 0;
    }
    return count;
}

// Dark pixels within 16 pixels of (x, y): the cursor on the white cover.
int darkPixelsNear(const video::SequentialFrameReader& frames, int x, int y) {
    int count = 0;
    for (int row = y - 16; row <= y + 16; ++row) {
        for (int column = x - 16; column <= x + 16; ++column) {
            const uint8_t* p = pixelAt(frames, column, row);
            count += p[0] < 80 && p[1] < 80 && p[2] < 80 ? 1 : 0;
        }
    }
    return count;
}

TEST(ScreenRecorderOnX, ThePointerAndAClickShowInTheWindowsPicture) {
    if (std::getenv("SONAVIREX_XVFB") == nullptr) {
        GTEST_SKIP() << "runs on its own X server only (ctest starts it with xvfb-run)";
    }
    application();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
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
    auto* cover = new QWidget(window.get());
    cover->setAutoFillBackground(true);
    QPalette palette = cover->palette();
    palette.setColor(QPalette::Window, Qt::white);
    cover->setPalette(palette);
    cover->setGeometry(window->rect());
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
    XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, global.x(), global.y());
    XSync(display, False);
    QTest::qWait(200);
    const auto press = [&](bool down) {
        XTestFakeButtonEvent(display, 2, down ? True : False, CurrentTime);
        XSync(display, False);
    };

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
    const double period = 1.0 / frames.frameRate();
    int first_shown = -1; // indicator points in the first frame showing the cover
    int with_cursor = 0;
    int with_indicator = 0;
    // Each picture once (an index the writer was late for is missing),
    // up to a second past the last.
    double last_s = -1.0;
    for (int k = 0; frames.pictureAt(k * period) && k * period < frames.pictureTime_s() + 1.0;
         ++k) {
        if (frames.pictureTime_s() <= last_s) {
            continue;
        }
        last_s = frames.pictureTime_s();
        const uint8_t* white = pixelAt(frames, local.x() - 80, local.y());
        if (white[0] < 200 || white[1] < 200 || white[2] < 200) {
            continue;
        }
        const int points = indicatorPoints(frames, local.x(), local.y());
        if (first_shown < 0) {
            first_shown = points;
        }
        with_indicator += points >= 8 ? 1 : 0;
        with_cursor += darkPixelsNear(frames, local.x(), local.y()) > 20 ? 1 : 0;
    }
    ASSERT_GE(first_shown, 0) << "the cover never showed";
    EXPECT_LE(first_shown, 2);
    EXPECT_GE(with_indicator, 3);
    EXPECT_GT(with_cursor, 5);
    window.reset();
}

} // namespace
} // namespace sonavirex::ui
