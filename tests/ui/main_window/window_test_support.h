#pragma once

// What the main-window tests share: one QApplication per process (offscreen
// unless a screenshot is taken on a real X server), a bounded event-processing
// wait, and a session whose source projects to a known place on the map.

#include "app/live/live_device.h"
#include "app/live/live_session.h"
#include "app/session/session_ports.h"
#include "array/layouts/array_layouts.h"
#include "support/manual_tick_source.h"
#include "ui/form_halcyra.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <functional>

namespace sonavirex::ui::test {

inline QApplication& application() {
    static int argc = 1;
    static char name[] = "ui_main_window_tests";
    static char* argv[] = {name, nullptr};
    // Under Xvfb (the screenshot and the X screen's tests) the platform is xcb.
    if (std::getenv("SONAVIREX_SCREENSHOT") == nullptr &&
        std::getenv("SONAVIREX_XVFB") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // Left to the end of the process: Qt must not be torn down after main().
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Processes events until done() or 20 s have passed.
inline bool waitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

// Grid 96x54 at 2 m, half field of view 1.6 m x 0.9 m: x = 0.8 m lies a
// quarter of the width from the left, y = -0.45 m a quarter from the top.
inline app::LiveSessionOptions knownSourceOptions() {
    app::LiveSessionOptions options;
    options.layout = array::defaultLayoutForMicCount(16);
    options.settings.baseDistance_m = 2.0f;
    options.settings.frameSize = 1024;
    options.settings.grid = {96, 54};
    options.video_width = 288;
    options.video_height = 162;
    options.scene = app::fixedSourceScene(*options.layout, 0.8, -0.45, 2.0);
    return options;
}

inline bool mapsArrived(TFormHalcyra& window, uint64_t count) {
    return window.controller().realTimeRunning() &&
           window.session().engineHost().lastPeak().frame >= count;
}

// A clock the test moves by hand, for a window whose timers must not run on
// their own.
class ManualClock final : public app::ClockPort {
public:
    int64_t nowTicks() const override { return ticks.nowTicks(); }
    sonavirex::test::ManualTickSource ticks;
};

// The status bar's text of the processor that made the last map.
inline QString mappedBy(TFormHalcyra& window) {
    return window.findChild<QLabel*>("MappedBy")->text();
}

// The pixel where red stands out most over green and blue: the peak of a
// map drawn in the default colours.
inline QPoint reddestPixel(const QImage& shot) {
    QPoint best;
    int score = -1000;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            const int s = qRed(p) - qGreen(p) - qBlue(p);
            if (s > score) {
                score = s;
                best = QPoint(x, y);
            }
        }
    }
    return best;
}

// A plain white widget over the whole window, hidden until shown: a picture
// of the window then holds nothing but what is drawn over it.
inline QWidget* whiteCover(QWidget& window) {
    auto* cover = new QWidget(&window);
    cover->setAutoFillBackground(true);
    QPalette palette = cover->palette();
    palette.setColor(QPalette::Window, Qt::white);
    cover->setPalette(palette);
    cover->setGeometry(window.rect());
    cover->hide();
    return cover;
}

} // namespace sonavirex::ui::test
