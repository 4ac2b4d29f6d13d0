// The main window's analysis views: the level readouts over the map, the
// spectrum, spectrogram and signal docks, the band, and the View menu.

#include "app/live/live_engine_host.h"
#include "engine/listening/listening_selection.h"
#include "infra/log/diagnostic_log.h"
#include "ui/console_view.h"
#include "ui/form_halcyra.h"
#include "ui/level_overlay.h"
#include "ui/map_view.h"
#include "ui/playback_panel.h"
#include "ui/signal_view.h"
#include "ui/sonogram_view.h"
#include "ui/spectrum_view.h"

#include <QActionGroup>
#include <QDockWidget>
#include <QMenuBar>
#include <algorithm>

namespace sonavirex::ui {

// Creates the level overlay on the live map and the four analysis views, each wrapped in a hidden
// dock. The docks' titles double as their object names, which dock() and buildViewMenu rely on, so
// both must run after this. Both spectrum views send their band markers and mode button to the
// same handlers, so they share one band.
void TFormHalcyra::buildAnalysisViews() {
    level_overlay_ = new TLevelOverlay(map_view_);
    spectrum_ = new TSpectrumView(this);
    source_spectrum_ = new TSpectrumView(this);
    source_spectrum_->setObjectName("SourceSpectrum");
    source_spectrum_->setSourceCaption("Src:");
    sonogram_ = new TSonogramView(this);
    signal_ = new TSignalView(this);
    // Each dock is hidden at first and is appended to docks_, so the View menu lists the docks in
    // the order they are added here.
    auto add = [this](QWidget* view, const QString& title, Qt::DockWidgetArea area) {
        auto* dock = new QDockWidget(title, this);
        dock->setObjectName(title);
        dock->setWidget(view);
        addDockWidget(area, dock);
        dock->hide();
        docks_.push_back(dock);
    };
    add(spectrum_, "Spectrum", Qt::BottomDockWidgetArea);
    add(source_spectrum_, "Source Spectrum", Qt::BottomDockWidgetArea);
    add(sonogram_, "Spectrogram", Qt::BottomDockWidgetArea);
    add(signal_, "Signal", Qt::BottomDockWidgetArea);
    spectrum_->setBandHandler(
        [this](engine::Band band, engine::BandEdge anchor) { requestBand(band, anchor); });
    spectrum_->setModeHandler([this] { cycleBandMode(); });
    source_spectrum_->setBandHandler(
        [this](engine::Band band, engine::BandEdge anchor) { requestBand(band, anchor); });
    source_spectrum_->setModeHandler([this] { cycleBandMode(); });
}

// A loaded project counts only while its panel is visible. With the panel hidden, the views follow
// the live engine even if a project is still loaded.
bool TFormHalcyra::analysingProject() const {
    return !playback_->isHidden() && playback_->player().loaded();
}

// The views of the project player while analysingProject() holds, else those of the live engine
// host.
app::AnalysisViews& TFormHalcyra::analysisViews() {
    return analysingProject() ? playback_->player().views() : session_->engineHost().views();
}

// The sample rate of the same source. A value of zero or below is taken by requestBand and
// cycleBandMode as "no engine", and they then leave the band alone.
int TFormHalcyra::analysisRate_hz() const {
    return analysingProject() ? playback_->player().sampleRate_hz()
                              : session_->engineHost().sampleRate_hz();
}

// The casts select the const withEngine of whichever engine is analysed. refreshAnalysis treats a
// false result as "no engine to read".
bool TFormHalcyra::readAnalysedEngine(
    const std::function<void(const engine::AcousticEngine&)>& read) const {
    if (analysingProject()) {
        return static_cast<const app::PlaybackPlayer&>(playback_->player()).withEngine(read);
    }
    return static_cast<const app::LiveEngineHost&>(session_->engineHost()).withEngine(read);
}

// A linear search of docks_ by title, for example "Spectrum". It returns null when no dock has
// that name.
QDockWidget* TFormHalcyra::dock(const QString& name) const {
    for (QDockWidget* dock : docks_) {
        if (dock->objectName() == name) {
            return dock;
        }
    }
    return nullptr;
}

// Builds one toggle per dock, named "ActionView" plus the title (for example "ActionViewSignal"),
// then the Sound Level submenu. The checkmarks of the submenu are taken from settings_ as they
// stand when the menu is built.
void TFormHalcyra::buildViewMenu() {
    QMenu* view = menuBar()->addMenu("&View");
    for (QDockWidget* dock : docks_) {
        QAction* toggle = dock->toggleViewAction();
        toggle->setObjectName("ActionView" + dock->objectName());
        view->addAction(toggle);
    }
    view->addSeparator();
    QMenu* level = view->addMenu("Sound Level");
    weighting_group_ = new QActionGroup(this);
    const std::pair<const char*, engine::LevelWeighting> weightings[] = {
        {"dB A *", engine::LevelWeighting::A},
        {"dB C", engine::LevelWeighting::C},
        {"dB Z (none)", engine::LevelWeighting::Z}};
    for (const auto& [text, weighting] : weightings) {
        QAction* action = level->addAction(text);
        action->setObjectName(QString("ActionLevel") + engine::levelUnitText(weighting));
        action->setCheckable(true);
        // Checked when the enum's integer value equals the weighting index stored in the settings.
        action->setChecked(int(weighting) == settings_.level_weighting);
        weighting_group_->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, chosen = weighting] { setLevelWeighting(chosen); });
    }
    level->addSeparator();
    time_group_ = new QActionGroup(this);
    const std::pair<const char*, engine::TimeWeighting> times[] = {
        {"Slow", engine::TimeWeighting::Slow},
        {"Fast", engine::TimeWeighting::Fast},
        {"Impulse", engine::TimeWeighting::Impulse}};
    for (const auto& [text, time] : times) {
        QAction* action = level->addAction(text);
        action->setObjectName(QString("ActionTime") + text);
        action->setCheckable(true);
        // The stored time constant is in seconds, so it is classified into Slow, Fast or Impulse
        // before it is compared with the entry.
        action->setChecked(engine::classifyTimeWeighting(settings_.level_time_weighting_s) == time);
        time_group_->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, chosen = time] { setTimeWeighting(chosen); });
    }
    QAction* cursor = view->addAction("Sound Level at Cursor");
    cursor->setObjectName("ActionCursorLevel");
    cursor->setCheckable(true);
    // Applied to both the live views and the playback views, so switching between live and project
    // keeps the cursor readout in the same state. Each readout is restarted after the switch.
    connect(cursor, &QAction::toggled, this, [this](bool on) {
        for (app::AnalysisViews* views :
             {&session_->engineHost().views(), &playback_->player().views()}) {
            views->setCursorLevel(on);
            views->restartCursorLevel();
        }
    });
}

// Builds one LevelSettings from the stored index, τ and calibration. It always goes to the live
// views, and to the playback views only once the playback panel exists.
void TFormHalcyra::pushLevelSettings() {
    app::LevelSettings level;
    level.weighting = engine::levelWeightingFromIndex(settings_.level_weighting);
    level.tau_s = settings_.level_time_weighting_s;
    level.calibration_db = settings_.level_calibration_db;
    session_->engineHost().views().setLevelSettings(level);
    if (playback_ != nullptr) {
        playback_->player().views().setLevelSettings(level);
    }
}

void TFormHalcyra::setLevelWeighting(engine::LevelWeighting weighting) {
    settings_.level_weighting = int(weighting);
    pushLevelSettings();
}

void TFormHalcyra::setTimeWeighting(engine::TimeWeighting weighting) {
    // τ changes only when the entry differs from the current class.
    if (engine::classifyTimeWeighting(settings_.level_time_weighting_s) != weighting) {
        settings_.level_time_weighting_s = engine::timeWeightingSeconds(weighting);
    }
    pushLevelSettings();
}

// Does nothing without a rate. selectBand derives the next band from the requested band, the edge
// being dragged, the mode and the rate. An unchanged result applies nothing.
void TFormHalcyra::requestBand(engine::Band band, engine::BandEdge anchor) {
    const int rate = analysisRate_hz();
    if (rate <= 0) {
        return;
    }
    const engine::Band next = engine::selectBand(band, anchor, band_mode_, rate);
    if (next == band_) {
        return;
    }
    band_ = next;
    // The logged width is rounded. For example, a band from 1000.4 to 2000.9 Hz gives int(1000.5 +
    // 0.5) = 1001.
    log("Band_Width = %i (freq: %f,%f, %f, %f)\n", int(band_.high_hz - band_.low_hz + 0.5),
        band.low_hz, band.high_hz, band_.low_hz, band_.high_hz);
    const auto apply = [this](engine::AcousticEngine& engine) {
        engine.setBand(float(band_.low_hz), float(band_.high_hz));
    };
    // A project gets the band on the player's engine and a remap if paused, so a paused map shows
    // the new band. Live acquisition sets it on the live engine only.
    if (analysingProject()) {
        playback_->player().withEngine(apply);
        playback_->player().remapIfPaused();
    } else {
        session_->engineHost().withEngine(apply);
    }
    // The spectra also show the mode. The sonogram takes the band alone.
    spectrum_->setBand(band_, band_mode_);
    source_spectrum_->setBand(band_, band_mode_);
    sonogram_->setBand(band_);
}

// The mode advances even without a rate, in which case only the spectra's display changes. With a
// rate, band_ is emptied before requestBand so that its "unchanged band" return cannot skip
// applying the band derived for the new mode.
void TFormHalcyra::cycleBandMode() {
    const int rate = analysisRate_hz();
    band_mode_ = engine::nextBandMode(band_mode_);
    if (rate > 0) {
        const engine::Band next = engine::enterBandMode(band_mode_, band_, rate);
        band_ = engine::Band{};
        requestBand(next, engine::BandEdge::High);
    }
    spectrum_->setBand(band_, band_mode_);
    source_spectrum_->setBand(band_, band_mode_);
}

// The array level goes to whichever map is shown: the playback's map for a project, else the live
// map. The overlay shows the array level and the cursor level either way.
void TFormHalcyra::refreshAnalysis() {
    // The views follow the project that plays, else the live engine.
    const bool project = analysingProject();
    app::AnalysisViews& views = analysisViews();
    const std::string array_level = views.arrayLevelText();
    if (project) {
        playback_->mapView().setLevelText(array_level);
    } else {
        map_view_->setLevelText(array_level);
    }
    level_overlay_->setTexts(QString::fromStdString(array_level),
                             QString::fromStdString(views.cursorLevelText()));
    const int rate = analysisRate_hz();
    // A new rate or a switch between live and project resets the band to Full. For example, a rate
    // of 48000 Hz gives a band from 0 to 24000 Hz.
    if (rate != band_rate_hz_ || project != band_of_project_) {
        // Every engine build starts with the full band.
        band_rate_hz_ = rate;
        band_of_project_ = project;
        band_mode_ = engine::BandMode::Full;
        band_ = {0.0, rate / 2.0};
        spectrum_->setBand(band_, band_mode_);
        source_spectrum_->setBand(band_, band_mode_);
        sonogram_->setBand(band_);
    }
    // The sonogram is refreshed only while it is visible.
    if (!sonogram_->isHidden()) {
        sonogram_->refresh(views.sonogram(), rate);
    }
    // The source spectrum runs before the early return below, so it updates even while the
    // spectrum and signal docks are hidden.
    refreshSourceSpectrum(views, rate);
    const bool spectrum_shown = !spectrum_->isHidden();
    const bool signal_shown = !signal_->isHidden();
    if (!spectrum_shown && !signal_shown) {
        return;
    }
    int frame = 0;
    int channels = 0;
    // The first read only learns the frame size and channel count. A missing engine or an empty
    // frame clears both views.
    const bool built = readAnalysedEngine([&](const engine::AcousticEngine& engine) {
        frame = engine.frame().frameSize;
        channels = engine.frame().channels;
    });
    if (!built || frame <= 0 || channels <= 0) {
        spectrum_->setSamples({}, 0);
        signal_->setSignals({}, 0);
        return;
    }
    // view_samples_ is reused from call to call and is only resized to the current frame size.
    view_samples_.resize(size_t(frame));
    if (spectrum_shown) {
        // The chosen channel wraps. For example, channel 10 with 8 channels reads channel 2.
        const int channel = spectrum_->channel() % channels;
        readAnalysedEngine([&](const engine::AcousticEngine& engine) {
            engine.copyHistory(channel, view_samples_.data(), frame);
        });
        spectrum_->setSamples(view_samples_, rate);
    }
    if (signal_shown) {
        // At most 8 rows. With 16 channels, only channels 0 to 7 are drawn, each one frame long.
        std::vector<std::vector<float>> rows(size_t(std::min(channels, 8)),
                                             std::vector<float>(size_t(frame)));
        readAnalysedEngine([&](const engine::AcousticEngine& engine) {
            for (size_t c = 0; c < rows.size(); ++c) {
                engine.copyHistory(int(c), rows[c].data(), frame);
            }
        });
        signal_->setSignals(std::move(rows), rate);
    }
}

// Both the live views and the playback views are told whether the panel is shown, so the one not
// being analysed stops copying as well. The caption then names the directional microphone or the
// virtual microphone's number, or shows "Src: -" when there is no source frame.
void TFormHalcyra::refreshSourceSpectrum(app::AnalysisViews& views, int rate) {
    QDockWidget* panel = dock("Source Spectrum");
    // Copied on the processing thread only while the panel is shown.
    const bool wanted = !panel->isHidden();
    session_->engineHost().views().setSourceWanted(wanted);
    playback_->player().views().setSourceWanted(wanted);
    if (!wanted) {
        return;
    }
    int32_t selection = engine::kListenNothing;
    const bool has_source = views.sourceFrame(source_samples_, selection);
    if (!has_source) {
        source_spectrum_->setSamples({}, 0);
        source_spectrum_->setSourceCaption("Src: -");
        return;
    }
    source_spectrum_->setSourceCaption(
        selection == engine::kListenDirectional
            ? QString("Src: Directional mic")
            : QString("Src: VMic%1").arg(engine::virtualMicOf(selection)));
    source_spectrum_->setSamples(source_samples_, rate);
}

} // namespace sonavirex::ui
