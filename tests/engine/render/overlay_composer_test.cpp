// Composing the map over the camera picture: B, G, R bytes become opaque
// pixels, the transparency picks the blend, without a picture the map shows on
// black at its own size, and a target of the wrong size is left alone. The
// map's values laid over in one pass give the bitmap's colours wherever the
// map is level (its edges sit where the grid cells' edges are).

#include "engine/render/map_renderer.h"
#include "engine/render/overlay_composer.h"

#include <algorithm>
#include <cstdlib>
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
    const OverlaySize none = overlaySize(CameraPicture{}, MapPicture{});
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

TEST(OverlayComposer, ValuesInOnePassGiveTheBitmapsColoursWhereTheMapIsLevel) {
    // Three level regions: the left half at the top of the window (red), the
    // top right 5 dB below (yellow), the bottom right below the window (no
    // colour). Away from the regions' edges both ways give one colour per
    // region, within one level per channel (the palette step the decibels'
    // rounding may give).
    constexpr int kMapW = 32;
    constexpr int kMapH = 18;
    std::vector<float> map(size_t(kMapW) * kMapH);
    for (int y = 0; y < kMapH; ++y) {
        for (int x = 0; x < kMapW; ++x) {
            map[size_t(y) * kMapW + size_t(x)] = x < kMapW / 2   ? 1e8f
                                                 : y < kMapH / 2 ? 3.1622776e7f
                                                                 : 1e5f;
        }
    }
    RenderState state;
    MapRenderer renderer(state);
    ASSERT_TRUE(renderer.render(map.data(), kMapW, kMapH, 11.7));
    std::vector<uint8_t> bgr(size_t(640) * 360 * 3);
    for (size_t i = 0; i < bgr.size(); ++i) {
        bgr[i] = uint8_t((i * 7) >> 3);
    }
    struct Case {
        bool picture;
        int alpha;
    };
    for (const Case c : {Case{true, 255}, Case{true, 128}, Case{true, 25}, Case{false, 255}}) {
        SCOPED_TRACE(testing::Message() << "picture " << c.picture << ", alpha " << c.alpha);
        const CameraPicture camera =
            c.picture ? CameraPicture{bgr.data(), 640, 360} : CameraPicture{};
        const OverlaySize size = overlaySize(camera, renderer.values());
        const int width = size.width;
        const int height = size.height;
        std::vector<uint32_t> fromBitmap(size_t(width) * size_t(height), 1u);
        renderer.bitmap().read([&](const uint32_t* pixels, int w, int h) {
            composeOverlay(camera, MapPicture{pixels, w, h}, c.alpha, {},
                           PixelSurface{fromBitmap.data(), width, height, width});
        });
        std::vector<uint32_t> fromValues(fromBitmap.size(), 2u);
        MapOverlayPass pass;
        composeOverlay(camera, renderer.values(), c.alpha, {},
                       PixelSurface{fromValues.data(), width, height, width}, pass);
        // Two grid cells either side of an edge are left out, and the last two
        // columns and rows: the bitmap's last three pixels across and down
        // have no colour, where the values show the last grid column and row.
        const double cellW = double(width) / kMapW;
        const double cellH = double(height) / kMapH;
        int compared = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const double mx = (x + 0.5) / cellW;
                const double my = (y + 0.5) / cellH;
                if (std::abs(mx - kMapW / 2) < 2 ||
                    (mx > kMapW / 2 && std::abs(my - kMapH / 2) < 2) || mx > kMapW - 2 ||
                    my > kMapH - 2) {
                    continue;
                }
                const uint32_t a = fromBitmap[size_t(y) * size_t(width) + size_t(x)];
                const uint32_t b = fromValues[size_t(y) * size_t(width) + size_t(x)];
                ASSERT_EQ(a >> 24, 0xffu);
                ASSERT_EQ(b >> 24, 0xffu);
                for (const int shift : {0, 8, 16}) {
                    ASSERT_LE(std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)), 1)
                        << "pixel " << x << "," << y;
                }
                ++compared;
            }
        }
        EXPECT_GT(compared, width * height / 2);
        // The last grid column and row show their region's colour (alone at
        // α 255: the picture below shows through the added colour).
        if (c.alpha != 255) {
            continue;
        }
        const auto at = [&](double mx, double my) {
            return fromValues[size_t(my * cellH) * size_t(width) + size_t(mx * cellW)];
        };
        EXPECT_EQ(at(kMapW - 0.01, kMapH / 4.0), at(kMapW * 0.75, kMapH / 4.0));
        EXPECT_EQ(at(kMapW / 4.0, kMapH - 0.01), at(kMapW / 4.0, kMapH / 4.0));
    }
}

} // namespace
} // namespace sonavirex::engine
