#include "ui/map_view.h"

#include "ui/owned_helpers.h"

#include <QPainter>

namespace sonavirex::ui {

TMapView::TMapView(const app::LiveCamera& camera, const engine::MapBitmap& bitmap,
                   const engine::RenderState& render, QWidget* parent)
    : QWidget(parent), camera_(camera), bitmap_(bitmap), render_(render) {
    setObjectName("MapView");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 180);
}

TMapView::~TMapView() {
    deleteHelperChildren(*this);
}

void TMapView::refresh() {
    if (!frame_.capture(camera_, bitmap_, render_)) {
        return;
    }
    frame_.setLevelText(level_text_);
    const engine::OverlaySize size = frame_.size();
    if (composed_.width() != size.width || composed_.height() != size.height) {
        composed_ = QImage(size.width, size.height, QImage::Format_ARGB32);
    }
    const engine::PixelSurface surface{reinterpret_cast<uint32_t*>(composed_.bits()), size.width,
                                       size.height, int(composed_.bytesPerLine() / 4)};
    frame_.composeInto(surface);
    if (decorator_) {
        decorator_(surface);
    }
    update();
}

void TMapView::paintEvent(QPaintEvent*) {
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
