#pragma once

// The live acoustic camera assembled: the sample ring, the array and the
// camera chosen at start (real ones, or the emulated array and the synthetic
// camera standing in, always labelled so), the engine host and the session
// controller over them. The window and the headless tool both build one and differ only
// in how they show tips and maps (the notifier) and ask questions (dialogs).
// Owner thread: the one that calls pump().

#include "app/live/device_choice.h"
#include "app/live/live_camera.h"
#include "app/live/live_device.h"
#include "app/live/live_engine_host.h"
#include "app/live/live_recorder.h"
#include "app/live/null_ports.h"
#include "app/live/sound_listening.h"
#include "app/live/sound_speed_follower.h"
#include "app/session/session_controller.h"
#include "array/layouts/array_layouts.h"
#include "array/ring/sample_ring.h"
#include "audio/pulse/pulse_client.h"
#include "device/protocol/protocol_constants.h"
#include "engine/settings/engine_settings.h"
#include "platform/serial_worker.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sonavirex::app {

struct LiveSessionOptions {
    const array::ArrayLayout* layout = nullptr; // null: the 64-microphone model
    device::SceneSettings scene;                // what the emulated array hears
    engine::EngineSettings settings;
    int video_width = 640;
    int video_height = 360;
    int video_rate = 30;
    RecorderOptions recorder; // the record folder and the recording's settings
    std::string play_device;  // the listening output ("": the server's default)
    // The GPU back-ends every engine build installs beside the engine, and
    // the one selected (none: the CPU maps). Default: none installed.
    GpuInstallChoice gpu = [] {
        GpuInstallChoice none;
        none.enableOpenCl = none.enableCuda = false;
        return none;
    }();
    std::optional<engine::GpuKind> gpu_selected;
    // Which array and camera run. The program asks for auto (the setting or
    // the command line); the default here is the stand-ins, so that a
    // session built without asking never depends on what is attached.
    ArrayRequest array_request{ArrayRequest::Kind::Emulated, {}};
    CameraRequest camera_request{CameraRequest::Kind::Synthetic, {}};
    // The bus arrays are looked for on (not owned; null: libusb) and the
    // cameras chosen from (nullopt: the system's); tests give their own.
    device::UsbTransport* usb_bus = nullptr;
    std::optional<std::vector<video::VideoDeviceInfo>> cameras;
    // The speed of sound: from the array's meteo values (auto) or these.
    bool meteo_auto = true;
    device::MeteoValues meteo_user;
    device::MeteoUnits meteo_units;
    // A flash image offered to array devices that run other firmware ("":
    // none; such a device is then said to be unsupported).
    std::string firmware_image;
};

// Default options: the 64-microphone array, a source circling the scene at
// the base distance, the engine's default settings at 2 m.
LiveSessionOptions defaultLiveSessionOptions();

class LiveSession {
public:
    // clock: null for the steady clock. The engine worker pool is created
    // here (settings.maxThreads workers; 0: one per processor) when it does
    // not run yet, and shut down again by the destructor.
    LiveSession(const LiveSessionOptions& options, NotifierPort& notifier, DialogsPort& dialogs,
                ClockPort* clock = nullptr);
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // Any thread, after each post to either mailbox; must only notify.
    void setWakeup(std::function<void()> wakeup);

    // Owner thread: forwards what the ports posted, then runs the controller's
    // tick (the 25 ms timer and every wake-up).
    void pump();

    // Owner thread, when it may wait (a tool's loop, a window being torn
    // down): requests the close and pumps until the controller has closed or
    // the limit has passed. True when it closed.
    bool closeAndWait(std::chrono::milliseconds limit =
                          std::chrono::milliseconds(SessionController::kCloseLimitMs));

    SessionController& controller() { return *controller_; }
    LiveEngineHost& engineHost() { return host_; }
    LiveCamera& camera() { return camera_; }
    LiveDevice& device() { return device_; }
    LiveRecorder& recorder() { return *recorder_; }
    ClockPort& clock() { return *clock_; }
    SoundListening& listening() { return listening_; }
    const ArrayChoice& arrayChoice() const { return device_.choice(); }
    const CameraChoice& cameraChoice() const { return camera_.choice(); }
    // "emulated array, synthetic camera", or what really runs.
    std::string sourcesLabel() const;
    // The meteo values and the speed of sound in the chosen units (empty
    // before the first telemetry); the speed follower. Owner thread.
    std::string meteoText() const;
    SoundSpeedFollower& soundSpeed() { return *sound_speed_; }
    // Setup's meteo: the auto flag and the user's values; a speed that moves
    // the delays enough goes to the engine at once. Owner thread.
    void applyMeteoSettings(bool automatic, const device::MeteoValues& user);
    // Configuration records of the array applied since start (each valid
    // record once); of those, the ones whose geometry moved a microphone.
    int recordsApplied() const { return records_applied_; }
    // The array's valid configuration record as last read (none before one
    // came); the owner's thread, as pump().
    const std::optional<std::array<uint8_t, device::kFlashRecordBytes>>& configRecord() const {
        return config_record_;
    }
    int geometryChanges() const { return geometry_changes_; }
    audio::PulseClient& soundClient() { return sound_client_; }
    // Owner thread: every device on the USB bus with its properties to the
    // diagnostic log, written on the session's service worker (the bus the
    // session looks for arrays on, else one opened for the list); the lists
    // written so far.
    void listUsbDevices();
    uint64_t usbListings() const { return usb_listings_.load(); }

private:
    // Reads the flash image and offers it to the array (logged when refused).
    void loadFirmwareImage(const std::string& path);
    device::UsbTransport* openBus(const LiveSessionOptions& options);
    // Owner thread, between transitions: the array's record, once it is
    // valid, puts the microphones where it says (1e-6 m or more apart).
    void applyArrivedRecord();
    ArrayChoice arrayFor(const LiveSessionOptions& options);

    bool owns_pool_ = false;
    array::SampleRing ring_;
    SteadyClockPort steady_clock_;
    ClockPort* clock_;
    NoProjectReader reader_;
    audio::PulseClient sound_client_;
    SoundListening listening_{sound_client_};
    LoggedBrowser browser_;
    // The ports need a mailbox before the controller exists, so they post
    // into this one and pump() forwards.
    EventMailbox port_mailbox_;
    NotifierPort& notifier_;
    // The USB bus when libusb was opened here (null: none or given).
    std::unique_ptr<device::UsbTransport> owned_bus_;
    device::UsbTransport* bus_ = nullptr;
    // The tips of the choice, shown at the first pump (the window is up then).
    std::vector<std::string> start_tips_;
    LiveCamera camera_;
    LiveDevice device_;
    LiveEngineHost host_;
    // The receive path's tap and the engine's level sink while recording.
    std::unique_ptr<LiveRecorder> recorder_;
    std::unique_ptr<SessionController> controller_;
    std::unique_ptr<SoundSpeedFollower> sound_speed_;
    device::MeteoUnits meteo_units_;
    std::atomic<uint64_t> usb_listings_{0};
    // Made at the first service job (owner thread); declared after the bus,
    // so that it ends first: its jobs use the bus.
    std::unique_ptr<platform::SerialWorker> service_;
    std::optional<double> pending_speed_; // decided while a transition ran
    bool record_seen_ = false;            // the valid record of this connection was applied
    int records_applied_ = 0;
    std::optional<std::array<uint8_t, device::kFlashRecordBytes>> config_record_;
    int geometry_changes_ = 0;
};

} // namespace sonavirex::app
