#pragma once

// The decibel scale beside the map: the palette from the window's top (red)
// down to its bottom, with the levels the renderer last used.

#include <QImage>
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
    QImage bar_; // 1 x 256, top row red
    float shown_top_ = 0.0f;
    float shown_bottom_ = 0.0f;
};

} // namespace sonavirex::ui
