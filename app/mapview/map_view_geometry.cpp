/*
 * Converts between view pixels and steering-plane metres using the box size, the view zoom, the
 * distance D and the map calibration. u and v undo the zoom and the calibration's offset and
 * scale, and pixelToPlane applies the plane formula to them; planeToPixel runs the same steps in
 * reverse. With invalid inputs every conversion falls back to a centre, so callers need no checks.
 */
#include "app/mapview/map_view_geometry.h"

#include <cmath>

namespace sonavirex::app {
namespace {

bool positive(double value) {
    return std::isfinite(value) && value > 0.0;
}

} // namespace

MapViewGeometry::MapViewGeometry(int boxWidth, int boxHeight, double viewZoom, double distance_m,
                                 const MapCalibration& calibration)
    : width_(boxWidth), height_(boxHeight), zoom_(viewZoom), distance_m_(distance_m),
      calibration_(calibration) {
    // Offsets may be zero or negative but must be finite; everything that is divided by or
    // multiplied into D must be positive.
    valid_ = boxWidth > 0 && boxHeight > 0 && positive(viewZoom) && positive(distance_m) &&
             positive(calibration.halfFieldX) && positive(calibration.halfFieldY) &&
             positive(calibration.scaleX) && positive(calibration.scaleY) &&
             std::isfinite(calibration.offsetX) && std::isfinite(calibration.offsetY);
}

double MapViewGeometry::u(double pixelX) const {
    if (!valid_) {
        return 0.5;
    }
    // Example with offset 0 and scale 1 on an 800-pixel box: at zoom 1, pixel 400 gives 0.5 - 0.5
    // + 0.5 = 0.5; at zoom 2, pixel 400 gives 0.25 - 0.25 + 0.5 = 0.5, the centre either way.
    return (pixelX / (width_ * zoom_) - calibration_.offsetX - 0.5 / zoom_) / calibration_.scaleX +
           0.5;
}

double MapViewGeometry::v(double pixelY) const {
    if (!valid_) {
        return 0.5;
    }
    return (pixelY / (height_ * zoom_) - calibration_.offsetY - 0.5 / zoom_) / calibration_.scaleY +
           0.5;
}

PlanePoint MapViewGeometry::pixelToPlane(const ViewPixel& pixel) const {
    // An invalid geometry gives D = 0, so the point is the plane's centre with z = 0.
    const double d = valid_ ? distance_m_ : 0.0;
    return PlanePoint{calibration_.halfFieldX * d * (1.0 - 2.0 * u(pixel.x)),
                      calibration_.halfFieldY * d * (2.0 * v(pixel.y) - 1.0), d};
}

ViewPixel MapViewGeometry::planeToPixel(double x_m, double y_m) const {
    if (!valid_) {
        return ViewPixel{width_ / 2.0, height_ / 2.0};
    }
    // Inverts x = VGSX·D·(1 - 2u): x = 0 gives u = 0.5, and x grows leftwards as u falls.
    const double uu = 0.5 * (1.0 - x_m / (calibration_.halfFieldX * distance_m_));
    const double vv = 0.5 * (1.0 + y_m / (calibration_.halfFieldY * distance_m_));
    return ViewPixel{
        width_ * zoom_ * ((uu - 0.5) * calibration_.scaleX + calibration_.offsetX + 0.5 / zoom_),
        height_ * zoom_ * ((vv - 0.5) * calibration_.scaleY + calibration_.offsetY + 0.5 / zoom_)};
}

bool MapViewGeometry::onMap(const ViewPixel& pixel) const {
    const double uu = u(pixel.x);
    const double vv = v(pixel.y);
    // u and v are computed even for an invalid geometry (0.5), but valid_ still makes the answer
    // false.
    return valid_ && uu >= 0.0 && uu <= 1.0 && vv >= 0.0 && vv <= 1.0;
}

} // namespace sonavirex::app
