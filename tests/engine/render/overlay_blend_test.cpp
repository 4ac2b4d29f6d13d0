// Laying the map over the picture: the calibrated rectangle, the opaque copy,
// black as the transparent colour at α 255, and the additive blend below it.

#include "engine/render/overlay_blend.h"

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

// An opaque grey with an alpha byte of 0xff, so each test can see which pixels a blend left
// untouched.
constexpr uint32_t kGrey = 0xff404040;

struct Picture {
    std::vector<uint32_t> pixels;
    PixelSurface surface;
    // The surface points into the pixels vector owned by this object. The stride equals the width.
    Picture(int width, int height) : pixels(size_t(width) * size_t(height), kGrey) {
        surface = PixelSurface{pixels.data(), width, height, width};
    }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(surface.width) + x]; }
};

// 4 x 4 map: left half red, right half black.
std::vector<uint32_t> halfRedMap() {
    std::vector<uint32_t> map(16, 0);
    for (int y = 0; y < 4; ++y) {
        // Columns 0 and 1 of each row are red and carry no alpha byte; columns 2 and 3 stay black.
        map[size_t(y) * 4] = map[size_t(y) * 4 + 1] = 0xff0000;
    }
    return map;
}

TEST(OverlayBlend, RectangleFollowsZoomScaleAndOffset) {
    const OverlayRect plain = overlayRect(640, 360, 1.0, 0, 0, {});
    EXPECT_EQ(plain.x, 0);
    EXPECT_EQ(plain.width, 640);
    EXPECT_EQ(plain.height, 360);
    const OverlayRect calibrated = overlayRect(640, 360, 2.0, -100, -50, {0.5f, 0.5f, 0.1f, 0.0f});
    EXPECT_EQ(calibrated.width, 640);
    EXPECT_EQ(calibrated.height, 360);
    // 128 and 320 match 0.1 of the zoomed 1280-pixel width and half of 1280 − 640. The y value
    // follows the same pattern: −50 plus half of 720 − 360.
    EXPECT_EQ(calibrated.x, -100 + 128 + 320);
    EXPECT_EQ(calibrated.y, -50 + 180);
}

TEST(OverlayBlend, ModesFollowTransparencyAndVideo) {
    // Without video the mode is Opaque whatever the alpha. With video, an alpha of 255 keys out
    // black, and any lower alpha adds.
    EXPECT_EQ(overlayMode(255, false), OverlayMode::Opaque);
    EXPECT_EQ(overlayMode(100, false), OverlayMode::Opaque);
    EXPECT_EQ(overlayMode(255, true), OverlayMode::KeyBlack);
    EXPECT_EQ(overlayMode(128, true), OverlayMode::Additive);
}

TEST(OverlayBlend, OpaqueCopiesBlackTooKeyBlackLeavesThePictureUnderBlack) {
    const auto map = halfRedMap();
    Picture opaque(8, 8);
    blendMapOverlay(map.data(), 4, 4, opaque.surface, {0, 0, 8, 8}, OverlayMode::Opaque, 255);
    // The map brings no alpha, so every written pixel keeps the picture's 0xff alpha byte.
    EXPECT_EQ(opaque.at(0, 0), 0xffff0000u);
    EXPECT_EQ(opaque.at(7, 7), 0xff000000u);

    Picture keyed(8, 8);
    blendMapOverlay(map.data(), 4, 4, keyed.surface, {0, 0, 8, 8}, OverlayMode::KeyBlack, 255);
    EXPECT_EQ(keyed.at(0, 0), 0xffff0000u);
    EXPECT_EQ(keyed.at(7, 7), kGrey);
}

TEST(OverlayBlend, AdditiveAddsTheColourScaledByAlphaAndSaturates) {
    const auto map = halfRedMap();
    Picture picture(8, 8);
    blendMapOverlay(map.data(), 4, 4, picture.surface, {0, 0, 8, 8}, OverlayMode::Additive, 128);
    // 255 × 128 / 255 = 128 (0x80) is added to the red 0x40, giving 0xc0. The map adds nothing to
    // green or blue, which stay 0x40.
    EXPECT_EQ(picture.at(0, 0), 0xffc04040u); // 0x40 + 255·128/255
    EXPECT_EQ(picture.at(7, 7), kGrey);       // black adds nothing
    // Adding the full 255 to 0xc0 would pass 255, so the channel stops at 0xff.
    blendMapOverlay(map.data(), 4, 4, picture.surface, {0, 0, 8, 8}, OverlayMode::Additive, 255);
    EXPECT_EQ(picture.at(0, 0), 0xffff4040u); // saturated at 255
}

TEST(OverlayBlend, RectangleOutsideThePictureIsClipped) {
    const auto map = halfRedMap();
    Picture picture(8, 8);
    // Picture pixel (0, 0) samples map x = (20 + 0.5) × 4 / 24 − 0.5 ≈ 2.92, which lies between
    // the black columns 2 and 3. The second rectangle misses the picture entirely and must write
    // nothing.
    blendMapOverlay(map.data(), 4, 4, picture.surface, {-20, -20, 24, 24}, OverlayMode::Opaque,
                    255);
    blendMapOverlay(map.data(), 4, 4, picture.surface, {100, 100, 50, 50}, OverlayMode::Opaque,
                    255);
    EXPECT_EQ(picture.at(0, 0), 0xff000000u); // the map's right (black) half lands here
}

} // namespace
} // namespace sonavirex::engine

namespace sonavirex::engine {
namespace {

// The stretch worked out pixel by pixel, each sample on its own: the oracle
// of the blend's column tables.
uint32_t sampledColour(const std::vector<uint32_t>& map, int w, int h, double sx, double sy) {
    // Positions beyond the edges are clamped to the last map pixel, and the right or lower
    // neighbour is clamped the same way.
    sx = std::clamp(sx, 0.0, double(w - 1));
    sy = std::clamp(sy, 0.0, double(h - 1));
    const int x0 = int(sx);
    const int y0 = int(sy);
    const int x1 = std::min(x0 + 1, w - 1);
    const int y1 = std::min(y0 + 1, h - 1);
    // Fractions are kept in 1/256 steps. For example, sx = 1.25 gives x0 = 1, x1 = 2 and fx = 64,
    // weighting the two columns 192 to 64.
    const auto fx = uint32_t((sx - x0) * 256.0);
    const auto fy = uint32_t((sy - y0) * 256.0);
    const uint32_t corner[4] = {map[size_t(y0) * w + x0], map[size_t(y0) * w + x1],
                                map[size_t(y1) * w + x0], map[size_t(y1) * w + x1]};
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        auto ch = [&](int i) { return (corner[i] >> shift) & 0xff; };
        const uint32_t top = ch(0) * (256 - fx) + ch(1) * fx;
        const uint32_t bottom = ch(2) * (256 - fx) + ch(3) * fx;
        // Both axes weigh to a total of 256, so their product of 65536 is removed by shifting
        // right 16. The result's top byte stays zero.
        out |= (((top * (256 - fy) + bottom * fy) >> 16) & 0xff) << shift;
    }
    return out;
}

TEST(OverlayBlend, StretchGivesEverySampleWorkedOutOnItsOwn) {
    // A fixed seed makes every run draw the same maps and pictures.
    std::mt19937 random(41);
    struct Case {
        int mapW, mapH;
        OverlayRect rect;
        int width, height;
    };
    const Case cases[] = {
        {1152, 648, {0, 0, 1280, 720}, 1280, 720}, // the usual enlargement
        {48, 27, {-30, 7, 333, 190}, 300, 200},    // clipped on the left and below
        {64, 36, {5, 3, 21, 11}, 40, 20},          // reduced
        {1, 1, {0, 0, 9, 4}, 9, 4},                // one map pixel
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> map(size_t(c.mapW) * size_t(c.mapH));
        for (uint32_t& m : map) {
            // About a third of the map pixels are black, so KeyBlack's skipping and Additive's
            // zero sums are both exercised.
            m = random() % 3 == 0 ? 0u : random() & 0xffffffu;
        }
        for (const OverlayMode mode :
             {OverlayMode::Opaque, OverlayMode::KeyBlack, OverlayMode::Additive}) {
            Picture picture(c.width, c.height);
            for (uint32_t& p : picture.pixels) {
                p = random() | 0xff000000u;
            }
            std::vector<uint32_t> expected = picture.pixels;
            // Each picture pixel's centre is mapped to the map's pixel centres. For example, 1152
            // → 1280 gives a step of 0.9, so x = 0 samples −0.05, which is clamped to 0.
            const double stepX = double(c.mapW) / c.rect.width;
            const double stepY = double(c.mapH) / c.rect.height;
            // The loops cover only the part of the rectangle that lies inside the picture.
            for (int y = std::max(c.rect.y, 0); y < std::min(c.rect.y + c.rect.height, c.height);
                 ++y) {
                for (int x = std::max(c.rect.x, 0); x < std::min(c.rect.x + c.rect.width, c.width);
                     ++x) {
                    const uint32_t colour =
                        sampledColour(map, c.mapW, c.mapH, (x - c.rect.x + 0.5) * stepX - 0.5,
                                      (y - c.rect.y + 0.5) * stepY - 0.5);
                    uint32_t& e = expected[size_t(y) * size_t(c.width) + size_t(x)];
                    if (mode == OverlayMode::Opaque ||
                        (mode == OverlayMode::KeyBlack && colour != 0)) {
                        // The picture's alpha byte is kept and only the colour bytes are replaced.
                        e = (e & 0xff000000u) | colour;
                    } else if (mode == OverlayMode::Additive) {
                        uint32_t out = e & 0xff000000u;
                        for (int s = 0; s <= 16; s += 8) {
                            const uint32_t sum =
                                ((e >> s) & 0xff) + (((colour >> s) & 0xff) * 77 + 127) / 255;
                            out |= std::min(sum, 255u) << s;
                        }
                        e = out;
                    }
                }
            }
            // The blend runs with alpha 77 and must match the oracle in every pixel, including the
            // alpha bytes and the pixels outside the rectangle.
            blendMapOverlay(map.data(), c.mapW, c.mapH, picture.surface, c.rect, mode, 77);
            ASSERT_EQ(picture.pixels, expected)
                << c.mapW << "x" << c.mapH << ", mode " << int(mode);
        }
    }
}

} // namespace
} // namespace sonavirex::engine
