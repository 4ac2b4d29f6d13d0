/*
 * Builds a modal setup dialog that edits a copy of the settings on eight tab pages and hands the
 * result back only on OK. The constructor runs the codec tests, then builds each page, which fills
 * its controls from `start_` (the setup values taken from `settings_`) and from `context_`. A 250
 * ms timer keeps the array's presence, the "Auto" meteo values, the speed of sound and the heater
 * countdown current. `values()` reads the controls back onto a copy of `start_`, keeping stored
 * values wherever a control still shows them. `onOk` turns that copy into a change mask and an
 * updated `SettingsValues` for the owner's callback, and `done` records the tab and position for
 * the next opening.
 */
#include "ui/form_setup.h"

#include "app/setup/codec_availability.h"
#include "array/settings/settings_tables.h"
#include "device/telemetry/meteo_units.h"
#include "device/telemetry/speed_of_sound.h"
#include "infra/log/diagnostic_log.h"
#include "ui/mic_array_drawing.h"
#include "ui/screen_recorder_setup_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

namespace sonavirex::ui {
namespace {

// Kept for the program's run: the page and the place the dialog had last.
int g_last_page = 0;
QPoint g_last_position;
// Tells a stored position apart from a default (0,0) `QPoint`, so the first dialog of a run keeps
// Qt's own placement.
bool g_has_position = false;

// Each combo gets an object name, so `findChild` can look it up by that name.
QComboBox* combo(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    return box;
}

// A value that is not among the item data selects the first entry. For example, a stored
// temperature unit other than 'C' or 'F' shows Celsius.
void selectData(QComboBox* box, const QVariant& value) {
    const int index = box->findData(value);
    box->setCurrentIndex(index >= 0 ? index : 0);
}

constexpr int kTimerMs = 250;
constexpr const char* kNotConnected = "Sonavirex Acoustic Camera is not connected!";
// 1000 / 250 gives 4 timer ticks per second of heater countdown.
constexpr int kTicksPerSecond = 1000 / kTimerMs;
// The choices are in minutes, but the combo stores them as seconds.
constexpr int kHeaterMinutes[] = {1, 2, 5, 10};

// Item data 0 means "auto". A stored count outside 0..4 falls back to "auto" through `selectData`.
QComboBox* threadsCombo(QWidget* parent, const char* name, int current) {
    QComboBox* box = combo(parent, name);
    box->addItem("auto", 0);
    for (int i = 1; i <= 4; ++i) {
        box->addItem(QString::number(i), i);
    }
    selectData(box, current);
    return box;
}

} // namespace

// `settings_` keeps the whole settings object for the OK step and the screen recorder box.
// `start_` is the snapshot that every page reads and that `values()` starts from.
TFormSetup::TFormSetup(const SettingsValues& settings, const SetupContext& context,
                       std::function<void(const SettingsValues&, int)> accept, QWidget* parent)
    : QDialog(parent), settings_(settings), start_(app::setupValuesFrom(settings)),
      context_(context), accept_(std::move(accept)) {
    setObjectName("FormSetup");
    setWindowTitle("Setup");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // Creating the dialog runs the availability tests that have not run yet.
    app::CodecAvailability& codecs = app::CodecAvailability::instance();
    const std::string scratch = std::filesystem::temp_directory_path().string();
    // An empty record folder sends the encoder test to the system temp directory.
    codecs.testEncoders(settings.record_folder.empty() ? scratch : settings.record_folder);
    // The decoders are tested in the executable's directory.
    codecs.testDecoders(QCoreApplication::applicationDirPath().toStdString());

    auto* column = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    pages_->setObjectName("SetupPages");
    pages_->addTab(recordPage(), "Record");
    // Both GPU pages must exist before `beamformingPage`, which connects its mirror boxes to
    // `cuda_` and `opencl_`. `recordPage` must likewise come first, because `sample_rate_` feeds
    // the frame-rate label.
    pages_->addTab(gpuPage(true), "CUDA");
    pages_->addTab(gpuPage(false), "OpenCL");
    pages_->addTab(meteoPage(), "Meteo");
    pages_->addTab(videoPage(), "Video");
    pages_->addTab(beamformingPage(), "Beamforming");
    pages_->addTab(micArrayPage(), "Mic Array");
    pages_->addTab(aboutPage(), "About");
    column->addWidget(pages_);
    auto* buttons = new QDialogButtonBox(this);
    install_drivers_ = buttons->addButton("Install USB drivers", QDialogButtonBox::ActionRole);
    install_drivers_->setObjectName("InstallDrivers");
    connect(install_drivers_, &QPushButton::clicked, this, [] {
        // The udev rule stands for the driver package here; its state is in the log.
        log(" Installing Sonavirex USB Drivers ... %s \n",
            std::filesystem::exists("/etc/udev/rules.d") ? "Successful!" : "Failed!");
    });
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    ok->setObjectName("SetupOk");
    QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName("SetupCancel");
    // OK goes through `onOk`, which ends in `accept()`, while Cancel rejects at once. Both paths
    // end in `done()`.
    connect(ok, &QPushButton::clicked, this, &TFormSetup::onOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    column->addWidget(buttons);
    // The tab is identified by its text, not its position. The install-drivers button and the
    // Voronoi box are visible only on the Mic Array tab. `voronoi_` must already exist, so this
    // comes after `micArrayPage`.
    auto mic_page_only = [this](int page) {
        const bool mic_array = pages_->tabText(page) == "Mic Array";
        install_drivers_->setVisible(mic_array);
        voronoi_->setVisible(mic_array);
    };
    connect(pages_, &QTabWidget::currentChanged, this, mic_page_only);
    // The clamp keeps a remembered page inside the tab count.
    pages_->setCurrentIndex(std::clamp(g_last_page, 0, pages_->count() - 1));
    // The first `addTab` already made tab 0 current before the connect above, so no
    // `currentChanged` arrives for it. The visibility is therefore applied once by hand.
    mic_page_only(pages_->currentIndex());
    if (g_has_position) {
        move(g_last_position);
    }
    // Parented to the dialog, the timer stops and is deleted with it.
    timer_ = new QTimer(this);
    timer_->setObjectName("SetupTimer");
    connect(timer_, &QTimer::timeout, this, &TFormSetup::onTimer);
    timer_->start(kTimerMs);
}

TFormSetup::~TFormSetup() = default;

QWidget* TFormSetup::recordPage() {
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    // This label is shown or hidden by `refreshArrayPresence`.
    not_connected_ = new QLabel(kNotConnected, page);
    not_connected_->setObjectName("NotConnected");
    form->addRow(not_connected_);
    sample_rate_ = combo(page, "SampleRate");
    // With `only_48k`, only 48000 is listed, so a stored 96000 falls back to "48.0kHz" through
    // `selectData`.
    for (int rate : array::sampleRates()) {
        if (context_.only_48k && rate != 48000) {
            continue;
        }
        sample_rate_->addItem(QString::asprintf("%.1fkHz", rate / 1000.0), rate);
    }
    selectData(sample_rate_, start_.sample_rate_hz);
    form->addRow("Sampling Rate [kHz]:", sample_rate_);
    record_length_ = combo(page, "MaxRecordLength");
    for (const app::DurationEntry& entry : app::recordDurationEntries()) {
        record_length_->addItem(entry.text, entry.minutes);
    }
    // The index is found from seconds, while the item data is minutes. `values()` multiplies by
    // 60.
    record_length_->setCurrentIndex(app::recordDurationIndex(start_.max_record_duration_s));
    form->addRow("Max Record Lenght [min]:", record_length_);
    auto* camera = new QGroupBox("Video camera", page);
    auto* camera_form = new QFormLayout(camera);
    camera_ = combo(camera, "CameraName");
    for (const auto& [source, name] : context_.cameras) {
        camera_->addItem(QString::fromStdString(name), QString::fromStdString(source));
    }
    if (camera_->findData(QString::fromStdString(start_.camera_source)) < 0) {
        // A source of no list entry (a file, a camera not plugged in) stays offered.
        camera_->addItem(QString::fromStdString(start_.camera_source),
                         QString::fromStdString(start_.camera_source));
    }
    selectData(camera_, QString::fromStdString(start_.camera_source));
    camera_form->addRow("Name:", camera_);
    video_format_ = combo(camera, "VideoFormat");
    // An entry's index is its position before it is added, so `count()` at the match is that
    // entry's index.
    int format_index = -1;
    for (const app::VideoFormatEntry& entry : app::videoFormatEntries()) {
        if (entry.width == start_.video_width && entry.height == start_.video_height &&
            entry.fps == start_.video_fps) {
            format_index = video_format_->count();
        }
        video_format_->addItem(QString::fromStdString(entry.text),
                               QList<QVariant>{entry.width, entry.height, entry.fps});
    }
    // A stored format of no list entry is appended, e.g. "1280 x 720 @ 25 fps", so OK returns the
    // same triple.
    if (format_index < 0) {
        format_index = video_format_->count();
        video_format_->addItem(
            QString::asprintf("%i x %i @ %i fps", start_.video_width, start_.video_height,
                              start_.video_fps),
            QList<QVariant>{start_.video_width, start_.video_height, start_.video_fps});
    }
    video_format_->setCurrentIndex(format_index);
    camera_form->addRow("Video format:", video_format_);
    form->addRow(camera);
    auto* video = new QGroupBox("Video encoder", page);
    auto* video_form = new QFormLayout(video);
    encoder_ = combo(video, "Encoder");
    // Only encoders that passed `testEncoders` are offered.
    for (const app::EncoderEntry& entry : app::CodecAvailability::instance().encoders()) {
        if (entry.works) {
            encoder_->addItem(entry.display, QString(entry.codec));
        }
    }
    // The stored encoder is matched case-insensitively, and entry 0 stands in when none matches.
    // When `encoder_` is empty, `values()` keeps the stored encoder.
    int chosen = 0;
    for (int i = 0; i < encoder_->count(); ++i) {
        if (encoder_->itemData(i).toString().compare(
                QString::fromStdString(start_.recording_encoder), Qt::CaseInsensitive) == 0) {
            chosen = i;
        }
    }
    encoder_->setCurrentIndex(chosen);
    video_form->addRow("Encoder:", encoder_);
    encoder_threads_ = threadsCombo(video, "EncoderThreads", start_.recording_encoder_threads);
    video_form->addRow("Max threads:", encoder_threads_);
    form->addRow(video);
    auto* controller = new QGroupBox("Sonavirex Controller", page);
    auto* controller_form = new QVBoxLayout(controller);
    controller_info_ = new QLabel(controller);
    controller_info_->setObjectName("ControllerInfo");
    controller_form->addWidget(controller_info_);
    form->addRow(controller);
    // `present_shown_` is still empty here, so this first call always sets the label and the
    // details.
    refreshArrayPresence();
    return page;
}

void TFormSetup::refreshArrayPresence() {
    // The live callback takes precedence over the flag captured when the context was made.
    const bool present =
        context_.array_present ? context_.array_present() : context_.array_connected;
    // The label and details are touched only when presence flips, so `array_details` is asked once
    // per arrival, not every 250 ms.
    if (present_shown_ == present) {
        return;
    }
    present_shown_ = present;
    not_connected_->setVisible(!present);
    std::string details = context_.array_info;
    if (present && context_.array_details) {
        details = context_.array_details();
    }
    // A present array whose details are empty still shows the not-connected text in the controller
    // box.
    controller_info_->setText(present && !details.empty() ? QString::fromStdString(details)
                                                          : QString(kNotConnected));
}

// Builds either the CUDA or the OpenCL page, with the same two check boxes on each. The branch
// decides which member pointers they fill and which extra controls follow.
QWidget* TFormSetup::gpuPage(bool cuda) {
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    auto* enable = new QCheckBox(cuda ? "CUDA" : "OpenCL", page);
    enable->setObjectName(cuda ? "EnableCUDA" : "EnableOpenCL");
    enable->setChecked(cuda ? start_.enable_cuda : start_.enable_opencl);
    auto* use = new QCheckBox(cuda ? "Cuda" : "OpenCL", page);
    use->setObjectName(cuda ? "UseCUDA" : "UseOpenCL");
    use->setChecked(cuda ? start_.use_cuda : start_.use_opencl);
    form->addRow(cuda ? "EnableCUDA" : "EnableOpenCL", enable);
    form->addRow(cuda ? "MATH/Cuda" : "MATH/OpenCL", use);
    if (cuda) {
        cuda_ = enable;
        use_cuda_ = use;
        cudaDeviceList(form, page);
    } else {
        opencl_ = enable;
        use_opencl_ = use;
        auto spin = [page](const char* name, int value) {
            auto* box = new QSpinBox(page);
            box->setObjectName(name);
            // `QSpinBox` clamps `setValue` to 0..64, so a stored ID beyond that is shown, and
            // returned by `values()`, clamped.
            box->setRange(0, 64);
            box->setValue(value);
            return box;
        };
        opencl_type_ = spin("OpenCLDevType", start_.opencl_type);
        opencl_platform_ = spin("OpenCLPlatform", start_.opencl_platform);
        opencl_device_ = spin("OpenCLDevice", start_.opencl_device);
        form->addRow("OpenCL/DevTypeID", opencl_type_);
        form->addRow("OpenCL/PlatformID", opencl_platform_);
        form->addRow("OpenCL/DevID", opencl_device_);
    }
    return page;
}

void TFormSetup::cudaDeviceList(QFormLayout* form, QWidget* page) {
    cuda_device_ = combo(page, "CudaDevice");
    auto* details = new QPlainTextEdit(page);
    details->setObjectName("CudaDeviceDetails");
    details->setReadOnly(true);
    // Item data is the runtime's device index, while combo positions follow the order of
    // `cuda_devices`. `show_details` relies on the latter.
    for (const gpu::CudaDeviceReport& device : context_.cuda_devices) {
        cuda_device_->addItem(QString::asprintf("[GPU%i] %s", device.index, device.name.c_str()),
                              device.index);
    }
    // An index beyond the list installs device 0, so that is what it shows.
    const int stored = cuda_device_->findData(start_.cuda_device);
    cuda_device_->setCurrentIndex(stored >= 0 ? stored : 0);
    // Records which device index the combo shows for the stored value. For example, a stored 5
    // with two devices shows [GPU0], so this is 0, and `values()` writes back only a different
    // choice.
    cuda_shown_device_ = cuda_device_->count() > 0 ? cuda_device_->currentData().toInt() : 0;
    cuda_device_->setEnabled(cuda_device_->count() > 0);
    auto show_details = [this, details](int entry) {
        // An empty list gives index -1, so the memo shows `cuda_state`, the reason no device is
        // listed.
        const bool listed = entry >= 0 && size_t(entry) < context_.cuda_devices.size();
        QString text = QString::fromStdString(listed ? context_.cuda_devices[size_t(entry)].text
                                                     : context_.cuda_state);
        // CRLF line ends are turned into LF for the memo.
        details->setPlainText(text.replace("\r\n", "\n"));
    };
    show_details(cuda_device_->currentIndex());
    connect(cuda_device_, &QComboBox::currentIndexChanged, this, show_details);
    form->addRow("Device:", cuda_device_);
    form->addRow(details);
}

QWidget* TFormSetup::meteoPage() {
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    auto spin = [page](const char* name, double low, double high, double value) {
        auto* box = new QDoubleSpinBox(page);
        box->setObjectName(name);
        box->setRange(low, high);
        // Every meteo value shows one decimal, which the 0.051 tolerance in `values()` is built
        // around.
        box->setDecimals(1);
        box->setValue(value);
        return box;
    };
    temperature_ = spin("Temperature", -40.0, 85.0, start_.temperature_c);
    // Pressure is stored in kPa and shown in hPa, so 101.3 kPa shows as 1013.0.
    pressure_ = spin("Pressure", 300.0, 1100.0, start_.pressure_kpa * 10.0);
    humidity_ = spin("Humidity", 0.0, 100.0, start_.humidity_pct);
    form->addRow(QString::fromUtf8("\xd0\xa2 [\xc2\xb0"
                                   "C]:"),
                 temperature_);
    form->addRow("P [hPa]:", pressure_);
    form->addRow("Rh [%]:", humidity_);
    meteo_auto_ = new QCheckBox("Auto", page);
    meteo_auto_->setObjectName("MeteoAuto");
    meteo_auto_->setChecked(start_.meteo_auto);
    form->addRow(meteo_auto_);
    // With "Auto" the array's sensors fill the values in.
    auto manual = [this](bool automatic) {
        temperature_->setReadOnly(automatic);
        pressure_->setReadOnly(automatic);
        humidity_->setReadOnly(automatic);
    };
    connect(meteo_auto_, &QCheckBox::toggled, this, manual);
    // `toggled` fires only on change, so the starting read-only state is set directly.
    manual(start_.meteo_auto);
    temperature_unit_ = combo(page, "TemperatureUnit");
    temperature_unit_->addItem(QString::fromUtf8("Celsius [\xc2\xb0"
                                                 "C] "),
                               int('C'));
    temperature_unit_->addItem(QString::fromUtf8("Fahrenheit [\xc2\xb0"
                                                 "F]"),
                               int('F'));
    selectData(temperature_unit_, start_.temperature_unit);
    form->addRow("Temperature:", temperature_unit_);
    pressure_unit_ = combo(page, "PressureUnit");
    // Lists every integer from `HPa` to `InHg` inclusive.
    for (int unit = int(device::PressureUnit::HPa); unit <= int(device::PressureUnit::InHg);
         ++unit) {
        pressure_unit_->addItem(device::pressureUnitName(unit), unit);
    }
    selectData(pressure_unit_, start_.pressure_unit);
    form->addRow("Pressure:", pressure_unit_);
    base_units_ = combo(page, "BaseUnits");
    base_units_->addItem("METRICS [m], [m/s]", 0);
    base_units_->addItem("IMPERIAL [ft], [ft/s]", 1);
    selectData(base_units_, start_.base_units);
    form->addRow("Units:", base_units_);
    speed_ = new QLabel(page);
    speed_->setObjectName("SpeedOfSound");
    form->addRow("Speed of sound [m/s]:", speed_);
    auto* heater = new QGroupBox("Humidity sensor re-callibration", page);
    auto* heater_row = new QHBoxLayout(heater);
    heater_button_ = new QPushButton(QString::fromStdString(device::heaterCaption(0)), heater);
    heater_button_->setObjectName("Heater");
    // Without a heater callback the button stays disabled, and `toggleHeater` returns early as
    // well.
    heater_button_->setEnabled(static_cast<bool>(context_.heater));
    heater_duration_ = combo(heater, "HeaterDuration");
    for (int minutes : kHeaterMinutes) {
        // Stores seconds, so "5 min" holds 300.
        heater_duration_->addItem(QString::asprintf("%i min", minutes), minutes * 60);
    }
    heater_row->addWidget(heater_button_);
    heater_row->addWidget(heater_duration_);
    form->addRow(heater);
    connect(heater_button_, &QPushButton::clicked, this, &TFormSetup::toggleHeater);
    // Any edit of the three values recomputes the label at once. The timer's writes are blocked
    // and refresh it themselves.
    for (QDoubleSpinBox* box : {temperature_, pressure_, humidity_}) {
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { refreshSpeedOfSound(); });
    }
    connect(base_units_, &QComboBox::currentIndexChanged, this, [this] { refreshSpeedOfSound(); });
    refreshSpeedOfSound();
    return page;
}

void TFormSetup::refreshSpeedOfSound() {
    device::MeteoUnits units;
    // The units flag only chooses the text's units. The speed itself is computed from the shown
    // values.
    units.imperial = base_units_->currentData().toInt() == 1;
    const double speed =
        device::speedOfSound(temperature_->value(), pressure_->value() / 10.0, humidity_->value());
    speed_->setText(QString::fromStdString(device::speedEntryText(speed, units)));
}

void TFormSetup::toggleHeater() {
    if (!context_.heater) {
        return;
    }
    // Idle (0 s left) means switch on for the chosen duration, and running means switch off with 0
    // seconds. The local state changes only when the callback reports success. The tick counter
    // restarts, so the first second lasts a full four ticks.
    const bool on = heater_remaining_s_ == 0;
    const int seconds = on ? heater_duration_->currentData().toInt() : 0;
    if (!context_.heater(on, seconds)) {
        return;
    }
    heater_remaining_s_ = seconds;
    heater_ticks_ = 0;
    heater_button_->setText(QString::fromStdString(device::heaterCaption(heater_remaining_s_)));
}

void TFormSetup::onTimer() {
    refreshArrayPresence();
    if (meteo_auto_->isChecked() && context_.sensors) {
        if (const std::optional<device::DecodedTelemetry> values = context_.sensors()) {
            // The blockers stop three `valueChanged` signals, and their separate speed refreshes,
            // per tick. The single refresh below covers all three. `setValue` still works while
            // the boxes are read-only.
            const QSignalBlocker t(temperature_), p(pressure_), h(humidity_);
            temperature_->setValue(values->temperature_c);
            // The sensor gives kPa, and the box shows hPa.
            pressure_->setValue(values->pressure_kpa * 10.0);
            humidity_->setValue(values->humidity_percent);
        }
    }
    refreshSpeedOfSound();
    // Every fourth tick takes one second off. A 300 s run reaches 0 after 1200 ticks, and the
    // caption then shows the idle text.
    if (heater_remaining_s_ > 0 && ++heater_ticks_ >= kTicksPerSecond) {
        heater_ticks_ = 0;
        --heater_remaining_s_;
        heater_button_->setText(QString::fromStdString(device::heaterCaption(heater_remaining_s_)));
    }
}

QWidget* TFormSetup::videoPage() {
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    accelerator_ = combo(page, "HardwareAccelerator");
    const app::CodecAvailability& codecs = app::CodecAvailability::instance();
    for (const app::AcceleratorEntry& entry : codecs.accelerators()) {
        if (entry.works) {
            // Only accelerators that passed the codec test are listed. A stored choice missing
            // from the list falls back to the first entry.
            accelerator_->addItem(entry.name, entry.id);
        }
    }
    selectData(accelerator_, codecs.usableAccelerator(start_.decoder_hw_accel));
    form->addRow("Hardware Accelerator:", accelerator_);
    decoder_threads_ = threadsCombo(page, "DecoderThreads", start_.decoder_threads);
    form->addRow("Max threads:", decoder_threads_);
    // The box gets the full settings copy and writes its own fields into the changed copy in
    // `onOk`.
    recorder_box_ = new TScreenRecorderSetupBox(settings_, page);
    form->addRow(recorder_box_);
    return page;
}

QWidget* TFormSetup::beamformingPage() {
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    grid_ = combo(page, "ImageResolution");
    int grid_index = -1;
    int fallback = 0;
    for (const app::GridEntry& entry : app::gridEntries()) {
        if (entry.width == start_.grid_width && entry.height == start_.grid_height) {
            grid_index = grid_->count();
        }
        // The 416 x 234 entry is the default when nothing matches. If it is not in the list, entry
        // 0 is used.
        if (entry.width == 416 && entry.height == 234) {
            fallback = grid_->count();
        }
        grid_->addItem(QString::fromStdString(entry.text), QSize(entry.width, entry.height));
    }
    // A zero or negative stored size is not appended and falls to the default entry.
    if (grid_index < 0 && start_.grid_width > 0 && start_.grid_height > 0) {
        // A size of no list entry is still the one in effect: show it, not another.
        grid_index = grid_->count();
        // For example, 640 x 360 is shown as "640 x 360 (225.0K pixels)", since 230400 / 1024 =
        // 225.0.
        grid_->addItem(QString::asprintf("%i x %i (%.1fK pixels)", start_.grid_width,
                                         start_.grid_height,
                                         start_.grid_width * start_.grid_height / 1024.0),
                       QSize(start_.grid_width, start_.grid_height));
    }
    grid_->setCurrentIndex(grid_index >= 0 ? grid_index : fallback);
    form->addRow("Acoustic Image resolution:", grid_);
    frame_size_ = combo(page, "FreqResolution");
    for (int size : array::frameSizes()) {
        frame_size_->addItem(
            QString::fromStdString(app::frequencyResolutionText(start_.sample_rate_hz, size)),
            size);
    }
    selectData(frame_size_, start_.frame_size);
    form->addRow("Freq Resolution [Hz]:", frame_size_);
    frame_rate_ = new QLabel(page);
    frame_rate_->setObjectName("FrameRate");
    form->addRow("Frame Rate [Hz]:", frame_rate_);
    overlap_ = combo(page, "FrameOverlap");
    for (int divisor : array::overlapDivisors()) {
        overlap_->addItem(QString::fromStdString(app::overlapText(divisor)), divisor);
    }
    selectData(overlap_, start_.overlap_divisor);
    form->addRow("Frame Overlap [%]:", overlap_);
    distance_ = combo(page, "BaseDistance");
    const auto distances = array::baseDistances();
    const auto texts = app::distanceEntries(context_.imperial);
    // Texts and distances are paired by index, and the text list sets how many entries there are.
    for (size_t i = 0; i < texts.size(); ++i) {
        distance_->addItem(QString::fromStdString(texts[i]), double(distances[i]));
    }
    // The nearest entry is chosen. `values()` keeps the stored distance unless the user picks
    // another index.
    distance_->setCurrentIndex(app::nearestDistanceIndex(start_.distance_m));
    form->addRow("Base Distance:", distance_);
    resolution_ = combo(page, "BeamformingResolution");
    for (const std::string& text : app::resolutionEntries()) {
        resolution_->addItem(QString::fromStdString(text));
    }
    // This combo has no item data, so its index alone maps to and from the factor.
    resolution_->setCurrentIndex(app::indexForHiResFactor(start_.hires_factor));
    form->addRow("Beamforming Resolution:", resolution_);
    // "&&" shows as a single "&" in the title, which would otherwise be taken as a mnemonic.
    auto* gpus = new QGroupBox("CPU && GPU", page);
    auto* gpu_form = new QFormLayout(gpus);
    cuda_mirror_ = new QCheckBox("CUDA", gpus);
    cuda_mirror_->setObjectName("EnableCUDAMirror");
    opencl_mirror_ = new QCheckBox("OpenCL", gpus);
    opencl_mirror_->setObjectName("EnableOpenCLMirror");
    cuda_mirror_->setChecked(start_.enable_cuda);
    opencl_mirror_->setChecked(start_.enable_opencl);
    // The two boxes of each kind mirror each other.
    connect(cuda_mirror_, &QCheckBox::toggled, cuda_, &QCheckBox::setChecked);
    connect(cuda_, &QCheckBox::toggled, cuda_mirror_, &QCheckBox::setChecked);
    connect(opencl_mirror_, &QCheckBox::toggled, opencl_, &QCheckBox::setChecked);
    connect(opencl_, &QCheckBox::toggled, opencl_mirror_, &QCheckBox::setChecked);
    threads_ = new QSpinBox(gpus);
    threads_->setObjectName("MaxThreads");
    threads_->setRange(0, 16);
    // Value 0 shows as "auto". A stored count above 16 is clamped.
    threads_->setSpecialValueText("auto");
    threads_->setValue(std::clamp(start_.max_threads, 0, 16));
    gpu_form->addRow(cuda_mirror_);
    gpu_form->addRow(opencl_mirror_);
    gpu_form->addRow("Max Calculation Threads (CPU):", threads_);
    form->addRow(gpus);
    connect(frame_size_, &QComboBox::currentIndexChanged, this, [this] { refreshFrameRate(); });
    connect(overlap_, &QComboBox::currentIndexChanged, this, [this] { refreshFrameRate(); });
    connect(sample_rate_, &QComboBox::currentIndexChanged, this, [this] { refreshFrameRate(); });
    refreshFrameRate();
    return page;
}

void TFormSetup::refreshFrameRate() {
    const int rate = sample_rate_->currentData().toInt();
    const int frame = frame_size_->currentData().toInt();
    // Missing item data gives 0, so the divisor is held at 1 at least.
    const int divisor = std::max(1, overlap_->currentData().toInt());
    if (frame > 0) {
        // For example, 48000 Hz with divisor 2 and frame 4096 gives 96000 / 4096 = 23.4375, shown
        // as "23.44Hz". A zero frame size leaves the old text.
        frame_rate_->setText(QString::asprintf("%.2fHz", double(rate) * divisor / frame));
    }
}

QWidget* TFormSetup::micArrayPage() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->addWidget(new QLabel("Microphone Array", page));
    column->addWidget(new QLabel(QString::asprintf("%i MEMS mics", context_.mic_count), page));
    drawing_ = new TMicArrayDrawing(page);
    drawing_->setPositions(context_.mic_positions);
    // The stretch factor 1 lets the drawing take the page's spare height.
    column->addWidget(drawing_, 1);
    voronoi_ = new QCheckBox("Voronoi", page);
    voronoi_->setObjectName("Voronoi");
    connect(voronoi_, &QCheckBox::toggled, drawing_, &TMicArrayDrawing::setVoronoi);
    column->addWidget(voronoi_);
    column->addStretch(1);
    return page;
}

QWidget* TFormSetup::aboutPage() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->addWidget(new QLabel(QString::fromStdString(context_.version_line), page));
    auto* memo = new QPlainTextEdit(QString::fromStdString(context_.system_report), page);
    memo->setObjectName("SystemInformation");
    memo->setReadOnly(true);
    column->addWidget(memo);
    auto* row = new QFormLayout;
    skin_ = combo(page, "ActiveSkin");
    for (const char* skin : {"Fusion", "Windows"}) {
        skin_->addItem(skin);
    }
    const int skin = skin_->findText(QString::fromStdString(start_.skin));
    // A stored skin that is not listed shows as Fusion. Because `values()` writes the text back,
    // OK then stores Fusion.
    skin_->setCurrentIndex(skin >= 0 ? skin : 0);
    row->addRow("Active Skin:", skin_);
    column->addLayout(row);
    return page;
}

app::SetupValues TFormSetup::values() const {
    // Starting from `start_` keeps every field without a control, and each left-alone exception
    // below, at its stored value.
    app::SetupValues v = start_;
    v.sample_rate_hz = sample_rate_->currentData().toInt();
    // Minutes to seconds, e.g. 10 gives 600.
    v.max_record_duration_s = record_length_->currentData().toInt() * 60;
    if (encoder_->count() > 0) {
        v.recording_encoder = encoder_->currentData().toString().toStdString();
    }
    v.recording_encoder_threads = encoder_threads_->currentData().toInt();
    v.enable_cuda = cuda_->isChecked();
    v.use_cuda = use_cuda_->isChecked();
    v.enable_opencl = opencl_->isChecked();
    v.use_opencl = use_opencl_->isChecked();
    // The stored index stays while its entry stays chosen (one beyond the
    // list shows as device 0 and is not changed by that).
    if (cuda_device_->count() > 0 && cuda_device_->currentData().toInt() != cuda_shown_device_) {
        v.cuda_device = cuda_device_->currentData().toInt();
    }
    v.opencl_type = opencl_type_->value();
    v.opencl_platform = opencl_platform_->value();
    v.opencl_device = opencl_device_->value();
    // A value the user did not touch stays exactly as stored.
    auto edited = [](double shown, double stored, double factor) {
        return std::fabs(shown - stored * factor) < 0.051 ? stored : shown / factor;
    };
    // With "Auto" the values shown are the sensors' and the speed follows
    // them by itself; only a manual entry becomes the user's values.
    if (!meteo_auto_->isChecked()) {
        v.temperature_c = edited(temperature_->value(), start_.temperature_c, 1.0);
        v.pressure_kpa = edited(pressure_->value(), start_.pressure_kpa, 10.0);
        v.humidity_pct = edited(humidity_->value(), start_.humidity_pct, 1.0);
    }
    v.meteo_auto = meteo_auto_->isChecked();
    v.temperature_unit = temperature_unit_->currentData().toInt();
    v.pressure_unit = pressure_unit_->currentData().toInt();
    v.base_units = base_units_->currentData().toInt();
    v.camera_source = camera_->currentData().toString().toStdString();
    const QList<QVariant> format = video_format_->currentData().toList();
    if (format.size() == 3) {
        v.video_width = format[0].toInt();
        v.video_height = format[1].toInt();
        v.video_fps = format[2].toInt();
    }
    // An empty accelerator list keeps the stored accelerator.
    if (accelerator_->count() > 0) {
        v.decoder_hw_accel = accelerator_->currentData().toInt();
    }
    v.decoder_threads = decoder_threads_->currentData().toInt();
    const QSize grid = grid_->currentData().toSize();
    v.grid_width = grid.width();
    v.grid_height = grid.height();
    v.frame_size = frame_size_->currentData().toInt();
    v.overlap_divisor = overlap_->currentData().toInt();
    const double distance = distance_->currentData().toDouble();
    // The list holds rounded entries: a stored distance between two keeps its value.
    if (distance_->currentIndex() != app::nearestDistanceIndex(start_.distance_m)) {
        v.distance_m = distance;
    }
    v.hires_factor = app::hiResFactorForIndex(resolution_->currentIndex());
    v.max_threads = threads_->value();
    v.skin = skin_->currentText().toStdString();
    return v;
}

void TFormSetup::onOk() {
    // Reads the controls once; both the mask and the stored copy come from this snapshot.
    const app::SetupValues after = values();
    // Meteo values change processing only when the speed of sound they give
    // moves the delays enough (the check logs the "Delta").
    app::SetupValues same_meteo = after;
    // Reset to `start_`, the meteo fields cannot reach the mask through `setupChangeMask`. They
    // are judged separately below.
    same_meteo.temperature_c = start_.temperature_c;
    same_meteo.pressure_kpa = start_.pressure_kpa;
    same_meteo.humidity_pct = start_.humidity_pct;
    int mask = app::setupChangeMask(start_, same_meteo);
    // The two copies differ only in the meteo fields, so this is true exactly when a meteo value
    // was edited.
    if (!(same_meteo == after)) {
        const device::MeteoValues typed{after.temperature_c, after.pressure_kpa,
                                        after.humidity_pct};
        // Without a callback, any edited meteo value marks processing as changed.
        if (!context_.meteo_change_matters || context_.meteo_change_matters(typed)) {
            mask |= app::kSetupProcessingChanged;
        }
    }
    // The copy starts from the full settings. `storeSetupValues` writes the setup fields, and the
    // recorder box writes its own.
    SettingsValues changed = settings_;
    app::storeSetupValues(after, changed);
    recorder_box_->store(changed);
    if (accept_) {
        accept_(changed, mask);
    }
    // `accept()` ends in `done(Accepted)`, so the tab and position are recorded for this path too.
    accept();
}

// Every close path passes through here, whether OK, Cancel, Esc or the window's close. The log
// shows the values as the controls have them, even when nothing is stored.
void TFormSetup::done(int result) {
    g_last_page = pages_->currentIndex();
    g_last_position = pos();
    g_has_position = true;
    const app::SetupValues shown = values();
    log("Encoder: %s\n", shown.recording_encoder.c_str());
    log("Encoder threads: %i\n", shown.recording_encoder_threads);
    log("Decoder threads: %i\n", shown.decoder_threads);
    // The thread type has no control and is read from the settings copy.
    log("Decoder threads type: %i\n", settings_.decoder_thread_type);
    log("Decoder HWaccel: %i\n", shown.decoder_hw_accel);
    QDialog::done(result);
}

} // namespace sonavirex::ui
