/*
 * Keeps the ARGB32 image composed from the overlay frame and paints it into the widget, 1:1 or
 * scaled, under the callbacks a pointer interaction installs. compose() resizes the image to the
 * frame, lets the frame and then the decorator draw into its pixels, and asks for a paint.
 * paintEvent blacks out what the picture leaves uncovered and calls the paint-over last.
 */
#include "ui/map_surface.h"

#include "ui/owned_helpers.h"

namespace sonavirex::ui {

TMapSurface::TMapSurface(QWidget* parent) : QWidget(parent) {
    // Every paint path covers the whole widget, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 180);
}

TMapSurface::~TMapSurface() {
    deleteHelperChildren(*this);
}

void TMapSurface::compose() {
    const engine::OverlaySize size = frame_.size();
    if (composed_.width() != size.width || composed_.height() != size.height) {
        composed_ = QImage(size.width, size.height, QImage::Format_ARGB32);
    }
    // The stride is in pixels: ARGB32 uses 4 bytes each, and rows may be padded.
    const engine::PixelSurface surface{reinterpret_cast<uint32_t*>(composed_.bits()), size.width,
                                       size.height, int(composed_.bytesPerLine() / 4)};
    frame_.composeInto(surface);
    if (decorator_) {
        decorator_(surface);
    }
    update();
}

void TMapSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (composed_.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    const QRect target = picture_rect_ ? picture_rect_() : rect();
    if (target != rect()) {
        painter.fillRect(rect(), Qt::black);
    }
    if (composed_.size() == target.size()) {
        painter.drawImage(target.topLeft(), composed_);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, composed_);
    }
    if (paint_over_) {
        paint_over_(painter);
    }
}

} // namespace sonavirex::ui
