/*
 * Turns power spectra into coloured columns of a fixed-size pixel ring and lets another thread
 * read the ring back in time order. addColumn folds a spectrum into kHeight row values with
 * columnRows, normalises them to the column's largest row, maps each through paletteIndex and the
 * palette, and only then takes the lock to store the column at next_. copyTo and columns read
 * under the same lock, and clear empties the ring and resets both counters.
 */
#include "engine/views/sonogram.h"

#include "engine/render/fast_log_table.h"

#include <algorithm>
#include <cmath>

namespace sonavirex::engine {
namespace {

// Negatives, NaN and infinities become 0, so one bad bin cannot poison a row sum.
float finiteOrZero(float v) {
    return std::isfinite(v) && v > 0.0f ? v : 0.0f;
}

} // namespace

Sonogram::Sonogram()
    : palette_(std::make_unique<Palette>()), log_table_(fastLogTable()), rows_(kHeight),
      column_(kHeight), ring_(size_t(kWidth) * kHeight, 0u) {
    fillPalette(*palette_, false);
}

void Sonogram::columnRows(const float* power, int frameSize, float* rows) {
    rows[0] = 0.0f; // the lowest band is never shown
    if (frameSize <= 0) {
        std::fill(rows, rows + kHeight, 0.0f);
        return;
    }
    // Rows average n adjacent bins, with the highest frequencies at the small row indices:
    // frameSize 2048 gives n 4, so row 1 averages bins 2044..2047, row 511 bins 4..7, and bins
    // 0..3 are never shown.
    const int n = std::max(1, frameSize / kHeight);
    for (int i = 1; i < kHeight; ++i) {
        if (frameSize >= kHeight) {
            const int first = n * (kHeight - i);
            float sum = 0.0f;
            for (int b = first; b < first + n && b < frameSize; ++b) {
                sum += finiteOrZero(power[b]);
            }
            rows[i] = sum / float(n);
        } else {
            const int bin =
                std::clamp(int(int64_t(kHeight - i) * frameSize / kHeight), 0, frameSize - 1);
            rows[i] = finiteOrZero(power[bin]);
        }
    }
}

int Sonogram::paletteIndex(const float* logTable, float value, float columnMax) {
    // The column maximum scales to 1e8, which the header places at 80 dB, so k = 35 · 1872.42859
    // reaches 65535, the top of the palette; rows 35 dB or more below the maximum give k below 1.
    const double scaled = double(value) * 1e8 / double(columnMax);
    const float db = fastDecibels(logTable, float(scaled));
    const double k = (double(db) - 45.0) * 1872.42859;
    // The negated test also sends NaN to index 0.
    if (!(k >= 1.0)) {
        return 0;
    }
    return k >= 65535.0 ? 65535 : int(k);
}

void Sonogram::addColumn(const float* power, int frameSize) {
    columnRows(power, frameSize, rows_.data());
    // The floor keeps the division in paletteIndex away from zero when every row is 0.
    float column_max = 1e-9f;
    for (float v : rows_) {
        column_max = std::max(column_max, v);
    }
    for (int i = 0; i < kHeight; ++i) {
        column_[size_t(i)] =
            (*palette_)[size_t(paletteIndex(log_table_, rows_[size_t(i)], column_max))];
    }
    // The palette lookups above run without the lock, so the reader is held up only for the copy
    // of one column.
    std::lock_guard lock(lock_);
    std::copy(column_.begin(), column_.end(), ring_.begin() + ptrdiff_t(next_) * kHeight);
    next_ = (next_ + 1) % kWidth;
    // written_ counts every column since the last clear and is not capped at kWidth.
    ++written_;
}

void Sonogram::clear() {
    std::lock_guard lock(lock_);
    std::fill(ring_.begin(), ring_.end(), 0u);
    next_ = 0;
    written_ = 0;
}

void Sonogram::copyTo(uint32_t* pixels) const {
    std::lock_guard lock(lock_);
    // Columns next_..kWidth-1 are the oldest, then 0..next_-1.
    for (int x = 0; x < kWidth; ++x) {
        // With next_ 10, screen column 0 shows ring column 10, the oldest, and screen column 959
        // shows ring column 9, the newest.
        const int source = (next_ + x) % kWidth;
        const uint32_t* column = ring_.data() + size_t(source) * kHeight;
        for (int y = 0; y < kHeight; ++y) {
            pixels[size_t(y) * kWidth + size_t(x)] = column[y];
        }
    }
}

uint64_t Sonogram::columns() const {
    std::lock_guard lock(lock_);
    return written_;
}

} // namespace sonavirex::engine
