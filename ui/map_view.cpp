#include "ui/map_view.h"

#include <QPainter>

namespace sonavirex::ui {

TMapView::TMapView(const app::LiveCamera& camera, const engine::MapBitmap& bitmap,
                   const engine::RenderState& render, QWidget* parent)
    : QWidget(parent), camera_(camera), bitmap_(bitmap), render_(render) {
    setObjectName("MapView");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 180);
}

void TMapView::refresh() {
    if (!frame_.capture(camera_, bitmap_, render_)) {
        return;
    }
    const engine::OverlaySize size = frame_.size();
    if (composed_.width() != size.width || composed_.height() != size.height) {
        composed_ = QImage(size.width, size.height, QImage::Format_ARGB32);
    }
    frame_.composeInto(engine::PixelSurface{reinterpret_cast<uint32_t*>(composed_.bits()),
                                            size.width, size.height,
                                            int(composed_.bytesPerLine() / 4)});
    update();
}

void TMapView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (composed_.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    if (composed_.size() == size()) {
        painter.drawImage(QPoint(0, 0), composed_);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), composed_);
}

} // namespace sonavirex::ui
