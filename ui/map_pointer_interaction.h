#pragma once

// The mouse, wheel, keys and context menu of a map: the live map and the
// record's map share all of it. The pointer's logic and the menu's items
// live in app/mapview (no Qt); this class turns Qt's events into plane
// points through the view's geometry (zoom, pan, calibration), shows the
// menu, sets the cursor shape, draws the markers into the composed picture
// and the level text beside the cursor, and keeps the zoom. What differs
// per map (its targets, where its level and scale live, what a press or
// the menu adds) comes from the derived class. Window thread only; nothing
// here waits.

#include "app/mapview/engine_map_targets.h"
#include "app/mapview/map_calibration.h"
#include "app/mapview/map_menu.h"
#include "app/mapview/map_pointer.h"
#include "app/mapview/view_zoom.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

class QMenu;
class QPainter;

namespace sonavirex::engine {
class AcousticEngine;
struct PixelSurface;
struct RenderState;
} // namespace sonavirex::engine

namespace sonavirex::ui {

class TMapSurface;

class TMapPointerInteraction : public QObject {
    Q_OBJECT
public:
    static constexpr int kBlinkMs = 200;
    static constexpr int kLevelTextOffset = 16;

    ~TMapPointerInteraction() override;

    void setTipHandler(std::function<void(const std::string&)> tip) { tip_ = std::move(tip); }

    void setCalibration(const app::MapCalibration& calibration);
    const app::MapCalibration& calibration() const { return calibration_; }
    // The map's geometry in view pixels (the picture box inside the view).
    app::MapViewGeometry viewGeometry() const;
    // The box's offset inside the view.
    QPoint boxOrigin() const;
    // Converts a pixel of the view to the plane.
    app::PlanePoint planeAt(QPoint viewPixel) const;
    QPoint viewPixelOf(double x_m, double y_m) const;

    app::MapPointer& pointer() { return pointer_; }
    app::ViewZoom& zoom() { return zoom_; }
    // The context menu last opened (null before the first).
    QMenu* contextMenu() const { return menu_; }
    void openMenu(QPoint viewPixel, QPoint globalPixel);
    void setZoomStep(double zoom);
    void setZoomOn(bool on);
    // The level text shown beside the cursor ("" while there is none).
    QString levelText() const { return level_text_; }
    // The array's microphones as grey dots ("DisplayMicArray").
    void setShowArrayMics(bool show) { show_array_mics_ = show; }
    // Arms or disarms the eraser at the cursor ("Acoustics Eraser").
    void armEraser(bool armed);

Q_SIGNALS:
    // A new calibration was set (the other map follows it).
    void calibrationChanged(const sonavirex::app::MapCalibration& calibration);

protected:
    // targets: what the pointer acts on (kept here); menuName: the context
    // menu's object name; clock: the pointer's clock (drag timing), null
    // for the steady clock.
    TMapPointerInteraction(TMapSurface& view, std::unique_ptr<app::EngineMapTargets> targets,
                           const char* menuName, const platform::TickSource* clock);

    app::EngineMapTargets& mapTargets() { return *targets_; }
    const app::EngineMapTargets& mapTargets() const { return *targets_; }
    TMapSurface& view() { return view_; }

    // The level (dB) of the latest map at a plane point; false without one.
    virtual bool mapLevelAt(float x_m, float y_m, float& level_db) const = 0;
    // The map's scale (top and range) the wheel moves.
    virtual engine::RenderState& renderState() = 0;
    // The map's engine, for the array's microphones; false without one.
    virtual bool
    readEngine(const std::function<void(const engine::AcousticEngine&)>& read) const = 0;
    // After the scale changed (a paused project renders again).
    virtual void scaleChanged() {}
    // Every press, whatever the button, before it does its own job.
    virtual void pressed(QPoint /*viewPixel*/) {}
    // More items after the map's own.
    virtual void extendMenu(QMenu& /*menu*/) {}

    bool eventFilter(QObject* watched, QEvent* event) override;
    void changed(); // markers changed: recompose at once
    void showTip();
    void updateCursor();

private:
    void runItem(const app::MapMenuItem& item);
    void decorate(const engine::PixelSurface& surface);
    void paintOver(QPainter& painter);
    QRect pictureRect() const;
    void updateLevel();

    TMapSurface& view_;
    std::unique_ptr<app::EngineMapTargets> targets_;
    const char* menu_name_;
    app::MapPointer pointer_;
    app::ViewZoom zoom_;
    app::MapCalibration calibration_;
    std::function<void(const std::string&)> tip_;
    QMenu* menu_ = nullptr;
    QTimer blink_;
    bool blink_hidden_ = false;
    bool panning_ = false;
    QPoint pan_anchor_;
    QPoint cursor_pixel_;
    bool cursor_inside_ = false;
    QString level_text_;
    bool show_array_mics_ = false;
};

} // namespace sonavirex::ui
