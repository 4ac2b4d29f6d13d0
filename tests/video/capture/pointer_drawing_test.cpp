// The pointer drawn into captured pictures: the click indicator's icon for
// each frame around a press, the cursor with and without its shadow, the
// icons' colour where they lie, and drawing clipped at the picture's edges.

#include "video/capture/click_indicator.h"
#include "video/capture/pointer_drawing.h"

#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::video {
namespace {

TEST(ClickIndicator, TheFirstIconWhileDownThenFourMoreOnePerFrame) {
    struct Case {
        const char* what;
        std::vector<bool> down;
        std::vector<int> icons;
    };
    const Case cases[] = {
        {"idle", {false, false}, {-1, -1}},
        {"one press",
         {false, true, true, false, false, false, false, false, false},
         {-1, 0, 0, 1, 2, 3, 4, -1, -1}},
        {"pressed again while fading", {true, false, false, true, false}, {0, 1, 2, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClickIndicator indicator;
        std::vector<int> icons;
        for (const bool down : c.down) {
            icons.push_back(indicator.step(down));
        }
        EXPECT_EQ(icons, c.icons);
    }
}

struct Picture {
    int width = 40;
    int height = 40;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(1600, 0xFFFFFFFFu);
    PixelTarget target() { return PixelTarget{pixels.data(), width, height, width}; }
    uint32_t at(int x, int y) const { return pixels[size_t(y * width + x)]; }
};

CursorImage blackSquare() {
    CursorImage square;
    square.width = 4;
    square.height = 4;
    square.hot_x = 1;
    square.hot_y = 1;
    square.argb.assign(16, 0xFF000000u);
    return square;
}

TEST(PointerDrawing, TheShadowDarkensBesideTheCursorOnlyWhenAsked) {
    for (const bool shadow : {false, true}) {
        SCOPED_TRACE(shadow);
        Picture picture;
        drawCursor(picture.target(), blackSquare(), 11, 11, shadow);
        EXPECT_EQ(picture.at(10, 10), 0xFF000000u); // the cursor, hot spot (1, 1)
        EXPECT_EQ(picture.at(13, 13), 0xFF000000u);
        // Beside it, where only the shadow reaches.
        const uint32_t beside = picture.at(10 + 4 + kCursorShadowOffset - 1, 15);
        if (shadow) {
            EXPECT_NEAR(int(beside & 0xFF), 128, 2);
        } else {
            EXPECT_EQ(beside, 0xFFFFFFFFu);
        }
        EXPECT_EQ(picture.at(30, 30), 0xFFFFFFFFu);
    }
}

TEST(PointerDrawing, IconsShowTheIndicatorColourAroundThePointer) {
    const int red = int(kClickIndicatorRgb >> 16);
    const int green = int((kClickIndicatorRgb >> 8) & 0xFF);
    const int blue = int(kClickIndicatorRgb & 0xFF);
    int previous_blue = -1;
    for (int icon = 0; icon < kClickIcons; ++icon) {
        SCOPED_TRACE(icon);
        Picture picture;
        picture.pixels.assign(1600, 0xFF000000u);
        drawClickIcon(picture.target(), icon, 20, 20);
        EXPECT_EQ(picture.at(20, 20), 0xFF000000u); // the pointer's own spot stays clear
        // A point on the icon's ring, right of the pointer.
        const int ring = icon == 0 ? 9 : 11 + 4 * icon;
        const uint32_t p = picture.at(std::min(20 + ring, 39), 20);
        if (20 + ring > 39) {
            continue; // the widest rings leave the small picture
        }
        const int r = int((p >> 16) & 0xFF);
        const int g = int((p >> 8) & 0xFF);
        EXPECT_GT(r, 0);
        EXPECT_NEAR(double(g) / r, double(green) / red, 0.02);
        EXPECT_EQ(int(p & 0xFF), blue);
        // Each later icon is fainter.
        if (previous_blue >= 0) {
            EXPECT_LT(r, previous_blue);
        }
        previous_blue = r;
    }
    Picture untouched;
    drawClickIcon(untouched.target(), -1, 20, 20);
    drawClickIcon(untouched.target(), kClickIcons, 20, 20);
    EXPECT_EQ(untouched.pixels, std::vector<uint32_t>(1600, 0xFFFFFFFFu));
}

TEST(PointerDrawing, DrawingIsClippedAtTheEdges) {
    Picture picture;
    for (const auto& [x, y] : {std::pair{-3, -3}, std::pair{39, 39}, std::pair{-100, 500}}) {
        drawCursor(picture.target(), drawnArrow(), x, y, true);
        drawClickIcon(picture.target(), 4, x, y);
    }
    EXPECT_NE(picture.at(39, 39), 0xFFFFFFFFu);
    EXPECT_EQ(picture.at(20, 5), 0xFFFFFFFFu);
    drawCursor(PixelTarget{}, drawnArrow(), 5, 5, true);
}

TEST(PointerDrawing, TheDrawnArrowHasItsTipAtTheHotSpot) {
    const CursorImage& arrow = drawnArrow();
    ASSERT_FALSE(arrow.empty());
    constexpr uint32_t kGrey = 0xFF808080u;
    Picture picture;
    picture.pixels.assign(1600, kGrey);
    drawCursor(picture.target(), arrow, 20, 20, false);
    EXPECT_EQ(picture.at(20, 20), 0xFF000000u); // the edge at the tip
    EXPECT_EQ(picture.at(19, 20), kGrey);
    EXPECT_EQ(picture.at(19, 19), kGrey);
    int white = 0;
    int black = 0;
    for (const uint32_t p : picture.pixels) {
        white += p == 0xFFFFFFFFu ? 1 : 0;
        black += p == 0xFF000000u ? 1 : 0;
    }
    EXPECT_GT(black, 20); // the edge
    EXPECT_GT(white, 10); // the body inside it
}

} // namespace
} // namespace sonavirex::video
