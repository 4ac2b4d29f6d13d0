/*
 * A fixed 120x18 bar whose fill and colour follow a percentage clamped to 0..999. setPercent
 * repaints only when the clamped value changes.
 */
#include "ui/load_meter.h"

#include <QPainter>
#include <algorithm>

namespace sonavirex::ui {

TLoadMeter::TLoadMeter(const QString& caption, QWidget* parent)
    : QWidget(parent), caption_(caption) {
    setFixedSize(120, 18);
}

void TLoadMeter::setPercent(int percent) {
    percent = std::clamp(percent, 0, 999);
    if (percent != percent_) {
        percent_ = percent;
        update();
    }
}

void TLoadMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(frame, palette().base());
    // The fill stops at full width above 100 %. The frame is 119 pixels wide, so 50 % fills 59
    // pixels and 250 % fills all 119, in red.
    const int filled = frame.width() * std::min(percent_, 100) / 100;
    // A disabled meter is grey whatever its value.
    const QColor colour = !isEnabled()     ? palette().mid().color()
                          : percent_ > 100 ? QColor(220, 40, 40)
                          : percent_ > 70  ? QColor(230, 200, 40)
                                           : QColor(60, 180, 75);
    painter.fillRect(QRect(frame.left(), frame.top(), filled, frame.height()), colour);
    painter.setPen(palette().windowText().color());
    painter.drawRect(frame);
    painter.drawText(frame, Qt::AlignCenter, QString("%1 %2%").arg(caption_).arg(percent_));
}

} // namespace sonavirex::ui
