// The map's values handed from the engine thread to the pictures: nothing
// before the first map or after a grid change, then exactly what the
// renderer coloured (values, window and palette of the colour mode); a copy
// composes the same pixels as the renderer's own values; and a reader copying
// while maps are published never sees half of one map and half of another.

#include "engine/render/map_renderer.h"
#include "engine/render/overlay_composer.h"
#include "engine/render/published_map.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

constexpr int kWidth = 24;
constexpr int kHeight = 14;

std::vector<float> mapWithPeakAt(int x, int y, int width = kWidth, int height = kHeight) {
    std::vector<float> map(size_t(width) * size_t(height), 1e5f);
    map[size_t(y) * size_t(width) + size_t(x)] = 1e8f;
    return map;
}

TEST(PublishedMap, CopiesWhatTheRendererColouredAndNothingBeforeOrAfterAGridChange) {
    RenderState state;
    MapRenderer renderer(state);
    renderer.drawBitmap(false);
    MapValuesCopy copy;
    EXPECT_FALSE(renderer.published().copyTo(copy)) << "no map yet";
    EXPECT_FALSE(copy.values().shown());

    struct Case {
        const char* what;
        int width, height;
        bool colourMode;
    };
    const Case cases[] = {
        {"first map", kWidth, kHeight, false},
        {"colour mode", kWidth, kHeight, true},
        {"a wider grid", 2 * kWidth, kHeight + 3, true},
        {"back to the small grid, plain colours", kWidth, kHeight, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state.colourMode.store(c.colourMode);
        const std::vector<float> map = mapWithPeakAt(c.width / 3, c.height / 2, c.width, c.height);
        ASSERT_TRUE(renderer.render(map.data(), c.width, c.height, 11.7));
        ASSERT_TRUE(renderer.published().copyTo(copy));
        const MapValues mine = copy.values();
        const MapValues theirs = renderer.values();
        ASSERT_TRUE(mine.shown());
        ASSERT_EQ(mine.width, c.width);
        ASSERT_EQ(mine.height, c.height);
        EXPECT_EQ(std::vector<float>(mine.values, mine.values + map.size()),
                  std::vector<float>(theirs.values, theirs.values + map.size()));
        EXPECT_NE(mine.values, theirs.values) << "a copy, not the engine's buffer";
        EXPECT_EQ(mine.colouring.palette, standardPalette(c.colourMode).data());
        EXPECT_EQ(mine.colouring.decibels, theirs.colouring.decibels);
        EXPECT_EQ(mine.colouring.bottom, theirs.colouring.bottom);
        EXPECT_EQ(mine.colouring.scale, theirs.colouring.scale);
        EXPECT_EQ(mine.colouring.maxValue, theirs.colouring.maxValue);
        EXPECT_FALSE(mine.colouring.flat);
    }

    // A flat map is published as flat: the pictures show no colour.
    const std::vector<float> flat(size_t(kWidth) * kHeight, 3e6f);
    ASSERT_TRUE(renderer.render(flat.data(), kWidth, kHeight, 11.7));
    ASSERT_TRUE(renderer.published().copyTo(copy));
    EXPECT_TRUE(copy.values().colouring.flat);

    // A grid the renderer cannot take: nothing is shown any more, and the
    // reader's last copy is left as it was.
    EXPECT_FALSE(renderer.render(flat.data(), 0, kHeight, 11.7));
    EXPECT_FALSE(renderer.published().shown());
    EXPECT_FALSE(renderer.published().copyTo(copy));
    EXPECT_TRUE(copy.values().shown());
}

TEST(PublishedMap, ACopyComposesTheRenderersOwnPixels) {
    RenderState state;
    state.persistence_s.store(0.5f); // the published map is the one after persistence
    MapRenderer renderer(state);
    renderer.drawBitmap(false);
    for (int i = 0; i < 3; ++i) {
        const std::vector<float> map = mapWithPeakAt(5 + 4 * i, 3 + i);
        ASSERT_TRUE(renderer.render(map.data(), kWidth, kHeight, 11.7));
    }
    MapValuesCopy copy;
    ASSERT_TRUE(renderer.published().copyTo(copy));
    std::vector<uint8_t> bgr(size_t(160) * 90 * 3);
    for (size_t i = 0; i < bgr.size(); ++i) {
        bgr[i] = uint8_t(i * 5 + 3);
    }
    for (const bool picture : {true, false}) {
        const CameraPicture camera = picture ? CameraPicture{bgr.data(), 160, 90} : CameraPicture{};
        const OverlaySize size = overlaySize(camera, copy.values());
        for (const int alpha : {255, 100}) {
            std::vector<uint32_t> fromCopy(size_t(size.width) * size_t(size.height), 1u);
            std::vector<uint32_t> fromRenderer(fromCopy.size(), 2u);
            MapOverlayPass first;
            MapOverlayPass second;
            const OverlayCalibration calibration{0.8f, 0.9f, 0.05f, -0.02f};
            composeOverlay(camera, copy.values(), alpha, calibration,
                           PixelSurface{fromCopy.data(), size.width, size.height, size.width},
                           first);
            composeOverlay(camera, renderer.values(), alpha, calibration,
                           PixelSurface{fromRenderer.data(), size.width, size.height, size.width},
                           second);
            EXPECT_EQ(fromCopy, fromRenderer) << "picture " << picture << ", alpha " << alpha;
        }
    }
}

TEST(PublishedMap, AReaderCopyingDuringPublicationSeesWholeMaps) {
    // Every map is one value throughout; a copy that mixes two maps has two.
    PublishedMap published;
    ASSERT_TRUE(published.create(384, 216));
    std::vector<float> map(size_t(384) * 216);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> copies{0};
    std::thread reader([&] {
        MapValuesCopy copy;
        while (!done.load()) {
            if (!published.copyTo(copy)) {
                continue;
            }
            const MapValues v = copy.values();
            for (int i = 1; i < v.width * v.height; ++i) {
                if (v.values[i] != v.values[0]) {
                    torn.fetch_add(1);
                    break;
                }
            }
            copies.fetch_add(1);
        }
    });
    MapColouring colouring;
    colouring.palette = standardPalette(false).data();
    for (int k = 0; k < 400 || copies.load() < 20; ++k) {
        std::fill(map.begin(), map.end(), float(k));
        published.publish(map.data(), colouring);
        if (k > 100000) {
            break; // the reader never got a copy: reported below
        }
    }
    done.store(true);
    reader.join();
    EXPECT_GE(copies.load(), 20);
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
} // namespace sonavirex::engine
