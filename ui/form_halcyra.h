#pragma once

// The main window: the map over the camera picture with its dB scale, the
// real-time and record buttons, the menus, the status bar with the session
// description and the CPU and FIFO meters, the notification tips, the
// initialisation window and the console. It shows the session controller's
// state and forwards input; the controller owns every transition.
//
// The controller's mailbox wakes the window through a queued call; a 25 ms
// timer runs its tick. The window's thread never waits (it is marked so, and
// every platform wait on it is reported): each controller call returns at
// once and the transitions run on the controller's worker. While one runs,
// the buttons are disabled and keys wait their turn.

#include "app/gpu/gpu_tuning_target.h"
#include "app/live/comment_scheduler.h"
#include "app/live/live_session.h"
#include "app/live/udev_rule_install.h"
#include "app/session/session_ports.h"
#include "engine/views/band_rules.h"
#include "engine/views/level_scale.h"
#include "gpu/selection/math_processor.h"
#include "infra/settings/settings_values.h"
#include "platform/serial_worker.h"
#include "ui/tick_gap_meter.h"

#include <QMainWindow>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QDockWidget;
class QLabel;
class QMessageBox;
class QToolButton;

namespace sonavirex::ui {

class TFormBrowser;
class TScreenRecorderCommand;

class TCommentBalloons;
class TConsoleView;
class TFormComments;
class TDbScale;
class TFormInit;
class TListeningPanel;
class TLoadMeter;
class TProcessorButton;
class TMapInteraction;
class TMapView;
class TNotificationTips;
class TPlaybackPanel;
class TProjectOpenMenu;
class TRenderControls;
class TProjectConvertCommand;
class FirmwareUpdateWindow;
class TFormAdvancedSettings;
class TFormGpuOptimization;
class TFormSetup;
class TFormSimulator;
class THeaderWindow;
class TLevelOverlay;
class TSignalView;
class TSonogramView;
class TSpectrumView;

class TFormHalcyra : public QMainWindow, private app::NotifierPort, private app::DialogsPort {
    Q_OBJECT
public:
    static constexpr int kMinClientWidth = 1024;
    static constexpr int kMinClientHeight = 640;
    static constexpr int kMainTimerMs = 25;
    static constexpr const char* kThreadName = "window";

    // clock: null for the steady clock.
    explicit TFormHalcyra(const app::LiveSessionOptions& options, app::ClockPort* clock = nullptr,
                          QWidget* parent = nullptr);
    ~TFormHalcyra() override;

    // The start-up chain; call once the window is shown.
    void startSession();

    app::LiveSession& session() { return *session_; }
    app::SessionController& controller() { return session_->controller(); }
    TMapView& mapView() { return *map_view_; }
    TMapInteraction& mapInteraction() { return *map_interaction_; }
    TRenderControls& renderControls() { return *render_controls_; }
    TProcessorButton& processorButton() { return *processor_; }
    TConsoleView& console() { return *console_; }
    TFormInit& initWindow() { return *init_; }
    const TNotificationTips& tips() const { return *tips_; }
    QToolButton& realTimeButton() { return *play_; }
    QToolButton& recordButton() { return *record_; }
    TListeningPanel& listeningPanel() { return *listening_; }
    QString statusText() const;
    // Opens a project (command line, hand-over); the outcome shows as a tip.
    void openProject(const std::string& path);
    TProjectOpenMenu& projectMenu() { return *project_menu_; }
    QString recordTimeText() const;
    TCommentBalloons& balloons() { return *balloons_; }
    TFormComments* commentsForm() { return comments_form_; }
    // The comments list of the project open for playback (made when first shown).
    TFormComments* projectCommentsForm() { return project_comments_form_; }
    // Playback of the open project (shown in place of the live map).
    TPlaybackPanel& playback() { return *playback_; }
    TProjectConvertCommand& convertCommand() { return *convert_; }
    // The project browser, shown in place of the acoustic view.
    TFormBrowser& browser() { return *browser_; }
    // "Video Export (Screen Recorder)".
    TScreenRecorderCommand& screenRecorder() { return *recorder_; }
    // Shows the browser (records: the record folder, newest first) or gives
    // the place back to the map or the playback.
    void showBrowser(bool records);
    void hideBrowser();

    // The settings the dialogs edit, and the file OK saves them to ("": none).
    void setSettings(const SettingsValues& settings, std::string ini_path);
    // While the window is being created: the codec availability tests under
    // their "Test" keys (the clip for the decoder test beside the program, or
    // in program_folder when given).
    void runCodecTests(const std::string& program_folder = {});
    const SettingsValues& settings() const { return settings_; }
    // Tools menu: the dialogs (non-modal here, so tests and users alike can
    // reach them); each returns the dialog it opened.
    TFormSetup* openSetup();
    TFormAdvancedSettings* openAdvancedSettings();
    // The simulator (one at a time); its sounds are looked for in this folder
    // (default: the program's own).
    TFormSimulator* openSimulator();
    // Advanced Settings' "TEST": the array's layout with every microphone's
    // channel; "Firmware": each device's firmware against the supported one.
    QWidget* openArrayTest();
    QMessageBox* openFirmwareInfo();
    void setSoundFolder(std::string folder) { sound_folder_ = std::move(folder); }
    // Setup's "OK": store and save the settings, then react to the mask
    // (bit 1: the engine is rebuilt with the new settings applied inside the
    // rebuild; bits 4 and 8: the graphics back-ends are reinstalled).
    void applySetup(const SettingsValues& changed, int mask);
    uint64_t setupRebuilds() const { return setup_rebuilds_; }
    // Tools > Level Calibration: the array level now is the 94 dB calibrator.
    bool calibrateLevel();
    // The analysis views (View menu).
    TSpectrumView& spectrum() { return *spectrum_; }
    // "Src:": the spectrum of the directional or the selected virtual microphone.
    TSpectrumView& sourceSpectrum() { return *source_spectrum_; }
    // The views follow the opened project while its panel is shown.
    bool analysingProject() const;
    app::AnalysisViews& analysisViews();
    TSonogramView& sonogram() { return *sonogram_; }
    TSignalView& signalView() { return *signal_; }
    TLevelOverlay& levelOverlay() { return *level_overlay_; }
    QDockWidget* dock(const QString& name) const;
    // Band selection from the spectrum's markers and mode button.
    void requestBand(engine::Band band, engine::BandEdge anchor);
    void cycleBandMode();
    engine::Band band() const { return band_; }
    engine::BandMode bandMode() const { return band_mode_; }
    // View > Sound Level: the weightings (each resets the levels).
    void setLevelWeighting(engine::LevelWeighting weighting);
    void setTimeWeighting(engine::TimeWeighting weighting);
    // "GPU Optimization ...": the tuning of the GPU back-end that maps (null,
    // nothing opened, while the CPU maps or no data flows). One at a time.
    TFormGpuOptimization* openGpuOptimization();
    TFormGpuOptimization* gpuOptimization() { return optimization_; }
    // Live acquisition or playback runs (frames arrive).
    bool framesFlowing() const;
    // The GFLOPS label's text and the GPU meter, for tests.
    QString gflopsText() const;
    TLoadMeter& gpuMeter() { return *gpu_meter_; }
    // First start: what was chosen, shown once.
    void showFirstStartReport(const std::string& report);
    // "Install USB drivers": the udev rule through pkexec on a worker; the
    // outcome shows as a tip (and, after a failure, the rule and the command
    // in the console). Tests give their own pkexec.
    void setUdevInstallRequest(app::UdevInstallRequest request) {
        udev_request_ = std::move(request);
    }
    // Outcomes shown so far.
    int udevInstallsShown() const { return udev_outcomes_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Advanced Settings' service row: Debug, Reset, List USB, Clear, TEST,
    // Firmware and the listening output.
    void addAdvancedServiceControls(TFormAdvancedSettings& dialog);
    // Setup's record page: the connected array's revision, firmware and up time.
    std::string arrayDetails();
    // The engine rebuilt with the settings of an OK in Setup, once no other
    // rebuild runs (retried on the window's timer until then).
    void rebuildAfterSetup(bool graphics);
    // NotifierPort (the controller calls these on this thread).
    void tip(app::TipSlot slot, app::TipIcon icon, const std::string& text,
             int display_ms) override;
    void beep() override;
    void mapReady() override;
    void controlsChanged() override;
    void engineProgress(int percent) override;
    // DialogsPort.
    bool askYesNo(const std::string& caption, const std::string& text) override;

    void buildMenus();
    void buildViewMenu();
    void buildToolsMenu();
    void buildHelpMenu();
    void buildAnalysisViews();
    void refreshAnalysis();
    void refreshSourceSpectrum(app::AnalysisViews& views, int rate);
    int analysisRate_hz() const;
    bool readAnalysedEngine(const std::function<void(const engine::AcousticEngine&)>& read) const;
    void pushLevelSettings();
    void buildStatusBar();
    void onWakeup();
    void onMainTimer();
    void refreshControls();
    void refreshMeters();
    // The open project's name and duration in the caption and the status bar.
    void refreshProjectCaption();
    void refreshReceiveLosses();
    void logTickGap();

    std::unique_ptr<app::LiveSession> session_;
    TMapView* map_view_ = nullptr;
    TMapInteraction* map_interaction_ = nullptr; // child of the map view
    TDbScale* db_scale_ = nullptr;
    TRenderControls* render_controls_ = nullptr;
    TConsoleView* console_ = nullptr;
    TFormInit* init_ = nullptr;
    QToolButton* play_ = nullptr;
    QToolButton* record_ = nullptr;
    TListeningPanel* listening_ = nullptr;
    std::string shown_project_;
    QLabel* status_ = nullptr;
    TProjectOpenMenu* project_menu_ = nullptr;
    std::unique_ptr<TProjectConvertCommand> convert_; // its worker goes after the no-wait mark
    TPlaybackPanel* playback_ = nullptr;
    TFormBrowser* browser_ = nullptr;
    TScreenRecorderCommand* recorder_ = nullptr; // child of its menu
    bool playback_shown_ = false;                // the playback had the place before the browser
    bool was_recording_ = false;                 // a recording ran at the last refresh
    FirmwareUpdateWindow* firmware_ = nullptr;   // the question and progress of an update
    engine::EngineSettings playback_settings_;   // the settings a project plays with
    bool live_off_since_project_ = false;        // real time was seen stopped since the opening
    TLoadMeter* cpu_meter_ = nullptr;
    TLoadMeter* gpu_meter_ = nullptr; // while a GPU maps
    QLabel* gflops_ = nullptr;
    gpu::GflopsSmoother gflops_smoother_;
    int gflops_processor_ = -1;     // the processor the smoothing ran for
    uint64_t gflops_frame_ = 0;     // the map the label was last updated for
    int64_t stored_sizes_key_ = -1; // build and processor the button's glyph was asked for
    TProcessorButton* processor_ = nullptr;
    QToolButton* optimize_button_ = nullptr; // visible while a GPU back-end maps
    QAction* optimize_action_ = nullptr;
    TFormGpuOptimization* optimization_ = nullptr; // open dialog
    std::unique_ptr<app::EngineTuningTarget> tuning_target_;
    std::unique_ptr<app::EngineTuningTarget> tuning_other_;
    void refreshGpuIndicators(bool running);
    void gpuOptimizationClosed();
    // The project's engine gets the live engine's back-ends and selection.
    void pushPlaybackGpu();
    QLabel* mapped_by_ = nullptr;
    TLoadMeter* fifo_meter_ = nullptr;
    QLabel* receive_losses_ = nullptr; // audio gaps; all receive losses in its tool tip
    QLabel* record_time_ = nullptr;    // "REC mm:ss / limit" while recording
    std::string shown_losses_;         // the text last shown there
    bool was_running_ = false;         // real time ran at the last refresh
    std::unique_ptr<TNotificationTips> tips_;
    std::unique_ptr<TCommentBalloons> balloons_;
    std::unique_ptr<app::CommentScheduler> comment_scheduler_;
    TFormComments* comments_form_ = nullptr;         // child of the window, made when first shown
    TFormComments* project_comments_form_ = nullptr; // the same, for the open project's comments
    // Adds a comment at the time line's position: the open project's while one
    // plays, else the recording's.
    void addComment();
    void showComments();
    void installUdevRule();
    void udevRuleInstalled(const app::UdevInstallOutcome& outcome, const std::string& cli);
    app::UdevInstallRequest udev_request_;
    int udev_outcomes_ = 0;
    bool udev_running_ = false;
    std::unique_ptr<platform::SerialWorker> udev_worker_; // made before the no-wait mark
    QTimer main_timer_;
    bool close_requested_ = false;
    TickGapMeter tick_gap_;
    SettingsValues settings_;
    std::string settings_path_;
    std::string sound_folder_;
    device::SceneSettings scene_;         // what the emulated array hears without the simulator
    TFormSimulator* simulator_ = nullptr; // child of the window while open
    THeaderWindow* header_ = nullptr;     // fades while the first engine is built
    uint64_t setup_rebuilds_ = 0;
    TSpectrumView* spectrum_ = nullptr;
    TSpectrumView* source_spectrum_ = nullptr;
    std::vector<float> source_samples_;
    bool band_of_project_ = false;
    TSonogramView* sonogram_ = nullptr;
    TSignalView* signal_ = nullptr;
    TLevelOverlay* level_overlay_ = nullptr;
    std::vector<QDockWidget*> docks_;
    engine::Band band_;
    engine::BandMode band_mode_ = engine::BandMode::Full;
    int band_rate_hz_ = 0; // the engine's rate the band belongs to
    QActionGroup* weighting_group_ = nullptr;
    QActionGroup* time_group_ = nullptr;
    std::vector<float> view_samples_; // the window's copy of a channel's frame
    bool tick_gap_logged_ = false;
};

} // namespace sonavirex::ui
