#pragma once

// The decibel scale beside the map: the palette from the window's top (red)
// down to its bottom, with the levels the renderer last used. The bar, frame
// and ticks come from the scale renderer the headless pictures use too; the
// labels are written in the window's font.

#include "app/mapview/db_scale_renderer.h"

#include <QWidget>

namespace sonavirex::engine {
struct RenderState;
}

namespace sonavirex::ui {

class TDbScale : public QWidget {
    Q_OBJECT
public:
    explicit TDbScale(const engine::RenderState& render, QWidget* parent = nullptr);

    // The 25 ms timer: repaints when the renderer moved the window.
    void poll();
    // The palette changed (colour mode).
    void setColourMode(bool colour_mode);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const engine::RenderState& render_;
    app::DbScaleRenderer scale_;
    float shown_top_ = 0.0f;
    float shown_bottom_ = 0.0f;
};

} // namespace sonavirex::ui
