#pragma once

#include <cstddef>
#include <cstdint>

namespace sonavirex::video {

// The synthetic camera's picture: a frame's index drawn as large blocks, so
// that whoever receives a picture (ring, encoder, decoder) can read back which
// frame it is, even after lossy coding. The picture is an 8 x 4 grid of cells:
// cells 0-15 carry the index's bits (bright = 1), cells 16-31 the same bits
// inverted as a check. Each cell carries a fine texture that moves with the
// index, so coding quality shows in the PSNR.
inline constexpr int kPatternBits = 16;
inline constexpr int kPatternColumns = 8;
inline constexpr int kPatternRows = 4;
// Smallest picture whose cells are large enough to be read back.
inline constexpr int kPatternMinWidth = 32;
inline constexpr int kPatternMinHeight = 16;

// Packed BGR, 3 bytes a pixel, stride = width x 3. Only the low 16 bits of the
// index are drawn.
void drawFrameIndexPattern(uint8_t* bgr, int width, int height, int64_t index);

// The index drawn in the picture, or -1 when the picture is not a readable
// pattern (a cell and its check cell agree).
int64_t readFrameIndexPattern(const uint8_t* bgr, int width, int height);

} // namespace sonavirex::video
