#pragma once

// Calibrating the map against the camera picture from pairs of clicks: the
// first click of a pair is where the object is (target), the second where
// the map shows its sound (source), both as plane points. Calc fits a plane
// transform to every combination of three pairs, averages the good ones and
// derives the map's size and offset, and the microphone geometry turned,
// scaled and shifted the same way. The geometry is always derived from the
// baseline taken when the calibration opened, so Calc can be pressed again
// and Reset gives the baseline back exactly. Qt-free; window thread.

#include "app/mapview/map_calibration.h"
#include "array/layouts/array_layouts.h"

#include <string>
#include <vector>

namespace sonavirex::app {

struct CalibrationPoint {
    double x = 0.0; // plane point, metres
    double y = 0.0;
    double px = 0.0; // the click's pixel times the view zoom
    double py = 0.0;
};

struct CalibrationOutcome {
    bool applied = false; // at least one good triple
    int triples = 0;      // the good ones averaged
    double dX = 0.0;
    double dY = 0.0;
    double kx = 1.0;
    double ky = 1.0;
    double angle = 0.0; // radians
    MapCalibration calibration;
    std::vector<array::MicPosition> geometry;
    std::string report;
};

class VideoCalibration {
public:
    static constexpr int kMaxPoints = 62;

    // Opened with the current calibration, the live geometry and D.
    VideoCalibration(const MapCalibration& current, std::vector<array::MicPosition> geometry,
                     double distance_m);

    // False (nothing stored) once kMaxPoints are held.
    bool addPoint(const CalibrationPoint& point);
    int count() const { return int(points_.size()); }
    const std::vector<CalibrationPoint>& points() const { return points_; }
    // "Calc" is enabled with more than three points.
    bool calcEnabled() const { return count() > 3; }

    // Fits and averages; on success the calibration's size and offset and the
    // geometry (from the baseline) are in the outcome. Without a good triple
    // nothing is applied and the report is empty.
    CalibrationOutcome calc() const;

    // The baseline: size 1, offset 0 and the geometry as it was at opening;
    // the points are cleared.
    CalibrationOutcome reset();

    const std::vector<array::MicPosition>& baselineGeometry() const { return baseline_; }

private:
    MapCalibration current_;
    std::vector<array::MicPosition> baseline_;
    double distance_m_;
    std::vector<CalibrationPoint> points_;
};

} // namespace sonavirex::app
