/*
 * A transparent child that covers the map, follows its size through an event filter and paints
 * only the cursor level. setTexts repaints only when the cursor text changes; the array text is
 * only stored, for arrayText().
 */
#include "ui/level_overlay.h"

#include <QCursor>
#include <QEvent>
#include <QPainter>

namespace sonavirex::ui {

TLevelOverlay::TLevelOverlay(QWidget* map) : QWidget(map) {
    setObjectName("LevelOverlay");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(map->rect());
    map->installEventFilter(this);
}

bool TLevelOverlay::eventFilter(QObject* watched, QEvent* event) {
    // Returning false lets the map still handle its own resize.
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return false;
}

void TLevelOverlay::setTexts(const QString& array_level, const QString& cursor_level) {
    array_ = array_level;
    if (cursor_level == cursor_) {
        return;
    }
    cursor_ = cursor_level;
    update();
}

void TLevelOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    auto shadowed = [&painter](const QRect& box, int flags, const QString& text) {
        painter.setPen(Qt::black);
        painter.drawText(box.translated(-1, -1), flags, text);
        painter.setPen(Qt::white);
        painter.drawText(box, flags, text);
    };
    if (!cursor_.isEmpty()) {
        // The pointer's position is taken at paint time. Nothing is drawn while it is outside the
        // overlay, and otherwise the text box starts 16 pixels right of and below it.
        const QPoint at = mapFromGlobal(QCursor::pos());
        if (rect().contains(at)) {
            shadowed(QRect(at + QPoint(16, 16), QSize(160, 20)), Qt::AlignLeft, cursor_);
        }
    }
}

} // namespace sonavirex::ui
