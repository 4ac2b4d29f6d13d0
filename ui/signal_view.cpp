/*
 * Holds a set of sample rows and their sample rate, and paints each row as a coloured polyline
 * across the widget's width. The vertical scale comes from the largest finite sample, and a label
 * gives the rows' duration in ms.
 */
#include "ui/signal_view.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace sonavirex::ui {

TSignalView::TSignalView(QWidget* parent) : QWidget(parent) {
    setObjectName("Signal");
    setMinimumSize(320, 120);
}

void TSignalView::setSignals(std::vector<std::vector<float>> rows, int sampleRate_hz) {
    rows_ = std::move(rows);
    sample_rate_hz_ = sampleRate_hz;
    // Non-finite samples are skipped, so a NaN or an infinity cannot flatten the rest. All zeros
    // leave the scale at 0, and the rows draw as flat lines.
    scale_ = 0.0f;
    for (const auto& row : rows_) {
        for (float v : row) {
            if (std::isfinite(v)) {
                scale_ = std::max(scale_, std::fabs(v));
            }
        }
    }
    update();
}

void TSignalView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (rows_.empty() || rows_.front().empty() || sample_rate_hz_ <= 0) {
        return;
    }
    const int length = int(rows_.front().size());
    const double mid = height() / 2.0;
    // The gain leaves two pixels free at the top and the bottom.
    const double gain = scale_ > 0.0f ? (height() / 2.0 - 2.0) / scale_ : 0.0;
    for (size_t c = 0; c < rows_.size(); ++c) {
        painter.setPen(QColor::fromHsv(int(c * 37 % 360), 200, 255));
        const std::vector<float>& row = rows_[c];
        QPointF last(0, mid);
        for (int x = 0; x < width(); ++x) {
            // Each column shows one sample: with 1024 samples over 320 columns, column 10 shows
            // sample 32. The 64-bit product avoids overflow.
            const int i = std::min(length - 1, int(int64_t(x) * length / std::max(1, width())));
            const float v = std::isfinite(row[size_t(i)]) ? row[size_t(i)] : 0.0f;
            const QPointF point(x, mid - v * gain);
            if (x > 0) {
                painter.drawLine(last, point);
            }
            last = point;
        }
    }
    painter.setPen(Qt::gray);
    // 1024 samples at 48000 Hz show as "21.3mS".
    const double ms = 1000.0 * length / sample_rate_hz_;
    painter.drawText(4, height() - 4, QString::asprintf("%.1fmS", ms));
}

} // namespace sonavirex::ui
