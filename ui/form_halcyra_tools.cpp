// The main window's Tools and Help menus: Setup with its reactions, Advanced
// Settings, the level calibration, the console, the user guide, the
// shortcuts and About.

#include "app/gpu/gpu_backends.h"
#include "app/live/device_choice.h"
#include "app/live/live_engine_host.h"
#include "app/live/live_settings.h"
#include "app/mapview/calibration_settings.h"
#include "app/mapview/map_maxima.h"
#include "app/setup/setup_model.h"
#include "app/setup/startup_codec_tests.h"
#include "app/setup/system_information.h"
#include "device/connection/device_manager.h"
#include "device/connection/firmware_update.h"
#include "device/protocol/protocol_constants.h"
#include "engine/views/level_meter.h"
#include "infra/log/diagnostic_log.h"
#include "infra/settings/settings_store.h"
#include "sonavirex_version.h"
#include "ui/console_view.h"
#include "ui/form_advanced_settings.h"
#include "ui/form_gpu_optimization.h"
#include "ui/form_halcyra.h"
#include "ui/form_setup.h"
#include "ui/form_simulator.h"
#include "ui/gpu_optimization_icon.h"
#include "ui/header_window.h"
#include "ui/help_window.h"
#include "ui/listening_panel.h"
#include "ui/map_interaction.h"
#include "ui/mic_array_drawing.h"
#include "ui/playback_map_interaction.h"
#include "ui/playback_panel.h"
#include "ui/processor_button.h"
#include "ui/screen_recorder_command.h"
#include "video/capture/v4l2_device_list.h"

#include <QActionGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

namespace sonavirex::ui {
namespace {

// Delay between attempts while rebuildAfterSetup waits for the controller to stop being busy; each
// wait re-arms one single-shot timer of this length, so a busy controller is polled ten times a
// second.
constexpr int kRebuildRetryMs = 100;

} // namespace

// Takes the settings and their ini path, then brings the dependants in line: level settings are
// pushed, the screen recorder gets new options, and the level menus' check marks are set to match.
// The two action groups may still be null if their menus are not built yet, and then the check
// marks are skipped.
void TFormHalcyra::setSettings(const SettingsValues& settings, std::string ini_path) {
    settings_ = settings;
    settings_path_ = std::move(ini_path);
    pushLevelSettings();
    recorder_->setOptions(app::screenRecorderOptions(settings_));
    if (weighting_group_ != nullptr) {
        // Checks only the action whose object name is "ActionLevel" plus the unit text of the
        // stored weighting index and unchecks every other one; if no name matches, the whole group
        // ends up unchecked.
        for (QAction* action : weighting_group_->actions()) {
            action->setChecked(action->objectName() ==
                               QString("ActionLevel") +
                                   engine::levelUnitText(
                                       engine::levelWeightingFromIndex(settings_.level_weighting)));
        }
    }
    if (time_group_ != nullptr) {
        // The stored time constant in seconds is classified into one of the three time weightings
        // before the actions are compared with it.
        const engine::TimeWeighting time =
            engine::classifyTimeWeighting(settings_.level_time_weighting_s);
        for (QAction* action : time_group_->actions()) {
            const bool slow = action->objectName() == "ActionTimeSlow";
            const bool fast = action->objectName() == "ActionTimeFast";
            // Any action that is neither the Slow nor the Fast one is treated as the Impulse
            // action, so it is checked only when the classified weighting is Impulse.
            action->setChecked(slow   ? time == engine::TimeWeighting::Slow
                               : fast ? time == engine::TimeWeighting::Fast
                                      : time == engine::TimeWeighting::Impulse);
        }
    }
}

// Fills in the places the startup codec tests may use and runs them against the shared codec
// availability record with the current settings.
void TFormHalcyra::runCodecTests(const std::string& program_folder) {
    app::CodecTestPlaces places;
    places.ini_path = settings_path_;
    std::error_code error;
    // With no record folder set, scratch files go to the system temp directory; the error_code
    // overload does not throw, and on failure it yields an empty path, so the folder is then an
    // empty string.
    places.scratch_folder = settings_.record_folder.empty()
                                ? std::filesystem::temp_directory_path(error).string()
                                : settings_.record_folder;
    // An empty program folder argument falls back to the folder of the running executable.
    places.program_folder = program_folder.empty()
                                ? QCoreApplication::applicationDirPath().toStdString()
                                : program_folder;
    app::runStartupCodecTests(app::CodecAvailability::instance(), settings_, places);
}

// Builds the Tools menu. Each entry only calls the matching open or calibrate method of this form.
void TFormHalcyra::buildToolsMenu() {
    QMenu* tools = menuBar()->addMenu("&Tools");
    QAction* setup = tools->addAction("Setup");
    setup->setObjectName("ActionSetup");
    setup->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(setup, &QAction::triggered, this, [this] { openSetup(); });
    QAction* advanced = tools->addAction("Advanced Settings");
    advanced->setObjectName("ActionAdvancedSettings");
    connect(advanced, &QAction::triggered, this, [this] { openAdvancedSettings(); });
    QAction* simulator = tools->addAction("Simulator");
    simulator->setObjectName("ActionSimulator");
    connect(simulator, &QAction::triggered, this, [this] { openSimulator(); });
    optimize_action_ = tools->addAction("GPU Optimization ...");
    optimize_action_->setObjectName("ActionGpuOptimization");
    optimize_action_->setIcon(gpuOptimizationIcon());
    // Starts disabled; refreshGpuIndicators enables it only while a GPU processor is chosen and
    // frames are flowing.
    optimize_action_->setEnabled(false);
    connect(optimize_action_, &QAction::triggered, this, [this] { openGpuOptimization(); });
    QAction* calibrate = tools->addAction("Level Calibration (94 dB, 1 kHz)");
    calibrate->setObjectName("ActionLevelCalibration");
    connect(calibrate, &QAction::triggered, this, [this] { calibrateLevel(); });
    QAction* console = tools->addAction("Console");
    console->setObjectName("ActionConsole");
    console->setCheckable(true);
    // The console is shown by default. The check is set before the toggled connection exists, so
    // this initial state does not reach the lambda.
    console->setChecked(true);
    connect(console, &QAction::toggled, this, [this](bool on) { console_->setVisible(on); });
}

// Builds the Help menu. Unlike the simulator, each trigger creates a new window that deletes
// itself on close, so several guide, shortcut or About windows can be open at once.
void TFormHalcyra::buildHelpMenu() {
    QMenu* help = menuBar()->addMenu("&Help");
    QAction* guide = help->addAction("User Guide");
    guide->setObjectName("ActionUserGuide");
    guide->setShortcut(Qt::Key_F1);
    connect(guide, &QAction::triggered, this, [this] {
        auto* window = new THelpWindow(THelpWindow::Page::Guide, this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
    });
    QAction* keys = help->addAction("Keyboard Shortcuts");
    keys->setObjectName("ActionShortcuts");
    connect(keys, &QAction::triggered, this, [this] {
        auto* window = new THelpWindow(THelpWindow::Page::Shortcuts, this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
    });
    QAction* about = help->addAction("About");
    about->setObjectName("ActionAbout");
    connect(about, &QAction::triggered, this, [this] {
        auto* box = new THeaderWindow(programHeaderFacts(), true, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    });
}

// Builds a fresh SetupContext on every opening and hands it to a self-deleting Setup dialog. Plain
// fields are snapshots taken now, while the lambdas capture this and query the session live
// whenever the dialog calls them. The dialog reports its accepted changes through applySetup with
// a change mask.
TFormSetup* TFormHalcyra::openSetup() {
    SetupContext context;
    context.mic_count = session_->device().layout().micCount();
    context.array_connected = !session_->device().emulated();
    // Only 48 kHz is offered when the connected layout belongs to the Channels64 family.
    context.only_48k = session_->device().layout().family == array::DeviceFamily::Channels64;
    // A base_units value of 1 selects imperial units; any other value counts as metric.
    context.imperial = settings_.base_units == 1;
    context.version_line = std::string("Sonavirex v") + SONAVIREX_VERSION;
    context.array_info = session_->device().emulated() ? std::string() : "Sonavirex array";
    // The emulated array stands in for a missing one: that counts as none.
    context.array_present = [this] {
        return !session_->device().emulated() && session_->device().allThreadsRunning();
    };
    context.array_details = [this] { return arrayDetails(); };
    context.meteo_change_matters = [this](const device::MeteoValues& values) {
        return session_->soundSpeed().wouldMatter(values);
    };
    // The list of cameras always starts with the Auto and synthetic entries, followed by every
    // video device found at this moment.
    context.cameras = {{"auto", "Auto"}, {"synthetic", app::kSyntheticCameraLabel}};
    for (const video::VideoDeviceInfo& device : video::enumerateVideoDevices()) {
        context.cameras.emplace_back(device.path, device.display_name);
    }
    context.mic_positions = session_->device().layout().positions();
    context.sensors = [this]() -> std::optional<device::DecodedTelemetry> {
        const device::Meteo& meteo = session_->soundSpeed().meteo();
        // Reports no sensor values until the meteo unit has delivered telemetry at least once.
        if (!meteo.telemetryReceived()) {
            return std::nullopt;
        }
        return meteo.decoded();
    };
    context.heater = [this](bool on, int seconds) {
        device::HeaterRequest request;
        request.on = on;
        // A negative duration is clamped to zero before the cast to unsigned, so it cannot wrap
        // around to a huge on-time.
        request.on_time_s = uint32_t(std::max(0, seconds));
        return session_->device().manager().setHeater(request);
    };
    // The device list is made anew at every opening.
    const gpu::CudaListing cuda = app::listCudaDevicesOf(session_->engineHost().gpuChoice());
    context.cuda_devices = cuda.devices;
    context.cuda_state = cuda.state;
    SystemReportContext report;
    report.browser_folder = settings_.play_folder;
    report.record_folder = settings_.record_folder;
    report.export_folder = settings_.export_folder;
    report.ini_path = settings_path_;
    context.system_report =
        app::currentSystemInformation(report, cuda.devices, settings_.opencl_device_types);
    auto* dialog = new TFormSetup(
        settings_, context,
        [this](const SettingsValues& changed, int mask) { applySetup(changed, mask); }, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

// Keeps at most one simulator open: a second call raises the existing window. The pointer is
// cleared when the window is destroyed, so after a close the next call creates a new one.
TFormSimulator* TFormHalcyra::openSimulator() {
    if (simulator_ != nullptr) {
        simulator_->raise(); // one simulator at a time
        return simulator_;
    }
    // Sound files come from sound_folder_, or from the executable's folder when none is set.
    const std::string folder = sound_folder_.empty()
                                   ? QCoreApplication::applicationDirPath().toStdString()
                                   : sound_folder_;
    simulator_ =
        new TFormSimulator(*session_, playback_settings_.baseDistance_m, folder, scene_, this);
    simulator_->setAttribute(Qt::WA_DeleteOnClose);
    // The simulator's speaker switch is forwarded to the listening panel, which decides what
    // playing through the speaker means.
    simulator_->setSpeakerHandler([this](bool on) { listening_->setSpeakerWanted(on); });
    connect(simulator_, &QObject::destroyed, this, [this] { simulator_ = nullptr; });
    simulator_->show();
    return simulator_;
}

// Opens a new, self-deleting Advanced Settings dialog on every call and fills it with fields and
// commands whose callbacks act on this form at once, with no apply step.
TFormAdvancedSettings* TFormHalcyra::openAdvancedSettings() {
    auto* dialog = new TFormAdvancedSettings(session_->engineHost(), this);
    dialog->setSimulatorHandler([this] { openSimulator(); });
    // The map's calibration over the picture: zoom in percent, offsets as
    // fractions of the view.
    using Member = float app::MapCalibration::*;
    // Table of calibration fields: the member to edit, a display scale and the allowed range in
    // display units.
    const struct {
        const char* label;
        Member member;
        double scale;
        engine::ParameterRange range;
    } calibration_fields[] = {{"Zoom X [%]:", &app::MapCalibration::scaleX, 100.0, {10.0, 1000.0}},
                              {"Zoom Y [%]:", &app::MapCalibration::scaleY, 100.0, {10.0, 1000.0}},
                              {"Video Offset X:", &app::MapCalibration::offsetX, 1.0, {-1.0, 1.0}},
                              {"Video Offset Y:", &app::MapCalibration::offsetY, 1.0, {-1.0, 1.0}}};
    for (const auto& f : calibration_fields) {
        // The member and scale are copied out of the table row because the callbacks outlive this
        // function, and the local table with it.
        const Member member = f.member;
        const double scale = f.scale;
        dialog->addValueField(f.label, double(map_interaction_->calibration().*member) * scale,
                              f.range, [this, member, scale](double value) {
                                  // Read, modify, write of the whole calibration, so the other
                                  // three values stay as they were.
                                  app::MapCalibration c = map_interaction_->calibration();
                                  c.*member = float(value / scale);
                                  map_interaction_->setCalibration(c);
                              });
    }
    // The video delay field accepts a symmetric range of plus or minus the user delay limit, and
    // the entered value is rounded to whole milliseconds.
    dialog->addValueField("VideoDelay[ms]:", playback_->userDelay().milliseconds(),
                          {-double(app::kUserDelayLimit_ms), double(app::kUserDelayLimit_ms)},
                          [this](double ms) { playback_->setUserDelay(int(std::lround(ms))); });
    dialog->addCommand("Video Calibration", "AdvancedVideoCalibration",
                       [this] { map_interaction_->openCalibration(); });
    addAdvancedServiceControls(*dialog);
    dialog->setBandHandlers(
        [this](int mode) {
            // The list's entries are the band modes in the button's order.
            if (mode < int(engine::BandMode::Full) || mode > int(engine::BandMode::ThirdOctave)) {
                return;
            }
            while (int(band_mode_) != mode) {
                cycleBandMode();
            }
        },
        [this](int low_bin, int high_bin) {
            // Converts FFT bins to hertz using the analysed engine's frame length. For example,
            // with 48000 Hz and a 1024-point FFT one bin is 46.875 Hz, so bins 10 and 4 are
            // ordered to 4 to 10 and request 187.5 to 468.75 Hz.
            const int rate = analysisRate_hz();
            int frame = 0;
            readAnalysedEngine(
                [&](const engine::AcousticEngine& engine) { frame = engine.frame().fftLength; });
            // A frame left at 0, or a rate that is not positive, would give a meaningless or
            // infinite bin width, so nothing is requested in that case.
            if (rate <= 0 || frame <= 0) {
                return;
            }
            const double bin_hz = double(rate) / frame;
            const int low = std::min(low_bin, high_bin);
            const int high = std::max(low_bin, high_bin);
            requestBand({low * bin_hz, high * bin_hz}, engine::BandEdge::Low);
        });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

// Adds the service switches and commands plus the output device chooser to the Advanced Settings
// dialog.
void TFormHalcyra::addAdvancedServiceControls(TFormAdvancedSettings& dialog) {
    app::LiveEngineHost& host = session_->engineHost();
    dialog.addSwitch("Debug", "AdvancedDebug", host.debugTiming(),
                     [&host](bool on) { host.setDebugTiming(on); });
    // Each of these returns at once: the work runs on the session's threads.
    dialog.addCommand("Reset", "AdvancedReset", [this] { session_->device().requestUsbReset(); });
    dialog.addCommand("List USB", "AdvancedListUsb", [this] { session_->listUsbDevices(); });
    dialog.addCommand("Clear", "AdvancedClear", [this] { controller().clearSampleRing(); });
    dialog.addCommand("TEST", "AdvancedTest", [this] { openArrayTest(); });
    dialog.addCommand("Firmware", "AdvancedFirmware", [this] { openFirmwareInfo(); });
    // Virtual microphones on what the shown map holds: the record's map while
    // a project is on screen, else the live one.
    QPushButton* maxima = dialog.addCommand("Button1", "AdvancedMaximaMics", [this] {
        // Picks the targets of whichever map is on screen: the playback panel's map while that
        // panel is visible, otherwise the live map. The count returned by the placement is only
        // logged.
        const int placed =
            playback_->isVisible()
                ? app::placeVirtualMicsOnMaxima(playback_->mapInteraction().targets())
                : app::placeVirtualMicsOnMaxima(map_interaction_->targets());
        log("Virtual microphones on the map's maxima: %d\n", placed);
    });
    maxima->setToolTip("Virtual microphones on the strongest maxima of the map (at most 8)");
    // The output list is copied from the listening panel's device box as it stands now, with its
    // texts, data and current index, so later changes to the box do not reach an open dialog.
    std::vector<std::pair<QString, QString>> outputs;
    const QComboBox& box = listening_->deviceBox();
    for (int i = 0; i < box.count(); ++i) {
        outputs.emplace_back(box.itemText(i), box.itemData(i).toString());
    }
    dialog.setPlayDevices(outputs, box.currentIndex(),
                          [this](int index) { listening_->chooseDevice(index); });
}

// Text for the Setup dialog's array details. The firmware version is taken from device 0's last
// status packet and shows as "-" until one has arrived.
std::string TFormHalcyra::arrayDetails() {
    const device::DeviceManager& manager = session_->device().manager();
    device::StatusPacket status;
    const std::string firmware = manager.parser().lastStatus(0, status)
                                     ? device::firmwareVersionText(status.firmware_version)
                                     : std::string("-");
    return "Revision: " + std::string(session_->device().layout().name) +
           "\nFirmware version: " + firmware + "\nUp time: " + session_->device().upTimeText();
}

QWidget* TFormHalcyra::openArrayTest() {
    // Finds an already open test window by its object name, so only one exists at a time.
    if (auto* open = findChild<QDialog*>("MicArrayTest")) {
        open->raise();
        return open;
    }
    auto* window = new QDialog(this);
    window->setObjectName("MicArrayTest");
    window->setWindowTitle("Microphone Array");
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(window);
    // The drawing and the mic count both come from the engine host's positions, not from the
    // device layout; only the layout's name is used from the device.
    const std::vector<array::MicPosition> mics = session_->engineHost().positions();
    column->addWidget(new QLabel(
        QString::asprintf("%s: %i MEMS mics", std::string(session_->device().layout().name).c_str(),
                          int(mics.size())),
        window));
    auto* drawing = new TMicArrayDrawing(window);
    drawing->setObjectName("MicArrayTestDrawing");
    drawing->setPositions(mics);
    column->addWidget(drawing, 1);
    window->show();
    return window;
}

// Lists one line for each model device, showing its last reported firmware or that no status has
// come yet, and ends with the supported version. The box is non-modal and a new one is made on
// every call.
QMessageBox* TFormHalcyra::openFirmwareInfo() {
    // What each device reported in its last status, beside the version this
    // program supports.
    const device::DeviceManager& manager = session_->device().manager();
    QString text;
    for (int d = 0; d < manager.modelDeviceCount(); ++d) {
        device::StatusPacket status;
        text +=
            manager.parser().lastStatus(d, status)
                ? QString::asprintf("Device %i: firmware %s\n", d,
                                    device::firmwareVersionText(status.firmware_version).c_str())
                : QString::asprintf("Device %i: no status yet\n", d);
    }
    text += QString::asprintf(
        "Supported: %s", device::firmwareVersionText(device::kSupportedFirmwareVersion).c_str());
    auto* box = new QMessageBox(QMessageBox::Information, "Firmware", text, QMessageBox::Ok, this);
    box->setObjectName("FirmwareInfo");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    return box;
}

void TFormHalcyra::applySetup(const SettingsValues& changed, int mask) {
    // Must be compared before settings_ is overwritten on the next line, or a change of video
    // format could never be detected.
    const bool format_changed = changed.video_size_x != settings_.video_size_x ||
                                changed.video_size_y != settings_.video_size_y ||
                                changed.video_frame_rate != settings_.video_frame_rate;
    settings_ = changed;
    if (format_changed) {
        // The map's calibration belongs to the camera's format.
        mapInteraction().setCalibration(app::startCalibration(settings_));
        log("Setup: video format %ix%i@%i, calibration reloaded\n", settings_.video_size_x,
            settings_.video_size_y, settings_.video_frame_rate);
    }
    // Bit 0 of meteo_flags is passed as the flag, together with the manual temperature, pressure
    // and humidity values.
    session_->applyMeteoSettings(
        (settings_.meteo_flags & 1) != 0,
        {settings_.temperature_c, settings_.pressure_kpa, settings_.humidity_pct});
    // Saving is attempted only when an ini path is known; a failure leaves the new settings in
    // effect and shows a warning for 5 seconds.
    if (!settings_path_.empty() && !saveSettings(settings_path_, settings_)) {
        tip(app::TipSlot::Session, app::TipIcon::Warning,
            "The settings could not be saved to '" + settings_path_ + "'", 5000);
    }
    recorder_->setOptions(app::screenRecorderOptions(settings_));
    // A graphics change is either the OpenCL bit or the CUDA bit of the mask.
    const bool graphics = (mask & (app::kSetupOpenClChanged | app::kSetupCudaChanged)) != 0;
    if (graphics) {
        log("Setup: graphics back-ends to reinstall (mask %i)\n", mask);
        // The tuning works on the back-end that is about to go.
        if (optimization_ != nullptr) {
            optimization_->close();
        }
        // The enable flags decide what the new back-ends may be selected for.
        gpu::ProcessorSelection selection = processor_->selection();
        selection.enableOpenCl = settings_.enable_opencl;
        selection.enableCuda = settings_.enable_cuda;
        selection.useOpenCl = settings_.use_opencl;
        selection.useCuda = settings_.use_cuda;
        // The processor button gets the new enable and use flags before any rebuild, so its
        // selection reflects the settings from this point on.
        processor_->setSelection(selection);
    }
    // Without a processing or graphics change, nothing needs rebuilding and applySetup ends here.
    if ((mask & app::kSetupProcessingChanged) == 0 && !graphics) {
        return;
    }
    ++setup_rebuilds_;
    // The new settings go to the host only when no rebuild runs; the rebuild
    // itself applies them (and installs the graphics back-ends anew).
    rebuildAfterSetup(graphics);
}

// Waits until the controller is idle, retrying on a timer, then applies the engine settings and,
// on a graphics change, the new GPU choice. Every retry reads settings_ at the time it runs, so a
// later Setup change made while waiting is what gets applied. Each busy call queues its own retry,
// so several Setup changes give several rebuilds.
void TFormHalcyra::rebuildAfterSetup(bool graphics) {
    if (controller().busy()) {
        QTimer::singleShot(kRebuildRetryMs, this,
                           [this, graphics] { rebuildAfterSetup(graphics); });
        return;
    }
    app::LiveEngineHost& host = session_->engineHost();
    host.setSettings(app::realTimeEngineSettings(settings_, session_->device().layout()));
    if (graphics) {
        // Starts from the host's current choice and overwrites only the fields that come from the
        // settings; the host's selected processor is kept as it is.
        app::GpuInstallChoice choice = host.gpuChoice();
        choice.enableOpenCl = settings_.enable_opencl;
        choice.enableCuda = settings_.enable_cuda;
        choice.opencl.deviceType = settings_.opencl_device_type_id;
        choice.opencl.platformIndex = settings_.opencl_platform_id;
        choice.opencl.deviceIndex = settings_.opencl_device_id;
        choice.cudaDevice = settings_.cuda_device;
        host.setGpuChoice(choice, host.selectedProcessor());
        // A project in view is mapped anew with the new back-ends.
        pushPlaybackGpu();
        if (analysingProject()) {
            playback_->changeSettings(playback_settings_);
        }
    }
    // The engine rebuild comes after the settings and back-ends are in place, and the controls are
    // refreshed to match the result.
    controller().rebuildEngine();
    refreshControls();
}

// Treats the array level currently read without calibration as the 94 dB calibrator tone and
// derives a new offset from it. When the engine reports no usable level, settings_ is left
// unchanged and false is returned.
bool TFormHalcyra::calibrateLevel() {
    const double reading = session_->engineHost().views().arrayLevelUncalibrated_db();
    double offset = settings_.level_calibration_db;
    if (!engine::calibrateLevel(reading, engine::kCalibratorDb, offset)) {
        tip(app::TipSlot::Session, app::TipIcon::Warning,
            "Level calibration: no usable level at the array (hold the 94 dB / 1 kHz "
            "calibrator to it and try again)",
            5000);
        return false;
    }
    settings_.level_calibration_db = offset;
    pushLevelSettings();
    // Unlike applySetup, the result of saving is not checked here, so a failed save shows no
    // warning.
    if (!settings_path_.empty()) {
        saveSettings(settings_path_, settings_);
    }
    log("Level calibration: %.2f dB read as %.1f dB, offset %.2f dB\n", reading,
        engine::kCalibratorDb, offset);
    tip(app::TipSlot::Session, app::TipIcon::Information,
        QString::asprintf("Level calibrated: offset %+.2f dB", offset).toStdString(), 5000);
    return true;
}

// The first start report is written to the log and also shown as a tip for 10 seconds.
void TFormHalcyra::showFirstStartReport(const std::string& report) {
    log("%s\n", report.c_str());
    tip(app::TipSlot::Session, app::TipIcon::Information, report, 10000);
}

} // namespace sonavirex::ui
