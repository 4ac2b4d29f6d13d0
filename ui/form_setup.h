#pragma once

// "Setup": the settings a user changes, on pages (Record, CUDA, OpenCL,
// Meteo, Video, Beamforming, Mic Array, About), all on a copy. "OK" computes
// the change mask (app::setupChangeMask) and hands the copy and the mask to
// the owner, which stores, saves and rebuilds; "Cancel" drops the copy. The
// page and position shown last are kept for the next opening in this run.
// The CUDA page lists the devices with their report; the OpenCL page shows
// its settings keys as plain values.

#include "app/setup/setup_model.h"
#include "array/layouts/array_layouts.h"
#include "device/telemetry/meteo.h"
#include "gpu/cuda/cuda_engine.h"

#include <QDialog>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;

namespace sonavirex::ui {

class TScreenRecorderSetupBox;

struct SetupContext {
    int mic_count = 0;            // of the array in use (0: none)
    bool array_connected = false; // the real array answers
    bool only_48k = false;        // the array takes 48 kHz only
    std::string array_info;       // revision, firmware, up time
    // The 250 ms timer asks whether the array is there now and, when it
    // came, what it says about itself (unset: array_connected, array_info).
    std::function<bool()> array_present;
    std::function<std::string()> array_details;
    std::string system_report; // the About page's memo
    std::string version_line;  // "Sonavirex v1.2.3"
    bool imperial = false;
    // Record page: the cameras to choose from, as (settings text, shown name).
    std::vector<std::pair<std::string, std::string>> cameras;
    // Mic Array page: the microphones where the engine has them.
    std::vector<array::MicPosition> mic_positions;
    // Meteo page: the array's sensor values now (none without telemetry),
    // and the heater (false: the array has none or is not there).
    std::function<std::optional<device::DecodedTelemetry>()> sensors;
    std::function<bool(bool on, int seconds)> heater;
    // CUDA page: the devices the runtime lists, or why there is none.
    std::vector<gpu::CudaDeviceReport> cuda_devices;
    std::string cuda_state;
    // OK's meteo step: whether typed values would change the speed of sound
    // enough for new delay tables (unset: any change does).
    std::function<bool(const device::MeteoValues&)> meteo_change_matters;
};

class TMicArrayDrawing;

class TFormSetup : public QDialog {
    Q_OBJECT
public:
    // accept: called on "OK" with the edited copy and the change mask.
    TFormSetup(const SettingsValues& settings, const SetupContext& context,
               std::function<void(const SettingsValues&, int mask)> accept,
               QWidget* parent = nullptr);
    ~TFormSetup() override;

    QTabWidget& pages() { return *pages_; }
    // The 250 ms step: "Auto" meteo values, the speed of sound, the heater's
    // countdown (by its own timer; tests call it directly).
    void onTimer();
    // The copy as the controls have it now.
    app::SetupValues values() const;

    void done(int result) override;

private:
    QWidget* recordPage();
    QWidget* gpuPage(bool cuda);
    void cudaDeviceList(QFormLayout* form, QWidget* page);
    QWidget* meteoPage();
    QWidget* videoPage();
    QWidget* beamformingPage();
    QWidget* micArrayPage();
    QWidget* aboutPage();
    void refreshFrameRate();
    // The record page's "not connected" text or the array's details, as the
    // array is present now (the details filled anew when it comes).
    void refreshArrayPresence();
    void refreshSpeedOfSound();
    void toggleHeater();
    void onOk();

    SettingsValues settings_;
    app::SetupValues start_;
    SetupContext context_;
    std::function<void(const SettingsValues&, int)> accept_;
    QTabWidget* pages_ = nullptr;
    QPushButton* install_drivers_ = nullptr;
    QCheckBox* voronoi_ = nullptr;
    TScreenRecorderSetupBox* recorder_box_ = nullptr; // on the Video page
    // Record.
    QComboBox* sample_rate_ = nullptr;
    QComboBox* record_length_ = nullptr;
    QComboBox* encoder_ = nullptr;
    QComboBox* encoder_threads_ = nullptr;
    QLabel* not_connected_ = nullptr;
    QLabel* controller_info_ = nullptr;
    std::optional<bool> present_shown_;
    // CUDA / OpenCL (settings keys).
    QCheckBox* cuda_ = nullptr;
    QCheckBox* use_cuda_ = nullptr;
    QComboBox* cuda_device_ = nullptr;
    int cuda_shown_device_ = 0; // the entry the stored index stands for
    QCheckBox* opencl_ = nullptr;
    QCheckBox* use_opencl_ = nullptr;
    QSpinBox* opencl_type_ = nullptr;
    QSpinBox* opencl_platform_ = nullptr;
    QSpinBox* opencl_device_ = nullptr;
    // Meteo.
    QDoubleSpinBox* temperature_ = nullptr;
    QDoubleSpinBox* pressure_ = nullptr;
    QDoubleSpinBox* humidity_ = nullptr;
    QCheckBox* meteo_auto_ = nullptr;
    QComboBox* temperature_unit_ = nullptr;
    QComboBox* pressure_unit_ = nullptr;
    QComboBox* base_units_ = nullptr;
    QLabel* speed_ = nullptr;
    QPushButton* heater_button_ = nullptr;
    QComboBox* heater_duration_ = nullptr;
    int heater_remaining_s_ = 0;
    int heater_ticks_ = 0;
    QTimer* timer_ = nullptr;
    // Record: camera.
    QComboBox* camera_ = nullptr;
    QComboBox* video_format_ = nullptr;
    // Mic Array.
    TMicArrayDrawing* drawing_ = nullptr;
    // Video.
    QComboBox* accelerator_ = nullptr;
    QComboBox* decoder_threads_ = nullptr;
    // Beamforming.
    QComboBox* grid_ = nullptr;
    QComboBox* frame_size_ = nullptr;
    QLabel* frame_rate_ = nullptr;
    QComboBox* overlap_ = nullptr;
    QComboBox* distance_ = nullptr;
    QComboBox* resolution_ = nullptr;
    QCheckBox* cuda_mirror_ = nullptr;
    QCheckBox* opencl_mirror_ = nullptr;
    QSpinBox* threads_ = nullptr;
    // About.
    QComboBox* skin_ = nullptr;
};

} // namespace sonavirex::ui
