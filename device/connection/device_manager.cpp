/*
 * Manages the array's USB connection: binding devices to slots, starting their threads and FIFO,
 * starting and stopping streaming, and restarting. Connection operations take connection_lock_
 * with a bounded wait, and the *Locked variants assume the caller already holds it. The state the
 * device threads read (StreamControl masks and flags, the layout, the rate) lives in context_.
 * startStreaming raises streaming_requested and waits for start_mask to equal all_threads_mask.
 * Restarts and hot-plug reconnects are posted to worker_, so they run off the caller's thread.
 */
#include "device/connection/device_manager.h"

#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"
#include "platform/tick_clock.h"

#include <chrono>
#include <thread>

namespace sonavirex::device {
namespace {

// A caller never waits without bound for another connection operation.
constexpr auto kConnectionLockWait = std::chrono::seconds(40);
// How often start and stop re-check the thread masks while they wait.
constexpr auto kStartPoll = std::chrono::milliseconds(5);

// The value the start / stop line carries.
enum class StreamCommand : int { Stop = 0, Start = 1 };

// Through the platform, so that a call from a thread that must not wait
// (the window's) is reported.
void pauseMs(int ms) {
    platform::sleepFor(std::chrono::milliseconds(ms), "a USB connection pause");
}

std::unique_lock<std::mutex> lockWithin(std::mutex& mutex, std::chrono::milliseconds limit) {
    return platform::lockWithin(mutex, limit, "the USB connection lock");
}

} // namespace

// After the members are built, setSampleRate adjusts the configured rate to the clock setting the
// array family supports.
DeviceManager::DeviceManager(UsbTransport& transport, array::SampleRing& ring, DeviceEvents* events,
                             DeviceManagerConfig config)
    : context_(events, std::move(config)), telemetry_(context_),
      fifo_(ring, &telemetry_.store(), events), slots_(transport, context_.config),
      threads_(context_, slots_, fifo_, telemetry_),
      hotplug_(transport, events, context_.config.timings.hotplug_debounce_ms) {
    telemetry_.parser().setVerbose(context_.config.verbose);
    fifo_.setVerbose(context_.config.verbose);
    setSampleRate(context_.config.sample_rate);
}

// Hot-plug is disabled and the worker stopped first, so no reconnect or restart job can begin
// while the connection is being shut down.
DeviceManager::~DeviceManager() {
    hotplug_.disable();
    worker_.stop();
    shutdown();
}

// The current rate is applied again because the rate that is supported depends on the family of
// the new layout.
void DeviceManager::setArrayModel(const array::ArrayLayout& layout) {
    context_.layout = &layout;
    setSampleRate(context_.sample_rate.load());
}

// Returns the rate actually stored, which is whatever clockSettingFor chose for this family and
// may differ from the request.
uint32_t DeviceManager::setSampleRate(uint32_t sample_rate) {
    const ClockSetting clock = clockSettingFor(context_.family(), sample_rate);
    context_.sample_rate.store(clock.sample_rate);
    return clock.sample_rate;
}

void DeviceManager::setVerbose(bool verbose) {
    context_.verbose.store(verbose);
    telemetry_.parser().setVerbose(verbose);
    fifo_.setVerbose(verbose);
}

bool DeviceManager::initialise() {
    return initialise(context_.layout->devices);
}

// Waits at most 40 s for any other connection operation. On timeout it returns false without
// touching the slots.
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
    const ConnectionTimings& t = context_.config.timings;
    // The count must lie between 1 and kSlots. Otherwise nothing is opened, but listeners are
    // still told to refresh.
    if (device_count < 1 || device_count > kSlots) {
        log("[%i] Initialize_USB fail!\n", device_count);
        context_.postState(DeviceState::Changed);
        return false;
    }
    context_.device_count = device_count;
    int started = 0;
    bool opened = true;
    // If slot s fails, slots 0 through s are closed, including the failed one, and no thread or
    // FIFO is created.
    for (int s = 0; s < device_count; ++s) {
        if (!slots_.open(s, *context_.layout, device_count)) {
            log("[%i] Initialize_USB fail!\n", s);
            for (int c = 0; c <= s; ++c) {
                slots_.close(c);
            }
            opened = false;
            break;
        }
    }
    // The FIFO is created only after every slot has opened. If it cannot be created, every opened
    // slot is closed again.
    if (opened && !fifo_.create(context_.family(), device_count, context_.config.priorities,
                                context_.config.join_limits)) {
        for (int c = 0; c < device_count; ++c) {
            slots_.close(c);
        }
        opened = false;
    }
    // Masks and flags are cleared before any thread starts, so bits left over from an earlier
    // connection cannot make it look as if every thread is running or streaming.
    if (opened) {
        StreamControl& control = context_.control;
        control.all_threads_mask.store(0);
        control.running_mask.store(0);
        control.clearStartMasks();
        control.streaming_requested.store(false);
        threads_.beginConnection();
        context_.firmware.beginConnection();
        telemetry_.store().clear();
        // A slot without a present device or handle gets no thread, which leaves started below
        // device_count.
        for (int s = 0; s < device_count; ++s) {
            if (!slots_[s].present.load() || !slots_[s].handle) {
                continue;
            }
            started += threads_.startSlot(s) ? 1 : 0;
        }
    }
    pauseMs(t.initialise_end_pause_ms);
    // Ready is posted only when every slot's thread started. For example, 2 threads started out of
    // 3 posts Changed and the call returns false.
    context_.postState(started == device_count ? DeviceState::Ready : DeviceState::Changed);
    // Success also requires every started thread to be running and every device of the layout to
    // hold a handle. The latter is counted by layout->devices, not by device_count.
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
    threads_.stopAll();
    context_.control.all_threads_mask.store(0);
    context_.control.streaming_requested.store(false);
    fifo_.free();
    slots_.closeAll();
}

// The sequence is: pause, shut down, reset the array devices, pause again, then retry
// initialisation until the time limit runs out.
bool DeviceManager::restart() {
    auto lock = lockWithin(connection_lock_, kConnectionLockWait);
    if (!lock.owns_lock()) {
        log("Restart: another connection operation did not end\n");
        return false;
    }
    const ConnectionTimings& t = context_.config.timings;
    const int64_t start = platform::steadyTicks();
    // The device count of the last initialisation is preferred. The layout's count is used only
    // when nothing was initialised yet.
    const int count = context_.device_count > 0 ? context_.device_count : context_.layout->devices;
    pauseMs(t.restart_first_pause_ms);
    shutdownLocked();
    slots_.resetArrayDevices();
    pauseMs(t.restart_after_reset_ms);
    // Clearing the counter keeps isStreaming from being held false by a transfer of the earlier
    // connection.
    context_.control.firmware_updates_running.store(0);
    // Tried at least once, then again after each retry pause until the
    // limit (counted from the restart's start) has passed.
    const int64_t limit =
        start + platform::ticksFromMs(t.restart_first_pause_ms + t.restart_after_reset_ms +
                                      t.restart_limit_ms);
    // With the default timings the limit is 2000 + 1000 + 30000 = 33000 ms after start. If the two
    // pauses and the shutdown took 3100 ms, about 29900 ms remain for retries, tried every 500 ms.
    const auto left =
        std::chrono::milliseconds(platform::msFromTicks(limit - platform::steadyTicks()));
    // Each attempt is a full initialiseLocked, which itself shuts down whatever the previous
    // attempt left running.
    const bool ok = platform::pollUntil([&] { return initialiseLocked(count); }, left,
                                        std::chrono::milliseconds(t.restart_retry_ms));
    if (ok) {
        // The extra stop mask is cleared only after a successful restart.
        context_.control.extra_stop_mask.store(0);
        pauseMs(t.restart_success_pause_ms);
    }
    log("Restart: %.3f ms\n",
        static_cast<double>(platform::steadyTicks() - start) / platform::kTicksPerMs);
    return ok;
}

// The restart runs on the worker thread, and the caller learns the result through restartFinished.
void DeviceManager::requestRestart() {
    worker_.post([this] { restartAndReport(); });
}

void DeviceManager::restartAndReport() {
    const bool ok = restart();
    if (context_.events != nullptr) {
        context_.events->restartFinished(ok);
    }
}

// It initialises again only when some thread is not running, so a device change while the array is
// fully connected does not restart it. The audio device lists are refreshed in both cases.
void DeviceManager::reconnect() {
    if (!allThreadsRunning()) {
        initialise();
    }
    if (context_.events != nullptr) {
        context_.events->audioDevicesChanged();
    }
}

bool DeviceManager::enableHotplug() {
    return hotplug_.enable();
}

// A reconnect is posted when the hot-plug watcher reports a change, and that watcher was built
// with hotplug_debounce_ms.
void DeviceManager::onMainTimer() {
    if (hotplug_.takeQuietChange()) {
        worker_.post([this] { reconnect(); });
    }
}

bool DeviceManager::slotHasHandle(int slot) const {
    return slots_.hasHandle(slot);
}

bool DeviceManager::allSlotsHaveHandles() const {
    return slots_.allHaveHandles(context_.layout->devices);
}

// An all_threads_mask of 0 means no thread was counted, so the result is false even though
// running_mask also reads 0.
bool DeviceManager::allThreadsRunning() const {
    const uint32_t all = context_.control.all_threads_mask.load();
    return all != 0 && context_.control.running_mask.load() == all;
}

// Streaming requires four things at once: no firmware transfer running, a pending request, at
// least one thread, and every thread's start bit set.
bool DeviceManager::isStreaming() const {
    const StreamControl& control = context_.control;
    const uint32_t all = control.all_threads_mask.load();
    return control.firmware_updates_running.load() == 0 && control.streaming_requested.load() &&
           all != 0 && control.start_mask.load() == all;
}

bool DeviceManager::startStreaming() {
    StreamControl& control = context_.control;
    const ConnectionTimings& t = context_.config.timings;
    // The lock wait here is limited to start_limit_ms (1500 ms by default), not the 40 s used for
    // connecting.
    auto lock = lockWithin(connection_lock_, std::chrono::milliseconds(t.start_limit_ms));
    if (!lock.owns_lock()) {
        log("StartRecordCommand: the USB side is being connected\n");
        return false;
    }
    control.start_stop_in_progress.store(true);
    log("StartRecordCommand (%i)\n", static_cast<int>(StreamCommand::Start));
    // Only a new request (none pending, threads present) clears the start masks, resets the FIFO
    // and advances the generation. A repeated start while streaming only waits and reports.
    if (!control.streaming_requested.load() && control.all_threads_mask.load() != 0) {
        control.clearStartMasks();
        fifo_.reset();
        control.start_generation.fetch_add(1);
        control.streaming_requested.store(true);
    }
    const uint32_t all = control.all_threads_mask.load();
    // A thread that could not start clears the request: no need to wait on.
    platform::pollUntil(
        [&] {
            // The wait ends when there are no threads, when every thread has started, or when a
            // thread has withdrawn the request.
            return all == 0 || control.start_mask.load() == all ||
                   !control.streaming_requested.load();
        },
        std::chrono::milliseconds(t.start_limit_ms), kStartPoll);
    if (context_.verbose.load()) {
        log("dwStartMask=%X\n", control.start_mask.load());
    }
    // A partial start is rolled back. For example, all = 0b11 with start_mask 0b01 after the limit
    // clears the request and waits until no thread streams.
    if (all == 0 || control.start_mask.load() != all) {
        control.streaming_requested.store(false); // the threads that started stop again
        // As on a stop: a thread still inside a read or a START of this
        // attempt would otherwise run into the next start.
        threads_.waitUntilNoneStreams();
    }
    context_.postState(DeviceState::Changed);
    control.start_stop_in_progress.store(false);
    // Returns true only when the request survived, meaning every thread started.
    return control.streaming_requested.load();
}

bool DeviceManager::anyThreadStreaming() const {
    return threads_.anyStreaming();
}

bool DeviceManager::stopStreaming() {
    StreamControl& control = context_.control;
    const ConnectionTimings& t = context_.config.timings;
    auto lock = lockWithin(connection_lock_, std::chrono::milliseconds(t.start_limit_ms));
    if (!lock.owns_lock()) {
        log("StartRecordCommand: the USB side is being connected\n");
        // Even without the lock, the request is cleared, so the device threads still stop
        // streaming.
        control.streaming_requested.store(false);
        return false;
    }
    control.start_stop_in_progress.store(true);
    log("StartRecordCommand (%i)\n", static_cast<int>(StreamCommand::Stop));
    control.streaming_requested.store(false);
    // The FIFO is reset only after every thread has left streaming, so no thread writes into it
    // during the reset.
    threads_.waitUntilNoneStreams();
    log("dwStartMask=%X\n", control.start_mask.load());
    fifo_.reset();
    pauseMs(t.stop_settle_ms);
    context_.postState(DeviceState::Changed);
    control.start_stop_in_progress.store(false);
    // Returns the flag this call has just cleared.
    return control.streaming_requested.load();
}

void DeviceManager::setGains(int slot, const std::array<uint8_t, 16>& gains) {
    slots_.setGains(slot, gains);
}

bool DeviceManager::setHeater(const HeaterRequest& request) {
    // The heater exists only on the 64-channel family. Other families return false and nothing is
    // sent.
    if (context_.family() != array::DeviceFamily::Channels64) {
        return false;
    }
    threads_.setHeater(request);
    return true;
}

void DeviceManager::requestRecordSave(std::span<const uint8_t, kFlashRecordBytes> record) {
    threads_.requestRecordSave(record);
}

} // namespace sonavirex::device
