#pragma once

// The composed pixels of an overlay frame, for the snapshots and the
// annotated video: 32-bit 0xFFRRGGBB (B, G, R, A bytes in memory), composed
// exactly as the window composes its image. With a legend, the strip the
// window shows beside its map (decibel scale, time, weighting, band) is
// drawn to the right of the map.

#include "app/live/overlay_frame.h"
#include "app/mapview/map_calibration.h"
#include "app/mapview/map_legend.h"
#include "app/mapview/map_markers.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace sonavirex::cli {

class OverlayPicture {
public:
    // False when the frame holds nothing to show; the previous picture stays.
    // The buffer grows to the frame's size once and is reused.
    bool compose(const app::OverlayFrame& frame);
    // Markers drawn into every picture composed from now on (the window's
    // marker renderer), on the plane at distance_m.
    void setMarkers(app::MapMarkers markers, const app::MapCalibration& calibration,
                    float distance_m);
    // The legend drawn beside every picture composed from now on; call again
    // before each compose to follow the levels and the time.
    void setLegend(const app::MapLegend& legend);

    // The map's part of the picture: columns 0 .. mapWidth() - 1.
    int mapWidth() const { return map_width_; }

    const uint32_t* pixels() const { return pixels_.data(); }
    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return pixels_.empty(); }

private:
    std::vector<uint32_t> pixels_;
    int width_ = 0;
    int height_ = 0;
    int map_width_ = 0;
    app::MapLegend legend_;
    std::unique_ptr<app::MapLegendPainter> legend_painter_; // made by the first setLegend
    app::MapMarkers markers_;
    app::MapCalibration calibration_;
    float distance_m_ = 0.0f;
};

} // namespace sonavirex::cli
