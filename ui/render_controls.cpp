/*
 * Builds the side panel that edits a shared engine::RenderState: display top and range, following
 * the maximum, colour mode, peak hold, persistence, transparency, weighting, zeta, virtual
 * microphone and eraser. Most widgets write to the render state straight from their signals;
 * weighting, zeta, directional, eraser and colour also reach optional callbacks. The timer's poll
 * carries scale changes made by the engine back into the two spin boxes, and updating_ keeps those
 * programmatic updates from being written back. state and apply, with fromSettings and storeInto,
 * move values between widgets, render state and saved settings.
 */
#include "ui/render_controls.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace sonavirex::ui {
namespace {

QToolButton* button(QWidget* parent, const char* name, const QString& text, bool checkable) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setCheckable(checkable);
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

QDoubleSpinBox* edit(QWidget* parent, const char* name, double low, double high) {
    auto* e = new QDoubleSpinBox(parent);
    e->setObjectName(name);
    e->setRange(low, high);
    e->setDecimals(2);
    e->setSingleStep(TRenderControls::kRangeStep_db); // one wheel notch
    e->setSuffix(" dB");
    // Without keyboard tracking, valueChanged fires on Enter or focus loss rather than on each
    // typed digit, so half-typed values never reach the render state.
    e->setKeyboardTracking(false);
    return e;
}

QSlider* bar(QWidget* parent, const char* name, int high) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(name);
    s->setRange(0, high);
    s->setFocusPolicy(Qt::NoFocus);
    return s;
}

} // namespace

TRenderControls::TRenderControls(engine::RenderState& render, QWidget* parent)
    : QWidget(parent), render_(render) {
    setObjectName("RenderControls");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(2, 2, 2, 2);
    max_ = button(this, "SpeedButtonMax", "Max", true);
    auto_ = button(this, "SpeedButtonAuto", "Auto", false);
    range_down_ = button(this, "SpeedButtonRangeDec", "-", false);
    range_up_ = button(this, "SpeedButtonRangeInc", "+", false);
    top_ = edit(this, "EditTop", engine::RenderState::kMinTop_db, engine::RenderState::kMaxTop_db);
    range_ = edit(this, "EditRange", engine::RenderState::kMinRange_db,
                  engine::RenderState::kMaxRange_db);
    colour_button_ = button(this, "SpeedButtonColorMode", "Colors", true);
    peak_ = button(this, "SpeedButtonPeak", "Peak", true);
    // Slider positions 0..50 become persistence 0.0..5.0 through the division by ten.
    persistence_ = bar(this, "TrackBarPersistenceBF", 50);
    transparency_ = bar(this, "TrackBarTransperancy", 230);
    weighting_button_ = button(this, "SpeedButtonWeightingBF", weightingCaption({}), false);
    zeta_button_ = button(this, "SpeedButtonZeta", QString::fromUtf8("\u03b6"), true);
    directional_button_ = button(this, "SpeedButtonDirectional", "Virtual Microphone", true);
    eraser_button_ = button(this, "SpeedButtonEraser", "Acoustics Eraser", true);

    int row = 0;
    grid->addWidget(max_, row, 0);
    grid->addWidget(auto_, row++, 1);
    grid->addWidget(new QLabel("Top", this), row, 0);
    grid->addWidget(top_, row++, 1);
    grid->addWidget(new QLabel("Range", this), row, 0);
    grid->addWidget(range_, row++, 1);
    grid->addWidget(range_down_, row, 0);
    grid->addWidget(range_up_, row++, 1);
    grid->addWidget(colour_button_, row, 0);
    grid->addWidget(peak_, row++, 1);
    grid->addWidget(new QLabel("Persistence", this), row++, 0, 1, 2);
    grid->addWidget(persistence_, row++, 0, 1, 2);
    grid->addWidget(new QLabel("Transparency", this), row++, 0, 1, 2);
    grid->addWidget(transparency_, row++, 0, 1, 2);
    grid->addWidget(weighting_button_, row, 0);
    grid->addWidget(zeta_button_, row++, 1);
    grid->addWidget(directional_button_, row++, 0, 1, 2);
    grid->addWidget(eraser_button_, row++, 0, 1, 2);
    grid->setRowStretch(row, 1);

    connect(max_, &QToolButton::toggled, this, [this](bool on) { render_.followMax.store(on); });
    connect(auto_, &QToolButton::pressed, this, [this] { render_.pressAuto(); });
    // Releasing Auto also unchecks Max, whose toggled handler then stores followMax false.
    connect(auto_, &QToolButton::released, this, [this] {
        render_.releaseAuto();
        updating_ = true;
        max_->setChecked(false);
        updating_ = false;
    });
    // Steps from the render state's range, not the box's text; the spin box clamps to its limits
    // and its valueChanged applies the new range.
    connect(range_up_, &QToolButton::clicked, this,
            [this] { range_->setValue(render_.range_db.load() + kRangeStep_db); });
    connect(range_down_, &QToolButton::clicked, this,
            [this] { range_->setValue(render_.range_db.load() - kRangeStep_db); });
    connect(top_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        // updating_ is set while showWindow writes the box, so only user edits reach setTop.
        if (updating_) {
            return;
        }
        // A top typed in holds: the window no longer follows the peak.
        render_.setTop(float(value));
        max_->setChecked(false);
    });
    connect(range_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        if (!updating_) {
            render_.setRange(float(value));
        }
    });
    connect(colour_button_, &QToolButton::toggled, this, [this](bool on) {
        render_.colourMode.store(on);
        if (colour_) {
            colour_(on);
        }
    });
    connect(peak_, &QToolButton::toggled, this, [this](bool on) { render_.setPeakHold(on); });
    connect(persistence_, &QSlider::valueChanged, this,
            [this](int position) { render_.setPersistence(float(position) / 10.0f); });
    connect(transparency_, &QSlider::valueChanged, this,
            [this](int position) { render_.setTransparencyFromTrackBar(position); });
    connect(weighting_button_, &QToolButton::clicked, this, [this] {
        // None -> A -> C -> None.
        const engine::Weighting next =
            current_weighting_ == engine::Weighting::None ? engine::Weighting::A
            : current_weighting_ == engine::Weighting::A  ? engine::Weighting::C
                                                          : engine::Weighting::None;
        // The caption changes before the callback, so the callback sees the button already showing
        // the new weighting.
        setWeighting(next);
        if (weighting_) {
            weighting_(next);
        }
    });
    connect(zeta_button_, &QToolButton::toggled, this, [this](bool on) {
        if (zeta_) {
            zeta_(on);
        }
    });
    connect(directional_button_, &QToolButton::toggled, this, [this](bool on) {
        if (directional_) {
            directional_(on);
        }
    });
    connect(eraser_button_, &QToolButton::toggled, this, [this](bool on) {
        if (eraser_) {
            eraser_(on);
        }
    });
    // Pushes the render state and the widgets' initial positions back through apply, so the
    // widgets start in step with the render state.
    apply(state());
    max_->setChecked(render_.followMax.load());
    showWindow(render_.top_db.load(), render_.range_db.load());
}

const char* TRenderControls::weightingCaption(engine::Weighting weighting) {
    switch (weighting) {
    case engine::Weighting::A:
        return "A-W";
    case engine::Weighting::C:
        return "C-W";
    case engine::Weighting::None:
        break;
    }
    return "Z-W";
}

RenderControlsState TRenderControls::fromSettings(const SettingsValues& settings) {
    RenderControlsState s;
    // The saved alpha is clamped to [kMinTransparency, 255] and the slider runs the other way:
    // alpha 200 gives position 55, alpha 255 gives 0.
    const int alpha = std::clamp(settings.transparency, engine::RenderState::kMinTransparency, 255);
    s.transparencyPosition = 255 - alpha;
    s.colourMode = settings.color_mode != 0;
    // Saved codes 1 and 2 select A and C; every other value, 0 included, selects None.
    s.weighting = settings.beamforming_weighting == 1   ? engine::Weighting::A
                  : settings.beamforming_weighting == 2 ? engine::Weighting::C
                                                        : engine::Weighting::None;
    return s;
}

void TRenderControls::storeInto(const RenderControlsState& state, SettingsValues& settings) {
    settings.transparency =
        std::max(255 - state.transparencyPosition, engine::RenderState::kMinTransparency);
    settings.color_mode = state.colourMode ? 1 : 0;
    settings.beamforming_weighting = static_cast<int>(state.weighting);
}

void TRenderControls::setWeighting(engine::Weighting weighting) {
    current_weighting_ = weighting;
    weighting_button_->setText(weightingCaption(weighting));
}

void TRenderControls::showWindow(float top_db, float range_db) {
    updating_ = true;
    // A box that has focus is left alone, so a value being typed is not overwritten by the
    // engine's scale.
    if (!top_->hasFocus()) {
        top_->setValue(top_db);
    }
    if (!range_->hasFocus()) {
        range_->setValue(range_db);
    }
    updating_ = false;
}

void TRenderControls::poll() {
    // exchange consumes the flag, so one change is shown once; with shown top -10 dB and bottom
    // -60 dB the range box gets 50 dB.
    if (render_.scaleChanged.exchange(false)) {
        const float top = render_.shownTop_db.load();
        showWindow(top, top - render_.shownBottom_db.load());
    }
}

void TRenderControls::syncEraser(bool armed) {
    if (eraser_button_->isChecked() != armed) {
        // The blocker keeps mirroring the armed state from calling the eraser callback back.
        const QSignalBlocker quiet(eraser_button_);
        eraser_button_->setChecked(armed);
    }
}

// followMax through peakHold come from the render state; the slider positions, weighting and zeta
// come from the widgets.
RenderControlsState TRenderControls::state() const {
    RenderControlsState s;
    s.followMax = render_.followMax.load();
    s.top_db = render_.top_db.load();
    s.range_db = render_.range_db.load();
    s.colourMode = render_.colourMode.load();
    s.peakHold = render_.peakHold.load();
    s.persistencePosition = persistence_->value();
    s.transparencyPosition = transparency_->value();
    s.weighting = current_weighting_;
    s.zeta = zeta_button_->isChecked();
    return s;
}

void TRenderControls::apply(const RenderControlsState& s) {
    // Top and range go straight to the render state; showWindow at the end then shows the values
    // the render state holds.
    render_.setTop(s.top_db);
    render_.setRange(s.range_db);
    max_->setChecked(s.followMax);
    // Stored explicitly because setChecked emits toggled only on a change; the same holds for
    // colour mode.
    render_.followMax.store(s.followMax);
    colour_button_->setChecked(s.colourMode);
    render_.colourMode.store(s.colourMode);
    peak_->setChecked(s.peakHold);
    persistence_->setValue(s.persistencePosition);
    // Read back from the slider, which clamps setValue to its range, so the render state gets the
    // clamped position.
    render_.setPersistence(float(persistence_->value()) / 10.0f);
    transparency_->setValue(s.transparencyPosition);
    render_.setTransparencyFromTrackBar(transparency_->value());
    setWeighting(s.weighting);
    // Emits toggled, and so calls the zeta callback if one is set, only when the state changes.
    zeta_button_->setChecked(s.zeta);
    showWindow(render_.top_db.load(), render_.range_db.load());
}

} // namespace sonavirex::ui
