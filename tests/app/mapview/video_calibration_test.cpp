// Calibrating the map against the picture: the three-point fit on known
// transforms (a 10° turn at x1.2, the same turn the other way, the start-up
// self-test's -2° data) and its degenerate cases; Calc from clicks moves the
// map so a sound lands on its object at any distance, and Reset gives back
// the baseline exactly; the camera-mode table and its selection.
#include "app/mapview/camera_modes.h"
#include "app/mapview/map_view_geometry.h"
#include "app/mapview/three_point_fit.h"
#include "app/mapview/video_calibration.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

// Converts degrees to radians.
constexpr double kDeg = std::numbers::pi / 180.0;

// A similarity transform: angle is a rotation in radians, k is one scale for both axes, and dx, dy
// are the shift applied after them.
struct Turn {
    double angle;
    double k;
    double dx;
    double dy;
};

// Targets from sources: turned, scaled, shifted.
ThreePointFit fitFor(const Turn& t, const double (&xs)[3], const double (&ys)[3]) {
    ThreePointFit fit;
    for (int n = 0; n < 3; ++n) {
        fit.xs[n] = xs[n];
        fit.ys[n] = ys[n];
        // Each target is its source rotated by angle, scaled by k and then shifted, so a correct
        // fit must return angle, kx = ky = k, dX = dx and dY = dy.
        fit.x[n] = t.k * (xs[n] * std::cos(t.angle) - ys[n] * std::sin(t.angle)) + t.dx;
        fit.y[n] = t.k * (xs[n] * std::sin(t.angle) + ys[n] * std::cos(t.angle)) + t.dy;
    }
    return fit;
}

TEST(ThreePointFit, KnownTransformsComeBack) {
    // The -10° case is there to catch a lost sign, and 170° checks that a near half turn is
    // recovered rather than folded into a small angle.
    const Turn cases[] = {{10 * kDeg, 1.2, 0.1, 0.2},
                          {-10 * kDeg, 1.2, 0.1, 0.2}, // the sign survives
                          {-2 * kDeg, 1.4, 0.005, -0.002},
                          {0.0, 0.8, -0.3, 0.0},
                          {170 * kDeg, 1.0, 0.0, 0.05}};
    // These three sources are not collinear and have no shared X or Y, so none of the refusal
    // cases below can trigger.
    const double xs[3] = {0.3, -0.5, 0.9};
    const double ys[3] = {0.1, 0.7, -0.4};
    for (const Turn& t : cases) {
        SCOPED_TRACE(t.angle / kDeg);
        ThreePointFit fit = fitFor(t, xs, ys);
        // A status of 0 means solved; the nonzero statuses are the refusals tested below.
        ASSERT_EQ(solveThreePointFit(fit), 0);
        EXPECT_NEAR(fit.angle, t.angle, 1e-9);
        EXPECT_NEAR(fit.kx, t.k, 1e-9);
        EXPECT_NEAR(fit.ky, t.k, 1e-9);
        EXPECT_NEAR(fit.dX, t.dx, 1e-9);
        EXPECT_NEAR(fit.dY, t.dy, 1e-9);
    }
}

// The start-up self-test's data without noise: sources are the targets
// shifted by (-0.005, 0.002), turned by +2° and scaled by 1/1.4, so the fit
// finds a -2° turn at x1.4 and that shift.
TEST(ThreePointFit, SelfTestDataIsAMinusTwoDegreeTurn) {
    // g and scale are written out as literals: g is 2 * kDeg and scale is 1 / 1.4, both to double
    // precision.
    const double g = 0.03490658503988659;
    const double scale = 0.7142857142857143;
    const double tx[3] = {1.0, 0.7, 0.6};
    const double ty[3] = {0.9, 0.8, 1.0};
    // Each px is tx - 0.005 and each py is ty + 0.002; for example 1.0 becomes 0.995 and 0.9
    // becomes 0.902.
    const double px[3] = {0.995, 0.695, 0.595};
    const double py[3] = {0.902, 0.802, 1.002};
    ThreePointFit fit;
    for (int n = 0; n < 3; ++n) {
        fit.x[n] = tx[n];
        fit.y[n] = ty[n];
        // The sources are the shifted targets rotated by +g and then scaled by 1 / 1.4, so mapping
        // sources back to targets needs a -2° turn, x1.4 and a shift of (+0.005, -0.002).
        fit.xs[n] = (px[n] * std::cos(g) - py[n] * std::sin(g)) * scale;
        fit.ys[n] = (px[n] * std::sin(g) + py[n] * std::cos(g)) * scale;
    }
    ASSERT_EQ(solveThreePointFit(fit), 0);
    EXPECT_NEAR(fit.angle / kDeg, -2.0, 1e-9);
    EXPECT_NEAR(fit.kx, 1.4, 1e-9);
    EXPECT_NEAR(fit.ky, 1.4, 1e-9);
    EXPECT_NEAR(fit.dX, 0.005, 1e-9);
    EXPECT_NEAR(fit.dY, -0.002, 1e-9);
}

// The refusal statuses depend on the shape of the sources: 1 for collinear points, 2 when the
// first two share X, and 4 for the third case, whose first two points share Y.
TEST(ThreePointFit, DegenerateSourcesAreRefusedWithTheirStatus) {
    struct Case {
        double xs[3];
        double ys[3];
        int status;
    };
    const Case cases[] = {{{0, 1, 2}, {0, 1, 2}, 1},     // collinear
                          {{0.5, 0.5, 1}, {0, 1, 0}, 2}, // first two share X
                          {{0, 1, 0.5}, {0.3, 0.3, 1}, 4}};
    for (const Case& c : cases) {
        // A 0.1 rad turn at unit scale with no shift makes the targets well formed, so any refusal
        // can only come from the sources.
        ThreePointFit fit = fitFor({0.1, 1.0, 0, 0}, c.xs, c.ys);
        EXPECT_EQ(solveThreePointFit(fit), c.status);
        // A refused fit must leave kx and angle at exactly zero, so no partial result can be taken
        // for a real one.
        EXPECT_EQ(fit.kx, 0.0);
        EXPECT_EQ(fit.angle, 0.0);
    }
}

// A camera whose picture the map is drawn over too large and shifted: the
// sound of an object at plane point s shows where the map puts s, the object
// itself where the true calibration would. Clicking object, then sound, for
// a few objects and calculating moves the map so that every sound lands on
// its object, whatever the distance.
TEST(VideoCalibration, CalcPutsEverySoundOnItsObjectAtAnyDistance) {
    for (const double distance : {1.0, 2.0, 7.5}) {
        SCOPED_TRACE(distance);
        // shown sets only the half fields, while truth adds a 1.2 scale and the offset (0.03,
        // -0.05); that is the error Calc has to find.
        MapCalibration shown; // what the view uses now
        shown.halfFieldX = 0.8f;
        shown.halfFieldY = 0.45f;
        MapCalibration truth = shown;
        truth.scaleX = 1.2f;
        truth.scaleY = 1.2f;
        truth.offsetX = 0.03f;
        truth.offsetY = -0.05f;
        const MapViewGeometry now(800, 450, 1.0, distance, shown);
        const MapViewGeometry camera(800, 450, 1.0, distance, truth);
        // VideoCalibration takes the current calibration, a baseline of mic positions (empty here)
        // and the plane distance.
        VideoCalibration calibration(shown, {}, distance);
        const double objects[][2] = {{0.3, 0.1}, {-0.5, 0.2}, {0.2, -0.3}, {-0.1, -0.15}};
        for (const auto& o : objects) {
            const double x = o[0] * distance;
            const double y = o[1] * distance;
            // The object is drawn where the true calibration puts it; its plane point is wherever
            // the current map puts that pixel, and the sound pixel is where the current map puts
            // the real source.
            const ViewPixel object_pixel = camera.planeToPixel(x, y);
            const PlanePoint object = now.pixelToPlane(object_pixel);
            const ViewPixel sound_pixel = now.planeToPixel(x, y);
            // Points are added in pairs, object first and sound second, each as plane x, y
            // followed by pixel x, y.
            ASSERT_TRUE(calibration.addPoint({object.x, object.y, object_pixel.x, object_pixel.y}));
            ASSERT_TRUE(calibration.addPoint({x, y, sound_pixel.x, sound_pixel.y}));
        }
        const CalibrationOutcome outcome = calibration.calc();
        ASSERT_TRUE(outcome.applied);
        // The expected counts, 4 for four pairs here and 1 for three pairs in the next test, equal
        // the number of ways to pick three of the pairs.
        EXPECT_EQ(outcome.triples, 4);
        // The calibration fields are floats, so the recovered scale and offsets are checked to
        // 1e-5, and only scaleX of the two scales is checked.
        EXPECT_NEAR(outcome.calibration.scaleX, 1.2, 1e-5);
        EXPECT_NEAR(outcome.calibration.offsetX, 0.03, 1e-5);
        EXPECT_NEAR(outcome.calibration.offsetY, -0.05, 1e-5);
        // The final check is in pixels: with the calculated calibration every source must land
        // within 0.01 px of its object.
        const MapViewGeometry fixed(800, 450, 1.0, distance, outcome.calibration);
        for (const auto& o : objects) {
            const ViewPixel sound = fixed.planeToPixel(o[0] * distance, o[1] * distance);
            const ViewPixel object = camera.planeToPixel(o[0] * distance, o[1] * distance);
            EXPECT_NEAR(sound.x, object.x, 0.01);
            EXPECT_NEAR(sound.y, object.y, 0.01);
        }
    }
}

TEST(VideoCalibration, CalcTurnsTheBaselineAndResetRestoresItExactly) {
    const std::vector<array::MicPosition> baseline{
        {0.1f, 0.0f, 0.0f}, {0.0f, 0.1f, 0.0f}, {-0.07f, -0.02f, 0.01f}};
    // The current calibration is not the identity, so reset's 1 and 0 values below show that reset
    // goes back to fixed defaults instead of to this calibration.
    MapCalibration current;
    current.scaleX = 1.3f;
    current.offsetY = 0.02f;
    VideoCalibration calibration(current, baseline, 2.0);
    const Turn turn{10 * kDeg, 1.2, 0.1, 0.2};
    const double xs[3] = {0.3, -0.5, 0.9};
    const double ys[3] = {0.1, 0.7, -0.4};
    const ThreePointFit fit = fitFor(turn, xs, ys);
    for (int n = 0; n < 3; ++n) {
        // Each pair gives the target (fit.x, fit.y) first and the source (fit.xs, fit.ys) second;
        // the pixel coordinates are zero because only the plane points are used here.
        calibration.addPoint({fit.x[n], fit.y[n], 0, 0});
        calibration.addPoint({fit.xs[n], fit.ys[n], 0, 0});
    }
    // A seventh point has no partner, so only three pairs count.
    calibration.addPoint({5, 5, 0, 0}); // unpaired: left out
    ASSERT_TRUE(calibration.calcEnabled());
    // Pressed twice on the same points: the same result, from the baseline.
    const CalibrationOutcome first = calibration.calc();
    // A second Calc on the same points gives the same geometry, which shows that it works from the
    // baseline and not from the previous result.
    const CalibrationOutcome second = calibration.calc();
    ASSERT_TRUE(first.applied);
    EXPECT_EQ(first.triples, 1);
    EXPECT_NEAR(first.angle / kDeg, 10.0, 1e-6);
    ASSERT_EQ(first.geometry.size(), baseline.size());
    const double c = std::cos(turn.angle);
    const double s = std::sin(turn.angle);
    for (size_t i = 0; i < baseline.size(); ++i) {
        // The expected geometry is each baseline position rotated by 10°, scaled by 1.2 and
        // shifted by +0.1 in x and by -0.2 in y, the opposite sign to the turn's dy; z is never
        // changed.
        EXPECT_FLOAT_EQ(first.geometry[i].x,
                        float(1.2 * (baseline[i].x * c - baseline[i].y * s) + 0.1));
        EXPECT_FLOAT_EQ(first.geometry[i].y,
                        float(1.2 * (baseline[i].x * s + baseline[i].y * c) - 0.2));
        EXPECT_EQ(first.geometry[i].z, baseline[i].z);
        EXPECT_EQ(second.geometry[i].x, first.geometry[i].x);
    }
    // The text report must contain the per-triple average line.
    EXPECT_NE(first.report.find("average 1:"), std::string::npos);
    const CalibrationOutcome reset = calibration.reset();
    // Reset also empties the clicked points.
    EXPECT_EQ(calibration.count(), 0);
    EXPECT_EQ(reset.calibration.scaleX, 1.0f);
    EXPECT_EQ(reset.calibration.scaleY, 1.0f);
    EXPECT_EQ(reset.calibration.offsetX, 0.0f);
    EXPECT_EQ(reset.calibration.offsetY, 0.0f);
    ASSERT_EQ(reset.geometry.size(), baseline.size());
    for (size_t i = 0; i < baseline.size(); ++i) {
        EXPECT_EQ(reset.geometry[i].x, baseline[i].x);
        EXPECT_EQ(reset.geometry[i].y, baseline[i].y);
        EXPECT_EQ(reset.geometry[i].z, baseline[i].z);
    }
}

TEST(VideoCalibration, TooFewPairsChangeNothingAndPointsAreBounded) {
    VideoCalibration calibration({}, {}, 2.0);
    for (int i = 0; i < 4; ++i) {
        // Points (0, 0), (0.1, 0.2), (0.2, 0.8) and (0.3, 1.8) make two pairs: enough to enable
        // Calc, too few for it to apply anything.
        calibration.addPoint({0.1 * i, 0.2 * i * i, 0, 0});
    }
    EXPECT_TRUE(calibration.calcEnabled()); // two pairs enable Calc
    const CalibrationOutcome outcome = calibration.calc();
    EXPECT_FALSE(outcome.applied);
    EXPECT_TRUE(outcome.report.empty());
    // The list is filled up to kMaxPoints; one more point is refused and the count stays at the
    // limit.
    for (int i = 4; i < VideoCalibration::kMaxPoints; ++i) {
        EXPECT_TRUE(calibration.addPoint({0, 0, 0, 0}));
    }
    EXPECT_FALSE(calibration.addPoint({0, 0, 0, 0})) << "the 63rd point";
    EXPECT_EQ(calibration.count(), VideoCalibration::kMaxPoints);
}

TEST(CameraModes, TableHoldsTheStoredFloats) {
    const std::vector<CameraMode>& modes = builtInCameraModes();
    // Rows are checked with exact float equality, so the table must store these very literals; the
    // Row fields fbs through oy map onto fbs, halfFieldX, halfFieldY, scaleX, scaleY, offsetX and
    // offsetY.
    ASSERT_EQ(modes.size(), 26u);
    struct Row {
        size_t index;
        const char* identity;
        int width;
        int height;
        int fps;
        int aspect;
        float fbs, gsx, gsy, zcx, zcy, ox, oy;
    };
    const Row rows[] = {
        {0, "VID_05A3&PID_8530", 640, 480, 30, 0, 1.15f, 1.0528169f, 0.78961265f, 1.15f, 1.15f,
         0.019f, -0.035f},
        {6, "VID_05A3&PID_8530", 1920, 1080, 30, 1, 1.16f, 0.8f, 0.45f, 1.16f, 1.16f, 0.005f,
         -0.069f},
        {7, "VID_05A3&PID_8530", 1280, 1024, 15, 2, 1.15f, 1.0f, 0.8f, 1.15f, 1.15f, 0.01f, -0.02f},
        {14, "VID_05A3&PID_9530", 1920, 1080, 30, 1, 1.18f, 0.8f, 0.45f, 1.18f, 1.18f, 0.005f,
         -0.055f},
        {15, "VID_05A3&PID_9530", 1280, 1024, 15, 2, 1.35f, 1.35f, 1.08f, 1.35f, 1.35f, 0.01f,
         -0.018f},
        {22, "VID_05A3&PID_0317", 2592, 1944, 15, 0, 1.15f, 1.0528169f, 0.78961265f, 1.15f, 1.15f,
         0.01f, -0.01f},
        {25, "VID_05A3&PID_0317", 3840, 2160, 30, 1, 1.16f, 0.8f, 0.45f, 1.16f, 1.16f, 0.005f,
         -0.069f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        const CameraMode& m = modes[r.index];
        EXPECT_EQ(m.identity, r.identity);
        EXPECT_EQ(m.width, r.width);
        EXPECT_EQ(m.height, r.height);
        EXPECT_EQ(m.fps, r.fps);
        EXPECT_EQ(m.aspectClass, r.aspect);
        EXPECT_EQ(m.fbs, r.fbs);
        EXPECT_EQ(m.halfFieldX, r.gsx);
        EXPECT_EQ(m.halfFieldY, r.gsy);
        EXPECT_EQ(m.scaleX, r.zcx);
        EXPECT_EQ(m.scaleY, r.zcy);
        EXPECT_EQ(m.offsetX, r.ox);
        EXPECT_EQ(m.offsetY, r.oy);
    }
}

TEST(CameraModes, SelectionMatchesCameraAndSizeFirstThenSize) {
    const std::vector<CameraMode>& modes = builtInCameraModes();
    struct Case {
        const char* identity;
        int width;
        int height;
        int index;
    };
    // An empty identity or one not in the table still finds a mode by size (index 6 for 1920 x
    // 1080); a known identity gets its own row (14, 24); a size with no mode gives -1.
    const Case cases[] = {{"", 1920, 1080, 6},
                          {"VID_05A3&PID_9530", 1920, 1080, 14},
                          {"VID_05A3&PID_0317", 1920, 1080, 24},
                          {"VID_FFFF&PID_0000", 1920, 1080, 6},
                          {"VID_05A3&PID_9530", 1280, 1024, 15},
                          {"", 1280, 800, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(findCameraMode(modes, c.identity, c.width, c.height), c.index)
            << c.identity << " " << c.width << "x" << c.height;
    }
    MapCalibration current;
    current.halfFieldX = 0.5f;
    // selectCalibration returns true when it changes current; the second call with the same camera
    // and size returns false.
    EXPECT_TRUE(selectCalibration(modes, "VID_05A3&PID_9530", 1920, 1080, current));
    EXPECT_EQ(current.fbs, 1.18f);
    EXPECT_EQ(current.offsetY, -0.055f);
    EXPECT_FALSE(selectCalibration(modes, "VID_05A3&PID_9530", 1920, 1080, current));
    const MapCalibration before = current;
    // For a size with no mode the call still returns true, while current must compare equal to
    // what it was before.
    EXPECT_TRUE(selectCalibration(modes, "", 1280, 800, current)) << "no mode: changed";
    EXPECT_EQ(current, before) << "and kept";
    // 1280 x 800, 1920 x 1080 and 1280 x 1024 fall into classes 0, 1 and 2; aspectRatio(480, 640)
    // equals 4 / 3, so a portrait size gives the same ratio as the landscape one.
    EXPECT_EQ(aspectClass(aspectRatio(1280, 800)), 0);
    EXPECT_EQ(aspectClass(aspectRatio(1920, 1080)), 1);
    EXPECT_EQ(aspectClass(aspectRatio(1280, 1024)), 2);
    EXPECT_EQ(aspectRatio(480, 640), 4.0f / 3.0f);
}

} // namespace
} // namespace sonavirex::app
