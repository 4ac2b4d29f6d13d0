#include "ui/map_view.h"

#include "app/live/live_camera.h"
#include "engine/render/map_bitmap.h"
#include "engine/render/overlay_blend.h"
#include "engine/render/render_state.h"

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
    int width = 0;
    int height = 0;
    const bool video = camera_.copyLatest(bgr_, width, height) != 0;
    if (!video) {
        // Without a picture the map is shown opaque on its own.
        bitmap_.read([&](const uint32_t*, int w, int h) {
            width = w;
            height = h;
        });
        if (width <= 0 || height <= 0) {
            return;
        }
    }
    if (composed_.width() != width || composed_.height() != height) {
        composed_ = QImage(width, height, QImage::Format_ARGB32);
    }
    auto* pixels = reinterpret_cast<uint32_t*>(composed_.bits());
    const int stride = int(composed_.bytesPerLine() / 4);
    for (int y = 0; y < height; ++y) {
        uint32_t* row = pixels + size_t(y) * size_t(stride);
        if (video) {
            const uint8_t* src = bgr_.data() + size_t(y) * size_t(width) * 3;
            for (int x = 0; x < width; ++x, src += 3) {
                row[x] = 0xFF000000u | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
            }
        } else {
            std::fill(row, row + width, 0xFF000000u);
        }
    }
    const int alpha = render_.transparency.load(std::memory_order_relaxed);
    const engine::OverlayMode mode = engine::overlayMode(alpha, video);
    bitmap_.read([&](const uint32_t* map, int w, int h) {
        if (w > 0 && h > 0) {
            engine::blendMapOverlay(map, w, h, engine::PixelSurface{pixels, width, height, stride},
                                    engine::OverlayRect{0, 0, width, height}, mode, alpha);
        }
    });
    // The map's own alpha byte is 0: the picture is opaque whatever was laid on it.
    for (int y = 0; y < height; ++y) {
        uint32_t* row = pixels + size_t(y) * size_t(stride);
        for (int x = 0; x < width; ++x) {
            row[x] |= 0xFF000000u;
        }
    }
    update();
}

void TMapView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (composed_.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), composed_);
}

} // namespace sonavirex::ui
