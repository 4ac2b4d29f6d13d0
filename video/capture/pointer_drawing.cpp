/*
 * Draws a pointer into a 32-bit picture pixel by pixel. at() clips each coordinate to the target,
 * and over() blends a premultiplied source onto the pixel, leaving it opaque. drawCursor lays the
 * cursor image over an optional half-opacity black copy of it. drawClickIcon tests each pixel in a
 * square around the point against a ring's radii.
 */
#include "video/capture/pointer_drawing.h"

#include <algorithm>
#include <cmath>

namespace sonavirex::video {
namespace {

// dst = src + dst * (1 - alpha), src premultiplied.
uint32_t over(uint32_t src, uint32_t dst) {
    // Each colour keeps s and adds d scaled by 255 - a with rounding: black at alpha 128 over
    // white gives 127. min() caps a colour that exceeds its alpha.
    const uint32_t a = src >> 24;
    const uint32_t keep = 255 - a;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t s = (src >> shift) & 0xFF;
        const uint32_t d = (dst >> shift) & 0xFF;
        out |= std::min<uint32_t>(255, s + (d * keep + 127) / 255) << shift;
    }
    return out;
}

uint32_t* at(const PixelTarget& target, int x, int y) {
    if (target.pixels == nullptr || x < 0 || y < 0 || x >= target.width || y >= target.height) {
        return nullptr;
    }
    // size_t keeps row * stride from overflowing int on large pictures.
    return target.pixels + size_t(y) * size_t(target.stride_pixels) + size_t(x);
}

CursorImage makeArrow() {
    // Rows of the arrow: the body widens by one pixel a row down to row 11,
    // then the tail.
    constexpr int kWidth = 12;
    constexpr int kHeight = 19;
    CursorImage arrow;
    arrow.width = kWidth;
    arrow.height = kHeight;
    arrow.argb.assign(size_t(kWidth * kHeight), 0u);
    // Rows 0..11 fill x 0..y, a triangle. In the tail, row 12 spans 5..7 and row 16 spans 7..9,
    // and rows 12 and 13 also keep x 0..4. Rows 17 and 18 stay empty.
    const auto inside = [](int x, int y) {
        if (y < 0 || x < 0) {
            return false;
        }
        if (y <= 11) {
            return x <= y;
        }
        if (y <= 16) {
            // The tail, slanting right.
            const int left = 4 + (y - 12) / 2 + 1;
            return (x <= 4 && y <= 13) || (x >= left && x <= left + 2);
        }
        return false;
    };
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (!inside(x, y)) {
                continue;
            }
            // A filled pixel with an empty pixel above, below or to either side becomes the black
            // edge.
            const bool edge =
                !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
            arrow.argb[size_t(y * kWidth + x)] = edge ? 0xFF000000u : 0xFFFFFFFFu;
        }
    }
    return arrow;
}

} // namespace

const CursorImage& drawnArrow() {
    // Built on the first call only; hot_x and hot_y stay 0, at the tip.
    static const CursorImage arrow = makeArrow();
    return arrow;
}

void drawCursor(const PixelTarget& target, const CursorImage& cursor, int x, int y, bool shadow) {
    if (cursor.empty()) {
        return;
    }
    // cursor.argb must hold width * height values.
    const int left = x - cursor.hot_x;
    const int top = y - cursor.hot_y;
    if (shadow) {
        for (int row = 0; row < cursor.height; ++row) {
            for (int column = 0; column < cursor.width; ++column) {
                // The shadow takes only each pixel's alpha, halved, with no colour.
                const uint32_t a =
                    cursor.argb[size_t(row) * size_t(cursor.width) + size_t(column)] >> 24;
                uint32_t* p = at(target, left + column + kCursorShadowOffset,
                                 top + row + kCursorShadowOffset);
                if (p != nullptr && a != 0) {
                    *p = over((a / 2) << 24, *p);
                }
            }
        }
    }
    for (int row = 0; row < cursor.height; ++row) {
        for (int column = 0; column < cursor.width; ++column) {
            const uint32_t src = cursor.argb[size_t(row) * size_t(cursor.width) + size_t(column)];
            uint32_t* p = at(target, left + column, top + row);
            if (p != nullptr && (src >> 24) != 0) {
                *p = over(src, *p);
            }
        }
    }
}

void drawClickIcon(const PixelTarget& target, int icon, int x, int y) {
    if (icon < 0 || icon >= kClickIcons) {
        return;
    }
    // Icon 0: a thick ring around the pointer; then thinner rings, each a
    // step wider and fainter.
    const double inner = icon == 0 ? 6.0 : 10.0 + 4.0 * icon;
    const double outer = icon == 0 ? 12.0 : inner + 3.0;
    const uint32_t alpha = uint32_t(255 - 45 * icon);
    uint32_t src = alpha << 24;
    // Premultiplies the colour: at alpha 165, green 210 becomes 135.
    for (int shift = 0; shift < 24; shift += 8) {
        src |= (((kClickIndicatorRgb >> shift) & 0xFF) * alpha / 255) << shift;
    }
    // The loops cover the square around the outer radius. Pixels off the ring or off the picture
    // are skipped.
    const int reach = int(std::ceil(outer));
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            const double r = std::sqrt(double(dx * dx + dy * dy));
            uint32_t* p = at(target, x + dx, y + dy);
            if (p != nullptr && r >= inner && r <= outer) {
                *p = over(src, *p);
            }
        }
    }
}

} // namespace sonavirex::video
