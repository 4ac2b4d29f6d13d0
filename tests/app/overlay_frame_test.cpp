// One overlay picture's inputs: nothing to show before the first map without
// a camera picture; the published map alone composes at the map bitmap's
// size; a picture and a map compose the composer's own pixels from the
// values; a copy of a frame composes the same; a frame given no map shows the
// picture alone.

#include "app/live/live_camera.h"
#include "app/live/overlay_frame.h"
#include "engine/render/map_renderer.h"

#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

// The map grid is 40 x 22 cells, and the composed map bitmap is three times that in each
// direction.
constexpr int kMapW = 40;
constexpr int kMapH = 22;

// Every cell holds 1e5 except one 1e8 peak at (x, y), stored row by row at y * kMapW + x.
std::vector<float> mapWithPeakAt(int x, int y) {
    std::vector<float> map(size_t(kMapW) * kMapH, 1e5f);
    map[size_t(y) * kMapW + size_t(x)] = 1e8f;
    return map;
}

std::vector<uint32_t> composed(const OverlayFrame& frame) {
    const engine::OverlaySize size = frame.size();
    // The buffer is filled with 7 first, so any pixel the frame fails to write shows up as a
    // mismatch; the stride equals the width.
    std::vector<uint32_t> pixels(size_t(size.width) * size_t(size.height), 7u);
    frame.composeInto(engine::PixelSurface{pixels.data(), size.width, size.height, size.width});
    return pixels;
}

TEST(OverlayFrame, CapturesThePublishedMapOnlyOnceOneWasRendered) {
    engine::RenderState state;
    state.setTransparencyFromTrackBar(60);
    engine::MapRenderer renderer(state);
    renderer.drawBitmap(false);
    const LiveCamera camera(320, 180, 30); // not started: no picture
    OverlayFrame frame;
    // Before any render there is no published map and the camera gives no picture, so capture
    // refuses and the frame keeps a zero size.
    EXPECT_FALSE(frame.capture(camera, renderer.published(), state)) << "no map yet";
    EXPECT_EQ(frame.size().width, 0);

    const std::vector<float> map = mapWithPeakAt(30, 5);
    ASSERT_TRUE(renderer.render(map.data(), kMapW, kMapH, 11.7));
    ASSERT_TRUE(frame.capture(camera, renderer.published(), state));
    EXPECT_FALSE(frame.hasPicture());
    // The test expects track-bar value 60 to give alpha 195.
    EXPECT_EQ(frame.alpha(), 195);
    ASSERT_EQ(frame.size().width, 3 * kMapW);
    ASSERT_EQ(frame.size().height, 3 * kMapH);

    // The map alone over black, its peak in the peak's cell.
    const std::vector<uint32_t> pixels = composed(frame);
    std::vector<uint32_t> expected(pixels.size());
    engine::MapOverlayPass pass;
    // The expected pixels come from the composer itself, with no picture, the same alpha and a
    // default calibration.
    engine::composeOverlay({}, renderer.values(), 195, {},
                           engine::PixelSurface{expected.data(), 3 * kMapW, 3 * kMapH, 3 * kMapW},
                           pass);
    EXPECT_EQ(pixels, expected);
    // Peak cell (30, 5) becomes the 3 x 3 block whose middle pixel is (91, 16), and that pixel
    // must be 0xffff0000.
    const uint32_t peak = pixels[size_t(3 * 5 + 1) * size_t(3 * kMapW) + size_t(3 * 30 + 1)];
    EXPECT_EQ(peak, 0xffff0000u) << std::hex << peak;

    // The engine renders on: the frame keeps what it copied.
    const std::vector<float> other = mapWithPeakAt(3, 18);
    // The renderer moves its peak to another cell, but the frame composes from its own copy, so
    // its pixels stay the same.
    ASSERT_TRUE(renderer.render(other.data(), kMapW, kMapH, 11.7));
    EXPECT_EQ(composed(frame), pixels);
}

TEST(OverlayFrame, PicturesInHandComposeLikeTheComposerAndSoDoesACopy) {
    engine::RenderState state;
    engine::MapRenderer renderer(state);
    renderer.drawBitmap(false);
    const std::vector<float> map = mapWithPeakAt(12, 14);
    ASSERT_TRUE(renderer.render(map.data(), kMapW, kMapH, 11.7));
    // A 256 x 144 BGR picture filled with (i * 11 + 1) mod 256, so neighbouring bytes differ and
    // any misplaced pixel changes the result.
    std::vector<uint8_t> bgr(size_t(256) * 144 * 3);
    for (size_t i = 0; i < bgr.size(); ++i) {
        bgr[i] = uint8_t(i * 11 + 1);
    }
    const engine::CameraPicture camera{bgr.data(), 256, 144};
    const engine::OverlayCalibration calibration{0.9f, 0.8f, 0.03f, 0.05f};
    struct Case {
        const char* what;
        bool picture;
        bool map;
        int alpha;
        bool shown;
    };
    // shown is what assign must return; only the case with neither a picture nor a map gives
    // nothing to show.
    const Case cases[] = {
        {"keyed over the picture", true, true, 255, true},
        {"added over the picture", true, true, 90, true},
        {"the picture alone", true, false, 255, true},
        {"the map alone", false, true, 120, true},
        {"neither", false, false, 255, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OverlayFrame frame;
        frame.setCalibration(calibration);
        // An empty MapValues stands for a frame given no map.
        const engine::MapValues values = c.map ? renderer.values() : engine::MapValues{};
        ASSERT_EQ(frame.assign(c.picture ? bgr.data() : nullptr, 256, 144, values, c.alpha),
                  c.shown);
        if (!c.shown) {
            continue;
        }
        const engine::CameraPicture picture = c.picture ? camera : engine::CameraPicture{};
        // The expected size comes from overlaySize on the same picture and values.
        const engine::OverlaySize size = engine::overlaySize(picture, values);
        ASSERT_EQ(frame.size().width, size.width);
        ASSERT_EQ(frame.size().height, size.height);
        std::vector<uint32_t> expected(size_t(size.width) * size_t(size.height));
        engine::MapOverlayPass pass;
        engine::composeOverlay(
            picture, values, c.alpha, calibration,
            engine::PixelSurface{expected.data(), size.width, size.height, size.width}, pass);
        const std::vector<uint32_t> pixels = composed(frame);
        EXPECT_EQ(pixels, expected);
        const OverlayFrame copy = frame;
        EXPECT_EQ(composed(copy), pixels);
        // Composing twice, and composing a copy, must both reproduce the first pixels.
        EXPECT_EQ(composed(frame), pixels) << "composed again with the kept tables";
    }
}

} // namespace
} // namespace sonavirex::app
