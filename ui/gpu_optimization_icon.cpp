#include "ui/gpu_optimization_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <numbers>

namespace sonavirex::ui {
namespace {

constexpr int kSizes[] = {16, 24, 32, 48, 64, 128};

// Drawn on a 64-unit square, scaled to the pixmap.
QPixmap drawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 64.0, size / 64.0);

    // Pins on the four sides (fewer at small sizes, where they would merge).
    const int pins = size < 24 ? 2 : 4;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xb0, 0xb8, 0xc0));
    for (int i = 0; i < pins; ++i) {
        const double at = 14.0 + (36.0 - 4.0) * (pins > 1 ? double(i) / (pins - 1) : 0.5);
        painter.drawRect(QRectF(at, 2.0, 4.0, 8.0));
        painter.drawRect(QRectF(at, 54.0, 4.0, 8.0));
        painter.drawRect(QRectF(2.0, at, 8.0, 4.0));
        painter.drawRect(QRectF(54.0, at, 8.0, 4.0));
    }

    // The chip.
    painter.setPen(QPen(QColor(0x10, 0x30, 0x20), 2.0));
    painter.setBrush(QColor(0x2e, 0x8b, 0x57));
    painter.drawRoundedRect(QRectF(9.0, 9.0, 46.0, 46.0), 6.0, 6.0);

    // The dial: an arc from slow (green) to fast (red), the needle near fast.
    const QRectF dial(17.0, 19.0, 30.0, 30.0);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0xf0, 0xf0, 0xe0), 4.0, Qt::SolidLine, Qt::FlatCap));
    painter.drawArc(dial, 180 * 16, -120 * 16);
    painter.setPen(QPen(QColor(0xe0, 0x40, 0x30), 4.0, Qt::SolidLine, Qt::FlatCap));
    painter.drawArc(dial, 60 * 16, -60 * 16);
    const QPointF centre = dial.center();
    const double angle = std::numbers::pi / 6.0; // above the right-hand horizontal
    const QPointF tip(centre.x() + 13.0 * std::cos(angle), centre.y() - 13.0 * std::sin(angle));
    painter.setPen(QPen(Qt::white, 3.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre, tip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, 3.5, 3.5);
    return pixmap;
}

} // namespace

QIcon gpuOptimizationIcon() {
    static const QIcon icon = [] {
        QIcon made;
        for (const int size : kSizes) {
            made.addPixmap(drawIcon(size));
        }
        return made;
    }();
    return icon;
}

} // namespace sonavirex::ui
