#pragma once

// The live map's pointer: the shared map interaction on the live session's
// engine, with the listening point going to the window's listening
// controls, the calibration window (presses on the view add its points
// while it is open) and the corrected microphone geometry it yields.
// Window thread only; nothing here waits.

#include "app/live/live_map_targets.h"
#include "app/live/live_session.h"
#include "ui/map_pointer_interaction.h"

#include <functional>
#include <vector>

namespace sonavirex::ui {

class TMapView;
class TFormVideoCalibration;

class TMapInteraction : public TMapPointerInteraction {
    Q_OBJECT
public:
    // clock: the pointer's clock (drag timing); null for the steady clock.
    TMapInteraction(TMapView& view, app::LiveSession& session,
                    const platform::TickSource* clock = nullptr);
    ~TMapInteraction() override;

    void setListeningPointHandler(std::function<void(float, float)> handler);
    app::LiveMapTargets& targets() { return targets_; }
    // The calibration window (one at a time; presses on the view add its
    // points while it is open). Null while closed.
    TFormVideoCalibration* openCalibration();
    TFormVideoCalibration* calibrationWindow() const { return calibration_window_; }
    // Called with each new calibration (to keep it in the settings).
    void setCalibrationHandler(std::function<void(const app::MapCalibration&)> handler) {
        calibration_changed_ = std::move(handler);
    }

protected:
    bool mapLevelAt(float x_m, float y_m, float& level_db) const override;
    engine::RenderState& renderState() override;
    bool readEngine(const std::function<void(const engine::AcousticEngine&)>& read) const override;
    void pressed(QPoint viewPixel) override;

private:
    // The calibration's microphone geometry sent to the engine (Calc, Reset).
    void applyGeometry(const std::vector<array::MicPosition>& geometry);

    app::LiveSession& session_;
    app::LiveMapTargets& targets_;                        // owned by the base
    TFormVideoCalibration* calibration_window_ = nullptr; // deleted when closed
    std::function<void(const app::MapCalibration&)> calibration_changed_;
};

} // namespace sonavirex::ui
