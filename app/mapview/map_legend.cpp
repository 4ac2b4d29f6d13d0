/*
 * Draws the legend strip: a background fill, three caption lines, the shared decibel bar with tick
 * labels, and the range line at the bottom. legendCaption and legendRangeLine produce the text,
 * and barBox places the bar between them. paint ties these together through the painter's
 * DbScaleRenderer, refilling its palette only when the legend's colour mode changes.
 */
#include "app/mapview/map_legend.h"

#include "app/mapview/pixel_font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sonavirex::app {
namespace {

constexpr int kMargin = 2;
constexpr int kLineHeight = kGlyphHeight + 2;
constexpr int kCaptionLines = 3;
constexpr int kBarX = 4;
constexpr int kBarWidth = 10;
constexpr int kMinTickSpacing = 12; // rows between ticks, so labels do not touch

const char* weightingText(engine::Weighting weighting) {
    switch (weighting) {
    case engine::Weighting::A:
        return "dB(A)";
    case engine::Weighting::C:
        return "dB(C)";
    case engine::Weighting::None:
        break;
    }
    // None, and any value the switch does not list, gives dB(Z).
    return "dB(Z)";
}

} // namespace

std::vector<std::string> legendCaption(const MapLegend& legend) {
    char time[32];
    // Negative times show as 0. For example, 125.3 s gives "2:05.3", with the seconds zero-padded
    // to four characters.
    const double t = std::max(0.0, legend.time_s);
    const int minutes = int(t / 60.0);
    std::snprintf(time, sizeof time, "%d:%04.1f", minutes, t - minutes * 60.0);
    char band[48];
    // For example, 500 and 4000 give "500-4000 Hz".
    std::snprintf(band, sizeof band, "%.0f-%.0f Hz", double(legend.bandLow_hz),
                  double(legend.bandHigh_hz));
    return {time, weightingText(legend.weighting), band};
}

std::string legendRangeLine(const MapLegend& legend) {
    char text[40];
    // For example, top 120 and bottom 60 give "range 60.0 dB".
    std::snprintf(text, sizeof text, "range %.1f dB", double(legend.top_db - legend.bottom_db));
    return text;
}

ScaleBox MapLegendPainter::barBox(int strip_height) {
    // The top clears the margin, the three caption lines and half a glyph, so the top label,
    // centred on its tick, stays below the caption.
    const int top = kMargin + kCaptionLines * kLineHeight + kGlyphHeight / 2 + 2;
    // The bottom stops a line and half a glyph above the margin, clear of the range line. A strip
    // that is too short gives height 0, and then no ticks.
    const int bottom = strip_height - kMargin - kLineHeight - kGlyphHeight / 2 - 1;
    return {kBarX, top, kBarWidth, std::max(0, bottom - top + 1)};
}

void MapLegendPainter::paint(const MapLegend& legend, const engine::PixelSurface& strip) {
    for (int y = 0; y < strip.height; ++y) {
        // Rows are addressed through stride, and each row gets only width pixels.
        std::fill_n(strip.pixels + size_t(y) * size_t(strip.stride), strip.width,
                    kLegendBackground);
    }
    if (legend.colourMode != scale_.colourMode()) {
        scale_.setColourMode(legend.colourMode);
    }
    int y = kMargin;
    for (const std::string& line : legendCaption(legend)) {
        drawPixelText(strip, kMargin, y, line, kLegendText);
        y += kLineHeight;
    }
    const ScaleBox bar = barBox(strip.height);
    // There is one interval per 12 rows, kept between 1 and 4. A 30-row bar gets 2 intervals (3
    // ticks); a 200-row bar gets 4.
    const int intervals = std::clamp(bar.height / kMinTickSpacing, 1, 4);
    const std::vector<ScaleTick> ticks =
        scaleTicks(legend.top_db, legend.bottom_db, bar, intervals);
    scale_.paintBar(strip, bar, ticks, kLegendText);
    const int label_x = bar.right() + kScaleLabelGap;
    for (const ScaleTick& tick : ticks) {
        // Each label is centred vertically on its tick row.
        drawPixelText(strip, label_x, tick.y - kGlyphHeight / 2, scaleLabel(tick.level_db),
                      kLegendText);
    }
    drawPixelText(strip, kMargin, strip.height - kMargin - kGlyphHeight, legendRangeLine(legend),
                  kLegendText);
}

} // namespace sonavirex::app
