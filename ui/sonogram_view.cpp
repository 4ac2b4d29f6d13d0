/*
 * Keeps a fixed-size RGB32 copy of the sonogram ring and paints it stretched over the widget, with
 * dashed white lines at the band's two edges. refresh stores the rate and copies again only when
 * the column count has changed. Once a positive rate is known, paintEvent turns each edge into a
 * height.
 */
#include "ui/sonogram_view.h"

#include <QPainter>

namespace sonavirex::ui {

TSonogramView::TSonogramView(QWidget* parent)
    : QWidget(parent),
      image_(engine::Sonogram::kWidth, engine::Sonogram::kHeight, QImage::Format_RGB32) {
    setObjectName("Spectrogram");
    setMinimumSize(320, 128);
    image_.fill(Qt::black);
}

void TSonogramView::refresh(const engine::Sonogram& sonogram, int sampleRate_hz) {
    sample_rate_hz_ = sampleRate_hz;
    const uint64_t columns = sonogram.columns();
    // shown_columns_ starts at all ones, so the first refresh always copies.
    if (columns == shown_columns_) {
        return;
    }
    shown_columns_ = columns;
    static_assert(sizeof(QRgb) == sizeof(uint32_t));
    // The palette's pixels are 0x00RRGGBB, as Format_RGB32 keeps them.
    sonogram.copyTo(reinterpret_cast<uint32_t*>(image_.bits()));
    update();
}

void TSonogramView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(rect(), image_);
    if (sample_rate_hz_ <= 0) {
        return;
    }
    painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
    const double nyquist = sample_rate_hz_ / 2.0;
    for (double f : {band_.low_hz, band_.high_hz}) {
        // For example, at 48000 Hz the nyquist is 24000, so a 6000 Hz edge on a 200-pixel widget
        // lands at y = 200 × 0.75 = 150.
        const int y = int(height() * (1.0 - f / nyquist));
        painter.drawLine(0, y, width(), y);
    }
}

} // namespace sonavirex::ui
