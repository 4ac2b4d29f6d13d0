// The map view's pointer in the real window (offscreen, the emulated array
// hearing one source): ten mouse moves over the map, each timed until the
// level readout beside the cursor shows the map's level there, and ten
// clicks, each timed until the engine steers the listening beam at the new
// point and until the first map computed after it (from then on the beam's
// frames carry the new point; the sound output adds its own latency, see
// listening_latency_bench). Prints one line per action and the medians.
//
//   map_pointer_bench

#include "app/live/live_device.h"
#include "array/layouts/array_layouts.h"
#include "bench/window_bench_support.h"
#include "engine/core/acoustic_engine.h"
#include "ui/form_halcyra.h"
#include "ui/map_interaction.h"
#include "ui/map_view.h"

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using namespace sonavirex;
using namespace sonavirex::bench;

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    app::LiveSessionOptions options;
    options.layout = array::defaultLayoutForMicCount(16);
    options.settings.baseDistance_m = 2.0f;
    options.scene = app::fixedSourceScene(*options.layout, 0.8, -0.45, 2.0);
    ui::TFormHalcyra window(options);
    window.show();
    window.startSession();
    app::LiveEngineHost& host = window.session().engineHost();
    if (!spinUntil([&] { return host.lastPeak().frame >= 5; }, 60.0)) {
        std::printf("no maps arrived\n");
        return 1;
    }
    ui::TMapView& view = window.mapView();
    ui::TMapInteraction& interaction = window.mapInteraction();
    std::vector<double> readout_ms;
    std::vector<double> steer_ms;
    std::vector<double> map_ms;
    for (int i = 0; i < 10; ++i) {
        const QPoint at(view.width() * (i + 1) / 12, view.height() * (10 - i) / 12);
        QTest::mouseMove(&view, QPoint(1, 1));
        const auto moved = Clock::now();
        QTest::mouseMove(&view, at);
        spinUntil([&] { return !interaction.levelText().isEmpty(); }, 5.0);
        readout_ms.push_back(msSince(moved));

        const app::PlanePoint target = interaction.planeAt(at);
        const uint64_t frame = host.lastPeak().frame;
        const auto clicked = Clock::now();
        QTest::mouseClick(&view, Qt::LeftButton, {}, at);
        spinUntil(
            [&] {
                array::MicPosition point;
                host.withEngine([&](const engine::AcousticEngine& engine) {
                    point = engine.listening().listeningPoint();
                });
                return std::fabs(point.x - target.x) < 1e-4 && std::fabs(point.y - target.y) < 1e-4;
            },
            5.0);
        steer_ms.push_back(msSince(clicked));
        spinUntil([&] { return host.lastPeak().frame > frame; }, 5.0);
        map_ms.push_back(msSince(clicked));
        std::printf("action %d: readout %.3f ms, beam steered %.3f ms, next map %.1f ms\n", i,
                    readout_ms.back(), steer_ms.back(), map_ms.back());
    }
    std::printf("median: move to readout %.3f ms, click to beam steered %.3f ms, click to the "
                "next map %.1f ms\n",
                median(readout_ms), median(steer_ms), median(map_ms));
    window.close();
    return 0;
}
