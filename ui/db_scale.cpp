/*
 * Draws the decibel scale widget: a colour bar with ticks, painted into an offscreen image by the
 * shared scale renderer, with labels drawn over it in the widget's font. poll reads the shown top
 * and bottom levels from the shared render state and repaints only when either changed, so
 * paintEvent works from the cached pair and never reads the atomics itself.
 */
#include "ui/db_scale.h"

#include "engine/render/render_state.h"

#include <QImage>
#include <QPainter>

namespace sonavirex::ui {
namespace {
constexpr int kBarWidth = 18;
constexpr int kTicks = 4;
} // namespace

TDbScale::TDbScale(const engine::RenderState& render, QWidget* parent)
    : QWidget(parent), render_(render), scale_(render.colourMode.load(std::memory_order_relaxed)) {
    setObjectName("DbScale");
    setFixedWidth(72);
}

void TDbScale::setColourMode(bool colour_mode) {
    scale_.setColourMode(colour_mode);
    update();
}

void TDbScale::poll() {
    const float top = render_.shownTop_db.load(std::memory_order_relaxed);
    const float bottom = render_.shownBottom_db.load(std::memory_order_relaxed);
    // Any difference at all triggers a repaint; equal values leave the widget untouched.
    if (top != shown_top_ || bottom != shown_bottom_) {
        shown_top_ = top;
        shown_bottom_ = bottom;
        update();
    }
}

void TDbScale::paintEvent(QPaintEvent*) {
    const int text_height = fontMetrics().height();
    const app::ScaleBox bar{4, text_height / 2, kBarWidth, height() - text_height};
    const std::vector<app::ScaleTick> ticks =
        app::scaleTicks(shown_top_, shown_bottom_, bar, kTicks);
    QImage picture(size(), QImage::Format_RGB32);
    picture.fill(palette().window().color());
    // The surface wraps the QImage's own pixel memory, with the stride in 32-bit pixels
    // (bytesPerLine / 4), so the renderer writes into the picture in place; the tick colour gets a
    // full alpha byte.
    scale_.paintBar(engine::PixelSurface{reinterpret_cast<uint32_t*>(picture.bits()),
                                         picture.width(), picture.height(),
                                         int(picture.bytesPerLine() / 4)},
                    bar, ticks, 0xFF000000u | palette().windowText().color().rgb());

    QPainter painter(this);
    painter.drawImage(0, 0, picture);
    painter.setPen(palette().windowText().color());
    for (const app::ScaleTick& tick : ticks) {
        painter.drawText(QRect(bar.right() + app::kScaleLabelGap, tick.y - text_height / 2, width(),
                               text_height),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(app::scaleLabel(tick.level_db)));
    }
}

} // namespace sonavirex::ui
