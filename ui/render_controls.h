#pragma once

// The render controls beside the map: "Max" (the top follows each map's
// peak), "Auto" (active while held), the range's decrement and increment
// (0.25 dB), the top and range edits (the wheel over them steps 0.25 dB),
// the colour-mode button, "Peak", the persistence track bar
// (TrackBarPersistenceBF, position / 10 s), the transparency track bar
// (TrackBarTransperancy, α = 255 - position), the beamforming weighting
// button (Z-W, A-W, C-W), "ζ", the directional microphone ("Virtual
// Microphone") and the eraser ("Acoustics Eraser"). Each one sets the
// render state or the engine at once; the next map shows it. Window thread.

#include "engine/render/render_state.h"
#include "engine/settings/settings_rules.h"
#include "infra/settings/settings_values.h"

#include <QWidget>
#include <functional>

class QDoubleSpinBox;
class QSlider;
class QToolButton;

namespace sonavirex::ui {

struct RenderControlsState {
    bool followMax = true;
    float top_db = 130.0f;
    float range_db = 15.0f;
    bool colourMode = false;
    bool peakHold = false;
    int persistencePosition = 0;  // 0..50, tenths of a second
    int transparencyPosition = 0; // 0..230
    engine::Weighting weighting = engine::Weighting::None;
    bool zeta = false;
};

class TRenderControls : public QWidget {
    Q_OBJECT
public:
    static constexpr float kRangeStep_db = 0.25f;

    TRenderControls(engine::RenderState& render, QWidget* parent = nullptr);

    // What the buttons do beyond the render state (the window sets these).
    void setZetaHandler(std::function<void(bool)> handler) { zeta_ = std::move(handler); }
    void setWeightingHandler(std::function<void(engine::Weighting)> handler) {
        weighting_ = std::move(handler);
    }
    void setColourModeHandler(std::function<void(bool)> handler) { colour_ = std::move(handler); }
    void setDirectionalHandler(std::function<void(bool)> handler) {
        directional_ = std::move(handler);
    }
    void setEraserHandler(std::function<void(bool)> handler) { eraser_ = std::move(handler); }

    // The 25 ms timer: the edits show the window the renderer used.
    void poll();
    // The eraser disarms itself after a click: the button follows.
    void syncEraser(bool armed);
    // The state to keep between runs, and setting it (start-up).
    RenderControlsState state() const;
    void apply(const RenderControlsState& state);

    static const char* weightingCaption(engine::Weighting weighting);
    // The keys kept in the settings: "Transparency" (α), "ColorMode",
    // "WeightingBF". The rest starts from the render state's defaults.
    static RenderControlsState fromSettings(const SettingsValues& settings);
    static void storeInto(const RenderControlsState& state, SettingsValues& settings);

    QToolButton& maxButton() { return *max_; }
    QToolButton& autoButton() { return *auto_; }
    QToolButton& rangeUp() { return *range_up_; }
    QToolButton& rangeDown() { return *range_down_; }
    QDoubleSpinBox& topEdit() { return *top_; }
    QDoubleSpinBox& rangeEdit() { return *range_; }
    QToolButton& colourButton() { return *colour_button_; }
    QToolButton& peakButton() { return *peak_; }
    QSlider& persistenceBar() { return *persistence_; }
    QSlider& transparencyBar() { return *transparency_; }
    QToolButton& weightingButton() { return *weighting_button_; }
    QToolButton& zetaButton() { return *zeta_button_; }
    QToolButton& directionalButton() { return *directional_button_; }
    QToolButton& eraserButton() { return *eraser_button_; }

private:
    void setWeighting(engine::Weighting weighting);
    void showWindow(float top_db, float range_db);

    engine::RenderState& render_;
    std::function<void(bool)> zeta_;
    std::function<void(engine::Weighting)> weighting_;
    std::function<void(bool)> colour_;
    std::function<void(bool)> directional_;
    std::function<void(bool)> eraser_;
    engine::Weighting current_weighting_ = engine::Weighting::None;
    bool updating_ = false; // guards the edits while read-back values are shown

    QToolButton* max_ = nullptr;
    QToolButton* auto_ = nullptr;
    QToolButton* range_up_ = nullptr;
    QToolButton* range_down_ = nullptr;
    QDoubleSpinBox* top_ = nullptr;
    QDoubleSpinBox* range_ = nullptr;
    QToolButton* colour_button_ = nullptr;
    QToolButton* peak_ = nullptr;
    QSlider* persistence_ = nullptr;
    QSlider* transparency_ = nullptr;
    QToolButton* weighting_button_ = nullptr;
    QToolButton* zeta_button_ = nullptr;
    QToolButton* directional_button_ = nullptr;
    QToolButton* eraser_button_ = nullptr;
};

} // namespace sonavirex::ui
