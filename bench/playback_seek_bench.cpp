// Seek latency in the main window: writes a 64-microphone 48 kHz project of a
// known scene, opens it in the real window (offscreen) with the default
// settings (384x216) and clicks the playback bar at ten places, timing each
// click until the player rendered the new map and until the window's view
// took it (the panel polls every 25 ms). Prints one line per click and the
// median and largest of each.
//
//   playback_seek_bench [FOLDER]   (default: playback-seek-bench in the current folder)

#include "app/live/live_session.h"
#include "array/layouts/array_layouts.h"
#include "bench/window_bench_support.h"
#include "tools/project_fixture.h"
#include "ui/form_halcyra.h"
#include "ui/form_track_bar_play.h"
#include "ui/playback_panel.h"

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

using namespace sonavirex;
using namespace sonavirex::bench;

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string folder = argc > 1 ? argv[1] : "playback-seek-bench";
    std::filesystem::create_directories(folder);
    sonavirex::test::ProjectSpec spec;
    spec.layout = array::defaultLayoutForMicCount(64);
    spec.seconds = 6.0;
    spec.frameSize = 4096;
    spec.sources = {{0.5, 0.2, 2.0, 0.3, 3}, {-0.6, -0.1, 2.0, 0.15, 4}};
    const std::string project = sonavirex::test::writeSceneProject(folder, "Seek", spec);
    if (project.empty()) {
        std::fprintf(stderr, "cannot write the project in %s\n", folder.c_str());
        return 1;
    }
    QApplication application(argc, argv);
    ui::TFormHalcyra window(app::defaultLiveSessionOptions());
    window.show();
    window.openProject(project);
    ui::TPlaybackPanel& panel = window.playback();
    app::PlaybackPlayer& player = panel.player();
    if (!spinUntil(
            [&] {
                return panel.transport().state() == app::PlaybackState::Paused &&
                       player.mapCount() > 0 && player.idle();
            },
            120.0)) {
        std::fprintf(stderr, "the project did not open for playback\n");
        return 1;
    }
    const app::PlaybackPeak peak = player.lastPeak();
    std::printf("64 microphones, grid %dx%d, frame %d, record %.1f s\n", peak.width, peak.height,
                spec.frameSize, player.duration_s());
    std::printf("%-10s %14s %14s\n", "position", "rendered ms", "shown ms");
    ui::TFormTrackBarPlay& bar = panel.bar();
    std::vector<double> rendered;
    std::vector<double> shown;
    for (const double fraction : {0.55, 0.15, 0.85, 0.35, 0.65, 0.05, 0.95, 0.25, 0.75, 0.45}) {
        const uint64_t before = player.mapCount();
        const auto start = Clock::now();
        QTest::mouseClick(&bar, Qt::LeftButton, {},
                          QPoint(int(fraction * bar.width()), bar.height() / 2));
        if (!spinUntil([&] { return player.mapCount() > before; }, 60.0)) {
            std::fprintf(stderr, "no map after the click at %.2f\n", fraction);
            return 1;
        }
        rendered.push_back(msSince(start));
        spinUntil([&] { return panel.shownMaps() > before; }, 60.0);
        shown.push_back(msSince(start));
        std::printf("%-10.2f %14.1f %14.1f\n", fraction * player.duration_s(), rendered.back(),
                    shown.back());
        spinUntil([&] { return player.idle(); }, 60.0);
    }
    std::printf("seek latency: rendered median %.1f ms max %.1f ms; shown median %.1f ms max "
                "%.1f ms\n",
                median(rendered), *std::max_element(rendered.begin(), rendered.end()),
                median(shown), *std::max_element(shown.begin(), shown.end()));
    window.close();
    spinUntil([&] { return window.controller().closed(); }, 20.0);
    return 0;
}
