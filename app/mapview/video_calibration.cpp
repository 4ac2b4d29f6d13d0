/*
 * Collects calibration clicks in target/source pairs and turns them into a map calibration and a
 * transformed microphone geometry. addPoint appends clicks up to kMaxPoints. calc reads them as
 * pairs, fits every three-pair combination with solveThreePointFit and averages the fits that
 * succeed. It then rescales current_ and moves each baseline_ microphone by the averaged
 * transform. reset clears the clicks and returns the baseline untouched; neither call changes
 * current_ or baseline_.
 */
#include "app/mapview/video_calibration.h"

#include "app/mapview/three_point_fit.h"
#include "app/session/format_text.h"
#include "infra/log/diagnostic_log.h"

#include <cmath>
#include <numbers>

namespace sonavirex::app {

VideoCalibration::VideoCalibration(const MapCalibration& current,
                                   std::vector<array::MicPosition> geometry, double distance_m)
    : current_(current), baseline_(std::move(geometry)), distance_m_(distance_m) {}

// A refused point leaves the stored list unchanged.
bool VideoCalibration::addPoint(const CalibrationPoint& point) {
    if (count() >= kMaxPoints) {
        return false;
    }
    points_.push_back(point);
    return true;
}

CalibrationOutcome VideoCalibration::calc() const {
    CalibrationOutcome out;
    // Points at even indices are targets and the following odd index is their source, so 7 points
    // give 3 pairs.
    const int pairs = count() / 2; // a trailing unpaired point is left out
    std::string report;
    double sum_dx = 0, sum_dy = 0, sum_kx = 0, sum_ky = 0, sum_angle = 0;
    int good = 0;
    for (int i = 0; i < pairs; ++i) {
        for (int j = i + 1; j < pairs; ++j) {
            // i < j < k visits each combination of three pairs once: 4 pairs give 4 triples, 5
            // pairs give 10.
            for (int k = j + 1; k < pairs; ++k) {
                ThreePointFit fit;
                const int index[3] = {i, j, k};
                for (int n = 0; n < 3; ++n) {
                    const CalibrationPoint& target = points_[size_t(2 * index[n])];
                    const CalibrationPoint& source = points_[size_t(2 * index[n] + 1)];
                    fit.x[n] = target.x;
                    fit.y[n] = target.y;
                    fit.xs[n] = source.x;
                    fit.ys[n] = source.y;
                }
                // A degenerate triple is logged with its status and left out of both the report
                // and the averages.
                if (solveThreePointFit(fit) != 0) {
                    log("Err %i\r\n", fit.status);
                    continue;
                }
                report += formatText("%i,%i,%i\r\ndX=%f\r\ndY=%f\r\nKx=%f\r\nKy=%f\r\nangle=%f\r\n",
                                     i, j, k, fit.dX, fit.dY, fit.kx, fit.ky,
                                     fit.angle * 180.0 / std::numbers::pi);
                sum_dx += fit.dX;
                sum_dy += fit.dY;
                sum_kx += fit.kx;
                sum_ky += fit.ky;
                sum_angle += fit.angle;
                ++good;
            }
        }
    }
    report += formatText("average %i:\r\n", good);
    // With no good triple the default outcome is returned: applied false, scale 1, and an empty
    // report, because report is never moved into out.
    if (good == 0) {
        return out;
    }
    out.applied = true;
    out.triples = good;
    out.dX = sum_dx / good;
    out.dY = sum_dy / good;
    out.kx = sum_kx / good;
    out.ky = sum_ky / good;
    // The angle is averaged as a plain mean of the radian values.
    out.angle = sum_angle / good;
    const double degrees = out.angle * 180.0 / std::numbers::pi;
    report += formatText("dX=%f\r\ndY=%f\r\nKx=%f\r\nKy=%f\r\nangle=%f\r\n", out.dX, out.dY, out.kx,
                         out.ky, degrees);
    // The shift is in metres on the plane at D; the offset is a fraction of
    // the view, which spans 2·VGSX·D by 2·VGSY·D.
    out.calibration = current_;
    out.calibration.scaleX = float(out.kx);
    out.calibration.scaleY = float(out.ky);
    // The X shift in metres is divided by the view's width 2·halfFieldX·D, with a minus sign. For
    // example, halfFieldX 0.5, D 10 m and dX 1 m give offsetX = 1 / (0.5 · −2 · 10) = −0.1.
    out.calibration.offsetX = float(out.dX / (current_.halfFieldX * -2.0 * distance_m_));
    // The Y offset keeps the sign of dY.
    out.calibration.offsetY = float(out.dY / (current_.halfFieldY * 2.0 * distance_m_));
    report += formatText("VideoZoomCoef: %f,%f VideoOffset: %f,%f\r\n",
                         double(out.calibration.scaleX), double(out.calibration.scaleY),
                         double(out.calibration.offsetX), double(out.calibration.offsetY));
    const double c = std::cos(out.angle);
    const double s = std::sin(out.angle);
    out.geometry.reserve(baseline_.size());
    // Each baseline microphone is scaled by (kx, ky), rotated by the mean angle, and shifted by
    // +dX and −dY; z is kept. Because the input is always baseline_, repeated calc calls do not
    // compound.
    for (const array::MicPosition& p : baseline_) {
        const double x = p.x;
        const double y = p.y;
        out.geometry.push_back({float(out.kx * x * c - out.ky * y * s + out.dX),
                                float(out.kx * x * s + out.ky * y * c - out.dY), p.z});
    }
    out.report = std::move(report);
    return out;
}

// Clears the clicks but keeps current_ for the fields other than scale and offset.
CalibrationOutcome VideoCalibration::reset() {
    points_.clear();
    CalibrationOutcome out;
    out.applied = true;
    out.calibration = current_;
    out.calibration.scaleX = 1.0f;
    out.calibration.scaleY = 1.0f;
    out.calibration.offsetX = 0.0f;
    out.calibration.offsetY = 0.0f;
    out.geometry = baseline_;
    return out;
}

} // namespace sonavirex::app
