/*
 * Draws a frame index as a grid of bright and dark cells over a moving texture, and reads it back.
 * Each cell's brightness averaged over its middle decides its bit, and cells 16-31 must disagree
 * with cells 0-15 for the index to be accepted.
 */
#include "video/common/frame_index_pattern.h"

namespace sonavirex::video {
namespace {

constexpr int kBright = 176;
constexpr int kDark = 80;

// Maps a pixel to its cell row by row. For example, with width 64, x = 10 falls in column 10 * 8 /
// 64 = 1.
int cellOf(int x, int y, int width, int height) {
    const int column = x * kPatternColumns / width;
    const int row = y * kPatternRows / height;
    return row * kPatternColumns + column;
}

// Cell 18 uses bit 18 % 16 = 2 of the index, inverted because it is a check cell.
bool cellBit(int cell, int64_t index) {
    const int bit = cell % kPatternBits;
    const bool value = ((index >> bit) & 1) != 0;
    return cell < kPatternBits ? value : !value;
}

uint8_t clampByte(int value) {
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

} // namespace

void drawFrameIndexPattern(uint8_t* bgr, int width, int height, int64_t index) {
    // Empty or missing pictures are left untouched.
    if (bgr == nullptr || width <= 0 || height <= 0) {
        return;
    }
    const int shift = static_cast<int>(index & 0xFFFF);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bgr + static_cast<size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            const int cell = cellOf(x, y, width, height);
            const int base = cellBit(cell, index) ? kBright : kDark;
            // A fine grey texture of +-24 that moves with the index (luma
            // only, which 4:2:0 coding keeps), and a tint per cell.
            const int texture = ((x * 7 + y * 13 + shift * 5) % 49) - 24;
            const int tint = (cell % 3 - 1) * 10;
            // Blue gets +tint and red gets -tint, so the tint cancels in the three-channel average
            // that readFrameIndexPattern takes.
            row[x * 3 + 0] = clampByte(base + texture + tint);
            row[x * 3 + 1] = clampByte(base + texture);
            row[x * 3 + 2] = clampByte(base + texture - tint);
        }
    }
}

int64_t readFrameIndexPattern(const uint8_t* bgr, int width, int height) {
    if (bgr == nullptr || width < kPatternMinWidth || height < kPatternMinHeight) {
        return -1;
    }
    // At 64 x 32, cells are 8 x 8, and the sampled block starts 2 pixels in and is 4 x 4.
    const int cell_width = width / kPatternColumns;
    const int cell_height = height / kPatternRows;
    bool bits[kPatternColumns * kPatternRows];
    for (int cell = 0; cell < kPatternColumns * kPatternRows; ++cell) {
        // The middle half of the cell: away from the edges that coding blurs.
        const int x0 = (cell % kPatternColumns) * width / kPatternColumns + cell_width / 4;
        const int y0 = (cell / kPatternColumns) * height / kPatternRows + cell_height / 4;
        int64_t sum = 0;
        int64_t count = 0;
        for (int y = y0; y < y0 + cell_height / 2; ++y) {
            const uint8_t* row = bgr + static_cast<size_t>(y) * width * 3;
            for (int x = x0; x < x0 + cell_width / 2; ++x) {
                sum += row[x * 3] + row[x * 3 + 1] + row[x * 3 + 2];
                count += 3;
            }
        }
        if (count == 0) {
            return -1;
        }
        // The threshold is (176 + 80) / 2 = 128.
        bits[cell] = sum / count >= (kBright + kDark) / 2;
    }
    int64_t index = 0;
    for (int bit = 0; bit < kPatternBits; ++bit) {
        // A bit and its check cell must differ. When any pair agrees, the picture is rejected.
        if (bits[bit] == bits[bit + kPatternBits]) {
            return -1;
        }
        index |= static_cast<int64_t>(bits[bit]) << bit;
    }
    return index;
}

} // namespace sonavirex::video
