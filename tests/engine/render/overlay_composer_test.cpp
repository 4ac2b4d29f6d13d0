// Composing the map over the camera picture: B, G, R bytes become opaque
// pixels, the transparency picks the blend, without a picture the map shows on
// black at its own size, and a target of the wrong size is left alone.

#include "engine/render/overlay_composer.h"

#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

// 4 x 2 picture of one colour, given as B, G, R bytes.
std::vector<uint8_t> plainPicture(uint8_t blue, uint8_t green, uint8_t red) {
    std::vector<uint8_t> bgr;
    for (int i = 0; i < 8; ++i) {
        bgr.insert(bgr.end(), {blue, green, red});
    }
    return bgr;
}

// 2 x 1 map: red on the left, no colour on the right.
const std::vector<uint32_t> kHalfRedMap{0x00ff0000u, 0u};

struct Case {
    const char* what;
    bool picture;
    int alpha;
    int width;
    int height;
    uint32_t left;  // the pixel at (0, 0)
    uint32_t right; // the pixel at (width - 1, 0)
};

TEST(OverlayComposer, PictureAndMapGiveTheSamePixelsForEachTransparency) {
    const std::vector<uint8_t> bgr = plainPicture(0x30, 0x20, 0x10); // 0x102030
    const Case cases[] = {
        {"keyed at 255: red over the picture, the picture under no colour", true, 255, 4, 2,
         0xffff0000u, 0xff102030u},
        {"added below 255: picture + red * 128 / 255", true, 128, 4, 2, 0xff902030u, 0xff102030u},
        {"no picture: the map at its own size on black, black copied too", false, 255, 2, 1,
         0xffff0000u, 0xff000000u},
        {"no picture: the transparency does not matter", false, 100, 2, 1, 0xffff0000u,
         0xff000000u},
    };
    for (const Case& c : cases) {
        const CameraPicture picture{c.picture ? bgr.data() : nullptr, 4, 2};
        const MapPicture map{kHalfRedMap.data(), 2, 1};
        const OverlaySize size = overlaySize(picture, map);
        ASSERT_EQ(size.width, c.width) << c.what;
        ASSERT_EQ(size.height, c.height) << c.what;
        // A stride wider than the picture, as a window image may have.
        const int stride = size.width + 3;
        std::vector<uint32_t> pixels(size_t(stride) * size_t(size.height), 0x12345678u);
        composeOverlay(picture, map, c.alpha, {},
                       PixelSurface{pixels.data(), size.width, size.height, stride});
        EXPECT_EQ(pixels[0], c.left) << c.what;
        EXPECT_EQ(pixels[size_t(size.width - 1)], c.right) << c.what;
        EXPECT_EQ(pixels[size_t(size.width)], 0x12345678u) << c.what << ": beyond the row";
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                EXPECT_EQ(pixels[size_t(y * stride + x)] >> 24, 0xffu) << c.what << " opaque";
            }
        }
    }
}

TEST(OverlayComposer, CalibrationPlacesTheMap) {
    const std::vector<uint8_t> bgr = plainPicture(0, 0, 0);
    const std::vector<uint32_t> red(4, 0x00ff0000u);
    std::vector<uint32_t> pixels(8, 0);
    // Half the width, shifted to the right edge: the left half stays black.
    composeOverlay({bgr.data(), 4, 2}, {red.data(), 2, 2}, 255, {0.5f, 1.0f, 0.25f, 0.0f},
                   PixelSurface{pixels.data(), 4, 2, 4});
    EXPECT_EQ(pixels[0], 0xff000000u);
    EXPECT_EQ(pixels[1], 0xff000000u);
    EXPECT_EQ(pixels[2], 0xffff0000u);
    EXPECT_EQ(pixels[3], 0xffff0000u);
}

TEST(OverlayComposer, NothingToShowOrAWrongTargetWritesNothing) {
    const std::vector<uint8_t> bgr = plainPicture(1, 2, 3);
    std::vector<uint32_t> pixels(16, 7u);
    const OverlaySize none = overlaySize({}, {});
    EXPECT_EQ(none.width, 0);
    composeOverlay({}, {}, 255, {}, PixelSurface{pixels.data(), 4, 2, 4});
    composeOverlay({bgr.data(), 4, 2}, {}, 255, {}, PixelSurface{pixels.data(), 2, 2, 2});
    composeOverlay({bgr.data(), 4, 2}, {}, 255, {}, PixelSurface{pixels.data(), 4, 2, 3});
    composeOverlay({bgr.data(), 4, 2}, {}, 255, {}, PixelSurface{nullptr, 4, 2, 4});
    for (uint32_t p : pixels) {
        EXPECT_EQ(p, 7u);
    }
    composeOverlay({bgr.data(), 4, 2}, {}, 255, {}, PixelSurface{pixels.data(), 4, 2, 4});
    EXPECT_EQ(pixels[0], 0xff030201u) << "the picture alone";
}

} // namespace
} // namespace sonavirex::engine
