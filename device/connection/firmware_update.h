#pragma once

// The firmware update of the connected array. The image comes from the user
// (a file); without one, a device running other firmware is announced once
// per connection as unsupported and left without streaming. With one, each
// such device is announced once per connection with the verdict (upgrade,
// downgrade) and flashed only after the user's go-ahead, a downgrade only
// when that was allowed explicitly. Every device flashes from the one plan
// on its own control thread; the result combines all of them (any failure
// fails it) and is reported when the last one ends. The installed version is
// set only by a transfer that went well on every device.
//
// Threading: install() runs on control threads, the rest on any thread; the
// state is guarded by one lock, the counters are atomics.

#include "device/protocol/firmware_plan.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sonavirex::device {

class CommandSender;
class DeviceEvents;

enum class FirmwareVerdict {
    Current,     // the device runs the image's version
    Unsupported, // no image to install
    Upgrade,
    Downgrade,
};

// Versions compare as their packed words (major and minor above the build).
FirmwareVerdict firmwareVerdict(uint32_t device_version, std::optional<uint16_t> image_version);
const char* firmwareVerdictText(FirmwareVerdict verdict);
// "v1.1.2.175"
std::string firmwareVersionText(uint32_t word);

class FirmwareUpdate {
public:
    // Builds the plan of image (any version whose two words agree); false,
    // with the reason, when it cannot be flashed. The previous image stays
    // when the new one is refused.
    bool setImage(std::vector<uint8_t> image, std::string& error);
    std::optional<uint16_t> imageVersion() const;

    // A new connection: devices are announced again, go-aheads are forgotten.
    void beginConnection();
    // A device reported firmware other than the supported one. True the first
    // time in this connection (the caller announces it).
    bool noteDevice(int device, uint32_t version, FirmwareVerdict& verdict);
    // The user's go-ahead for every device announced so far; downgrades only
    // with allow_downgrade. The number of devices that will be flashed.
    int approve(bool allow_downgrade);
    // On device's control thread: flashes it when approved (reports through
    // events, pause(ms) paces the packets). nullopt when not approved.
    std::optional<bool> installIfApproved(int device, CommandSender& sender, DeviceEvents* events,
                                          const std::function<void(int)>& pause);

    // Transfers running now; reports posted (started, progress, finished)
    // in this connection's updates: two counters, as a finished update
    // still has its reports to show after the transfers are done.
    int updatesRunning() const { return running_.load(); }
    int activity() const { return activity_.load(); }
    // The version the last update put on every device; nullopt until one
    // went well.
    std::optional<uint16_t> installedVersion() const;

    static constexpr int kMaxDevices = 8;

private:
    mutable std::mutex lock_;
    std::shared_ptr<const FirmwarePlan> plan_;
    uint32_t announced_mask_ = 0;
    uint32_t approved_mask_ = 0;
    uint32_t device_versions_[kMaxDevices] = {};
    bool all_ok_ = true; // over the devices of the update in progress
    std::optional<uint16_t> installed_;
    std::atomic<int> running_{0};
    std::atomic<int> activity_{0};
};

} // namespace sonavirex::device
