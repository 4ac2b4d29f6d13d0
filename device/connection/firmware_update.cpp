/*
 * Judges the loaded firmware image against each device's version and flashes approved devices one
 * transfer per approval. setImage builds a FirmwarePlan held by shared pointer, so a running
 * transfer keeps its plan when a newer image replaces it. noteDevice stores each device's version
 * and announces it once per connection; approve turns announced upgrades, and downgrades when
 * allowed, into approval bits. installIfApproved consumes a bit and sends the records, and the
 * last of the overlapping transfers sets installed_ and posts the finished event. lock_ guards the
 * plan, masks and versions; running_ and activity_ are atomics.
 */
#include "device/connection/firmware_update.h"

#include "device/connection/device_events.h"
#include "device/protocol/command_sender.h"
#include "device/protocol/status_packet.h"
#include "infra/log/diagnostic_log.h"

#include <chrono>
#include <cstdio>
#include <random>

namespace sonavirex::device {
namespace {

// The pause after a device's transfer before it counts as finished: the
// loader writes its last sector meanwhile.
constexpr int kAfterTransferMs = 400;

// Every caller keeps device within 0 to kMaxDevices-1 first, so the shift stays below 8.
uint32_t bitOf(int device) {
    return 1u << device;
}

} // namespace

// Compared as plain integers: device 0x0102 against image 0x0103 gives Upgrade, against 0x0101
// Downgrade.
FirmwareVerdict firmwareVerdict(uint32_t device_version, std::optional<uint16_t> image_version) {
    if (!image_version) {
        return FirmwareVerdict::Unsupported;
    }
    if (device_version == *image_version) {
        return FirmwareVerdict::Current;
    }
    return device_version < *image_version ? FirmwareVerdict::Upgrade : FirmwareVerdict::Downgrade;
}

const char* firmwareVerdictText(FirmwareVerdict verdict) {
    switch (verdict) {
    case FirmwareVerdict::Current:
        return "current";
    case FirmwareVerdict::Unsupported:
        return "unsupported";
    case FirmwareVerdict::Upgrade:
        return "upgrade";
    case FirmwareVerdict::Downgrade:
        return "downgrade";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

std::string firmwareVersionText(uint32_t word) {
    const FirmwareVersion v = decodeFirmwareVersion(word);
    char text[48];
    // The build is zero-padded to three digits, so build 7 prints as 007.
    std::snprintf(text, sizeof text, "v%i.%i.%i.%03i", v.major, v.minor, v.patch, v.build);
    return text;
}

// The plan is built before the lock is taken; on failure plan_ keeps the previous image.
bool FirmwareUpdate::setImage(std::vector<uint8_t> image, std::string& error) {
    auto plan = std::make_shared<FirmwarePlan>();
    if (!buildFirmwarePlan(image, std::nullopt, *plan, error)) {
        return false;
    }
    log("\nCode size: %i bytes, flash: %i,  erase: %i\n", static_cast<int>(plan->code_size),
        plan->data_records, plan->erase_records);
    std::lock_guard guard(lock_);
    plan_ = std::move(plan);
    return true;
}

std::optional<uint16_t> FirmwareUpdate::imageVersion() const {
    std::lock_guard guard(lock_);
    if (!plan_) {
        return std::nullopt;
    }
    return plan_->version;
}

// Device versions and installed_ are kept across connections.
void FirmwareUpdate::beginConnection() {
    std::lock_guard guard(lock_);
    announced_mask_ = 0;
    approved_mask_ = 0;
    activity_.store(0);
}

bool FirmwareUpdate::noteDevice(int device, uint32_t version, FirmwareVerdict& verdict) {
    if (device < 0 || device >= kMaxDevices) {
        return false;
    }
    std::lock_guard guard(lock_);
    // The verdict and stored version are refreshed on every call, even for a device already
    // announced, so approve judges the latest version.
    verdict =
        firmwareVerdict(version, plan_ ? std::optional<uint16_t>(plan_->version) : std::nullopt);
    device_versions_[device] = version;
    if ((announced_mask_ & bitOf(device)) != 0) {
        return false;
    }
    announced_mask_ |= bitOf(device);
    return true;
}

// Only devices announced so far are approved; one announced later needs another approve. Current
// and Unsupported devices are never approved.
int FirmwareUpdate::approve(bool allow_downgrade) {
    std::lock_guard guard(lock_);
    if (!plan_) {
        return 0;
    }
    int count = 0;
    for (int device = 0; device < kMaxDevices; ++device) {
        if ((announced_mask_ & bitOf(device)) == 0) {
            continue;
        }
        const FirmwareVerdict verdict = firmwareVerdict(device_versions_[device], plan_->version);
        if (verdict == FirmwareVerdict::Upgrade ||
            (verdict == FirmwareVerdict::Downgrade && allow_downgrade)) {
            approved_mask_ |= bitOf(device);
            ++count;
        }
    }
    return count;
}

std::optional<bool> FirmwareUpdate::installIfApproved(int device, CommandSender& sender,
                                                      DeviceEvents* events,
                                                      const std::function<void(int)>& pause) {
    std::shared_ptr<const FirmwarePlan> plan;
    uint32_t from = 0;
    {
        std::lock_guard guard(lock_);
        if (device < 0 || device >= kMaxDevices || (approved_mask_ & bitOf(device)) == 0 ||
            !plan_) {
            return std::nullopt;
        }
        // A second call for the same device returns nullopt until it is approved again.
        approved_mask_ &= ~bitOf(device); // one transfer per go-ahead
        plan = plan_;
        from = device_versions_[device];
        // The first transfer of an overlapping batch resets the combined result; later ones join
        // it.
        if (running_.fetch_add(1) == 0) {
            all_ok_ = true;
        }
    }
    ++activity_;
    if (events != nullptr) {
        events->firmwareStarted(device, from, plan->version);
    }
    std::mt19937 random(
        static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    // The callback adds a fresh random value to each checksum and squares the sum in wrapping
    // 32-bit arithmetic.
    const auto records = firmwareWireRecords(*plan, [&](uint32_t checksum) {
        const uint32_t r = static_cast<uint32_t>(random()) + checksum;
        return r * r;
    });
    const bool ok = sendFirmware(sender, records, pause, [&](int percent) {
        ++activity_;
        if (events != nullptr) {
            events->firmwareProgress(device, percent);
        }
    });
    log("firmware update: %X\n", ok ? 1 : 0);
    // Every transfer, failed or not, waits this long before it counts as finished.
    pause(kAfterTransferMs);
    bool last = false;
    bool all_ok = false;
    {
        std::lock_guard guard(lock_);
        all_ok_ = all_ok_ && ok;
        // Only the transfer that takes running_ from 1 to 0 reports: with two devices, the first
        // to end leaves 1 and the second finishes the batch.
        last = running_.fetch_sub(1) == 1;
        all_ok = all_ok_;
        if (last && all_ok) {
            installed_ = plan->version;
        }
    }
    if (last) {
        ++activity_;
        if (events != nullptr) {
            events->firmwareFinished(all_ok);
        }
    }
    // Returns this device's own result; the combined one goes only to firmwareFinished.
    return ok;
}

std::optional<uint16_t> FirmwareUpdate::installedVersion() const {
    std::lock_guard guard(lock_);
    return installed_;
}

} // namespace sonavirex::device
