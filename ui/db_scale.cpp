#include "ui/db_scale.h"

#include "engine/render/palette.h"
#include "engine/render/render_state.h"

#include <QPainter>
#include <memory>

namespace sonavirex::ui {
namespace {
constexpr int kBarRows = 256;
constexpr int kBarWidth = 18;
} // namespace

TDbScale::TDbScale(const engine::RenderState& render, QWidget* parent)
    : QWidget(parent), render_(render), bar_(1, kBarRows, QImage::Format_RGB32) {
    setObjectName("DbScale");
    setFixedWidth(72);
    setColourMode(render.colourMode.load(std::memory_order_relaxed));
}

void TDbScale::setColourMode(bool colour_mode) {
    const auto palette = std::make_unique<engine::Palette>();
    engine::fillPalette(*palette, colour_mode);
    for (int y = 0; y < kBarRows; ++y) {
        // Row 0 is the top of the window: the palette's last entry.
        const int index = 1 + (engine::kPaletteEntries - 2) * (kBarRows - 1 - y) / (kBarRows - 1);
        bar_.setPixel(0, y, 0xFF000000u | (*palette)[size_t(index)]);
    }
    update();
}

void TDbScale::poll() {
    const float top = render_.shownTop_db.load(std::memory_order_relaxed);
    const float bottom = render_.shownBottom_db.load(std::memory_order_relaxed);
    if (top != shown_top_ || bottom != shown_bottom_) {
        shown_top_ = top;
        shown_bottom_ = bottom;
        update();
    }
}

void TDbScale::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const int text_height = fontMetrics().height();
    const QRect bar(4, text_height / 2, kBarWidth, height() - text_height);
    painter.drawImage(bar, bar_);
    painter.setPen(palette().windowText().color());
    painter.drawRect(bar.adjusted(0, 0, -1, -1));
    constexpr int kTicks = 4;
    for (int i = 0; i <= kTicks; ++i) {
        const double level = shown_top_ - (shown_top_ - shown_bottom_) * i / kTicks;
        const int y = bar.top() + (bar.height() - 1) * i / kTicks;
        painter.drawLine(bar.right() + 1, y, bar.right() + 4, y);
        painter.drawText(QRect(bar.right() + 6, y - text_height / 2, width(), text_height),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::asprintf("%.1f dB", level));
    }
}

} // namespace sonavirex::ui
