#pragma once

// The map over the camera picture. refresh() (on each map-ready) copies the
// latest picture and the prepared map bitmap into an overlay frame and
// composes it into one image with the composer the headless tool uses too;
// painting only draws that image, 1:1 or scaled to the view.

#include "app/live/overlay_frame.h"

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <functional>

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
    ~TMapView() override;

    void refresh();
    // The array level drawn into the picture from the next refresh on (the
    // frame keeps what the shown picture was composed with).
    void setLevelText(std::string text) { level_text_ = std::move(text); }
    // The map's placement over the picture.
    void setCalibration(const engine::OverlayCalibration& calibration) {
        frame_.setCalibration(calibration);
    }
    // Drawn into every composed image (the markers), after the overlay.
    void setDecorator(std::function<void(const engine::PixelSurface&)> decorator) {
        decorator_ = std::move(decorator);
    }
    // Where the composed image is drawn (zoom and pan; the whole view when
    // not set) and what is painted over it (the level text).
    void setPictureRect(std::function<QRect()> rect) { picture_rect_ = std::move(rect); }
    void setPaintOver(std::function<void(QPainter&)> paint) { paint_over_ = std::move(paint); }
    const QImage& composed() const { return composed_; }
    // What the composed image was made of.
    const app::OverlayFrame& frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const app::LiveCamera& camera_;
    const engine::MapBitmap& bitmap_;
    const engine::RenderState& render_;
    app::OverlayFrame frame_; // the inputs of composed_, reused
    std::string level_text_;  // for the next refresh
    QImage composed_;         // ARGB32, the frame's size
    std::function<void(const engine::PixelSurface&)> decorator_;
    std::function<QRect()> picture_rect_;
    std::function<void(QPainter&)> paint_over_;
};

} // namespace sonavirex::ui
