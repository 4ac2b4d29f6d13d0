#pragma once

// The mouse, wheel and context menu of the map view. The pointer's logic
// and the menu's items live in app/mapview (no Qt); this class turns Qt's
// events into plane points through the view's geometry (zoom, pan,
// calibration), shows the menu, sets the cursor shape, draws the markers
// into the composed picture and the level text beside the cursor, and keeps
// the zoom. Window thread only; nothing here waits.

#include "app/live/live_map_targets.h"
#include "app/live/live_session.h"
#include "app/mapview/map_calibration.h"
#include "app/mapview/map_menu.h"
#include "app/mapview/map_pointer.h"
#include "app/mapview/view_zoom.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

class QMenu;
class QPainter;

namespace sonavirex::ui {

class TMapView;
class TFormVideoCalibration;

class TMapInteraction : public QObject {
    Q_OBJECT
public:
    static constexpr int kBlinkMs = 200;
    static constexpr int kLevelTextOffset = 16;

    // clock: the pointer's clock (drag timing); null for the steady clock.
    TMapInteraction(TMapView& view, app::LiveSession& session,
                    const platform::TickSource* clock = nullptr);
    ~TMapInteraction() override;

    void setTipHandler(std::function<void(const std::string&)> tip) { tip_ = std::move(tip); }
    void setListeningPointHandler(std::function<void(float, float)> handler);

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
    app::LiveMapTargets& targets() { return targets_; }
    // The context menu last opened (null before the first).
    QMenu* contextMenu() const { return menu_; }
    void setZoomStep(double zoom);
    void setZoomOn(bool on);
    // The level text shown beside the cursor ("" while there is none).
    QString levelText() const { return level_text_; }
    // The array's microphones as grey dots ("DisplayMicArray").
    void setShowArrayMics(bool show) { show_array_mics_ = show; }
    // Arms or disarms the eraser at the cursor ("Acoustics Eraser").
    void armEraser(bool armed);
    // The calibration window (one at a time; presses on the view add its
    // points while it is open). Null while closed.
    TFormVideoCalibration* openCalibration();
    TFormVideoCalibration* calibrationWindow() const { return calibration_window_; }
    // Called with each new calibration (to keep it in the settings).
    void setCalibrationHandler(std::function<void(const app::MapCalibration&)> handler) {
        calibration_changed_ = std::move(handler);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openMenu(QPoint viewPixel, QPoint globalPixel);
    void runItem(const app::MapMenuItem& item);
    void decorate(const engine::PixelSurface& surface);
    // The calibration's microphone geometry sent to the engine (Calc, Reset).
    void applyGeometry(const std::vector<array::MicPosition>& geometry);
    void paintOver(QPainter& painter);
    QRect pictureRect() const;
    void updateCursor();
    void updateLevel();
    void changed(); // markers changed: recompose at once
    void showTip();

    TMapView& view_;
    app::LiveSession& session_;
    app::LiveMapTargets targets_;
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
    TFormVideoCalibration* calibration_window_ = nullptr; // deleted when closed
    std::function<void(const app::MapCalibration&)> calibration_changed_;
};

} // namespace sonavirex::ui
