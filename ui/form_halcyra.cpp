/*
 * Builds and runs the main window around a LiveSession, which it creates first and serves as both
 * its notifier and its dialogs port. The map view, the playback panel and the browser share one
 * stretch slot in the row, and the code shows one of them at a time. A main timer pumps the
 * session and polls the panels and meters, and wakeups the session posts are queued back to this
 * thread. Closing takes two passes: closeEvent asks the controller to close and ignores the event
 * until the controller reports closed, then the main timer calls close() again. The destructor
 * takes parts down in the order their users need.
 */
#include "ui/form_halcyra.h"

#include "app/live/live_settings.h"
#include "gpu/selection/first_start.h"
#include "infra/log/diagnostic_log.h"
#include "infra/settings/settings_store.h"
#include "platform/folders.h"
#include "platform/no_wait_thread.h"
#include "platform/tick_clock.h"
#include "sonavirex_version.h"
#include "ui/comment_balloons.h"
#include "ui/console_view.h"
#include "ui/db_scale.h"
#include "ui/firmware_update_window.h"
#include "ui/form_advanced_settings.h"
#include "ui/form_browser.h"
#include "ui/form_comments.h"
#include "ui/form_gpu_optimization.h"
#include "ui/form_setup.h"
#include "ui/form_simulator.h"
#include "ui/header_window.h"
#include "ui/help_window.h"
#include "ui/init_window.h"
#include "ui/level_overlay.h"
#include "ui/listening_panel.h"
#include "ui/load_meter.h"
#include "ui/map_interaction.h"
#include "ui/map_view.h"
#include "ui/notification_tips.h"
#include "ui/playback_map_interaction.h"
#include "ui/playback_panel.h"
#include "ui/processor_button.h"
#include "ui/project_convert_command.h"
#include "ui/project_open_menu.h"
#include "ui/render_controls.h"
#include "ui/screen_recorder_command.h"
#include "ui/signal_view.h"
#include "ui/sonavirex_config_dialog.h"
#include "ui/sonogram_view.h"
#include "ui/spectrum_view.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace sonavirex::ui {
namespace {

// Makes the checkable 88×40 buttons of the left column. The hint serves both as tooltip and as
// status-bar text.
QToolButton* makeButton(QWidget* parent, const char* name, const QString& text,
                        const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(hint);
    button->setStatusTip(hint);
    button->setCheckable(true);
    button->setFocusPolicy(Qt::NoFocus); // F5/F7 stay with the window
    button->setFixedSize(88, 40);
    return button;
}

} // namespace

// The session is built before any panel, because the panels below take its engine host, camera,
// recorder or listening output.
TFormHalcyra::TFormHalcyra(const app::LiveSessionOptions& options, app::ClockPort* clock,
                           QWidget* parent)
    : QMainWindow(parent), playback_settings_(options.settings), scene_(options.scene) {
    setObjectName("FormHalcyra");
    setWindowTitle("Sonavirex");
    app::NotifierPort& notifier = *this;
    app::DialogsPort& dialogs = *this;
    session_ = std::make_unique<app::LiveSession>(options, notifier, dialogs, clock);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    auto* row = new QHBoxLayout;
    auto* buttons = new QVBoxLayout;
    play_ =
        makeButton(central, "SpeedButtonPlay", "Real Time", "Acoustic Camera Start/Stop (F5/F7)");
    record_ = makeButton(central, "SpeedButtonRecord", "Record", "Record Start/Stop (F6/F7)");
    buttons->addWidget(play_);
    buttons->addWidget(record_);
    {
        // The processor button starts from the configured back-ends. CUDA or OpenCL is marked as
        // used only when it is the selected GPU kind, so any other kind leaves both unset.
        gpu::ProcessorSelection selection;
        selection.enableOpenCl = options.gpu.enableOpenCl;
        selection.enableCuda = options.gpu.enableCuda;
        selection.useCuda = options.gpu_selected == engine::GpuKind::Cuda;
        selection.useOpenCl = options.gpu_selected == engine::GpuKind::OpenCl;
        processor_ = new TProcessorButton(session_->engineHost(), selection, central);
        processor_->setFixedSize(88, 28);
        processor_->setOptimizationHandler([this] { openGpuOptimization(); });
        buttons->addWidget(processor_);
        optimize_button_ = new QToolButton(central);
        optimize_button_->setObjectName("GpuOptimizeButton");
        optimize_button_->setFocusPolicy(Qt::NoFocus);
        optimize_button_->setText("GPU Tune");
        optimize_button_->setFixedSize(88, 24);
        optimize_button_->setVisible(false);
        connect(optimize_button_, &QToolButton::clicked, this, [this] { openGpuOptimization(); });
        buttons->addWidget(optimize_button_);
    }
    listening_ = new TListeningPanel(*session_, options.play_device, central);
    buttons->addWidget(listening_);
    buttons->addStretch(1);
    // The map view starts visible. The playback panel and the browser, added to the same row, are
    // hidden right after they are made.
    map_view_ = new TMapView(session_->camera(), session_->engineHost().publishedMap(),
                             session_->engineHost().renderState(), central);
    db_scale_ = new TDbScale(session_->engineHost().renderState(), central);
    row->addLayout(buttons);
    row->addWidget(map_view_, 1);
    playback_ = new TPlaybackPanel(
        *this,
        [this](const std::string& text, int display_ms) {
            tip(app::TipSlot::Session, app::TipIcon::Information, text, display_ms);
        },
        central);
    playback_->hide();
    playback_->setProjectChangedHandler([this] { refreshProjectCaption(); });
    row->addWidget(playback_, 1);
    {
        // The browser's first two folders are both the recorder's record folder. Exports, config
        // and cache come from the process folders.
        const platform::Folders folders = platform::processFolders();
        const std::string records = session_->recorder().recordFolder();
        browser_ = new TFormBrowser(
            TFormBrowser::Folders{records, records, folders.exports, folders.config, folders.cache},
            central);
    }
    browser_->hide();
    browser_->setOpenHandler([this](const std::string& path, bool) {
        hideBrowser();
        openProject(path);
    });
    browser_->setTipHandler([this](const std::string& text, bool warning, int ms) {
        tip(app::TipSlot::Session, warning ? app::TipIcon::Warning : app::TipIcon::Information,
            text, ms);
    });
    // project_menu_ is only made later, in buildMenus. The lambda reads it only when it is called,
    // so it does not run too soon.
    browser_->setOpenProject([this] {
        const app::OpenedProject* open = project_menu_->opening().current();
        return open != nullptr ? open->path() : std::string();
    });
    row->addWidget(browser_, 1);
    row->addWidget(db_scale_);
    render_controls_ = new TRenderControls(session_->engineHost().renderState(), central);
    render_controls_->setFixedWidth(150);
    row->addWidget(render_controls_);
    console_ = new TConsoleView(central);
    console_->setFixedHeight(110);
    column->addLayout(row, 1);
    column->addWidget(console_);
    setCentralWidget(central);

    // The comments' balloons: the scheduler (its own thread) says which,
    // this thread makes and closes them.
    app::LiveRecorder& recorder = session_->recorder();
    balloons_ = std::make_unique<TCommentBalloons>(*map_view_, recorder.comments());
    // The position is the recording time in ms, or -1 when not recording: 12.3456 s recorded gives
    // 12345 after truncation. The change callback runs on the scheduler's thread, so it copies the
    // changes into a queued call that applies them here.
    comment_scheduler_ = std::make_unique<app::CommentScheduler>(
        recorder.comments(),
        [&recorder] {
            return recorder.recording() ? static_cast<int64_t>(recorder.recordedSeconds() * 1000.0)
                                        : int64_t(-1);
        },
        [this](const app::BalloonChanges& changes) {
            QMetaObject::invokeMethod(
                this, [this, changes] { balloons_->apply(changes); }, Qt::QueuedConnection);
        });
    // The balloons' commands: Hide ends a comment at this position, and a
    // balloon a command closed may be shown again.
    balloons_->setPosition([&recorder] {
        return recorder.recording() ? static_cast<int64_t>(recorder.recordedSeconds() * 1000.0)
                                    : int64_t(-1);
    });
    balloons_->setClosedHandler([this](uint64_t key) { comment_scheduler_->forget(key); });

    // clicked carries the new checked state. Down asks the controller to start real time, up asks
    // it to stop, and refreshControls then sets the button from the session's real state.
    connect(play_, &QToolButton::clicked, this, [this](bool down) {
        if (down) {
            controller().startRealTime();
        } else {
            controller().stopRealTime();
        }
        refreshControls(); // a failed start springs the button back
    });
    connect(record_, &QToolButton::clicked, this, [this](bool down) {
        if (down) {
            controller().startRecording();
        } else {
            controller().stopRecording();
        }
        refreshControls();
    });

    buildAnalysisViews();
    buildMenus();
    buildStatusBar();
    init_ = new TFormInit(this);
    tips_ = std::make_unique<TNotificationTips>(*this);
    listening_->setTipHandler([this](const std::string& text) {
        tip(app::TipSlot::Device, app::TipIcon::Warning, text, 5000);
    });
    map_interaction_ = new TMapInteraction(*map_view_, *session_);
    map_interaction_->setListeningPointHandler([this](float x_m, float y_m) {
        if (listening_ != nullptr) {
            listening_->setListeningPoint(x_m, y_m);
        }
    });
    map_interaction_->setTipHandler([this](const std::string& text) {
        tip(app::TipSlot::Session, app::TipIcon::Warning, text, 5000);
    });
    // The record's map is placed over its video as the live map over the camera.
    connect(map_interaction_, &TMapPointerInteraction::calibrationChanged, this,
            [this](const app::MapCalibration& calibration) {
                if (playback_ != nullptr) {
                    playback_->mapInteraction().setCalibration(calibration);
                }
            });
    // The playback calibration starts from the live one. The connection above keeps it in step
    // afterwards.
    playback_->mapInteraction().setCalibration(map_interaction_->calibration());
    // The record's beam is heard on the session's listening output while it plays.
    // Slow motion is heard slower and lower, as the record plays.
    playback_->player().setListeningOutput(
        &session_->listening(),
        [&listening = session_->listening(), &player = playback_->player()](bool playing) {
            if (playing) {
                listening.setTimeFactor(player.timeScale());
                listening.start();
            } else {
                listening.stop();
                listening.setTimeFactor(1.0);
            }
        });
    render_controls_->setColourModeHandler([this](bool on) { db_scale_->setColourMode(on); });
    render_controls_->setDirectionalHandler(
        [this](bool on) { map_interaction_->pointer().setDirectional(on); });
    // An unchanged state is ignored. If the main timer's syncEraser, which sets the control to the
    // pointer's own state, reports back here, it does nothing.
    render_controls_->setEraserHandler([this](bool on) {
        if (on != map_interaction_->pointer().eraserArmed()) {
            map_interaction_->armEraser(on);
        }
    });
    render_controls_->setZetaHandler([this](bool on) {
        session_->engineHost().withEngine(
            [on](engine::AcousticEngine& engine) { engine.setZetaMode(on); });
    });
    render_controls_->setWeightingHandler([this](engine::Weighting weighting) {
        // The weighting is part of the engine's tables: the running engine
        // is rebuilt with it, and a paused project re-maps where it stands.
        playback_settings_.weighting = weighting;
        session_->engineHost().setSettings(playback_settings_);
        if (controller().realTimeRunning()) {
            controller().rebuildEngine();
        }
        if (!playback_->isHidden() && playback_->player().loaded()) {
            playback_->changeSettings(playback_settings_);
        }
    });
    setMinimumSize(kMinClientWidth, kMinClientHeight);
    resize(kMinClientWidth, kMinClientHeight);

    // The session may call this from another thread. The queued invoke moves the pump onto this
    // window's thread.
    session_->setWakeup(
        [this] { QMetaObject::invokeMethod(this, &TFormHalcyra::onWakeup, Qt::QueuedConnection); });
    firmware_ = new FirmwareUpdateWindow(
        [this](bool allow_downgrade) {
            return session_->device().approveFirmwareUpdate(allow_downgrade);
        },
        this);
    // The destructor removes this observer again before the session is closed.
    session_->device().setFirmwareObserver(firmware_);
    pushLevelSettings();
    main_timer_.setInterval(kMainTimerMs);
    connect(&main_timer_, &QTimer::timeout, this, &TFormHalcyra::onMainTimer);
    // A serial worker runs the udev install off this thread, one job at a time. installUdevRule
    // posts to it.
    udev_worker_ = std::make_unique<platform::SerialWorker>(
        platform::ThreadSpec{"UdevRuleInstall", platform::ThreadRole::Normal, {}, {}});
    refreshControls();
    // From here on this thread never waits: every long step of the session
    // runs on the controller's worker. (Starting the engine's worker pool
    // above waited for its threads, before the window was shown.)
    platform::markNoWaitThread(kThreadName);
}

// The timer stops first, so no tick reaches a part being taken down. Dialogs holding session parts
// go next, then the session's users, and the session last.
TFormHalcyra::~TFormHalcyra() {
    main_timer_.stop();
    delete simulator_; // it gives the emulated array its scene back through the session
    simulator_ = nullptr;
    delete optimization_; // its model stops a run on the back-end it was given
    // The header's end clears header_: it must come while this is still whole.
    delete header_;
    // logTickGap writes at most once. If closeEvent already logged, this call does nothing.
    logTickGap();
    // The device stops reporting to the firmware window before the session closes and waits.
    session_->device().setFirmwareObserver(nullptr);
    // The window is going: its thread now waits for the session to end.
    platform::clearNoWaitThread();
    // The record's player hears through the session's listening output: its
    // worker ends before the session goes.
    playback_->player().endWork();
    // The scheduler goes before the balloons it posts changes to. Both go before the session whose
    // recorder they read.
    convert_.reset();
    udev_worker_.reset();
    comment_scheduler_.reset();
    balloons_.reset();
    // Its sound worker and handlers use the session: it goes first.
    delete listening_;
    listening_ = nullptr;
    // The session is closed and waited for only if the controller has not closed it already, as it
    // has after a normal two-pass close.
    if (!controller().closed()) {
        session_->closeAndWait();
    }
    // The worker threads end here, while this object still takes their
    // wake-up calls; Qt drops the calls still queued when it goes.
    session_.reset();
}

// Opening goes through the project menu. Its opened handler then swaps the picture over to the
// playback panel.
void TFormHalcyra::openProject(const std::string& path) {
    project_menu_->open(path);
}

// Builds File, then Acoustic Camera, then the View, Tools and Help menus. The F5, F6 and F7
// actions go to the controller's key handlers and then call refreshControls so the buttons follow
// the session.
void TFormHalcyra::buildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    project_menu_ =
        new TProjectOpenMenu(*this, *file, [this](const std::string& text, bool warning) {
            tip(app::TipSlot::Session, warning ? app::TipIcon::Warning : app::TipIcon::Information,
                text, 5000);
        });
    project_menu_->setOpenedHandler([this](const std::string& path) {
        // A project plays in place of the live camera.
        if (controller().realTimeRunning()) {
            controller().stopRealTime();
        }
        // Cleared here, the flag lets refreshMeters see real time stop and later start again after
        // this project. Only that restart takes the picture back from the project.
        live_off_since_project_ = false;
        map_view_->hide();
        playback_->show();
        pushPlaybackGpu();
        playback_->load(path, playback_settings_);
    });
    convert_ = std::make_unique<TProjectConvertCommand>(
        *this, *file,
        [this] {
            const app::OpenedProject* open = project_menu_->opening().current();
            return open != nullptr ? open->path() : std::string();
        },
        [this](const std::string& text, bool warning) {
            tip(app::TipSlot::Session, warning ? app::TipIcon::Warning : app::TipIcon::Information,
                text, 3000);
        });
    QAction* save_comments = file->addAction("Save Comments");
    save_comments->setObjectName("ActionSaveComments");
    connect(save_comments, &QAction::triggered, this, [this] {
        // Comments are saved only while the project panel shows. In live mode the action does
        // nothing.
        if (!playback_->isHidden()) {
            playback_->saveComments();
        }
    });
    file->addSeparator();
    QAction* browser = file->addAction("Browser");
    browser->setObjectName("ActionBrowser");
    browser->setShortcut(Qt::CTRL | Qt::Key_B);
    connect(browser, &QAction::triggered, this, [this] {
        // The same action opens the browser and closes it again, and closing restores whichever
        // panel was showing.
        if (browser_->isVisible()) {
            hideBrowser();
        } else {
            showBrowser(false);
        }
    });
    file->addSeparator();
    QAction* exit = file->addAction("Exit");
    exit->setObjectName("ActionExit");
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* camera = menuBar()->addMenu("&Acoustic Camera");
    QAction* real_time = camera->addAction("Acoustic Camera (Real Time)");
    real_time->setObjectName("ActionRealTime");
    real_time->setShortcut(Qt::Key_F5);
    connect(real_time, &QAction::triggered, this, [this] {
        controller().keyF5();
        refreshControls();
    });
    QAction* start_recording = camera->addAction("Start Recording");
    start_recording->setObjectName("ActionStartRecording");
    start_recording->setShortcut(Qt::Key_F6);
    connect(start_recording, &QAction::triggered, this, [this] {
        controller().keyF6();
        refreshControls();
    });
    QAction* calibration = camera->addAction("Video Calibration");
    calibration->setObjectName("ActionVideoCalibration");
    connect(calibration, &QAction::triggered, this,
            [this] { map_interaction_->openCalibration(); });
    recorder_ = new TScreenRecorderCommand(
        *camera,
        [this](app::ExportSource source) -> QWidget* {
            // Window exports the whole main window. VideoWindow and Picture take whichever of the
            // playback panel and the map view is visible, and Desktop gives null.
            QWidget* picture = playback_->isVisible() ? static_cast<QWidget*>(playback_)
                                                      : static_cast<QWidget*>(map_view_);
            switch (source) {
            case app::ExportSource::Window:
                return this;
            case app::ExportSource::VideoWindow:
            case app::ExportSource::Picture:
                return picture;
            case app::ExportSource::Desktop:
                break;
            }
            return nullptr;
        },
        [this] {
            const app::OpenedProject* open = project_menu_->opening().current();
            return open != nullptr ? open->path() : std::string();
        },
        platform::processFolders().exports,
        [this](const std::string& text, bool warning, int ms) {
            tip(app::TipSlot::Session, warning ? app::TipIcon::Warning : app::TipIcon::Information,
                text, ms);
        });
    recorder_->onOptionsChanged([this](const app::ScreenRecorderOptions& options) {
        app::storeScreenRecorderOptions(options, settings_);
    });
    // The export hears what the listening plays, on the same output.
    recorder_->setOutputSource([this] { return listening_->playDevice(); });
    // For example, 48000 Hz, frame 4096 and divisor 2 give 2 × 48000 / 4096 ≈ 23.4 results a
    // second. A divisor below 1 counts as 1, and a frame size of 0 or less gives 0.
    recorder_->setResultRate([this] {
        // Results a second: per frame times frames a second.
        return settings_.realtime_frame_size > 0
                   ? double(std::max(1, settings_.realtime_overlap_divisor)) *
                         settings_.realtime_sample_rate / settings_.realtime_frame_size
                   : 0.0;
    });
    QAction* config = camera->addAction("Sonavirex Config");
    config->setObjectName("ActionSonavirexConfig");
    connect(config, &QAction::triggered, this, [this] {
        device::DeviceManager& manager = session_->device().manager();
        // The dialog deletes itself when it closes. Its save callback hands the flash record to
        // the device manager, which is captured by reference.
        auto* dialog = new SonavirexConfigDialog(
            session_->configRecord(),
            [&manager](std::span<const uint8_t, device::kFlashRecordBytes> record) {
                manager.requestRecordSave(record);
            },
            this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    });
    QAction* drivers = camera->addAction("Install USB drivers");
    drivers->setObjectName("ActionInstallUsbDrivers");
    connect(drivers, &QAction::triggered, this, &TFormHalcyra::installUdevRule);
    QAction* add_comment = camera->addAction("Add Comment");
    add_comment->setObjectName("ActionAddComment");
    add_comment->setShortcut(Qt::CTRL | Qt::Key_K);
    connect(add_comment, &QAction::triggered, this, &TFormHalcyra::addComment);
    QAction* comments = camera->addAction("Comments");
    comments->setObjectName("ActionComments");
    connect(comments, &QAction::triggered, this, &TFormHalcyra::showComments);
    QAction* stop_recording = camera->addAction("Stop Recording");
    stop_recording->setObjectName("ActionStopRecording");
    stop_recording->setShortcut(Qt::Key_F7);
    connect(stop_recording, &QAction::triggered, this, [this] {
        controller().keyF7();
        refreshControls();
    });
    buildViewMenu();
    buildToolsMenu();
    buildHelpMenu();
}

void TFormHalcyra::addComment() {
    // Pinned to the middle of the picture at the time line's position: the
    // open project's playback time, else the record time.
    const bool playing_project = !playback_->isHidden();
    const bool added = playing_project
                           ? playback_->addComment(u"comment ...", 0.5f, 0.5f)
                           : session_->recorder().addComment(u"comment ...", 0.5f, 0.5f);
    // A refused live add gives no tip. Only a project that has not finished opening tells the user
    // why.
    if (added) {
        console_->append(QTime::currentTime().toString("hh:mm:ss ").toStdString() +
                         "Comment added\n");
    } else if (playing_project) {
        tip(app::TipSlot::Session, app::TipIcon::Information,
            "A comment is added once the project has opened", 3000);
    }
}

// Keeps one comments window for each source, made on first use and kept afterwards: the project's
// comments while the playback panel shows, else the recorder's. Showing one hides the other. Each
// show refreshes at once instead of waiting for the window's own timer.
void TFormHalcyra::showComments() {
    if (!playback_->isHidden()) {
        if (project_comments_form_ == nullptr) {
            project_comments_form_ = new TFormComments(playback_->comments(), this);
            project_comments_form_->setObjectName("FormProjectComments");
            project_comments_form_->setPosition([this] { return playback_->position_ms(); });
            project_comments_form_->setSeekHandler(
                [this](uint32_t start_ms) { playback_->seekToComment(start_ms); });
        }
        if (comments_form_ != nullptr) {
            comments_form_->hide();
        }
        project_comments_form_->show();
        project_comments_form_->refresh();
        return;
    }
    if (comments_form_ == nullptr) {
        comments_form_ = new TFormComments(session_->recorder().comments(), this);
        app::LiveRecorder& recorder = session_->recorder();
        // The live window gets no seek handler. Its position is the recording time in ms, or -1
        // when not recording.
        comments_form_->setPosition([&recorder] {
            return recorder.recording() ? static_cast<int64_t>(recorder.recordedSeconds() * 1000.0)
                                        : int64_t(-1);
        });
    }
    if (project_comments_form_ != nullptr) {
        project_comments_form_->hide();
    }
    comments_form_->show();
    comments_form_->refresh();
}

void TFormHalcyra::installUdevRule() {
    if (udev_running_) {
        return; // the consent dialog of the first request is still open
    }
    app::UdevInstallRequest request = udev_request_;
    // An empty CLI path in the stored request falls back to the CLI path from siblingCliPath.
    if (request.cli.empty()) {
        request.cli = app::siblingCliPath();
    }
    // The window may be gone when the answer comes: the answer goes through
    // the application object and finds the window by a guarded pointer.
    QPointer<TFormHalcyra> window(this);
    // udev_running_ holds what post() returned. If the worker did not take the job, the flag stays
    // false and a later click may try again.
    udev_running_ = udev_worker_->post([request, window] {
        const app::UdevInstallOutcome outcome = app::installUdevRule(request);
        QMetaObject::invokeMethod(
            qApp,
            [window, outcome, cli = request.cli] {
                if (window != nullptr) {
                    window->udevRuleInstalled(outcome, cli);
                }
            },
            Qt::QueuedConnection);
    });
}

// Runs on the GUI thread through the application object. Clearing the flag lets another install
// start.
void TFormHalcyra::udevRuleInstalled(const app::UdevInstallOutcome& outcome,
                                     const std::string& cli) {
    udev_running_ = false;
    ++udev_outcomes_;
    // Only an Installed outcome counts as success. Any other kind shows a warning tip and writes
    // the manual steps to the console.
    const bool ok = outcome.kind == app::UdevInstallOutcome::Kind::Installed;
    tip(app::TipSlot::Device, ok ? app::TipIcon::Information : app::TipIcon::Warning,
        app::udevInstallTip(outcome), 4000);
    if (!ok) {
        // The tip goes after 4 s: the console keeps what to do by hand.
        console_->append(QTime::currentTime().toString("hh:mm:ss ").toStdString() +
                         "USB drivers not installed: " + outcome.detail + "\n" +
                         app::udevManualInstallText(cli));
    }
}

// The session description stretches on the left. The permanent widgets line up on the right in the
// order they are added, and the GPU meter starts hidden.
void TFormHalcyra::buildStatusBar() {
    status_ = new QLabel(this);
    status_->setObjectName("SessionDescription");
    cpu_meter_ = new TLoadMeter("CPU", this);
    cpu_meter_->setObjectName("CpuMeter");
    cpu_meter_->setToolTip("Processing load: used / available time");
    gpu_meter_ = new TLoadMeter("GPU", this);
    gpu_meter_->setObjectName("GpuMeter");
    gpu_meter_->setToolTip("GPU load: used / available time");
    gpu_meter_->setVisible(false);
    gflops_ = new QLabel(this);
    gflops_->setObjectName("Gflops");
    gflops_->setToolTip("FFT throughput of the processor that maps");
    fifo_meter_ = new TLoadMeter("FIFO", this);
    fifo_meter_->setObjectName("FifoMeter");
    fifo_meter_->setToolTip("Audio FIFO load");
    receive_losses_ = new QLabel(this);
    receive_losses_->setObjectName("ReceiveLosses");
    record_time_ = new QLabel(this);
    record_time_->setObjectName("RecordTime");
    record_time_->setToolTip("Recorded time / the recording's limit");
    mapped_by_ = new QLabel(this);
    mapped_by_->setObjectName("MappedBy");
    mapped_by_->setToolTip("The processor that computed the last map");
    statusBar()->addWidget(status_, 1);
    statusBar()->addPermanentWidget(mapped_by_);
    statusBar()->addPermanentWidget(record_time_);
    statusBar()->addPermanentWidget(receive_losses_);
    statusBar()->addPermanentWidget(gflops_);
    statusBar()->addPermanentWidget(cpu_meter_);
    statusBar()->addPermanentWidget(gpu_meter_);
    statusBar()->addPermanentWidget(fifo_meter_);
}

void TFormHalcyra::startSession() {
    // The tick-gap measure starts here, so the gaps it logs cover only the running window.
    tick_gap_.start(platform::steadyTicks());
    // A recording interrupted last time was kept: say where.
    for (const std::string& path : session_->recorder().recovered()) {
        tip(app::TipSlot::Recording, app::TipIcon::Warning,
            "An interrupted recording was recovered as '" + path + "'", 8000);
    }
    init_->setProgress(0, "Initialisation ...");
    header_ = new THeaderWindow(programHeaderFacts(), false, centralWidget());
    header_->setAttribute(Qt::WA_DeleteOnClose);
    // The header deletes itself on close. This nulls header_, so every other use checks it for
    // null first.
    connect(header_, &QObject::destroyed, this, [this] { header_ = nullptr; });
    header_->adjustSize();
    // The header is centred across and placed a third of the way down. For example, a 1000×600
    // central widget and a 400×150 header put it at (300, 150).
    header_->move((centralWidget()->width() - header_->width()) / 2,
                  (centralWidget()->height() - header_->height()) / 3);
    header_->show();
    header_->raise();
    controller().startUp();
    main_timer_.start();
    // The comment scheduler starts last, after the controller's start-up and the main timer.
    comment_scheduler_->start();
}

// Pumps the session on this thread for a wakeup the session queued. A null session_ is skipped.
void TFormHalcyra::onWakeup() {
    if (session_ != nullptr) {
        session_->pump();
    }
}

// Each tick counts its gap, pumps the session, polls the panels and meters, and finishes a
// requested close.
void TFormHalcyra::onMainTimer() {
    tick_gap_.tick(platform::steadyTicks());
    session_->pump();
    listening_->refresh();
    tips_->expire(session_->clock().nowTicks());
    db_scale_->poll();
    playback_->followCommentSaves(); // a save at close reports after the panel's timer stopped
    render_controls_->poll();
    render_controls_->syncEraser(map_interaction_->pointer().eraserArmed());
    refreshMeters();
    refreshAnalysis();
    // Second pass of closeEvent: once the controller is closed, the timer stops and close() runs
    // again, and this time it is accepted.
    if (close_requested_ && controller().closed()) {
        main_timer_.stop();
        close();
    }
}

void TFormHalcyra::refreshMeters() {
    const bool running = controller().realTimeRunning();
    // The flag latches true once real time is seen stopped after a project opened. A later running
    // state therefore means a restart, and the project gives the picture back.
    live_off_since_project_ = live_off_since_project_ || !running;
    if (running && live_off_since_project_ && !playback_->isHidden()) {
        // Real time started again: it takes the picture back from the project.
        playback_->unload();
        playback_->hide();
        map_view_->show();
    }
    const double ratio = controller().cpuRatio();
    cpu_meter_->setEnabled(running);
    // The percent is 100 / ratio rounded: a ratio of 4 shows 25 %, 0.8 shows 125 %. A ratio at or
    // below 0.001, or a stopped session, shows 0.
    cpu_meter_->setPercent(running && ratio > 0.001 ? int(100.0 / ratio + 0.5) : 0);
    fifo_meter_->setPercent(controller().fifoLoadPercent());
    processor_->refresh();
    // builds() > 0 waits for the first engine. first_start is cleared at once, so this runs a
    // single time. If chooseAtFirstStart picks, and CUDA counts only when installed without
    // failure, the settings turn OpenCL off for later starts.
    if (settings_.first_start && session_->engineHost().builds() > 0) {
        // First start, once the first engine with its back-ends is there.
        settings_.first_start = false;
        gpu::ProcessorSelection selection = processor_->selection();
        const app::GpuInstallReport report = session_->engineHost().gpuReport();
        if (gpu::chooseAtFirstStart(selection,
                                    report.cuda.installed && report.cuda.failure.empty())) {
            processor_->setSelection(selection);
            settings_.enable_opencl = false;
            settings_.use_cuda = true;
            settings_.use_opencl = false;
            log("First start: CUDA maps; OpenCL is left out from the next start on\n");
        }
    }
    refreshGpuIndicators(framesFlowing());
    const QString mapped = analysingProject()
                               ? QString::fromStdString(playback_->player().processorText())
                               : processor_->mappedText();
    // Labels are set only when their text changes.
    if (mapped != mapped_by_->text()) {
        mapped_by_->setText(mapped);
    }
    refreshReceiveLosses();
    refreshProjectCaption();
    const QString record_time = QString::fromStdString(session_->recorder().statusText());
    if (record_time != record_time_->text()) {
        record_time_->setText(record_time);
    }
}

// The tooltip holds the full loss text and the label only the filled block count. Both change only
// when the loss text differs from the one shown.
void TFormHalcyra::refreshReceiveLosses() {
    const device::ReceiveStats stats = session_->device().receiveStats();
    std::string text = app::receiveLossText(stats);
    if (text == shown_losses_) {
        return;
    }
    receive_losses_->setText(
        QString("Audio gaps: %1 blocks").arg(static_cast<qulonglong>(stats.join.blocks_filled)));
    receive_losses_->setToolTip(QString::fromStdString(text));
    shown_losses_ = std::move(text);
}

// Real time, whatever clock the session runs on: this is what the user saw.
// The close itself counts up to here, as if a tick ended it.
void TFormHalcyra::logTickGap() {
    if (tick_gap_logged_ || tick_gap_.ticks() == 0) {
        return;
    }
    tick_gap_logged_ = true;
    tick_gap_.tick(platform::steadyTicks());
    log("Window tick gap max %.1f ms (%llu ticks)\n",
        double(tick_gap_.maxGapTicks()) / double(platform::kTicksPerMs),
        static_cast<unsigned long long>(tick_gap_.ticks()));
}

QString TFormHalcyra::statusText() const {
    return status_->text();
}

QString TFormHalcyra::recordTimeText() const {
    return record_time_->text();
}

// playback_shown_ is taken only when the browser opens. A second call while it is open keeps the
// first value, which hideBrowser uses to restore that panel or the map view.
void TFormHalcyra::showBrowser(bool records) {
    if (!browser_->isVisible()) {
        playback_shown_ = playback_->isVisible();
    }
    map_view_->hide();
    playback_->hide();
    browser_->showBrowser(records);
}

void TFormHalcyra::hideBrowser() {
    if (!browser_->isVisible()) {
        return;
    }
    browser_->hideBrowser();
    if (playback_shown_) {
        playback_->show();
    } else {
        map_view_->show();
    }
}

void TFormHalcyra::refreshControls() {
    app::SessionController& session = controller();
    // Once real time runs or the session is closed, the start-up header closes. Its destroyed
    // signal then clears header_.
    if (header_ != nullptr && (session.realTimeRunning() || session.closed())) {
        header_->close(); // start-up is over, whatever its progress said
    }
    // After a recording the browser shows the record folder with the new
    // project selected.
    if (was_recording_ && !session.recording() && !session.busy()) {
        const std::string made = session_->recorder().lastProjectPath();
        if (!made.empty()) {
            showBrowser(true);
            browser_->selectName(std::filesystem::path(made).filename().string());
        }
    }
    // was_recording_ stays true while a busy transition follows a recording. The browser therefore
    // opens once, when the recording has fully ended and a project path was made.
    was_recording_ = session.recording() || (was_recording_ && session.busy());
    {
        const QSignalBlocker block_play(play_);
        const QSignalBlocker block_record(record_);
        // While a transition runs the buttons wait for it (keys are queued).
        const bool idle = !session.busy();
        play_->setChecked(session.realTimeRunning());
        // Each button is enabled when no transition runs and its action is either available or
        // already on, so an idle running state can be turned off.
        play_->setEnabled(idle && (session.realTimeAvailable() || session.realTimeRunning()));
        record_->setChecked(session.recording());
        record_->setEnabled(idle && (session.recordAvailable() || session.recording()));
    }
    // The status line is the mode name. While real time runs it adds the session description on
    // one line, with each newline turned into three spaces, plus any meteo text; otherwise it adds
    // the open project's name.
    QString text = app::sessionModeName(session.mode());
    if (session.realTimeRunning()) {
        text += ": " + QString::fromStdString(session.sessionDescription()).replace('\n', "   ");
        const std::string meteo = session_->meteoText();
        if (!meteo.empty()) {
            text += "   " + QString::fromStdString(meteo);
        }
    } else if (!shown_project_.empty()) {
        text += ": " + QString::fromStdString(shown_project_);
    }
    status_->setText(text);
    // refreshMeters calls refreshProjectCaption. That calls refreshControls again only when the
    // caption changed, and the nested pass finds it unchanged, so the recursion stops there.
    refreshMeters();
    // What real time lost on the way stays in the console when it stops.
    if (was_running_ && !session.realTimeRunning()) {
        console_->append(QTime::currentTime().toString("hh:mm:ss ").toStdString() + shown_losses_ +
                         "\n");
    }
    was_running_ = session.realTimeRunning();
}

// The caption is empty while the playback panel is hidden. A changed caption also retitles the
// window and refreshes the controls, so the status line shows the project.
void TFormHalcyra::refreshProjectCaption() {
    const std::string project =
        playback_->isHidden() ? std::string() : playback_->openProjectText();
    if (project == shown_project_) {
        return;
    }
    shown_project_ = project;
    setWindowTitle(project.empty() ? QString("Sonavirex")
                                   : QString::fromStdString("Sonavirex - " + project));
    refreshControls();
}

// Every tip is also written to the console with the wall-clock time, warnings marked, so it stays
// after the tip expires on the session's clock.
void TFormHalcyra::tip(app::TipSlot slot, app::TipIcon icon, const std::string& text,
                       int display_ms) {
    tips_->show(slot, icon, text, display_ms, session_->clock().nowTicks());
    std::string line = QTime::currentTime().toString("hh:mm:ss ").toStdString();
    line += icon == app::TipIcon::Warning ? "Warning: " : "";
    line += text;
    line += '\n';
    console_->append(line);
}

void TFormHalcyra::beep() {
    QApplication::beep();
}

void TFormHalcyra::mapReady() {
    map_view_->refresh();
}

void TFormHalcyra::controlsChanged() {
    refreshControls();
}

// Progress reaches both the init form and the header. At 100 % the header closes, and its
// destroyed signal clears header_.
void TFormHalcyra::engineProgress(int percent) {
    init_->setProgress(percent, "Building the acoustic engine ...");
    if (header_ != nullptr) {
        header_->setProgress(percent);
        if (percent >= 100) {
            header_->close();
        }
    }
}

// Only a Yes answer returns true. Any other way out of the box counts as no.
bool TFormHalcyra::askYesNo(const std::string& caption, const std::string& text) {
    return QMessageBox::question(this, QString::fromStdString(caption),
                                 QString::fromStdString(text)) == QMessageBox::Yes;
}

void TFormHalcyra::closeEvent(QCloseEvent* event) {
    if (controller().closed()) {
        logTickGap();
        event->accept();
        return;
    }
    // The first pass shuts the session down; the deferred second pass
    // (posted by the controller) lets the window go.
    close_requested_ = true;
    // A pump follows the request at once, so a session with nothing to wind down closes in this
    // same pass.
    controller().requestClose();
    session_->pump();
    if (controller().closed()) {
        logTickGap();
        event->accept();
        return;
    }
    // Otherwise the event is ignored. The main timer, started again in case it was stopped,
    // repeats close() once the controller reports closed.
    main_timer_.start();
    event->ignore();
}

void TFormHalcyra::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The tips and the balloons are placed from the window's size, so each resize lays them out
    // again.
    tips_->place();
    if (balloons_ != nullptr) {
        balloons_->relayout();
    }
}

} // namespace sonavirex::ui
