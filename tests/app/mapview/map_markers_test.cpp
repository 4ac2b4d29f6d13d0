// The marker renderer on a real pixel surface: each hole's disc has its
// icon's size, a virtual microphone is a white disc with a black rim, the
// listened one disappears in the blink's hidden phase, the array's
// microphones are grey dots, and markers at or beyond the edges are clipped.
#include "app/mapview/map_markers.h"

#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

constexpr int kW = 200;
constexpr int kH = 120;
constexpr uint32_t kBackground = 0xFF336699u;

struct Canvas {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kW) * kH, kBackground);
    engine::PixelSurface surface() { return {pixels.data(), kW, kH, kW}; }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * kW + size_t(x)]; }
};

// 2 m, half fields 0.8 / 0.45: the plane point (0, 0) is the centre (100, 60).
MapViewGeometry geometry() {
    return MapViewGeometry(kW, kH, 1.0, 2.0, MapCalibration{});
}

TEST(MapMarkers, HoleDiscsFollowTheirIcon) {
    for (int32_t icon = 0; icon < 3; ++icon) {
        SCOPED_TRACE(icon);
        Canvas canvas;
        MapMarkers markers;
        engine::BlackHole hole;
        hole.point = 0;
        hole.size = icon + 1;
        hole.icon = icon;
        markers.holes.push_back(hole);
        paintMapMarkers(markers, geometry(), canvas.surface());
        const int r = holeMarkerRadius(icon);
        EXPECT_EQ(canvas.at(100, 60), 0xFF202020u) << "dark centre";
        EXPECT_EQ(canvas.at(100 + r, 60), 0xFFFFFFFFu) << "white rim";
        EXPECT_EQ(canvas.at(100 + r + 1, 60), kBackground) << "nothing beyond";
    }
    EXPECT_LT(holeMarkerRadius(0), holeMarkerRadius(1));
    EXPECT_LT(holeMarkerRadius(1), holeMarkerRadius(2));
}

TEST(MapMarkers, MicrophonesBlinkAndArrayDotsAreGrey) {
    struct Case {
        int32_t listened;
        bool hidden;
        bool drawn;
    };
    const Case cases[] = {{-1, true, true}, {3, false, true}, {3, true, false}, {4, true, true}};
    for (const Case& c : cases) {
        Canvas canvas;
        MapMarkers markers;
        markers.virtualMics.push_back({3, 0.0f, 0.0f});
        markers.listened = c.listened;
        markers.blinkHidden = c.hidden;
        markers.arrayMics.push_back({0, 0.8f, 0.45f}); // (50, 90)
        paintMapMarkers(markers, geometry(), canvas.surface());
        EXPECT_EQ(canvas.at(100 + 9, 60) == 0xFF000000u, c.drawn) << c.listened << c.hidden;
        EXPECT_EQ(canvas.at(50, 90), 0xFF909090u);
    }
}

TEST(MapMarkers, MarkersAtTheEdgesAreClipped) {
    Canvas canvas;
    MapMarkers markers;
    markers.virtualMics.push_back({12, 1.6f, 0.9f});  // the bottom-left corner (0, 120)
    markers.virtualMics.push_back({7, -5.0f, -5.0f}); // far outside
    markers.virtualMics.push_back({1, 1e30f, 1e30f}); // absurd
    engine::BlackHole hole;
    hole.x = -1.6f; // the top-right corner (200, 0)
    hole.y = -0.9f;
    hole.icon = 2;
    markers.holes.push_back(hole);
    paintMapMarkers(markers, geometry(), canvas.surface());
    EXPECT_NE(canvas.at(1, kH - 2), kBackground);
    EXPECT_NE(canvas.at(kW - 1, 0), kBackground);
    paintMapMarkers(markers, geometry(), engine::PixelSurface{}); // no surface: nothing
}

} // namespace
} // namespace sonavirex::app
