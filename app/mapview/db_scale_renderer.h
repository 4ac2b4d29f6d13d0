#pragma once

// The decibel scale's drawing shared by the window's scale beside the map and
// the headless tool's pictures: the palette as a bar from the top of the
// decibel window (red) down to its bottom, its frame, the tick marks and the
// tick levels' labels. The window writes the labels with its own font; the
// pictures with the pixel font.

#include "engine/render/overlay_blend.h"
#include "engine/render/palette.h"

#include <memory>
#include <string>
#include <vector>

namespace sonavirex::app {

struct ScaleBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int right() const { return x + width - 1; }
};

struct ScaleTick {
    int y = 0;             // the tick's row
    float level_db = 0.0f; // the level it marks
};

// Tick marks reach this far right of the bar; labels start after the gap.
inline constexpr int kScaleTickLength = 4;
inline constexpr int kScaleLabelGap = 6;

// intervals + 1 ticks from top_db at the bar's first row down to bottom_db at
// its last, evenly spaced.
std::vector<ScaleTick> scaleTicks(float top_db, float bottom_db, const ScaleBox& bar,
                                  int intervals);

// A tick's label: the level with one decimal and the unit ("112.5 dB").
std::string scaleLabel(float level_db);

class DbScaleRenderer {
public:
    explicit DbScaleRenderer(bool colour_mode);

    // The palette changed (colour mode).
    void setColourMode(bool colour_mode);
    bool colourMode() const { return colour_mode_; }

    // The bar's colour at row (0 the top) of rows (0xFFRRGGBB).
    uint32_t barColour(int row, int rows) const;

    // Draws the bar into box, its one-pixel frame and the tick marks to the
    // right of it in frame_colour; clipped to the target.
    void paintBar(const engine::PixelSurface& target, const ScaleBox& box,
                  const std::vector<ScaleTick>& ticks, uint32_t frame_colour) const;

private:
    std::unique_ptr<engine::Palette> palette_;
    bool colour_mode_ = false;
};

} // namespace sonavirex::app
