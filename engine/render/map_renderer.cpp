/*
 * Turns each engine map into the values and colouring the pictures use, on the engine thread.
 * render() resizes the buffers when the grid changes, then applies persistence or peak hold into
 * history_, copies the result into used_, clamps huge or non-finite values, finds the peak and
 * updates the decibel window in the shared RenderState. colourise() then records the colouring for
 * the frame and, when the bitmap is wanted, fills it in place under its lock; the values are then
 * published for other threads. values() hands the same used_ buffer and colouring to a
 * MapOverlayPass and stays valid only until the next render().
 */
#include "engine/render/map_renderer.h"

#include "engine/render/fast_log_table.h"
#include "engine/simd/colour_enlarge.h"
#include "engine/simd/decibel_log.h"
#include "engine/simd/vector_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sonavirex::engine {
namespace {

// Persistence intervals at or below this mean no persistence.
constexpr float kMinPersistence_s = 0.001f;
// The bottom of the decibel window never goes below this.
constexpr float kMinBottom_db = 0.1f;

// The decibels the picture gives a map value (the table's, worked out).
float decibelsOf(float v) {
    const float clamped = v > 0.0f ? (v < kFastLogMaxValue ? v : kFastLogMaxValue) : 0.0f;
    // Clamps and indexes exactly as fastDecibels does, so the worked-out decibels and the table's
    // are taken at the same index.
    return Asm_x64::decibelsOfIndex(static_cast<int32_t>(clamped * 0.01f));
}

} // namespace

MapRenderer::MapRenderer(RenderState& state)
    : state_(state), colour_enlarge_(Asm_x64::selectColourEnlarge()) {
    // The table is read unless the kernel set is AVX-512, where the decibels are worked out
    // instead.
    useDecibelTable(!computesDecibels());
    palette_colour_mode_ = state_.colourMode.load();
    // The palette follows the colour mode seen at construction; render() swaps it whenever the
    // mode changes.
    palette_ = &standardPalette(palette_colour_mode_);
}

bool MapRenderer::computesDecibels() {
    return Asm_x64::simdLevel() == Asm_x64::SimdLevel::Avx512;
}

bool MapRenderer::ensureSize(int width, int height) {
    // Without a bitmap its size does not matter; with one it must be three times the grid on each
    // side.
    const bool bitmapFits =
        !draw_bitmap_ || (bitmap_.width() == 3 * width && bitmap_.height() == 3 * height);
    // An empty used_ marks the buffers as not yet made, so the first call always allocates.
    if (width == width_ && height == height_ && !used_.empty() && bitmapFits) {
        return true;
    }
    width_ = height_ = 0;
    const size_t n = size_t(width) * size_t(height);
    if (width < 1 || height < 1 || !history_.allocate(n) || !used_.allocate(n) ||
        !published_.create(width, height) ||
        (draw_bitmap_ && !bitmap_.create(3 * width, 3 * height))) {
        used_.reset();
        // On failure the published map is emptied, so the pictures show no map rather than one of
        // the wrong size.
        published_.create(0, 0); // the pictures show no map rather than an old one
        return false;
    }
    width_ = width;
    height_ = height;
    // A new size invalidates the history: the next map is copied into it as the starting point.
    state_.historyReset.store(true);
    return true;
}

const float* MapRenderer::applyPersistence(const float* map, size_t n, double mapRate_hz) {
    float* history = history_.data();
    // The first map after a reset seeds the history, so smoothing and peak hold start from it
    // rather than from stale values.
    if (state_.historyReset.exchange(false)) {
        std::memcpy(history, map, n * sizeof(float));
    }
    if (state_.peakHold.load()) {
        for (size_t p = 0; p < n; ++p) {
            // Peak hold keeps each cell's largest value until the next reset.
            history[p] = std::max(history[p], map[p]);
        }
        return history;
    }
    const float interval = state_.persistence_s.load();
    if (interval > kMinPersistence_s && mapRate_hz > 0.0) {
        // Worked example: a 2 s interval at 10 maps per second gives alpha = 0.05; an interval
        // shorter than one map gives alpha ≥ 1, and the map is used as it is.
        const double alpha = 1.0 / (double(interval) * mapRate_hz);
        if (alpha < 1.0) {
            const Asm_x64::Vec4f coefficient = Asm_x64::splat4(static_cast<float>(alpha));
            Asm_x64::VectorIntegral64(history, map, &coefficient, static_cast<int>(n));
            return history;
        }
    }
    return map;
}

bool MapRenderer::render(const float* map, int width, int height, double mapRate_hz) {
    if (!ensureSize(width, height)) {
        return false;
    }
    if (state_.colourMode.load() != palette_colour_mode_) {
        // The colour mode has only two values, so flipping it here matches the new mode.
        palette_colour_mode_ = !palette_colour_mode_;
        palette_ = &standardPalette(palette_colour_mode_);
    }
    const size_t n = size_t(width) * size_t(height);
    // Clamping works on a copy: neither the engine's map nor the persistence
    // history is changed by what the picture needs.
    std::memcpy(used_.data(), applyPersistence(map, n, mapRate_hz), n * sizeof(float));
    float* used = used_.data();
    float lowest = 0.0f;
    float highest = 0.0f;
    Asm_x64::VectorMinMaxPositive64(used, int(n), &lowest, &highest);
    // Written as negated comparisons so that NaN also fails them and takes the clamping path.
    if (!(highest <= kHugeLimit) || !(lowest >= 0.0f)) {
        // Huge or non-finite values: keep every table index in range.
        const Asm_x64::ClampBounds bounds = Asm_x64::clampBounds(kHugeFloor, kHugeLimit);
        Asm_x64::VectorCheckOverflow64(used, int(n), &bounds);
        Asm_x64::VectorMinMaxPositive64(used, int(n), &lowest, &highest);
        highest = std::min(highest, kHugeLimit);
        lowest = std::max(lowest, 0.0f);
    }

    state_.lastPeak.store(highest);
    const float peak_db =
        decibel_table_ != nullptr ? fastDecibels(decibel_table_, highest) : decibelsOf(highest);
    const float range =
        std::clamp(state_.range_db.load(), RenderState::kMinRange_db, RenderState::kMaxRange_db);
    float colourTop = state_.top_db.load();
    // In AutoHeld the stored top only rises with the peak, or jumps to it on a fresh press, but
    // this frame is coloured with the previous top, so a rise shows from the next frame on.
    if (state_.rangeMode.load() == RangeMode::AutoHeld) {
        const float previous = colourTop;
        const float top =
            state_.autoJustPressed.exchange(false) ? peak_db : std::max(previous, peak_db);
        state_.top_db.store(top);
        colourTop = previous;
    } else if (state_.followMax.load()) {
        state_.top_db.store(peak_db);
        colourTop = peak_db;
    }
    const float top = state_.top_db.load();
    // The shown window is always the stored top and its range, with the bottom kept at or above
    // kMinBottom_db.
    state_.shownTop_db.store(top);
    state_.shownBottom_db.store(std::max(top - range, kMinBottom_db));
    state_.scaleChanged.store(true);

    colourise(used, colourTop, std::max(colourTop - range, kMinBottom_db),
              highest - lowest <= kFlatMap);
    published_.publish(used, colouring_);
    return true;
}

MapValues MapRenderer::values() const {
    // Before the first successful size, callers get an empty MapValues, whose shown() is false.
    if (width_ <= 0 || used_.empty()) {
        return {};
    }
    return MapValues{used_.data(), width_, height_, colouring_};
}

void MapRenderer::colourise(const float* used, float top, float bottom, bool flat) {
    // The scale spreads the window over 0..65535; e.g. top 60 dB and bottom 20 dB give 65535 /
    // 40.001 ≈ 1638.3 per dB, and the 0.001 keeps the divisor non-zero when top equals bottom.
    colouring_ = MapColouring{decibel_table_,
                              palette_->data(),
                              kFastLogMaxValue,
                              bottom,
                              65535.0f / (top - bottom + 0.001f),
                              flat};
    if (!draw_bitmap_) {
        return;
    }
    // Written in place under the bitmap lock: the viewer copies it under the
    // same lock, and no second picture is kept.
    bitmap_.write([&](uint32_t* pixels, size_t count) {
        if (flat) {
            // A flat map is drawn fully transparent.
            std::fill(pixels, pixels + count, 0u);
            return;
        }
        // The enlargement, the clamp to the decibels' range, the decibels and
        // the palette in one pass over the map (engine/simd/colour_enlarge.h).
        const Asm_x64::ColourEnlargeBlock block{used,           width_,           height_,
                                                decibel_table_, palette_->data(), kFastLogMaxValue,
                                                bottom,         colouring_.scale, pixels};
        colour_enlarge_(&block);
    });
}

} // namespace sonavirex::engine
