// The map's values over a picture in one pass: a loud cell of the map shows
// where the rectangle puts it; rows split among passes give the whole
// picture's pixels; the plain and the kernel set's routine agree on a whole
// picture; a rectangle partly outside the target is clipped; a flat map
// leaves the picture alone unless copied opaque; and the composer's values
// form keeps the picture's size (the map bitmap's without one).

#include "engine/render/fast_log_table.h"
#include "engine/render/map_overlay_pass.h"
#include "engine/render/map_renderer.h"
#include "engine/render/overlay_composer.h"
#include "engine/render/palette.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

constexpr int kMapW = 48;
constexpr int kMapH = 27;

// Quiet everywhere, 40 dB louder at (x, y).
std::vector<float> mapWithSourceAt(int x, int y) {
    std::vector<float> map(size_t(kMapW) * kMapH, 1e4f);
    map[size_t(y) * kMapW + size_t(x)] = 1e8f;
    return map;
}

struct Colours {
    Colours() : palette(std::make_unique<Palette>()) { fillPalette(*palette, false); }
    MapColouring colouring(const float* decibels) const {
        // 40.5 .. 80.5 dB on the palette (1e8 is 80 dB): the quiet floor (40 dB)
        // has no colour.
        return MapColouring{decibels, palette->data(),  kFastLogMaxValue,
                            40.5f,    65535.0f / 40.0f, false};
    }
    std::unique_ptr<Palette> palette;
};

// The centre of the reddest pixels (the palette's top is red).
std::pair<double, double> reddest(const std::vector<uint32_t>& pixels, int width) {
    auto redness = [](uint32_t p) {
        return int((p >> 16) & 0xff) - (int((p >> 8) & 0xff) + int(p & 0xff)) / 2;
    };
    int best = -1000;
    for (const uint32_t p : pixels) {
        best = std::max(best, redness(p));
    }
    double sx = 0;
    double sy = 0;
    int n = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (redness(pixels[i]) == best) {
            sx += double(i % size_t(width)) + 0.5;
            sy += double(i / size_t(width)) + 0.5;
            ++n;
        }
    }
    return {sx / n, sy / n};
}

TEST(MapOverlayPass, ALoudCellShowsWhereTheRectanglePutsIt) {
    const Colours colours;
    struct Case {
        int cellX, cellY;
        OverlayRect rect;
        int width, height;
    };
    const Case cases[] = {
        {10, 5, {0, 0, 1280, 720}, 1280, 720},       // enlarged 26.7 times
        {40, 20, {100, 50, 640, 360}, 1280, 720},    // inside a smaller rectangle
        {3, 3, {0, 0, 24, 13}, 24, 13},              // reduced: the gathers
        {30, 10, {-200, -100, 1280, 720}, 960, 540}, // clipped at the top left
    };
    for (const Case& c : cases) {
        const std::vector<float> map = mapWithSourceAt(c.cellX, c.cellY);
        for (const float* decibels : {fastLogTable(), (const float*)nullptr}) {
            std::vector<uint32_t> pixels(size_t(c.width) * size_t(c.height), 0xff404040u);
            MapOverlayPass pass;
            ASSERT_TRUE(pass.blend(MapValues{map.data(), kMapW, kMapH, colours.colouring(decibels)},
                                   PixelSurface{pixels.data(), c.width, c.height, c.width}, c.rect,
                                   OverlayMode::KeyBlack, 255));
            const auto [x, y] = reddest(pixels, c.width);
            // The cell's centre in the output: rect origin + (cell + 0.5) · size / map size.
            const double cx = c.rect.x + (c.cellX + 0.5) * c.rect.width / kMapW;
            const double cy = c.rect.y + (c.cellY + 0.5) * c.rect.height / kMapH;
            const double cellW = double(c.rect.width) / kMapW;
            const double cellH = double(c.rect.height) / kMapH;
            EXPECT_LE(std::abs(x - cx), std::max(cellW / 2, 1.0)) << c.cellX << "," << c.cellY;
            EXPECT_LE(std::abs(y - cy), std::max(cellH / 2, 1.0)) << c.cellX << "," << c.cellY;
            // Far from the cell the quiet floor leaves the picture untouched.
            EXPECT_EQ(pixels[size_t(c.height - 1) * size_t(c.width) + size_t(c.width - 1)] ==
                          0xff404040u,
                      std::abs(c.cellX - kMapW) > 3 || std::abs(c.cellY - kMapH) > 3);
        }
    }
}

TEST(MapOverlayPass, RowsSplitAmongPassesAndEveryRoutineGiveTheSamePicture) {
    const Colours colours;
    std::vector<float> map(size_t(kMapW) * kMapH);
    for (int y = 0; y < kMapH; ++y) {
        for (int x = 0; x < kMapW; ++x) {
            map[size_t(y) * kMapW + size_t(x)] =
                float(1e6 * std::exp(-((x - 20) * (x - 20) + (y - 9) * (y - 9)) / 60.0) + 1e4);
        }
    }
    const MapValues values{map.data(), kMapW, kMapH, colours.colouring(fastLogTable())};
    constexpr int kW = 333;
    constexpr int kH = 201;
    const OverlayRect rect{-7, 3, 350, 190};
    for (const OverlayMode mode :
         {OverlayMode::Opaque, OverlayMode::KeyBlack, OverlayMode::Additive}) {
        std::vector<uint32_t> whole(size_t(kW) * kH, 0xff204060u);
        MapOverlayPass plain;
        plain.useRoutine(&Asm_x64::colourStretchPlain);
        ASSERT_TRUE(plain.blend(values, PixelSurface{whole.data(), kW, kH, kW}, rect, mode, 140));
        std::vector<uint32_t> split(size_t(kW) * kH, 0xff204060u);
        MapOverlayPass first;
        MapOverlayPass second;
        ASSERT_TRUE(
            first.blend(values, PixelSurface{split.data(), kW, kH, kW}, rect, mode, 140, 0, 77));
        ASSERT_TRUE(
            second.blend(values, PixelSurface{split.data(), kW, kH, kW}, rect, mode, 140, 77));
        EXPECT_EQ(split, whole) << int(mode);
    }
}

TEST(MapOverlayPass, FlatMapChangesOnlyAnOpaqueCopy) {
    const Colours colours;
    const std::vector<float> map(size_t(kMapW) * kMapH, 1e6f);
    MapColouring flat = colours.colouring(nullptr);
    flat.flat = true;
    for (const OverlayMode mode :
         {OverlayMode::Opaque, OverlayMode::KeyBlack, OverlayMode::Additive}) {
        std::vector<uint32_t> pixels(64 * 36, 0xff102030u);
        MapOverlayPass pass;
        ASSERT_TRUE(pass.blend(MapValues{map.data(), kMapW, kMapH, flat},
                               PixelSurface{pixels.data(), 64, 36, 64}, OverlayRect{0, 0, 64, 36},
                               mode, 200));
        EXPECT_EQ(pixels[100], mode == OverlayMode::Opaque ? 0xff000000u : 0xff102030u)
            << int(mode);
    }
}

TEST(MapOverlayPass, ComposerFromValuesKeepsThePicturesSize) {
    RenderState state;
    MapRenderer renderer(state);
    renderer.drawBitmap(false);
    const std::vector<float> map = mapWithSourceAt(24, 13);
    ASSERT_TRUE(renderer.render(map.data(), kMapW, kMapH, 11.7));
    const MapValues values = renderer.values();
    ASSERT_TRUE(values.shown());
    MapOverlayPass pass;
    // Without a picture: the bitmap's size, the source at its centre.
    std::vector<uint32_t> pixels(size_t(3 * kMapW) * 3 * kMapH, 0x12345678u);
    composeOverlay(CameraPicture{}, values, 255, {},
                   PixelSurface{pixels.data(), 3 * kMapW, 3 * kMapH, 3 * kMapW}, pass);
    EXPECT_EQ(pixels[0] & 0xff000000u, 0xff000000u);
    const auto [x, y] = reddest(pixels, 3 * kMapW);
    EXPECT_NEAR(x, 3 * 24 + 1.5, 1.5);
    EXPECT_NEAR(y, 3 * 13 + 1.5, 1.5);
    // Over a picture, composed in two bands of rows: the whole picture's pixels.
    std::vector<uint8_t> bgr(size_t(200) * 120 * 3);
    for (size_t i = 0; i < bgr.size(); ++i) {
        bgr[i] = uint8_t(i * 13);
    }
    const CameraPicture camera{bgr.data(), 200, 120};
    for (const int alpha : {255, 90}) {
        std::vector<uint32_t> whole(200 * 120, 1u);
        std::vector<uint32_t> bands(200 * 120, 2u);
        composeOverlay(camera, values, alpha, {}, PixelSurface{whole.data(), 200, 120, 200}, pass);
        MapOverlayPass second;
        composeOverlay(camera, values, alpha, {}, PixelSurface{bands.data(), 200, 120, 200}, pass,
                       0, 51);
        composeOverlay(camera, values, alpha, {}, PixelSurface{bands.data(), 200, 120, 200}, second,
                       51);
        EXPECT_EQ(bands, whole) << alpha;
    }
    // A target of another size is left alone.
    std::vector<uint32_t> other(100, 0x12345678u);
    composeOverlay(CameraPicture{}, values, 255, {}, PixelSurface{other.data(), 10, 10, 10}, pass);
    EXPECT_EQ(other, std::vector<uint32_t>(100, 0x12345678u));
}

} // namespace
} // namespace sonavirex::engine
