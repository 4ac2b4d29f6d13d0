#pragma once

// The device port over the device manager. With no array attached the
// emulated array stands in: paced at the sample rate, the 64-channel model by
// default, hearing the scene it is given. Device reports go to the session's
// mailbox and nowhere else.

#include "app/session/event_mailbox.h"
#include "app/session/session_ports.h"
#include "device/connection/device_events.h"
#include "device/connection/device_manager.h"
#include "device/emulator/emulated_array.h"
#include "device/emulator/scene_signal.h"

#include <memory>

namespace sonavirex::array {
class SampleRing;
}

namespace sonavirex::app {

class LiveDevice final : public DevicePort, private device::DeviceEvents {
public:
    // layout: the array model (null: KV64.D). scene: what the emulated
    // array hears.
    LiveDevice(EventMailbox& mailbox, array::SampleRing& ring, const array::ArrayLayout* layout,
               const device::SceneSettings& scene);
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

private:
    void report(device::DeviceReport code, int32_t value) override;
    void deviceStateChanged(device::DeviceState state) override;
    void audioDevicesChanged() override;

    EventMailbox& mailbox_;
    const array::ArrayLayout* layout_;
    std::unique_ptr<device::EmulatedArray> emulator_;
    std::unique_ptr<device::DeviceManager> manager_;
};

// The built-in scene of the emulated array: one noise source circling
// through the picture at distance_m in front of the array.
device::SceneSettings movingSourceScene(const array::ArrayLayout& layout, double distance_m);
// One noise source standing still at (x_m, y_m, z_m), array frame.
device::SceneSettings fixedSourceScene(const array::ArrayLayout& layout, double x_m, double y_m,
                                       double z_m);

} // namespace sonavirex::app
