/*
 * Binds the shared pointer interaction to the live session. Map levels, render state and engine
 * reads all go through the session's engine host, and the listening point goes to the
 * LiveMapTargets that the base owns. While the calibration window is open, each press on the view
 * adds a point to it. When the window reports an outcome, the calibration is stored, a changed
 * microphone geometry rebuilds the engine, and the handler is told.
 */
#include "ui/map_interaction.h"

#include "app/mapview/calibration_settings.h"
#include "ui/form_video_calibration.h"
#include "ui/map_view.h"

#include <utility>

namespace sonavirex::ui {

TMapInteraction::TMapInteraction(TMapView& view, app::LiveSession& session,
                                 const platform::TickSource* clock)
    : TMapPointerInteraction(view, std::make_unique<app::LiveMapTargets>(session.engineHost()),
                             "MapContextMenu", clock),
      session_(session), targets_(static_cast<app::LiveMapTargets&>(mapTargets())) {
    app::runCalibrationSelfTest();
}

TMapInteraction::~TMapInteraction() = default;

void TMapInteraction::setListeningPointHandler(std::function<void(float, float)> handler) {
    targets_.setListeningPointHandler(std::move(handler));
}

bool TMapInteraction::mapLevelAt(float x_m, float y_m, float& level_db) const {
    return session_.engineHost().mapLevelAt(x_m, y_m, level_db);
}

engine::RenderState& TMapInteraction::renderState() {
    return session_.engineHost().renderState();
}

bool TMapInteraction::readEngine(
    const std::function<void(const engine::AcousticEngine&)>& read) const {
    return std::as_const(session_.engineHost()).withEngine(read);
}

void TMapInteraction::pressed(QPoint at) {
    if (calibration_window_ != nullptr) {
        const app::PlanePoint plane = planeAt(at);
        // Each point pairs the plane position with the view pixel, scaled by the view's zoom for
        // the calibration's fbs.
        const double z = zoom().viewZoom(calibration().fbs);
        calibration_window_->addPoint({plane.x, plane.y, at.x() * z, at.y() * z});
    }
}

TFormVideoCalibration* TMapInteraction::openCalibration() {
    if (calibration_window_ == nullptr) {
        std::vector<array::MicPosition> geometry;
        float distance = 0.0f;
        // The distance and the microphone positions are copied out inside withEngine, so the
        // window gets its own copy of the geometry.
        session_.engineHost().withEngine([&](const engine::AcousticEngine& engine) {
            distance = engine.settings().baseDistance_m;
            for (int m = 0; m < engine.geometry().micCount(); ++m) {
                geometry.push_back(engine.geometry().position(m));
            }
        });
        app::MapCalibration current = calibration();
        targets_.planeExtent(current.halfFieldX, current.halfFieldY, distance);
        calibration_window_ = new TFormVideoCalibration(
            current, std::move(geometry), distance,
            [this](const app::CalibrationOutcome& outcome) {
                setCalibration(outcome.calibration);
                applyGeometry(outcome.geometry);
                if (calibration_changed_) {
                    calibration_changed_(outcome.calibration);
                }
            },
            &view());
        // The window deletes itself on close, and the destroyed connection clears the pointer, so
        // the next call builds a new window.
        calibration_window_->setAttribute(Qt::WA_DeleteOnClose);
        connect(calibration_window_, &QObject::destroyed, this,
                [this] { calibration_window_ = nullptr; });
    }
    calibration_window_->show();
    return calibration_window_;
}

void TMapInteraction::applyGeometry(const std::vector<array::MicPosition>& geometry) {
    if (geometry.empty()) {
        return;
    }
    // A Reset before any Calc leaves the engine as it is.
    bool same = false;
    session_.engineHost().withEngine([&](const engine::AcousticEngine& engine) {
        same = engine.geometry().micCount() == int(geometry.size());
        // Positions are compared exactly, microphone by microphone, and a different count also
        // counts as a change.
        for (int m = 0; same && m < engine.geometry().micCount(); ++m) {
            const array::MicPosition p = engine.geometry().position(m);
            const array::MicPosition& q = geometry[size_t(m)];
            same = p.x == q.x && p.y == q.y && p.z == q.z;
        }
    });
    if (same) {
        return;
    }
    // Live acquisition stops, as the start/stop button released would, and
    // the engine is rebuilt with the geometry on the controller's worker.
    app::SessionController& controller = session_.controller();
    // Real time stops before the geometry is set, and the rebuild comes last, so it uses the new
    // geometry.
    if (controller.realTimeRunning()) {
        controller.stopRealTime();
    }
    session_.engineHost().setCorrectedGeometry(geometry);
    controller.rebuildEngine();
}

} // namespace sonavirex::ui
