#pragma once

// The map over the camera picture. refresh() (on each map-ready) composes the
// latest picture and the prepared map bitmap into one image; painting only
// draws that image scaled to the view.

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <vector>

namespace sonavirex::engine {
class MapBitmap;
struct RenderState;
} // namespace sonavirex::engine

namespace sonavirex::app {
class LiveCamera;
}

namespace sonavirex::ui {

class TMapView : public QWidget {
    Q_OBJECT
public:
    TMapView(const app::LiveCamera& camera, const engine::MapBitmap& bitmap,
             const engine::RenderState& render, QWidget* parent = nullptr);

    void refresh();
    const QImage& composed() const { return composed_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const app::LiveCamera& camera_;
    const engine::MapBitmap& bitmap_;
    const engine::RenderState& render_;
    std::vector<uint8_t> bgr_; // the latest picture, reused
    QImage composed_;          // ARGB32, the picture's size
};

} // namespace sonavirex::ui
