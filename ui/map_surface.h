#pragma once

// What the live map view and the record's map view share: the picture
// composed from an overlay frame (camera or video picture, map bitmap,
// transparency, calibration), the markers drawn into it, where it is drawn
// (zoom and pan) and what is painted over it (the level beside the cursor).
// A derived view fills the frame in refresh() and calls compose(). The map
// pointer's interaction works on this class, so both maps answer the mouse
// the same way. Window thread only.

#include "app/live/overlay_frame.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QWidget>
#include <functional>

namespace sonavirex::ui {

class TMapSurface : public QWidget {
    Q_OBJECT
public:
    explicit TMapSurface(QWidget* parent = nullptr);
    ~TMapSurface() override;

    // Takes the owner's latest picture and map and composes them.
    virtual void refresh() = 0;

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
    // Composes the frame into the image, decorates it and asks for a paint.
    void compose();
    void paintEvent(QPaintEvent* event) override;

    app::OverlayFrame frame_; // the inputs of composed_, reused

private:
    QImage composed_; // ARGB32, the frame's size
    std::function<void(const engine::PixelSurface&)> decorator_;
    std::function<QRect()> picture_rect_;
    std::function<void(QPainter&)> paint_over_;
};

} // namespace sonavirex::ui
