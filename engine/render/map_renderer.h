#pragma once

// Turns each map into what the pictures show: persistence or peak hold,
// clamping and the decibel window, then publishes the values with their
// colouring (published(): what the window and the headless pictures lay over
// the camera picture in one pass) and, where a map-only picture is wanted,
// the pseudo-colour bitmap (the 3x enlargement, the decibels by table or
// worked out per pixel, engine/simd/decibel_log.h, and the palette in one
// pass). Runs on the engine thread right after each block; allocates only
// when the grid size changes.

#include "engine/render/fast_log_table.h"
#include "engine/render/map_bitmap.h"
#include "engine/render/map_overlay_pass.h"
#include "engine/render/palette.h"
#include "engine/render/published_map.h"
#include "engine/render/render_state.h"
#include "engine/simd/colour_enlarge.h"
#include "platform/aligned_memory.h"

namespace sonavirex::engine {

class MapRenderer {
public:
    // Map values the window and the table work within.
    static constexpr float kFloor = 1e-10f;
    static constexpr float kHugeLimit = 1e15f;
    static constexpr float kHugeFloor = 1e-6f;
    static constexpr float kFlatMap = 1e-6f; // max - min at or below this: nothing to show

    explicit MapRenderer(RenderState& state);

    // Renders map (width x height values, not changed) at the given map rate
    // (maps per second, for the persistence). False when the bitmap cannot be
    // made for this size (the view then stays empty).
    bool render(const float* map, int width, int height, double mapRate_hz);

    // Whether the picture works its decibels out rather than reading them
    // from the million-entry table: where the kernel set is AVX-512 (sixteen
    // lanes pay for the arithmetic; with fewer, the table's reads are the
    // cheaper, measured in engine_process_bench).
    static bool computesDecibels();
    // Forces the table (true) or the arithmetic (benchmarks).
    void useDecibelTable(bool use) { decibel_table_ = use ? fastLogTable() : nullptr; }

    // Whether render() draws the bitmap (default). Off where only the values
    // are laid over pictures: the per-map work is then the window, the
    // persistence and the publication alone, and no bitmap is kept.
    void drawBitmap(bool draw) { draw_bitmap_ = draw; }

    const MapBitmap& bitmap() const { return bitmap_; }
    // The last map's values and colouring, for other threads to copy out.
    const PublishedMap& published() const { return published_; }
    const Palette& palette() const { return *palette_; }
    // The map used for the last frame after persistence and clamping.
    const float* usedMap() const { return used_.data(); }
    // That map with the colouring of the last frame, for laying it over a
    // picture in one pass (MapOverlayPass) instead of stretching the bitmap.
    // Engine thread only; valid until the next render.
    MapValues values() const;

private:
    bool ensureSize(int width, int height);
    const float* applyPersistence(const float* map, size_t n, double mapRate_hz);
    void colourise(const float* used, float top, float bottom, bool flat);

    RenderState& state_;
    const Palette* palette_ = nullptr; // standardPalette() of the colour mode
    bool palette_colour_mode_ = false;
    const float* decibel_table_ = nullptr;
    Asm_x64::ColourEnlargeRoutine colour_enlarge_;
    int width_ = 0;
    int height_ = 0;
    MapColouring colouring_; // the last frame's
    bool draw_bitmap_ = true;
    MapBitmap bitmap_;
    PublishedMap published_;
    platform::AlignedArray<float> history_; // X · Y
    platform::AlignedArray<float> used_;    // X · Y: the map as rendered
};

} // namespace sonavirex::engine
