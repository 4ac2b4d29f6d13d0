// Pixels of the map view and points of the steering plane: the round trip
// over zooms, calibrations, distances and box sizes, the fixed points of the
// formula, the agreement with the rectangle the overlay is stretched into,
// and the zoom and pan of the picture box.
#include "app/mapview/map_view_geometry.h"
#include "app/mapview/view_zoom.h"
#include "engine/render/overlay_blend.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

// One setup of the view for the round trip: the box size in pixels, the view zoom, the plane
// distance in metres and the calibration; name only labels the SCOPED_TRACE output so a failing
// case can be told apart.
struct RoundTripCase {
    const char* name;
    int width;
    int height;
    double zoom;
    double distance_m;
    MapCalibration calibration;
};

// Builds a MapCalibration by aggregate initialisation, so the seven arguments must follow the
// member order; the tests read the second and third as halfFieldX and halfFieldY, the fourth and
// fifth as scaleX and scaleY, and the last two as offsetX and offsetY.
MapCalibration calibration(float fbs, float gsx, float gsy, float zcx, float zcy, float ox,
                           float oy) {
    return MapCalibration{fbs, gsx, gsy, zcx, zcy, ox, oy};
}

TEST(MapViewGeometry, PixelToPlaneToPixelRoundTrips) {
    // The "identity" case uses a default MapCalibration, and the zoom 1.0 / 1.16 of the second
    // case is what ViewZoom::viewZoom(1.16f) returns while the zoom is off, so that case is the
    // view the app shows at that fbs.
    const RoundTripCase cases[] = {
        {"identity", 640, 360, 1.0, 2.0, {}},
        {"zoom off, FBS 1.16", 1024, 576, 1.0 / 1.16, 2.0,
         calibration(1.16f, 0.8f, 0.45f, 1.16f, 1.16f, 0.005f, -0.069f)},
        {"4:3 camera mode, 5 m", 800, 600, 1.0 / 1.15, 5.0,
         calibration(1.15f, 1.0528169f, 0.78961265f, 1.15f, 1.15f, 0.021f, -0.035f)},
        {"zoom on x2 box", 2048, 1152, 1.0, 0.5,
         calibration(1.0f, 0.8f, 0.45f, 1.2f, 0.9f, -0.1f, 0.07f)},
        {"odd box, far plane", 333, 97, 0.7, 40.0,
         calibration(1.4f, 1.35f, 1.08f, 0.8f, 1.35f, 0.01f, -0.018f)},
        {"view zoom above 1", 500, 500, 1.6, 1.0, calibration(1.0f, 0.5f, 0.5f, 1.0f, 1.0f, 0, 0)},
    };
    // Fractional, negative and past-the-edge pixels such as (-40, 12) and (900, 700) are included,
    // so the mapping must hold as a formula outside the box too, not only on the map.
    const ViewPixel pixels[] = {{0, 0},         {1, 1},    {17.5, 250.25},
                                {319.5, 179.5}, {-40, 12}, {900, 700}};
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MapViewGeometry geometry(c.width, c.height, c.zoom, c.distance_m, c.calibration);
        // An invalid geometry falls back to the centre, which cannot round-trip, so the case stops
        // here instead of failing on every pixel.
        ASSERT_TRUE(geometry.valid());
        for (const ViewPixel& pixel : pixels) {
            const PlanePoint point = geometry.pixelToPlane(pixel);
            // Every pixel maps onto the plane at the case's distance, so z is exactly distance_m.
            EXPECT_DOUBLE_EQ(point.z, c.distance_m);
            const ViewPixel back = geometry.planeToPixel(point.x, point.y);
            EXPECT_NEAR(back.x, pixel.x, 1e-6);
            EXPECT_NEAR(back.y, pixel.y, 1e-6);
        }
        // And the other way, from plane points spread over the field.
        for (const double fx : {-1.0, -0.3, 0.0, 0.6, 1.0}) {
            for (const double fy : {-1.0, 0.25, 1.0}) {
                // Plane points run from -1 to +1 times the half field at that distance; for "view
                // zoom above 1" (halfFieldX 0.5, 1 m), fx = -0.3 gives x = -0.15 m.
                const double x = fx * c.calibration.halfFieldX * c.distance_m;
                const double y = fy * c.calibration.halfFieldY * c.distance_m;
                const PlanePoint back = geometry.pixelToPlane(geometry.planeToPixel(x, y));
                // The tolerance grows with the distance, so the 40 m case allows 4e-8 m.
                EXPECT_NEAR(back.x, x, 1e-9 * c.distance_m);
                EXPECT_NEAR(back.y, y, 1e-9 * c.distance_m);
            }
        }
    }
}

TEST(MapViewGeometry, CentreOfTheCalibratedRectangleIsTheAxis) {
    // Zoom 1: the rectangle's centre is the box's centre moved by the offset.
    const MapCalibration cal = calibration(1.0f, 0.8f, 0.45f, 1.2f, 1.1f, 0.05f, -0.02f);
    // The offsets are read back as doubles from the float fields, so the pixel is (800 * 0.55, 450
    // * 0.48) = (440, 216) as the geometry itself sees it.
    const MapViewGeometry geometry(800, 450, 1.0, 3.0, cal);
    const PlanePoint point = geometry.pixelToPlane(
        {800 * (0.5 + double(cal.offsetX)), 450 * (0.5 + double(cal.offsetY))});
    EXPECT_NEAR(point.x, 0.0, 1e-9);
    EXPECT_NEAR(point.y, 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(point.z, 3.0);
}

TEST(MapViewGeometry, AxesFollowTheSteeringGrid) {
    // Half field 1.6 m x 0.9 m at 2 m: x = 0.8 m lies a quarter of the width
    // from the left, y = -0.45 m a quarter from the top.
    const MapViewGeometry geometry(288, 162, 1.0, 2.0, MapCalibration{});
    // The expected pixels, 72 = 288 / 4 and 40.5 = 162 / 4, show that positive x lies left of the
    // box centre and negative y above it.
    const ViewPixel pixel = geometry.planeToPixel(0.8, -0.45);
    EXPECT_NEAR(pixel.x, 72.0, 1e-4); // the tangents are 32-bit floats
    EXPECT_NEAR(pixel.y, 40.5, 1e-4);
    EXPECT_TRUE(geometry.onMap(pixel));
    // x = -1 is left of the box and y = 163 is below its 162 rows, so both fall off the map.
    EXPECT_FALSE(geometry.onMap({-1.0, 10.0}));
    EXPECT_FALSE(geometry.onMap({10.0, 163.0}));
}

// The rectangle the overlay is stretched into spans u, v = 0..1 exactly
// (up to its pixel rounding), for the view origin the centring gives.
TEST(MapViewGeometry, MapRectangleIsTheOverlaysRectangle) {
    struct Case {
        int width;
        int height;
        double zoom;
        engine::OverlayCalibration overlay;
    };
    const Case cases[] = {{640, 360, 1.0, {1.0f, 1.0f, 0.0f, 0.0f}},
                          {1000, 600, 1.0 / 1.16, {1.16f, 1.16f, 0.005f, -0.069f}},
                          {800, 800, 1.0, {0.8f, 1.3f, -0.1f, 0.05f}}};
    for (const Case& c : cases) {
        // Only the four overlay fields are copied into a default MapCalibration, so the geometry
        // and the overlay rectangle use the same scale and offset.
        MapCalibration cal;
        cal.scaleX = c.overlay.scaleX;
        cal.scaleY = c.overlay.scaleY;
        cal.offsetX = c.overlay.offsetX;
        cal.offsetY = c.overlay.offsetY;
        const MapViewGeometry geometry(c.width, c.height, c.zoom, 2.0, cal);
        // Centring the zoomed picture: for 1000 x 600 at 1 / 1.16, round(862.07) = 862 gives
        // origin_x lround(69) = 69, and round(517.24) = 517 gives origin_y lround(41.5) = 42.
        const int origin_x = int(std::lround((c.width - std::round(c.width * c.zoom)) / 2));
        const int origin_y = int(std::lround((c.height - std::round(c.height * c.zoom)) / 2));
        const engine::OverlayRect rect =
            engine::overlayRect(c.width, c.height, c.zoom, origin_x, origin_y, c.overlay);
        // Two pixels of slack, written in u and v units as 2 / width or 2 / height, absorb the
        // rectangle's integer rounding.
        EXPECT_NEAR(geometry.u(rect.x), 0.0, 2.0 / rect.width);
        EXPECT_NEAR(geometry.u(rect.x + rect.width), 1.0, 2.0 / rect.width);
        EXPECT_NEAR(geometry.v(rect.y), 0.0, 2.0 / rect.height);
        EXPECT_NEAR(geometry.v(rect.y + rect.height), 1.0, 2.0 / rect.height);
    }
}

TEST(MapViewGeometry, BadInputGivesTheCentreNotNonsense) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zero width, zero zoom, a NaN distance, a zero second argument (halfFieldX) and a zero fourth
    // argument (scaleX) must each make the geometry invalid.
    const MapViewGeometry cases[] = {
        MapViewGeometry(0, 100, 1.0, 2.0, {}), MapViewGeometry(100, 100, 0.0, 2.0, {}),
        MapViewGeometry(100, 100, 1.0, nan, {}),
        MapViewGeometry(100, 100, 1.0, 2.0, calibration(1, 0, 0.45f, 1, 1, 0, 0)),
        MapViewGeometry(100, 100, 1.0, 2.0, calibration(1, 0.8f, 0.45f, 0, 1, 0, 0))};
    for (const MapViewGeometry& geometry : cases) {
        EXPECT_FALSE(geometry.valid());
        const PlanePoint point = geometry.pixelToPlane({3, 4});
        // Invalid input is checked only for finite results, not for particular values.
        EXPECT_TRUE(std::isfinite(point.x) && std::isfinite(point.y));
        const ViewPixel pixel = geometry.planeToPixel(1.0, 1.0);
        EXPECT_TRUE(std::isfinite(pixel.x) && std::isfinite(pixel.y));
        EXPECT_FALSE(geometry.onMap({3, 4}));
    }
}

// While the zoom is off, viewZoom(fbs) is 1 / fbs; an fbs of 0 gives 1 instead of a division by
// zero.
TEST(ViewZoom, StepsCaptionsAndRefusals) {
    ViewZoom zoom;
    EXPECT_FALSE(zoom.on());
    EXPECT_DOUBLE_EQ(zoom.viewZoom(1.16f), 1.0 / double(1.16f));
    EXPECT_DOUBLE_EQ(zoom.viewZoom(0.0f), 1.0);
    // Steps just outside 1..2 and infinity are refused and leave the zoom off; the later calls
    // show that 1.0 and 2.0 themselves are accepted.
    for (const double bad : {0.99, 2.01, -1.0, std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(zoom.setStep(bad, 800, 600)) << bad;
        EXPECT_FALSE(zoom.on());
    }
    // While a step is on, viewZoom is 1 whatever the fbs; step 1.5 on 800 x 600 gives a 1200 x 900
    // box at ((800 - 1200) / 2, (600 - 900) / 2) = (-200, -150).
    ASSERT_TRUE(zoom.setStep(1.5, 800, 600));
    EXPECT_TRUE(zoom.on());
    EXPECT_DOUBLE_EQ(zoom.viewZoom(1.16f), 1.0);
    const BoxRect box = zoom.box(800, 600);
    EXPECT_EQ(box.width, 1200);
    EXPECT_EQ(box.height, 900);
    EXPECT_EQ(box.left, -200); // centred on the same point
    EXPECT_EQ(box.top, -150);
    // Step 1.0 has its own caption, and the other steps are shown as "x" with two decimals.
    EXPECT_EQ(ViewZoom::stepCaption(1.0), "Panorame (video)");
    EXPECT_EQ(ViewZoom::stepCaption(1.2), "x1.20");
    EXPECT_EQ(ViewZoom::stepCaption(2.0), "x2.00");
}

TEST(ViewZoom, PanKeepsTheBoxOverThePanel) {
    ViewZoom zoom;
    zoom.panBy(50, 50, 800, 600); // zoom off: no pan
    EXPECT_EQ(zoom.box(800, 600).left, 0);
    // At step 2 the box is 1600 x 1200, so it is kept within left -800..0 and top -600..0,
    // starting centred at (-400, -300).
    ASSERT_TRUE(zoom.setStep(2.0, 800, 600));
    struct Move {
        int dx;
        int dy;
        int left;
        int top;
    };
    // Traced: (+100, +50) moves the box to (-300, -250); (+1000, +1000) is clamped at (0, 0);
    // (-5000, -5000) is clamped at (-800, -600); (+10, 0) then gives (-790, -600).
    const Move moves[] = {
        {100, 50, -300, -250}, {1000, 1000, 0, 0}, {-5000, -5000, -800, -600}, {10, 0, -790, -600}};
    for (const Move& m : moves) {
        zoom.panBy(m.dx, m.dy, 800, 600);
        const BoxRect box = zoom.box(800, 600);
        EXPECT_EQ(box.left, m.left) << m.dx;
        EXPECT_EQ(box.top, m.top) << m.dy;
    }
    // Back to 1.0: the box equals the panel again.
    ASSERT_TRUE(zoom.setStep(1.0, 800, 600));
    const BoxRect box = zoom.box(800, 600);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.width, 800);
}

} // namespace
} // namespace sonavirex::app
