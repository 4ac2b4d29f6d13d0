// Built without floating-point contraction: the blended rows are shared by
// every form of the row routine, and tests compare them with the plain form.
#include "engine/render/map_overlay_pass.h"

#include <algorithm>
#include <cstring>

namespace sonavirex::engine {
namespace {

// Additive, and any value outside the three listed, maps to the kernel's additive blend.
Asm_x64::StretchBlend stretchBlendOf(OverlayMode mode) {
    switch (mode) {
    case OverlayMode::Opaque:
        return Asm_x64::StretchBlend::Opaque;
    case OverlayMode::KeyBlack:
        return Asm_x64::StretchBlend::KeyBlack;
    case OverlayMode::Additive:
        break;
    }
    return Asm_x64::StretchBlend::Additive;
}

// Where output position p (0-based inside a span of `span` pixels) samples a
// map `size` long: clamped to [0, size - 1].
double samplePosition(int p, int span, int size) {
    // Worked example: a map 3 long in a span of 6 gives p = 0 → 0.5·3/6 − 0.5 = −0.25, clamped to
    // 0, and p = 5 → 2.25, clamped to 2, so the edges repeat the border samples.
    const double at = (p + 0.5) * double(size) / double(span) - 0.5;
    return std::clamp(at, 0.0, double(size - 1));
}

} // namespace

// The row routine is the kernel set's choice; decibels are worked out per pixel unless the kernel
// set is only SSE, where the colouring's table is read instead.
MapOverlayPass::MapOverlayPass()
    : routine_(Asm_x64::selectColourStretch()),
      work_out_decibels_(Asm_x64::simdLevel() != Asm_x64::SimdLevel::Sse) {}

bool MapOverlayPass::prepareColumns(int mapWidth, const OverlayRect& rect, int x0, int x1) {
    // Only rect.x and rect.width are compared: the column tables depend on the horizontal
    // placement alone, so a rectangle that moves vertically keeps them.
    if (mapWidth == columns_for_width_ && x0 == columns_x0_ && x1 == columns_x1_ &&
        rect.x == columns_for_rect_.x && rect.width == columns_for_rect_.width) {
        return true;
    }
    // Marked invalid before allocating, so a failed allocation or a partly built table is rebuilt
    // on the next call rather than reused.
    columns_for_width_ = -1;
    const size_t count = size_t(x1 - x0);
    // The wide forms read a whole vector of the tables past a row's end.
    if ((column_.size() < count + 16 && !column_.allocate(count + 16)) ||
        (fraction_.size() < count + 16 && !fraction_.allocate(count + 16)) ||
        (row_.size() < size_t(mapWidth) + 1 + Asm_x64::kStretchRowPadding &&
         !row_.allocate(size_t(mapWidth) + 1 + Asm_x64::kStretchRowPadding))) {
        return false;
    }
    // Each entry is relative to x0, the clipped first column; fraction is the right neighbour's
    // weight, in [0, 1) except at the last map column.
    for (int x = x0; x < x1; ++x) {
        const double u = samplePosition(x - rect.x, rect.width, mapWidth);
        const int left = std::min(static_cast<int>(u), mapWidth - 1);
        column_[size_t(x - x0)] = left;
        fraction_[size_t(x - x0)] = static_cast<float>(u - left);
    }
    columns_for_width_ = mapWidth;
    columns_for_rect_ = rect;
    columns_x0_ = x0;
    columns_x1_ = x1;
    return true;
}

bool MapOverlayPass::blend(const MapValues& map, const PixelSurface& target,
                           const OverlayRect& rect, OverlayMode mode, int alpha, int firstRow,
                           int endRow) {
    // A hidden map, a missing target or an empty rectangle draws nothing and reports false; a
    // rectangle that is merely clipped away below reports true.
    if (!map.shown() || target.pixels == nullptr || rect.width <= 0 || rect.height <= 0) {
        return false;
    }
    const int x0 = std::max(rect.x, 0);
    const int y0 = std::max(rect.y, 0);
    // The sums are taken in 64 bits so that a far-off rectangle cannot overflow int before the
    // clip.
    const int x1 = static_cast<int>(std::min<int64_t>(int64_t(rect.x) + rect.width, target.width));
    const int y1 =
        static_cast<int>(std::min<int64_t>(int64_t(rect.y) + rect.height, target.height));
    if (x0 >= x1 || y0 >= y1) {
        return true;
    }
    const int rowsFrom = std::max(y0, firstRow);
    // With workers, each pass gets its own [firstRow, endRow) band, intersected here with the
    // clipped rectangle.
    const int rowsTo = endRow < 0 ? y1 : std::min(y1, endRow);
    if (rowsFrom >= rowsTo) {
        return true;
    }
    const MapColouring& c = map.colouring;
    if (c.flat) {
        // No colour anywhere: only the opaque copy changes pixels.
        if (mode == OverlayMode::Opaque) {
            for (int y = rowsFrom; y < rowsTo; ++y) {
                uint32_t* row = target.pixels + size_t(y) * size_t(target.stride);
                for (int x = x0; x < x1; ++x) {
                    // Keeps the top byte and clears the colour bytes to 0, the transparent colour,
                    // which is what the opaque copy of a colourless map leaves.
                    row[x] &= 0xff000000u;
                }
            }
        }
        return true;
    }
    if (!prepareColumns(map.width, rect, x0, x1)) {
        return false;
    }
    // A null table tells the kernel to work the decibels out itself.
    const float* decibels = work_out_decibels_ ? nullptr : c.decibels;
    const Asm_x64::ColourEnlargeBlock colours{nullptr,  map.width, map.height,
                                              decibels, c.palette, c.maxValue,
                                              c.bottom, c.scale,   nullptr};
    Asm_x64::ColourStretchRow job{row_.data(),
                                  column_.data(),
                                  fraction_.data(),
                                  x1 - x0,
                                  &colours,
                                  nullptr,
                                  stretchBlendOf(mode),
                                  std::clamp(alpha, 0, 255),
                                  Asm_x64::noColourBelow(&colours)};
    const int w = map.width;
    float* blended = row_.data();
    // Each output row first blends the two nearest map rows into row_ at the map's own width; the
    // routine then does the horizontal interpolation, colouring and blend for that row.
    for (int y = rowsFrom; y < rowsTo; ++y) {
        const double v = samplePosition(y - rect.y, rect.height, map.height);
        const int upper = std::min(static_cast<int>(v), map.height - 1);
        // On the last map row, lower equals upper, so fy has no effect there.
        const int lower = std::min(upper + 1, map.height - 1);
        const auto fy = static_cast<float>(v - upper);
        const float* top = map.values + size_t(upper) * size_t(w);
        const float* bottom = map.values + size_t(lower) * size_t(w);
        for (int x = 0; x < w; ++x) {
            blended[x] = top[x] + fy * (bottom[x] - top[x]);
        }
        // The cells past the row's end repeat the last value, so the wide forms' reads past the
        // end and the right neighbour of the last column see the edge value.
        std::fill(blended + w, blended + w + 1 + Asm_x64::kStretchRowPadding, blended[w - 1]);
        // Column tables count from x0, so the pixel pointer starts at x0 of row y.
        job.pixels = target.pixels + size_t(y) * size_t(target.stride) + x0;
        routine_(&job);
    }
    return true;
}

} // namespace sonavirex::engine
