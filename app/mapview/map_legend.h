#pragma once

// The strip beside the map in the headless tool's snapshots and annotated
// video, showing what the window shows around its map: the decibel scale
// (the window's scale renderer) with its top, bottom and unit, the range,
// the time, the weighting and the band.

#include "app/mapview/db_scale_renderer.h"
#include "engine/settings/settings_rules.h"

#include <string>
#include <vector>

namespace sonavirex::app {

// Even, so that a picture of even width stays even for the video's 4:2:0.
inline constexpr int kMapLegendWidth = 84;
inline constexpr uint32_t kLegendBackground = 0xFFEFEFEFu;
inline constexpr uint32_t kLegendText = 0xFF000000u;

struct MapLegend {
    float top_db = 0.0f; // the levels the renderer last used
    float bottom_db = 0.0f;
    bool colourMode = false;
    double time_s = 0.0; // the map's time (run time live, record time in a project)
    engine::Weighting weighting = engine::Weighting::None;
    float bandLow_hz = 0.0f;
    float bandHigh_hz = 0.0f;
};

// The text lines above the scale: time, weighting, band.
std::vector<std::string> legendCaption(const MapLegend& legend);
// The line below the scale: the range of the decibel window.
std::string legendRangeLine(const MapLegend& legend);

class MapLegendPainter {
public:
    MapLegendPainter() : scale_(false) {}

    // Fills strip (kMapLegendWidth wide, the picture's height) with the legend.
    void paint(const MapLegend& legend, const engine::PixelSurface& strip);

    // The bar's box in a strip of the given height.
    static ScaleBox barBox(int strip_height);

private:
    DbScaleRenderer scale_;
};

} // namespace sonavirex::app
