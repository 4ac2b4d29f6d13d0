/*
 * Paints the map's markers into a pixel surface. Array microphones become small grey discs, black
 * holes dark discs with a white ring, and virtual microphones white discs with a black ring and
 * their id in a scaled 3x5 digit font. Each plane position is projected through MapViewGeometry
 * and skipped when it gives no usable pixel. Later layers draw over earlier ones, so virtual
 * microphones end up on top.
 */
#include "app/mapview/map_markers.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace sonavirex::app {
namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kGrey = 0xFF909090u;
constexpr uint32_t kHoleFill = 0xFF202020u;
constexpr int kMicRadius = 9;
constexpr int kDigitScale = 2;

// Digits 0..9 in 3 x 5 cells, one row per three bits (top bit left).
constexpr uint16_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

void put(const engine::PixelSurface& s, int x, int y, uint32_t colour) {
    if (x >= 0 && y >= 0 && x < s.width && y < s.height) {
        // Every written pixel is forced opaque, whatever alpha the colour carried.
        s.pixels[size_t(y) * size_t(s.stride) + size_t(x)] = colour | kOpaque;
    }
}

void disc(const engine::PixelSurface& s, int cx, int cy, int radius, uint32_t colour) {
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            // This is an integer circle test. Radius 2, for example, covers 13 pixels.
            if (dx * dx + dy * dy <= radius * radius) {
                put(s, cx + dx, cy + dy, colour);
            }
        }
    }
}

void ring(const engine::PixelSurface& s, int cx, int cy, int radius, int width, uint32_t colour) {
    // With radius 9 and width 2, inner is 7, so only pixels with 49 < dx²+dy² ≤ 81 are painted.
    const int inner = std::max(radius - width, 0);
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const int r2 = dx * dx + dy * dy;
            if (r2 <= radius * radius && r2 > inner * inner) {
                put(s, cx + dx, cy + dy, colour);
            }
        }
    }
}

void number(const engine::PixelSurface& s, int cx, int cy, int value, uint32_t colour) {
    // Negative values are drawn as 0, so only digit characters reach kDigits.
    const std::string text = std::to_string(std::max(value, 0));
    const int cell = 4 * kDigitScale; // 3 columns and a gap
    // For "12", the cell is 8 and the width 14, so x0 = cx-7 and y0 = cy-5, which centres the text
    // on the point.
    const int width = int(text.size()) * cell - kDigitScale;
    int x0 = cx - width / 2;
    const int y0 = cy - 5 * kDigitScale / 2;
    for (const char c : text) {
        const uint16_t* rows = kDigits[c - '0'];
        for (int row = 0; row < 5; ++row) {
            for (int col = 0; col < 3; ++col) {
                if ((rows[row] >> (2 - col)) & 1) {
                    // Each set cell becomes a kDigitScale x kDigitScale block of pixels.
                    for (int k = 0; k < kDigitScale * kDigitScale; ++k) {
                        put(s, x0 + col * kDigitScale + k % kDigitScale,
                            y0 + row * kDigitScale + k / kDigitScale, colour);
                    }
                }
            }
        }
        x0 += cell;
    }
}

bool pixelOf(const MapViewGeometry& geometry, float x, float y, int& px, int& py) {
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return false;
    }
    const ViewPixel p = geometry.planeToPixel(x, y);
    // Projections beyond ±1e6 are rejected, so the later conversion to int stays in range.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > 1e6 ||
        std::fabs(p.y) > 1e6) {
        return false;
    }
    // floor maps -0.5 to -1 rather than 0, so points just left of or above the surface stay off
    // it.
    px = int(std::floor(p.x));
    py = int(std::floor(p.y));
    return true;
}

} // namespace

std::vector<engine::BlackHole> activeHoles(const engine::BlackHoleRecords& records) {
    std::vector<engine::BlackHole> holes;
    // Record 0 is kept only with a positive size and a non-negative point.
    if (records[0].size > 0 && records[0].point >= 0) {
        holes.push_back(records[0]);
    }
    // Records 1..kPlacedBlackHoles are taken in order, stopping at the first negative point, so
    // records after it are not returned.
    for (int i = 1; i <= engine::kPlacedBlackHoles && records[size_t(i)].point >= 0; ++i) {
        holes.push_back(records[size_t(i)]);
    }
    return holes;
}

int holeMarkerRadius(int32_t icon) {
    // Icons 0, 1 and 2 give radii 5, 8 and 11; other values are clamped into that range.
    return 5 + 3 * std::clamp(icon, 0, 2);
}

void paintMapMarkers(const MapMarkers& markers, const MapViewGeometry& geometry,
                     const engine::PixelSurface& target) {
    // A null or empty target gets nothing drawn.
    if (target.pixels == nullptr || target.width <= 0 || target.height <= 0) {
        return;
    }
    int x = 0;
    int y = 0;
    for (const MarkerMic& mic : markers.arrayMics) {
        if (pixelOf(geometry, mic.x_m, mic.y_m, x, y)) {
            disc(target, x, y, 2, kGrey);
        }
    }
    for (const engine::BlackHole& hole : markers.holes) {
        if (pixelOf(geometry, hole.x, hole.y, x, y)) {
            // The white ring lies inside the same radius as the fill, replacing its outer two
            // pixels.
            const int radius = holeMarkerRadius(hole.icon);
            disc(target, x, y, radius, kHoleFill);
            ring(target, x, y, radius, 2, kWhite);
        }
    }
    for (const MarkerMic& mic : markers.virtualMics) {
        // While blinkHidden is set, the listened microphone is skipped, so the caller can make it
        // blink by toggling the flag.
        if (mic.id == markers.listened && markers.blinkHidden) {
            continue;
        }
        if (pixelOf(geometry, mic.x_m, mic.y_m, x, y)) {
            disc(target, x, y, kMicRadius, kWhite);
            ring(target, x, y, kMicRadius, 2, kBlack);
            number(target, x, y, mic.id, kBlack);
        }
    }
}

} // namespace sonavirex::app
