// The strip beside the headless pictures' map: the caption's text for times,
// weightings and bands; the scale's ticks; every character it writes has a
// glyph; the painted strip holds the palette from red at the top of the bar
// down to blue, and the labels where the ticks are.

#include "app/mapview/map_legend.h"
#include "app/mapview/pixel_font.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

// Each row gives the legend's inputs, the three caption lines and the range line expected from
// them.
TEST(MapLegend, CaptionAndRangeText) {
    struct Case {
        double time_s;
        engine::Weighting weighting;
        float low_hz;
        float high_hz;
        float top_db;
        float bottom_db;
        std::vector<std::string> caption;
        std::string range;
    };
    // Time is written as minutes:seconds with one decimal, so 125.25 s becomes "2:05.2", and the
    // negative time becomes "0:00.0". The range is the top level minus the bottom level, so 30.0 −
    // 29.9 gives "0.1 dB".
    const Case cases[] = {
        {0.0,
         engine::Weighting::None,
         0.0f,
         24000.0f,
         130.0f,
         115.0f,
         {"0:00.0", "dB(Z)", "0-24000 Hz"},
         "range 15.0 dB"},
        {12.34,
         engine::Weighting::A,
         100.0f,
         8000.0f,
         92.5f,
         72.5f,
         {"0:12.3", "dB(A)", "100-8000 Hz"},
         "range 20.0 dB"},
        {125.25,
         engine::Weighting::C,
         500.5f,
         96000.0f,
         30.0f,
         29.9f,
         {"2:05.2", "dB(C)", "500-96000 Hz"},
         "range 0.1 dB"},
        {-3.0,
         engine::Weighting::None,
         0.0f,
         48000.0f,
         180.0f,
         150.0f,
         {"0:00.0", "dB(Z)", "0-48000 Hz"},
         "range 30.0 dB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time_s);
        MapLegend legend;
        legend.time_s = c.time_s;
        legend.weighting = c.weighting;
        legend.bandLow_hz = c.low_hz;
        legend.bandHigh_hz = c.high_hz;
        legend.top_db = c.top_db;
        legend.bottom_db = c.bottom_db;
        EXPECT_EQ(legendCaption(legend), c.caption);
        EXPECT_EQ(legendRangeLine(legend), c.range);
        // Every character written has a glyph and the lines fit the strip.
        std::vector<std::string> lines = c.caption;
        // The range line and both scale labels are also checked, because they are drawn in the
        // same strip.
        lines.push_back(c.range);
        lines.push_back(scaleLabel(c.top_db));
        lines.push_back(scaleLabel(c.bottom_db));
        for (const std::string& line : lines) {
            for (const char ch : line) {
                EXPECT_TRUE(hasGlyph(ch)) << "'" << ch << "' in " << line;
            }
            // Each line's pixel width plus two must not exceed the strip's width.
            EXPECT_LE(pixelTextWidth(line) + 2, kMapLegendWidth) << line;
        }
    }
}

TEST(MapLegend, TicksRunFromTheTopToTheBottomOfTheBar) {
    struct Case {
        float top_db;
        float bottom_db;
        ScaleBox bar;
        int intervals;
        std::vector<int> rows;
        std::vector<float> levels;
    };
    // In the first case the rows run from 10 to 110, which is 10 + 101 − 1, in four steps of 25,
    // while the levels fall from 130 to 110 in steps of 5. A bar of height 0, or zero intervals,
    // gives no ticks at all.
    const Case cases[] = {
        {130.0f, 110.0f, {4, 10, 18, 101}, 4, {10, 35, 60, 85, 110}, {130, 125, 120, 115, 110}},
        {60.0f, 45.0f, {0, 0, 10, 31}, 1, {0, 30}, {60, 45}},
        {10.0f, 0.0f, {0, 5, 10, 0}, 4, {}, {}},
        {10.0f, 0.0f, {0, 5, 10, 50}, 0, {}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<ScaleTick> ticks = scaleTicks(c.top_db, c.bottom_db, c.bar, c.intervals);
        ASSERT_EQ(ticks.size(), c.rows.size());
        for (size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_EQ(ticks[i].y, c.rows[i]);
            EXPECT_FLOAT_EQ(ticks[i].level_db, c.levels[i]);
        }
    }
    // Labels are rounded to one decimal, so 112.46 becomes "112.5 dB".
    EXPECT_EQ(scaleLabel(112.46f), "112.5 dB");
    EXPECT_EQ(scaleLabel(-3.0f), "-3.0 dB");
}

// Takes bits 16–23 of a packed pixel, read here as the red channel.
uint32_t red(uint32_t p) {
    return (p >> 16) & 0xFF;
}
// Takes the lowest byte, read here as the blue channel.
uint32_t blue(uint32_t p) {
    return p & 0xFF;
}

TEST(MapLegend, PaintedStripShowsTheBarAndItsLabels) {
    // 60 rows checks that the bar still fits a short strip.
    for (const int height : {162, 360, 60}) {
        SCOPED_TRACE(height);
        // The strip inside a wider picture: its stride is the picture's width
        // and nothing left of it is touched.
        constexpr int kLeft = 10;
        const int width = kLeft + kMapLegendWidth;
        // The whole picture is filled with a marker value, so any write left of the strip shows up
        // as a changed pixel.
        std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0x12345678u);
        // The surface starts kLeft pixels into each row and uses the full picture width as its
        // stride.
        const engine::PixelSurface strip{pixels.data() + kLeft, kMapLegendWidth, height, width};
        MapLegend legend;
        legend.top_db = 100.0f;
        legend.bottom_db = 80.0f;
        legend.bandHigh_hz = 24000.0f;
        MapLegendPainter painter;
        painter.paint(legend, strip);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < kLeft; ++x) {
                ASSERT_EQ(pixels[size_t(y * width + x)], 0x12345678u);
            }
        }
        const auto at = [&](int x, int y) { return pixels[size_t(y * width + kLeft + x)]; };
        const ScaleBox bar = MapLegendPainter::barBox(height);
        // The bar must be more than 10 rows tall, so the points sampled one row in from each end
        // are real bar rows.
        ASSERT_GT(bar.height, 10);
        EXPECT_LE(bar.y + bar.height, height);
        const int middle = bar.x + bar.width / 2;
        // Inside the frame: red at the top, blue at the bottom.
        const uint32_t top = at(middle, bar.y + 1);
        const uint32_t bottom = at(middle, bar.y + bar.height - 2);
        EXPECT_GT(red(top), 200u);
        EXPECT_LT(blue(top), 60u);
        EXPECT_GT(blue(bottom), 150u);
        EXPECT_LT(red(bottom), 60u);
        // The frame's left column, halfway down the bar, is drawn in the text colour.
        EXPECT_EQ(at(bar.x, bar.y + bar.height / 2), kLegendText) << "the frame";
        // The top label is written beside the top tick in the text colour,
        // exactly as the font draws "100.0 dB".
        std::vector<uint32_t> label(size_t(kMapLegendWidth) * size_t(kGlyphHeight),
                                    kLegendBackground);
        // A reference copy of the label is drawn on the legend background, to compare against
        // pixel by pixel.
        drawPixelText({label.data(), kMapLegendWidth, kGlyphHeight, kMapLegendWidth}, 0, 0,
                      "100.0 dB", kLegendText);
        const int label_x = bar.right() + kScaleLabelGap;
        int ink = 0;
        for (int y = 0; y < kGlyphHeight; ++y) {
            for (int x = 0; x < pixelTextWidth("100.0 dB"); ++x) {
                const uint32_t want = label[size_t(y * kMapLegendWidth + x)];
                // The label's rows are centred on the bar's top row, half a glyph height above it.
                ASSERT_EQ(at(label_x + x, bar.y - kGlyphHeight / 2 + y), want) << x << "," << y;
                ink += want == kLegendText ? 1 : 0;
            }
        }
        // More than 40 ink pixels rules out two blank renderings matching by chance.
        EXPECT_GT(ink, 40);
    }
}

// The same legend is painted twice, with only colourMode changed, and the two results are
// compared.
TEST(MapLegend, ColourModeChangesTheBarsBottom) {
    std::vector<uint32_t> normal(size_t(kMapLegendWidth) * 162);
    std::vector<uint32_t> violet(normal.size());
    MapLegend legend;
    legend.top_db = 100.0f;
    legend.bottom_db = 80.0f;
    MapLegendPainter painter;
    painter.paint(legend, {normal.data(), kMapLegendWidth, 162, kMapLegendWidth});
    legend.colourMode = true;
    painter.paint(legend, {violet.data(), kMapLegendWidth, 162, kMapLegendWidth});
    const ScaleBox bar = MapLegendPainter::barBox(162);
    // Both indices use kMapLegendWidth as the stride and sit two columns in from the bar's left
    // edge. Each is one row inside the bar's bottom or top.
    const size_t bottom = size_t((bar.y + bar.height - 2) * kMapLegendWidth + bar.x + 2);
    const size_t top = size_t((bar.y + 1) * kMapLegendWidth + bar.x + 2);
    EXPECT_NE(normal[bottom], violet[bottom]);
    EXPECT_EQ(normal[top], violet[top]);
    // The colour mode only changes the bottom, and that bottom has more red than the normal blue.
    EXPECT_GT(red(violet[bottom]), red(normal[bottom])) << "violet has red in it";
}

} // namespace
} // namespace sonavirex::app
