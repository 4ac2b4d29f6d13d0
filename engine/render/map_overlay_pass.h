#pragma once

// The map's values laid over a picture in one pass: for each row of the
// calibrated rectangle, the map row blended between its two neighbouring map
// rows, then per pixel the value between two columns, its colour and the
// blend (engine/simd/colour_stretch.h, the widest form of the kernel set).
// No map bitmap is made: the colour is looked up at the output's own
// resolution, once per output pixel.
//
// Output pixel X of a rectangle W wide samples the map (w columns) at
// u = (X - rect.x + 0.5) · w / W - 0.5, clamped to [0, w - 1]; rows alike.
// The column tables are kept between calls and made again only when the
// rectangle, the clip or the map's width changes.

#include "engine/render/overlay_blend.h"
#include "engine/simd/colour_stretch.h"
#include "platform/aligned_memory.h"

#include <cstdint>

namespace sonavirex::engine {

// How the values become colours (MapRenderer::values fills it).
struct MapColouring {
    const float* decibels = nullptr; // the decibel table, or null: worked out
    const uint32_t* palette = nullptr;
    float maxValue = 0.0f;
    float bottom = 0.0f;
    float scale = 0.0f;
    bool flat = false; // nothing to show: no colour anywhere
};

// A map's values with their colouring.
struct MapValues {
    const float* values = nullptr; // width x height, row-major
    int width = 0;
    int height = 0;
    MapColouring colouring;
    bool shown() const {
        return values != nullptr && width > 0 && height > 0 && colouring.palette != nullptr;
    }
};

class MapOverlayPass {
public:
    MapOverlayPass();

    // The row routine (tests and benchmarks; the kernel set's by default).
    void useRoutine(Asm_x64::ColourStretchRoutine routine) { routine_ = routine; }
    // Whether the decibels are worked out per pixel (default with AVX2 and
    // AVX-512, where it beats the table's gathers at the output's resolution,
    // measured in render_bench) or read from the colouring's table.
    void workOutDecibels(bool workOut) { work_out_decibels_ = workOut; }

    // Lays map into rect of target (clipped to it), combined by mode; only
    // the target's rows [firstRow, endRow) when given (endRow < 0: to the
    // last), so that workers can share one picture, each with its own pass.
    // False when nothing could be drawn (bad sizes, no memory).
    bool blend(const MapValues& map, const PixelSurface& target, const OverlayRect& rect,
               OverlayMode mode, int alpha, int firstRow = 0, int endRow = -1);

private:
    bool prepareColumns(int mapWidth, const OverlayRect& rect, int x0, int x1);

    Asm_x64::ColourStretchRoutine routine_;
    bool work_out_decibels_;
    platform::AlignedArray<int32_t> column_;
    platform::AlignedArray<float> fraction_;
    platform::AlignedArray<float> row_;
    int columns_for_width_ = -1;
    OverlayRect columns_for_rect_{};
    int columns_x0_ = 0;
    int columns_x1_ = 0;
};

} // namespace sonavirex::engine
