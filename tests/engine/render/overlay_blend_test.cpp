// Laying the map over the picture: the calibrated rectangle, the opaque copy,
// black as the transparent colour at α 255, and the additive blend below it.

#include "engine/render/overlay_blend.h"

#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

constexpr uint32_t kGrey = 0xff404040;

struct Picture {
    std::vector<uint32_t> pixels;
    PixelSurface surface;
    Picture(int width, int height) : pixels(size_t(width) * size_t(height), kGrey) {
        surface = PixelSurface{pixels.data(), width, height, width};
    }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(surface.width) + x]; }
};

// 4 x 4 map: left half red, right half black.
std::vector<uint32_t> halfRedMap() {
    std::vector<uint32_t> map(16, 0);
    for (int y = 0; y < 4; ++y) {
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
    EXPECT_EQ(calibrated.x, -100 + 128 + 320);
    EXPECT_EQ(calibrated.y, -50 + 180);
}

TEST(OverlayBlend, ModesFollowTransparencyAndVideo) {
    EXPECT_EQ(overlayMode(255, false), OverlayMode::Opaque);
    EXPECT_EQ(overlayMode(100, false), OverlayMode::Opaque);
    EXPECT_EQ(overlayMode(255, true), OverlayMode::KeyBlack);
    EXPECT_EQ(overlayMode(128, true), OverlayMode::Additive);
}

TEST(OverlayBlend, OpaqueCopiesBlackTooKeyBlackLeavesThePictureUnderBlack) {
    const auto map = halfRedMap();
    Picture opaque(8, 8);
    blendMapOverlay(map.data(), 4, 4, opaque.surface, {0, 0, 8, 8}, OverlayMode::Opaque, 255);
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
    EXPECT_EQ(picture.at(0, 0), 0xffc04040u); // 0x40 + 255·128/255
    EXPECT_EQ(picture.at(7, 7), kGrey);       // black adds nothing
    blendMapOverlay(map.data(), 4, 4, picture.surface, {0, 0, 8, 8}, OverlayMode::Additive, 255);
    EXPECT_EQ(picture.at(0, 0), 0xffff4040u); // saturated at 255
}

TEST(OverlayBlend, RectangleOutsideThePictureIsClipped) {
    const auto map = halfRedMap();
    Picture picture(8, 8);
    blendMapOverlay(map.data(), 4, 4, picture.surface, {-20, -20, 24, 24}, OverlayMode::Opaque,
                    255);
    blendMapOverlay(map.data(), 4, 4, picture.surface, {100, 100, 50, 50}, OverlayMode::Opaque,
                    255);
    EXPECT_EQ(picture.at(0, 0), 0xff000000u); // the map's right (black) half lands here
}

} // namespace
} // namespace sonavirex::engine
