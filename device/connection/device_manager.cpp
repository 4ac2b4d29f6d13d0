#include "device/connection/device_manager.h"

#include "array/ring/sample_ring.h"
#include "device/connection/array_identification.h"
#include "device/protocol/command_packets.h"
#include "device/usb_result.h"
#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"
#include "platform/tick_clock.h"

#include <cstring>

namespace sonavirex::device {
namespace {

// Through the platform, so that a call from a thread that must not wait
// (the window's) is reported.
void pauseMs(int ms) {
    platform::sleepFor(std::chrono::milliseconds(ms), "a USB connection pause");
}

const array::ArrayLayout* chosenLayout(const DeviceManagerConfig& config) {
    return config.layout != nullptr ? config.layout : array::defaultLayoutForMicCount(64);
}

// A caller never waits without bound for another connection operation.
constexpr auto kConnectionLockWait = std::chrono::seconds(40);

std::unique_lock<std::mutex> lockWithin(std::mutex& mutex, std::chrono::milliseconds limit) {
    return platform::lockWithin(mutex, limit, "the USB connection lock");
}

} // namespace

// The control-data parser's reports, passed on as the application's.
class DeviceManager::ParserEvents final : public ControlDataEvents {
public:
    explicit ParserEvents(DeviceManager& owner) : owner_(owner) {}
    void faultReported(int, uint16_t flags) override {
        if (owner_.events_ != nullptr) {
            owner_.events_->report(DeviceReport::FaultFlags, flags);
        }
    }
    void firmwareUpdateNeeded(int device, uint32_t version) override {
        owner_.control_.firmware_request_mask.fetch_or(
            StreamControl::bit(device, kControlEndpointIndex));
        owner_.control_.streaming_requested.store(false);
        if (owner_.events_ != nullptr) {
            owner_.events_->firmwareUpdateNeeded(device, version);
        }
    }
    void configurationRecordArrived(uint16_t serial_number) override {
        if (owner_.events_ != nullptr) {
            owner_.events_->report(DeviceReport::RecordArrived, serial_number);
        }
    }

private:
    DeviceManager& owner_;
};

DeviceManager::DeviceManager(UsbTransport& transport, array::SampleRing& ring, DeviceEvents* events,
                             DeviceManagerConfig config)
    : transport_(transport), ring_(ring), events_(events), config_(std::move(config)),
      layout_(chosenLayout(config_)), sample_rate_(config_.sample_rate), verbose_(config_.verbose),
      parser_events_(std::make_unique<ParserEvents>(*this)), parser_(parser_events_.get()),
      fifo_(ring, &telemetry_, events) {
    parser_.setVerbose(config_.verbose);
    fifo_.setVerbose(config_.verbose);
    setSampleRate(config_.sample_rate);
    worker_ = std::thread([this] { workerLoop(); });
}

DeviceManager::~DeviceManager() {
    if (hotplug_registration_ > 0) {
        transport_.deregisterHotplug(hotplug_registration_);
    }
    {
        std::lock_guard lock(worker_lock_);
        worker_stop_ = true;
        worker_jobs_.clear();
    }
    worker_wake_.notify_all();
    worker_.join();
    shutdown();
}

void DeviceManager::setArrayModel(const array::ArrayLayout& layout) {
    layout_ = &layout;
    setSampleRate(sample_rate_.load());
}

uint32_t DeviceManager::setSampleRate(uint32_t sample_rate) {
    const ClockSetting clock = clockSettingFor(layout_->family, sample_rate);
    sample_rate_.store(clock.sample_rate);
    return clock.sample_rate;
}

void DeviceManager::setVerbose(bool verbose) {
    verbose_.store(verbose);
    parser_.setVerbose(verbose);
    fifo_.setVerbose(verbose);
}

void DeviceManager::postState(DeviceState state) {
    if (events_ != nullptr) {
        events_->deviceStateChanged(state);
    }
}

bool DeviceManager::boundElsewhere(const UsbDeviceDescriptor& d, int slot) const {
    for (int s = 0; s < kSlots; ++s) {
        const Slot& other = slots_[static_cast<size_t>(s)];
        if (s != slot && other.handle && other.descriptor.bus_number == d.bus_number &&
            other.descriptor.device_address == d.device_address) {
            return true;
        }
    }
    return false;
}

bool DeviceManager::openSlot(int s) {
    Slot& slot = slots_[static_cast<size_t>(s)];
    slot.busy.fetch_add(1);
    if (slot.handle) {
        closeSlot(s);
    }
    const ConnectionTimings& t = config_.timings;
    const ArrayDeviceRules rules{layout_->family, s, device_count_, config_.maker};
    for (const UsbDeviceDescriptor& d : transport_.enumerate()) {
        // Ids come with the bus listing: nothing else is opened, and a device
        // already bound to another slot is left alone.
        if (!isArrayDescriptor(d) || boundElsewhere(d, s)) {
            continue;
        }
        std::unique_ptr<UsbDeviceHandle> handle = transport_.open(d);
        if (!handle) {
            log("[%i] usb_open failed (bus %i device %i): check the udev rule for %04x:%04x and "
                "membership of its group\n",
                s, d.bus_number, d.device_address, kArrayVendorId, kArrayProductId);
            continue;
        }
        DeviceStrings strings;
        if (!readDeviceStrings(*handle, d, strings) || !matchesArrayDevice(strings, rules)) {
            continue;
        }
        const int configured = handle->setConfiguration(kUsbConfiguration);
        log("[%i] usb_set_configuration %i\r\n", s, configured);
        if (configured < 0) {
            continue;
        }
        pauseMs(t.configure_pause_ms);
        if (handle->claimInterface(kUsbInterface) < 0) {
            log("[%i] usb_claim_interface failed\n", s);
            continue;
        }
        pauseMs(t.configure_pause_ms);
        if (handle->setAltInterface(kUsbInterface, kUsbAltSetting) < 0) {
            log("[%i] usb_set_altinterface failed\n", s);
            handle->releaseInterface(kUsbInterface);
            continue;
        }
        pauseMs(t.configure_pause_ms);
        log("[%i] TrelmorisUSB Found!\n", s);
        {
            std::lock_guard lock(device_lock_);
            slot.handle = std::move(handle);
            slot.descriptor = d;
            slot.present.store(true);
        }
        slot.busy.fetch_sub(1);
        return true;
    }
    slot.busy.fetch_sub(1);
    return false;
}

void DeviceManager::closeSlot(int s) {
    Slot& slot = slots_[static_cast<size_t>(s)];
    pauseMs(config_.timings.close_pause_before_ms);
    std::unique_ptr<UsbDeviceHandle> closing;
    {
        std::lock_guard lock(device_lock_);
        if (!slot.handle) {
            return;
        }
        slot.handle->releaseInterface(kUsbInterface);
        slot.present.store(false);
        closing = std::move(slot.handle);
        slot.descriptor = {};
    }
    closing.reset();
    pauseMs(config_.timings.close_pause_after_ms);
}

bool DeviceManager::initialise() {
    return initialise(layout_->devices);
}

bool DeviceManager::initialise(int device_count) {
    auto lock = lockWithin(connection_lock_, kConnectionLockWait);
    if (!lock.owns_lock()) {
        log("Initialize_USB: another connection operation did not end\n");
        return false;
    }
    return initialiseLocked(device_count);
}

bool DeviceManager::initialiseLocked(int device_count) {
    // Whatever ran before ends completely first: no thread of an earlier
    // connection may touch the slots being bound now.
    shutdownLocked();
    const ConnectionTimings& t = config_.timings;
    if (device_count < 1 || device_count > kSlots) {
        log("[%i] Initialize_USB fail!\n", device_count);
        postState(DeviceState::Changed);
        return false;
    }
    device_count_ = device_count;
    int started = 0;
    bool opened = true;
    for (int s = 0; s < device_count; ++s) {
        if (!openSlot(s)) {
            log("[%i] Initialize_USB fail!\n", s);
            for (int c = 0; c <= s; ++c) {
                closeSlot(c);
            }
            opened = false;
            break;
        }
    }
    if (opened &&
        !fifo_.create(layout_->family, device_count, config_.priorities, config_.join_limits)) {
        for (int c = 0; c < device_count; ++c) {
            closeSlot(c);
        }
        opened = false;
    }
    if (opened) {
        control_.all_threads_mask.store(0);
        control_.running_mask.store(0);
        control_.clearStartMasks();
        control_.streaming_requested.store(false);
        disconnect_posted_.store(false);
        telemetry_.clear();
        for (int s = 0; s < device_count; ++s) {
            Slot& slot = slots_[static_cast<size_t>(s)];
            if (!slot.present.load() || !slot.handle) {
                continue;
            }
            {
                std::lock_guard gain(slot.gain_lock);
                slot.gain_pending = 0;
            }
            bool all = true;
            for (int e = 0; e < kEndpointsPerDevice; ++e) {
                ThreadRecord& r = records_[static_cast<size_t>(3 * s + e)];
                r.handle = slot.handle.get();
                r.open = r.handle != nullptr;
                r.slot = s;
                r.endpoint_index = e;
                r.started.store(false);
                r.finished.store(false);
                r.stop.store(false);
                if (r.spill.empty() && !r.spill.allocate(UsbRxFifo::kTransferBytes)) {
                    log("[%i] no memory for a device thread\n", s);
                    all = false;
                    continue;
                }
                control_.all_threads_mask.fetch_or(StreamControl::bit(s, e));
                r.thread = std::thread([this, &r] { deviceThreadMain(r); });
                for (int waited = 0; !r.started.load() && waited < t.thread_start_limit_ms;
                     waited += 5) {
                    pauseMs(5);
                }
                all = all && r.started.load();
                pauseMs(t.thread_start_pause_ms);
            }
            started += all ? 1 : 0;
        }
    }
    pauseMs(t.initialise_end_pause_ms);
    postState(started == device_count ? DeviceState::Ready : DeviceState::Changed);
    return started == device_count && allThreadsRunning() && allSlotsHaveHandles();
}

void DeviceManager::shutdown() {
    auto lock = lockWithin(connection_lock_, kConnectionLockWait);
    if (!lock.owns_lock()) {
        log("Shutdown USB: another connection operation did not end\n");
        return;
    }
    shutdownLocked();
}

void DeviceManager::shutdownLocked() {
    for (ThreadRecord& r : records_) {
        if (r.thread.joinable()) {
            r.stop.store(true);
        }
    }
    // Each pass of a device thread is bounded (1 s read, 200 ms writes), so
    // they end soon; the wait is logged if it runs out and the join follows.
    const int limit = config_.timings.shutdown_limit_ms;
    int waited = 0;
    while (control_.running_threads.load() > 0 && waited < limit) {
        pauseMs(20);
        waited += 20;
    }
    if (control_.running_threads.load() > 0) {
        log("Shutdown USB: %i device thread(s) still running after %i ms\n",
            control_.running_threads.load(), limit);
    }
    for (ThreadRecord& r : records_) {
        if (r.thread.joinable()) {
            r.thread.join();
        }
        r.handle = nullptr;
    }
    control_.all_threads_mask.store(0);
    control_.streaming_requested.store(false);
    fifo_.free();
    for (int s = 0; s < kSlots; ++s) {
        if (slots_[static_cast<size_t>(s)].handle) {
            closeSlot(s);
        }
    }
}

void DeviceManager::resetArrayDevices() {
    for (const UsbDeviceDescriptor& d : transport_.enumerate()) {
        if (!isArrayDescriptor(d)) {
            continue;
        }
        if (auto handle = transport_.open(d)) {
            log("USB reset bus %i device %i: %i\n", d.bus_number, d.device_address,
                handle->reset());
        }
    }
}

bool DeviceManager::restart() {
    auto lock = lockWithin(connection_lock_, kConnectionLockWait);
    if (!lock.owns_lock()) {
        log("Restart: another connection operation did not end\n");
        return false;
    }
    const ConnectionTimings& t = config_.timings;
    const int64_t start = platform::steadyTicks();
    const int count = device_count_ > 0 ? device_count_ : layout_->devices;
    pauseMs(t.restart_first_pause_ms);
    shutdownLocked();
    resetArrayDevices();
    pauseMs(t.restart_after_reset_ms);
    control_.firmware_updates_running.store(0);
    bool ok = false;
    const int64_t limit =
        start + platform::ticksFromMs(t.restart_first_pause_ms + t.restart_after_reset_ms +
                                      t.restart_limit_ms);
    while (!ok) {
        ok = initialiseLocked(count);
        if (ok || platform::steadyTicks() >= limit) {
            break;
        }
        pauseMs(t.restart_retry_ms);
    }
    if (ok) {
        control_.extra_stop_mask.store(0);
        pauseMs(t.restart_success_pause_ms);
    }
    log("Restart: %.3f ms\n", static_cast<double>(platform::steadyTicks() - start) / 1e4);
    return ok;
}

void DeviceManager::requestRestart() {
    post(WorkerJob::Restart);
}

void DeviceManager::post(WorkerJob job) {
    {
        std::lock_guard lock(worker_lock_);
        worker_jobs_.push_back(job);
    }
    worker_wake_.notify_one();
}

void DeviceManager::workerLoop() {
    platform::setCurrentThreadName("UsbConnect");
    std::unique_lock lock(worker_lock_);
    while (!worker_stop_) {
        if (worker_jobs_.empty()) {
            worker_wake_.wait_for(lock, std::chrono::milliseconds(500));
            continue;
        }
        const WorkerJob job = worker_jobs_.front();
        worker_jobs_.pop_front();
        lock.unlock();
        if (job == WorkerJob::Restart) {
            const bool ok = restart();
            if (events_ != nullptr) {
                events_->restartFinished(ok);
            }
        } else {
            if (!allThreadsRunning()) {
                initialise();
            }
            if (events_ != nullptr) {
                events_->audioDevicesChanged();
            }
        }
        lock.lock();
    }
}

bool DeviceManager::enableHotplug() {
    if (hotplug_registration_ > 0) {
        return true;
    }
    hotplug_registration_ = transport_.registerHotplug([this](const UsbDeviceDescriptor& d,
                                                              HotplugEvent event) {
        // Only note the change: the main timer acts once the bus is quiet.
        last_change_ticks_.store(platform::steadyTicks());
        change_pending_.store(true);
        log("USB device %04x:%04x %s (bus %i device %i)\n", d.vendor_id, d.product_id,
            event == HotplugEvent::Arrived ? "arrived" : "left", d.bus_number, d.device_address);
        if (events_ != nullptr) {
            events_->audioDevicesChanged();
        }
    });
    if (hotplug_registration_ <= 0) {
        log("RegDevNotifications USB_DEVICE: FAIL\n");
        return false;
    }
    log("RegDevNotifications USB_DEVICE: SUCCESS\n");
    return true;
}

void DeviceManager::onMainTimer() {
    if (!change_pending_.load()) {
        return;
    }
    const int64_t quiet_since = last_change_ticks_.load();
    if (platform::steadyTicks() - quiet_since <
        platform::ticksFromMs(config_.timings.hotplug_debounce_ms)) {
        return;
    }
    // A change that came meanwhile moved the deadline: keep waiting for it.
    bool expected = true;
    if (last_change_ticks_.load() != quiet_since ||
        !change_pending_.compare_exchange_strong(expected, false)) {
        return;
    }
    post(WorkerJob::Reconnect);
}

bool DeviceManager::slotHasHandle(int slot) const {
    if (slot < 0 || slot >= kSlots) {
        return false;
    }
    return slots_[static_cast<size_t>(slot)].present.load();
}

bool DeviceManager::allSlotsHaveHandles() const {
    const int count = layout_->devices;
    for (int s = 0; s < count; ++s) {
        if (!slotHasHandle(s)) {
            return false;
        }
    }
    return count > 0;
}

bool DeviceManager::allThreadsRunning() const {
    const uint32_t all = control_.all_threads_mask.load();
    return all != 0 && control_.running_mask.load() == all;
}

bool DeviceManager::isStreaming() const {
    const uint32_t all = control_.all_threads_mask.load();
    return control_.firmware_updates_running.load() == 0 && control_.streaming_requested.load() &&
           all != 0 && control_.start_mask.load() == all;
}

bool DeviceManager::startStreaming() {
    auto lock =
        lockWithin(connection_lock_, std::chrono::milliseconds(config_.timings.start_limit_ms));
    if (!lock.owns_lock()) {
        log("StartRecordCommand: the USB side is being connected\n");
        return false;
    }
    control_.start_stop_in_progress.store(true);
    log("StartRecordCommand (%i)\n", 1);
    if (!control_.streaming_requested.load() && control_.all_threads_mask.load() != 0) {
        control_.clearStartMasks();
        fifo_.reset();
        control_.start_generation.fetch_add(1);
        control_.streaming_requested.store(true);
    }
    const uint32_t all = control_.all_threads_mask.load();
    // A thread that could not start clears the request: no need to wait on.
    for (int waited = 0; waited < config_.timings.start_limit_ms; waited += 5) {
        if (all == 0 || control_.start_mask.load() == all || !control_.streaming_requested.load()) {
            break;
        }
        pauseMs(5);
    }
    if (verbose_.load()) {
        log("dwStartMask=%X\n", control_.start_mask.load());
    }
    if (all == 0 || control_.start_mask.load() != all) {
        control_.streaming_requested.store(false); // the threads that started stop again
        // As on a stop: a thread still inside a read or a START of this
        // attempt would otherwise run into the next start.
        waitUntilNoThreadStreams();
    }
    postState(DeviceState::Changed);
    control_.start_stop_in_progress.store(false);
    return control_.streaming_requested.load();
}

bool DeviceManager::anyThreadStreaming() const {
    return control_.start_mask.load() != 0 || control_.start_commands.load() != 0;
}

void DeviceManager::waitUntilNoThreadStreams() {
    for (int waited = 0; anyThreadStreaming() && waited < config_.timings.start_limit_ms;
         waited += 5) {
        pauseMs(5);
    }
    if (anyThreadStreaming()) {
        log("Device threads still streaming after %i ms (dwStartMask=%X)\n",
            config_.timings.start_limit_ms, control_.start_mask.load());
    }
}

bool DeviceManager::stopStreaming() {
    auto lock =
        lockWithin(connection_lock_, std::chrono::milliseconds(config_.timings.start_limit_ms));
    if (!lock.owns_lock()) {
        log("StartRecordCommand: the USB side is being connected\n");
        control_.streaming_requested.store(false);
        return false;
    }
    control_.start_stop_in_progress.store(true);
    log("StartRecordCommand (%i)\n", 0);
    control_.streaming_requested.store(false);
    waitUntilNoThreadStreams();
    log("dwStartMask=%X\n", control_.start_mask.load());
    fifo_.reset();
    pauseMs(config_.timings.stop_settle_ms);
    postState(DeviceState::Changed);
    control_.start_stop_in_progress.store(false);
    return control_.streaming_requested.load();
}

void DeviceManager::setGains(int slot, const std::array<uint8_t, 16>& gains) {
    if (slot < 0 || slot >= kSlots) {
        return;
    }
    Slot& s = slots_[static_cast<size_t>(slot)];
    std::lock_guard lock(s.gain_lock);
    s.gains = gains;
    s.gain_pending = 0xFFFF;
}

bool DeviceManager::setHeater(const HeaterRequest& request) {
    if (layout_->family != array::DeviceFamily::Channels64) {
        return false;
    }
    std::lock_guard lock(request_lock_);
    heater_request_ = request;
    return true;
}

void DeviceManager::requestRecordSave(std::span<const uint8_t, kFlashRecordBytes> record) {
    std::array<uint8_t, kFlashRecordBytes> copy;
    std::memcpy(copy.data(), record.data(), kFlashRecordBytes);
    std::lock_guard lock(request_lock_);
    save_request_ = copy;
}

} // namespace sonavirex::device
