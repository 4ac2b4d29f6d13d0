/*
 * Draws the array's microphones centred in the widget at one shared scale, each as a numbered
 * disc, over a plain background or an image of nearest-microphone cells. setPositions, setVoronoi
 * and resizes rebuild the cell image. Painting only draws that image, the centre axes and the
 * discs.
 */
#include "ui/mic_array_drawing.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace sonavirex::ui {
namespace {

// Leaves 15% beyond the farthest microphone: a farthest |x| of 0.2 gives a half extent of 0.23.
constexpr double kMargin = 1.15;
constexpr int kMicRadius = 9;

QColor cellColour(size_t index) {
    // Neighbouring channels sit on different arms; a hue step of the golden
    // angle keeps adjacent cells apart.
    return QColor::fromHsv(int(std::fmod(double(index) * 137.508, 360.0)), 60, 245);
}

} // namespace

TMicArrayDrawing::TMicArrayDrawing(QWidget* parent) : QWidget(parent) {
    setObjectName("MicArrayDrawing");
    setMinimumSize(240, 240);
}

void TMicArrayDrawing::setPositions(std::vector<array::MicPosition> positions) {
    positions_ = std::move(positions);
    double extent = 0.0;
    for (const array::MicPosition& p : positions_) {
        extent = std::max({extent, double(std::fabs(p.x)), double(std::fabs(p.y))});
    }
    // With no positions, or all of them at the origin, 0.1 is used, so micPoint never divides by
    // zero.
    half_extent_m_ = extent > 0.0 ? extent * kMargin : 0.1;
    renderCells();
    update();
}

void TMicArrayDrawing::setVoronoi(bool on) {
    voronoi_ = on;
    renderCells();
    update();
}

// An index out of range yields (0,0). Example: for a 360x240 widget with half extent 0.23, side =
// 240 and scale ≈ 521.7 px per unit, so x = 0.1 lands at 180 - 52.2 = 127.8.
QPointF TMicArrayDrawing::micPoint(int i) const {
    if (i < 0 || i >= int(positions_.size())) {
        return {};
    }
    const double side = std::min(width(), height());
    const double scale = side / (2.0 * half_extent_m_);
    // Seen from the scene: the array's x runs to the left, as on the map.
    return {width() / 2.0 - positions_[size_t(i)].x * scale,
            height() / 2.0 - positions_[size_t(i)].y * scale};
}

void TMicArrayDrawing::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    renderCells();
}

// Tests every microphone for every pixel, so the cost grows with width × height × count. The
// strict < gives ties to the lower index.
void TMicArrayDrawing::renderCells() {
    if (!voronoi_ || positions_.empty() || width() <= 0 || height() <= 0) {
        cells_ = QImage();
        return;
    }
    // The cells are fully opaque, so RGB32 is enough.
    cells_ = QImage(size(), QImage::Format_RGB32);
    std::vector<QPointF> points(positions_.size());
    for (size_t i = 0; i < points.size(); ++i) {
        points[i] = micPoint(int(i));
    }
    for (int y = 0; y < cells_.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(cells_.scanLine(y));
        for (int x = 0; x < cells_.width(); ++x) {
            size_t nearest = 0;
            double best = 1e300;
            for (size_t i = 0; i < points.size(); ++i) {
                const double dx = points[i].x() - x;
                const double dy = points[i].y() - y;
                const double d = dx * dx + dy * dy;
                if (d < best) {
                    best = d;
                    nearest = i;
                }
            }
            row[x] = cellColour(nearest).rgb();
        }
    }
}

void TMicArrayDrawing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!cells_.isNull()) {
        painter.drawImage(0, 0, cells_);
    } else {
        painter.fillRect(rect(), QColor(250, 250, 250));
    }
    painter.setPen(QPen(QColor(160, 160, 160), 1, Qt::DashLine));
    painter.drawLine(QPointF(width() / 2.0, 0), QPointF(width() / 2.0, height()));
    painter.drawLine(QPointF(0, height() / 2.0), QPointF(width(), height() / 2.0));
    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);
    for (int i = 0; i < int(positions_.size()); ++i) {
        const QPointF at = micPoint(i);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(QColor(40, 90, 200));
        painter.drawEllipse(at, kMicRadius, kMicRadius);
        painter.setPen(Qt::white);
        painter.drawText(
            QRectF(at.x() - kMicRadius, at.y() - kMicRadius, 2 * kMicRadius, 2 * kMicRadius),
            Qt::AlignCenter, QString::number(i));
    }
}

} // namespace sonavirex::ui
