#pragma once

// Pixels of the map view and points of the steering plane, both ways. The
// picture box is w x h pixels; the picture is drawn in it at the view zoom z,
// centred; the map's rectangle lies in the picture as the calibration places
// it (the same rectangle the overlay is stretched into). Across that
// rectangle u and v run 0..1, and
//   x = VGSX·D·(1 - 2u),  y = VGSY·D·(2v - 1),  z = D,
// the steering grid's axes: x grows to the left, y downwards.

#include "app/mapview/map_calibration.h"

namespace sonavirex::app {

struct PlanePoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct ViewPixel {
    double x = 0.0;
    double y = 0.0;
};

class MapViewGeometry {
public:
    MapViewGeometry() = default;
    // box: the picture box's client size; viewZoom: z; distance_m: D.
    MapViewGeometry(int boxWidth, int boxHeight, double viewZoom, double distance_m,
                    const MapCalibration& calibration);

    // False when a size, the zoom, the distance, a half field or a map scale
    // is not positive and finite: the conversions then give the plane's
    // centre and the box's centre.
    bool valid() const { return valid_; }

    // u, v (0..1 across the calibrated map rectangle) of a pixel.
    double u(double pixelX) const;
    double v(double pixelY) const;
    PlanePoint pixelToPlane(const ViewPixel& pixel) const;
    ViewPixel planeToPixel(double x_m, double y_m) const;
    // The pixel lies on the map rectangle (u and v within 0..1).
    bool onMap(const ViewPixel& pixel) const;

    int boxWidth() const { return width_; }
    int boxHeight() const { return height_; }
    double viewZoom() const { return zoom_; }
    double distance() const { return distance_m_; }
    const MapCalibration& calibration() const { return calibration_; }

private:
    int width_ = 0;
    int height_ = 0;
    double zoom_ = 1.0;
    double distance_m_ = 0.0;
    MapCalibration calibration_;
    bool valid_ = false;
};

} // namespace sonavirex::app
