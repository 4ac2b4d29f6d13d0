/*
 * Builds one picture per overlay frame. compose sizes the shared buffer to the frame plus an
 * optional legend strip, lets the frame draw the map into the left columns, then paints the legend
 * and markers. setMarkers and setLegend only store state, so they must come before the compose
 * they should affect.
 */
#include "tools/cli/overlay_picture.h"

#include <cstddef>

namespace sonavirex::cli {

bool OverlayPicture::compose(const app::OverlayFrame& frame) {
    const engine::OverlaySize size = frame.size();
    if (size.width <= 0 || size.height <= 0) {
        return false;
    }
    map_width_ = size.width;
    width_ = size.width + (legend_painter_ ? app::kMapLegendWidth : 0);
    height_ = size.height;
    pixels_.resize(size_t(width_) * size_t(height_));
    // The map surface covers map_width_ columns but steps rows by width_, so the legend columns
    // stay outside it.
    const engine::PixelSurface surface{pixels_.data(), map_width_, height_, width_};
    frame.composeInto(surface);
    if (legend_painter_) {
        legend_painter_->paint(legend_,
                               engine::PixelSurface{pixels_.data() + map_width_,
                                                    app::kMapLegendWidth, height_, width_});
    }
    if (!markers_.empty()) {
        app::paintMapMarkers(
            markers_, app::MapViewGeometry(map_width_, height_, 1.0, distance_m_, calibration_),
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

namespace sonavirex::cli {

void OverlayPicture::setLegend(const app::MapLegend& legend) {
    if (!legend_painter_) {
        legend_painter_ = std::make_unique<app::MapLegendPainter>();
    }
    legend_ = legend;
}

} // namespace sonavirex::cli
