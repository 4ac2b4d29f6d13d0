/*
 * Starts and stops the per-endpoint device threads of each slot and hands them requests. startSlot
 * prepares one Record per endpoint, adds its bit to all_threads_mask and waits, bounded, for each
 * thread to raise its started flag. stopAll raises every record's stop flag, waits on
 * thread_ended_ until the running-thread counter reaches zero or the shutdown limit passes, then
 * joins. Heater and record-save requests are stored as optionals under request_lock_, and a newer
 * request replaces one still pending.
 */
#include "device/connection/device_threads.h"

#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace sonavirex::device {
namespace {

constexpr auto kStartPoll = std::chrono::milliseconds(5);
constexpr auto kStreamingPoll = std::chrono::milliseconds(5);

// A pause configured as zero or less returns at once instead of sleeping.
void pauseMs(int ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

} // namespace

DeviceThreads::DeviceThreads(ConnectionContext& context, DeviceSlots& slots, UsbRxFifo& fifo,
                             DeviceTelemetry& telemetry)
    : context_(context), control_(context.control), slots_(slots), fifo_(fifo),
      telemetry_(telemetry) {}

// The threads capture this and refer to its members, so they are stopped and joined before any
// member is destroyed.
DeviceThreads::~DeviceThreads() {
    stopAll();
}

bool DeviceThreads::startSlot(int s) {
    const ConnectionTimings& t = context_.config.timings;
    DeviceSlot& slot = slots_[s];
    {
        // The new threads of this slot start with no gain left pending from an earlier run.
        std::lock_guard gain(slot.gain_lock);
        slot.gain_pending = 0;
    }
    bool all = true;
    for (int e = 0; e < kEndpointsPerDevice; ++e) {
        // Records are grouped by slot; with kEndpointsPerDevice = 3, slot 2 endpoint 1 is record
        // 7.
        Record& r = records_[static_cast<size_t>(kEndpointsPerDevice * s + e)];
        r.handle = slot.handle.get();
        r.open = r.handle != nullptr;
        r.slot = s;
        r.endpoint_index = e;
        r.started.store(false);
        r.finished.store(false);
        r.stop.store(false);
        // The spill buffer is allocated once and kept across restarts; if allocation fails, only
        // this endpoint is skipped, the result becomes false and the other endpoints still start.
        if (r.spill.empty() && !r.spill.allocate(UsbRxFifo::kTransferBytes)) {
            log("[%i] no memory for a device thread\n", s);
            all = false;
            continue;
        }
        // The bit is set before the thread is created, so it stays set even if creation or the
        // start wait fails.
        control_.all_threads_mask.fetch_or(StreamControl::bit(s, e));
        char name[16];
        std::snprintf(name, sizeof name, "DvThread%i.%i", s, e);
        const bool created =
            r.thread.start({name, platform::ThreadRole::Device, context_.config.priorities,
                            [this, &r](platform::ThreadFault) { finishThread(r, true); }},
                           [this, &r] { threadMain(r); });
        // A thread that was not created counts as not running without any wait; otherwise started
        // is polled every 5 ms up to thread_start_limit_ms.
        const bool running =
            created && platform::waitForFlag(r.started, true,
                                             std::chrono::milliseconds(t.thread_start_limit_ms),
                                             "a device thread to start", kStartPoll);
        all = all && running;
        // The pause between threads is taken even after a failure.
        pauseMs(t.thread_start_pause_ms);
    }
    return all;
}

void DeviceThreads::stopAll() {
    for (Record& r : records_) {
        if (r.thread.joinable()) {
            r.stop.store(true);
        }
    }
    // Each pass of a device thread is bounded (1 s read, 200 ms writes), so
    // they end soon; the wait is logged if it runs out and the join follows.
    const int limit = context_.config.timings.shutdown_limit_ms;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    // Each ending thread wakes the event once, so the loop waits again while others still run,
    // recomputing the remaining time so the whole wait stays within the limit.
    while (control_.running_threads.load() > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        thread_ended_.waitFor(left);
    }
    if (control_.running_threads.load() > 0) {
        log("Shutdown USB: %i device thread(s) still running after %i ms\n",
            control_.running_threads.load(), limit);
    }
    // Joining follows even after the wait ran out, so this can block until every thread has
    // returned.
    for (Record& r : records_) {
        r.thread.join();
        r.handle = nullptr;
    }
}

bool DeviceThreads::anyStreaming() const {
    return control_.start_mask.load() != 0 || control_.start_commands.load() != 0;
}

void DeviceThreads::waitUntilNoneStreams() {
    const int limit = context_.config.timings.start_limit_ms;
    // Polls every 5 ms. There is no result, so the caller goes on either way after the logged
    // time-out.
    if (!platform::pollUntil([this] { return !anyStreaming(); }, std::chrono::milliseconds(limit),
                             kStreamingPoll)) {
        log("Device threads still streaming after %i ms (dwStartMask=%X)\n", limit,
            control_.start_mask.load());
    }
}

void DeviceThreads::setHeater(const HeaterRequest& request) {
    std::lock_guard lock(request_lock_);
    heater_request_ = request;
}

void DeviceThreads::requestRecordSave(std::span<const uint8_t, kFlashRecordBytes> record) {
    // The copy is made before the lock is taken, so the lock is held only for the assignment.
    std::array<uint8_t, kFlashRecordBytes> copy;
    std::memcpy(copy.data(), record.data(), kFlashRecordBytes);
    std::lock_guard lock(request_lock_);
    save_request_ = copy;
}

} // namespace sonavirex::device
