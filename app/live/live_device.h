#pragma once

// The device port over the device manager: the real array on the bus when
// one was chosen, else the emulated array, paced at the sample rate, the
// 64-channel model by default, hearing the scene it is given. A real array
// that leaves ends the stream (the manager's disconnect); the emulator never
// takes its place. Device reports go to the session's mailbox and nowhere else.

#include "app/live/device_choice.h"
#include "app/live/firmware_observer.h"
#include "app/session/event_mailbox.h"
#include "app/session/session_ports.h"
#include "device/connection/device_events.h"
#include "device/connection/device_manager.h"
#include "device/emulator/emulated_array.h"
#include "device/emulator/scene_signal.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace sonavirex::array {
class SampleRing;
}

namespace sonavirex::app {

class LiveDevice final : public DevicePort, private device::DeviceEvents {
public:
    // layout: the array model (null: KV64.D). scene: what the emulated
    // array hears.
    // choice: which array runs; bus: the USB transport a real array is on
    // (and where an array arriving later is noticed). Without a bus a real
    // choice cannot run and counts as no array.
    LiveDevice(EventMailbox& mailbox, array::SampleRing& ring, const array::ArrayLayout* layout,
               const device::SceneSettings& scene, const ArrayChoice& choice = {},
               device::UsbTransport* bus = nullptr);
    ~LiveDevice() override;

    bool initialise() override;
    void shutdown() override;
    bool startStreaming() override;
    void stopStreaming() override;
    bool streamingRequested() const override;
    bool allThreadsRunning() const override;
    void resetReceiveFifo() override {}
    uint64_t telemetryCount() const override;
    bool firmwareUpdateActive() const override;
    void onMainTimer() override;
    std::string arrayModelName() const override;
    int channels() const override;

    const array::ArrayLayout& layout() const { return *layout_; }
    device::DeviceManager& manager() { return *manager_; }
    // Totals of the receive path since the device was initialised; the log
    // limits its per-block lines, these keep every count. Any thread.
    device::ReceiveStats receiveStats() const { return manager_->receiveStats(); }
    // The emulated array; only when it was chosen (emulated()).
    device::EmulatedArray& emulator() { return *emulator_; }
    bool emulated() const { return emulator_ != nullptr; }
    const ArrayChoice& choice() const { return choice_; }
    // True once after an array arrived on the bus while the emulated array
    // runs (the hot-plug thread notes it, the owner asks). Any thread.
    bool takeArrayOffer() { return array_offer_.exchange(false); }

    // The firmware update: who shows it (null: nobody; set while no device
    // thread runs, cleared before the observer goes), the image offered to
    // devices on other firmware, and the user's go-ahead (the number of
    // devices that will be flashed; a downgrade only when allowed). After
    // the last transfer the array restarts by itself.
    void setFirmwareObserver(FirmwareObserver* observer) { firmware_observer_.store(observer); }
    bool setFirmwareImage(std::vector<uint8_t> image, std::string& error) {
        return manager_->firmware().setImage(std::move(image), error);
    }
    int approveFirmwareUpdate(bool allow_downgrade) {
        return manager_->firmware().approve(allow_downgrade);
    }
    // Any thread: shuts the USB side down, resets the array's devices and
    // connects them again, on the connection's worker; a stream that ran
    // starts again afterwards. Resets finished so far, and how the last ended.
    void requestUsbReset();
    // "h:mm:ss" since every device of the array last started ("-" while
    // it is not there). Any thread.
    std::string upTimeText() const;
    uint64_t usbResets() const { return usb_resets_.load(); }
    bool lastUsbResetOk() const { return usb_reset_ok_.load(); }

private:
    void report(device::DeviceReport code, int32_t value) override;
    void deviceStateChanged(device::DeviceState state) override;
    void audioDevicesChanged() override;
    void firmwareUpdateNeeded(int device, uint32_t version,
                              device::FirmwareVerdict verdict) override;
    void firmwareStarted(int device, uint32_t from, uint32_t to) override;
    void firmwareProgress(int device, int percent) override;
    void firmwareFinished(bool ok) override;
    void restartFinished(bool ok) override;

    void onBusChange(const device::UsbDeviceDescriptor& device, device::HotplugEvent event);

    EventMailbox& mailbox_;
    const array::ArrayLayout* layout_;
    ArrayChoice choice_;
    device::UsbTransport* bus_;
    std::unique_ptr<device::UsbTransport> no_bus_; // None: a bus without devices
    std::unique_ptr<device::EmulatedArray> emulator_;
    std::unique_ptr<device::DeviceManager> manager_;
    std::atomic<FirmwareObserver*> firmware_observer_{nullptr};
    std::atomic<bool> firmware_restart_{false};   // the restart after an update is running
    mutable std::atomic<int64_t> ready_since_{0}; // steady ticks (0: not ready)
    std::atomic<bool> usb_reset_{false};          // the user's reset is running
    std::atomic<bool> resume_after_reset_{false};
    std::atomic<uint64_t> usb_resets_{0};
    std::atomic<bool> usb_reset_ok_{false};
    int bus_watch_ = -1; // the offer's hot-plug registration on bus_
    std::atomic<bool> array_offer_{false};
};

// What the receive path lost, in one line: audio blocks joined with zeros
// for lost packets, blocks dropped at a full sample ring and transfers
// dropped at a full receive FIFO.
std::string receiveLossText(const device::ReceiveStats& stats);
// The peak level of the live scene's sources, a fraction of full scale.
inline constexpr double kLiveSourceLevel = 0.2;

// The built-in scene of the emulated array: one noise source circling
// through the picture at distance_m in front of the array.
device::SceneSettings movingSourceScene(const array::ArrayLayout& layout, double distance_m);
// One noise source standing still at (x_m, y_m, z_m), array frame.
device::SceneSettings fixedSourceScene(const array::ArrayLayout& layout, double x_m, double y_m,
                                       double z_m);
// Exactly these sources (each with its own path and signal), heard with the
// live scene's sensor noise.
device::SceneSettings sourcesScene(const array::ArrayLayout& layout,
                                   std::vector<device::SceneSource> sources);

} // namespace sonavirex::app
