#pragma once

// Measures of the mouse pointer as we draw it into recorded pictures (packed
// B, G, R rows read back from the file): the click indicator's ring, and how
// dark the cursor and its shadow make the picture beside the pointer. The
// caller keeps every measured square inside the picture.

#include "video/decode/sequential_frame_reader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace sonavirex::test {

inline const uint8_t* pixelAt(const video::SequentialFrameReader& frames, int x, int y) {
    return frames.bgr() + (size_t(y) * size_t(frames.width()) + size_t(x)) * 3;
}

// A pixel of a plain white background, as compression leaves it.
inline bool isWhite(const uint8_t* bgr) {
    return bgr[0] >= 200 && bgr[1] >= 200 && bgr[2] >= 200;
}

// How many of 16 points on a circle of radius 9 around (x, y) show the
// click indicator's colour (a yellow: much red and green, little blue).
inline int indicatorPoints(const video::SequentialFrameReader& frames, int x, int y) {
    int count = 0;
    for (int k = 0; k < 16; ++k) {
        const double angle = k * 3.14159265358979 / 8.0;
        const uint8_t* p = pixelAt(frames, x + int(std::lround(9.0 * std::cos(angle))),
                                   y + int(std::lround(9.0 * std::sin(angle))));
        count += p[2] > 180 && p[1] > 130 && p[1] < 240 && p[0] < 110 ? 1 : 0;
    }
    return count;
}

// The darkness (255 - mean of B, G, R, summed) of the square from 16 pixels
// above-left to 40 below-right of (x, y): the cursor and its shadow.
inline int darknessNear(const video::SequentialFrameReader& frames, int x, int y) {
    int sum = 0;
    for (int row = y - 16; row < y + 40; ++row) {
        for (int column = x - 16; column < x + 40; ++column) {
            const uint8_t* p = pixelAt(frames, column, row);
            sum += 255 - (p[0] + p[1] + p[2]) / 3;
        }
    }
    return sum;
}

// Dark pixels within 16 pixels of (x, y): the cursor on a white background.
inline int darkPixelsNear(const video::SequentialFrameReader& frames, int x, int y) {
    int count = 0;
    for (int row = y - 16; row <= y + 16; ++row) {
        for (int column = x - 16; column <= x + 16; ++column) {
            const uint8_t* p = pixelAt(frames, column, row);
            count += p[0] < 80 && p[1] < 80 && p[2] < 80 ? 1 : 0;
        }
    }
    return count;
}

// Calls see() on each picture of an open file once, in order, up to a second
// past the last. Stepping by the frame period can land on one picture twice,
// or skip an index the writer was late for; neither is counted twice.
template <typename See>
void forEachPicture(video::SequentialFrameReader& frames, See see) {
    if (frames.frameRate() <= 0.0) {
        return;
    }
    const double period = 1.0 / frames.frameRate();
    double last_s = -1.0;
    for (int k = 0; frames.pictureAt(k * period) && k * period < frames.pictureTime_s() + 1.0;
         ++k) {
        if (frames.pictureTime_s() <= last_s) {
            continue;
        }
        last_s = frames.pictureTime_s();
        see();
    }
}

} // namespace sonavirex::test
