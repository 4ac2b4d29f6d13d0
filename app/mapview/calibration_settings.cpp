/*
 * Moves the map calibration between the settings values and MapCalibration, picks the calibration
 * used at start-up, and runs a fixed self-test of the three-point fit. calibrationFromSettings and
 * storeCalibration are matching field-by-field copies. startCalibration reads the stored values
 * first and then lets the camera-mode table overwrite them. The self-test shares no state with the
 * rest, and its only output is the log.
 */
#include "app/mapview/calibration_settings.h"

#include "app/mapview/camera_modes.h"
#include "app/mapview/three_point_fit.h"
#include "infra/log/diagnostic_log.h"

#include <cmath>
#include <numbers>
#include <random>

namespace sonavirex::app {

MapCalibration calibrationFromSettings(const SettingsValues& s) {
    // Aggregate initialisation follows MapCalibration's field order, so the settings are listed in
    // that same order, each narrowed to float.
    return MapCalibration{float(s.video_map_zoom),     float(s.video_half_field_x),
                          float(s.video_half_field_y), float(s.video_map_width),
                          float(s.video_map_height),   float(s.video_offset_x),
                          float(s.video_offset_y)};
}

void storeCalibration(const MapCalibration& c, SettingsValues& s) {
    s.video_map_zoom = c.fbs;
    s.video_half_field_x = c.halfFieldX;
    s.video_half_field_y = c.halfFieldY;
    s.video_map_width = c.scaleX;
    s.video_map_height = c.scaleY;
    s.video_offset_x = c.offsetX;
    s.video_offset_y = c.offsetY;
}

MapCalibration startCalibration(const SettingsValues& settings) {
    MapCalibration calibration = calibrationFromSettings(settings);
    // The bool from selectCalibration is dropped. Without a matching mode the stored values stay;
    // with a match all seven values come from the table.
    selectCalibration(builtInCameraModes(), settings.camera_identity, settings.video_size_x,
                      settings.video_size_y, calibration);
    return calibration;
}

void runCalibrationSelfTest() {
    constexpr int kRuns = 56;
    constexpr double kTurn = 0.03490658503988659;
    constexpr double kScale = 0.7142857142857143;
    const double tx[3] = {1.0, 0.7, 0.6};
    const double ty[3] = {0.9, 0.8, 1.0};
    const double px[3] = {0.995, 0.695, 0.595};
    const double py[3] = {0.902, 0.802, 1.002};
    // A fixed seed makes the noise, and so every logged number, the same each time the test runs.
    std::minstd_rand random(1);
    double sums[5] = {};
    for (int run = 0; run < kRuns; ++run) {
        ThreePointFit fit;
        for (int n = 0; n < 3; ++n) {
            fit.x[n] = tx[n];
            fit.y[n] = ty[n];
            fit.xs[n] = (px[n] * std::cos(kTurn) - py[n] * std::sin(kTurn)) * kScale;
            fit.ys[n] = (px[n] * std::sin(kTurn) + py[n] * std::cos(kTurn)) * kScale;
            // Run 0 is noise-free. Later runs add (random()%10000 - 5000) / 5000 * 0.004 to each
            // coordinate, an offset in [-0.004, 0.0039992].
            if (run > 0) {
                fit.xs[n] += 0.004 * (double(random() % 10000) - 5000.0) / 5000.0;
                fit.ys[n] += 0.004 * (double(random() % 10000) - 5000.0) / 5000.0;
            }
        }
        solveThreePointFit(fit);
        const double degrees = fit.angle * 180.0 / std::numbers::pi;
        // Each result is logged with a fixed reference value in brackets beside it.
        log("i=%i\ndX=%f (%f)\ndY=%f (%f)\nKx=%f (%f)\nKy=%f (%f)\nangle=%f (%f)\n", run, fit.dX,
            0.005, fit.dY, -0.002, fit.kx, 1.4, fit.ky, 1.4, degrees, -2.0);
        sums[0] += fit.dX;
        sums[1] += fit.dY;
        sums[2] += fit.kx;
        sums[3] += fit.ky;
        sums[4] += degrees;
    }
    // The average includes the noise-free run 0.
    log("average:\ndX=%f (%f)\ndY=%f (%f)\nKx=%f (%f)\nKy=%f (%f)\nangle=%f (%f)\n",
        sums[0] / kRuns, 0.005, sums[1] / kRuns, -0.002, sums[2] / kRuns, 1.4, sums[3] / kRuns, 1.4,
        sums[4] / kRuns, -2.0);
}

} // namespace sonavirex::app
