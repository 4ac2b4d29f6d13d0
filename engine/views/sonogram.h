#pragma once

// The sonogram: a ring of 960 columns of 512 pixels, one column per map, from
// microphone 0's power spectrum, frequency rising upward. Each column is
// scaled to its own maximum (at 80 dB of the palette) and shows the 35 dB
// below it. The ring is never scrolled: the reader copies it in two pieces,
// the older columns first, so the newest column lands at the right edge.
//
// addColumn() on the engine thread, copyTo() on the window's; the pixels are
// guarded by a lock held only for the copies.

#include "engine/render/palette.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace sonavirex::engine {

class Sonogram {
public:
    static constexpr int kWidth = 960;
    static constexpr int kHeight = 512;

    Sonogram();

    // power: bins 0..frameSize-1 of the power spectrum (|X|²). Non-finite or
    // negative values count as 0.
    void addColumn(const float* power, int frameSize);
    void clear();

    // The 512 row values of a column before the palette (row 0 at the top, always 0).
    static void columnRows(const float* power, int frameSize, float* rows);
    // The palette index of a row value in a column whose maximum is column_max.
    static int paletteIndex(const float* logTable, float value, float columnMax);

    // kWidth · kHeight pixels, row by row, the newest column at the right.
    void copyTo(uint32_t* pixels) const;
    uint64_t columns() const;

private:
    std::unique_ptr<Palette> palette_;
    const float* log_table_;
    std::vector<float> rows_;      // engine thread
    std::vector<uint32_t> column_; // engine thread
    mutable std::mutex lock_;
    std::vector<uint32_t> ring_; // kWidth columns of kHeight pixels, guarded by lock_
    int next_ = 0;               // the column written next, guarded by lock_
    uint64_t written_ = 0;       // guarded by lock_
};

} // namespace sonavirex::engine
