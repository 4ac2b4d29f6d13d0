/*
 * Computes the scale's tick rows and labels, and paints the palette bar with its frame and tick
 * marks into a pixel surface. DbScaleRenderer owns a palette that setColourMode refills. paintBar
 * asks barColour for each row's colour, then draws the frame and the ticks from scaleTicks over
 * the bar. The tick rows must therefore already be surface rows.
 */
#include "app/mapview/db_scale_renderer.h"

#include <cstdio>

namespace sonavirex::app {
namespace {

// Pixels outside the surface are dropped, so a box or tick partly off the target is clipped rather
// than written out of bounds.
void putPixel(const engine::PixelSurface& target, int x, int y, uint32_t colour) {
    if (x >= 0 && y >= 0 && x < target.width && y < target.height) {
        target.pixels[size_t(y) * size_t(target.stride) + size_t(x)] = colour;
    }
}

} // namespace

std::vector<ScaleTick> scaleTicks(float top_db, float bottom_db, const ScaleBox& bar,
                                  int intervals) {
    std::vector<ScaleTick> ticks;
    if (intervals < 1 || bar.height < 1) {
        return ticks;
    }
    for (int i = 0; i <= intervals; ++i) {
        const float level = top_db - (top_db - bottom_db) * float(i) / float(intervals);
        // Example: top 120, bottom 60, bar.y 10, height 101, 4 intervals give levels 120, 105, 90,
        // 75, 60 at rows 10, 35, 60, 85, 110. Integer division rounds rows down.
        ticks.push_back({bar.y + (bar.height - 1) * i / intervals, level});
    }
    return ticks;
}

std::string scaleLabel(float level_db) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dB", double(level_db));
    return text;
}

// palette_ is allocated in the initialiser list before setColourMode fills it through the pointer.
DbScaleRenderer::DbScaleRenderer(bool colour_mode) : palette_(std::make_unique<engine::Palette>()) {
    setColourMode(colour_mode);
}

void DbScaleRenderer::setColourMode(bool colour_mode) {
    colour_mode_ = colour_mode;
    engine::fillPalette(*palette_, colour_mode);
}

uint32_t DbScaleRenderer::barColour(int row, int rows) const {
    // Row 0 is the top of the window: the palette's last entry; entry 0 means
    // "no colour" and is never shown.
    const int span = rows > 1 ? rows - 1 : 1;
    const int below_top = rows > 1 ? rows - 1 - row : 0;
    // With 101 rows, row 0 gives entry kPaletteEntries-1 and row 100 gives entry 1. With rows ≤ 1,
    // every row gets entry 1.
    const int index = 1 + (engine::kPaletteEntries - 2) * below_top / span;
    return 0xFF000000u | (*palette_)[size_t(index)];
}

void DbScaleRenderer::paintBar(const engine::PixelSurface& target, const ScaleBox& box,
                               const std::vector<ScaleTick>& ticks, uint32_t frame_colour) const {
    if (box.width <= 0 || box.height <= 0) {
        return;
    }
    for (int row = 0; row < box.height; ++row) {
        const uint32_t colour = barColour(row, box.height);
        for (int x = box.x; x <= box.right(); ++x) {
            putPixel(target, x, box.y + row, colour);
        }
    }
    // The frame is drawn after the fill, so it overwrites the bar's outermost pixels.
    const int bottom = box.y + box.height - 1;
    for (int x = box.x; x <= box.right(); ++x) {
        putPixel(target, x, box.y, frame_colour);
        putPixel(target, x, bottom, frame_colour);
    }
    for (int y = box.y; y <= bottom; ++y) {
        putPixel(target, box.x, y, frame_colour);
        putPixel(target, box.right(), y, frame_colour);
    }
    for (const ScaleTick& tick : ticks) {
        // Each tick covers columns right()+1 to right()+4 on its row.
        for (int x = box.right() + 1; x <= box.right() + kScaleTickLength; ++x) {
            putPixel(target, x, tick.y, frame_colour);
        }
    }
}

} // namespace sonavirex::app
