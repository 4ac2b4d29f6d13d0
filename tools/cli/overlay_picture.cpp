#include "tools/cli/overlay_picture.h"

#include <cstddef>

namespace sonavirex::cli {

bool OverlayPicture::compose(const app::OverlayFrame& frame) {
    const engine::OverlaySize size = frame.size();
    if (size.width <= 0 || size.height <= 0) {
        return false;
    }
    width_ = size.width;
    height_ = size.height;
    pixels_.resize(size_t(width_) * size_t(height_));
    const engine::PixelSurface surface{pixels_.data(), width_, height_, width_};
    frame.composeInto(surface);
    if (!markers_.empty()) {
        app::paintMapMarkers(markers_,
                             app::MapViewGeometry(width_, height_, 1.0, distance_m_, calibration_),
                             surface);
    }
    return true;
}

void OverlayPicture::setMarkers(app::MapMarkers markers, const app::MapCalibration& calibration,
                                float distance_m) {
    markers_ = std::move(markers);
    calibration_ = calibration;
    distance_m_ = distance_m;
}

} // namespace sonavirex::cli
