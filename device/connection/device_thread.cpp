// The body of the three threads of every device: the control thread (commands,
// status, configuration record, heater, gains) and the two audio threads. Each
// reads its endpoint while idle, passes the flush and start barriers together
// with the others, reads bulk transfers into the receive FIFO while
// streaming, and goes back to idle when streaming is no longer requested.
#include "device/connection/device_manager.h"
#include "device/protocol/command_packets.h"
#include "device/protocol/flash_record_transfer.h"
#include "device/usb_result.h"
#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

#include <cfenv>
#include <cstdio>

namespace sonavirex::device {
namespace {

constexpr int kIdleReadBytes = 512;
constexpr int kIdleReadTimeoutMs = 5;
constexpr int kStreamReadTimeoutMs = 1000;
constexpr int kDrainTimeoutMs = 2;
constexpr int kEmptyTimeoutMs = 5;
constexpr int kMaxDrainReads = 128; // a device that never runs dry cannot hold a thread
constexpr int kTimeoutsForReport = 4;
constexpr int kGainIntervalMs = 60;
constexpr auto kSlotWait = std::chrono::milliseconds(100);

int64_t nowTicks() {
    return platform::steadyTicks();
}

void pauseMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

struct DeviceManager::ThreadState {
    ThreadRecord& record;
    Slot& slot;
    UsbDeviceHandle* handle;
    uint32_t bit;
    uint8_t endpoint;
    bool control;
    bool master;
    bool streaming = false;
    int timeouts = 0;
    int64_t deadline = 0;
    int64_t last_gain = 0;
    int errors = 0;          // last failing result, for the end line
    uint32_t generation = 0; // the start this thread streams for
};

void DeviceManager::deviceThreadMain(ThreadRecord& record) {
    Slot& slot = slots_[static_cast<size_t>(record.slot)];
    ThreadState t{record,
                  slot,
                  record.handle,
                  StreamControl::bit(record.slot, record.endpoint_index),
                  inEndpoint(record.endpoint_index),
                  record.endpoint_index == kControlEndpointIndex,
                  record.slot == 0};
    char name[16];
    std::snprintf(name, sizeof name, "DvThread%i.%i", record.slot, record.endpoint_index);
    platform::setCurrentThreadName(name);
    platform::applyThreadPriority(platform::ThreadRole::Device, config_.priorities);
    std::fesetround(FE_TONEAREST);
    control_.running_threads.fetch_add(1);
    log("Start DvThread UsbID%i [Ep#%i] ...\n", record.slot, record.endpoint_index);
    record.started.store(true);
    fifo_.clearBlockStatistics();

    if (t.control) {
        slot.sender.attach(t.handle);
        slot.sender.resetPacketId();
        control_.running_mask.fetch_or(t.bit);
        postState(DeviceState::Changed);
        sendStop(t);
        pauseMs(1);
        PacketBuffer packet;
        const uint16_t size = buildGetStatus(slot.sender.takePacketId(), packet);
        slot.sender.write(packet, size, 200, true);
        pauseMs(1);
        t.deadline = nowTicks() + platform::ticksFromMs(20);
        if (t.master) {
            requestFlashRecord(slot.sender, parser_);
            pauseMs(5);
            t.deadline = nowTicks() + platform::ticksFromMs(200);
        }
    } else {
        control_.running_mask.fetch_or(t.bit);
        postState(DeviceState::Changed);
    }

    bool lost = false;
    while (!record.stop.load()) {
        if (slot.busy.load() > 0 || t.handle == nullptr) {
            if (verbose_.load()) {
                log("WAIT\n");
            }
            pauseMs(20);
            continue;
        }
        if ((control_.extra_stop_mask.load() & t.bit) != 0) {
            break;
        }
        const bool ok = t.streaming ? streamingPass(t) : idlePass(t);
        if (!ok) {
            lost = !record.stop.load();
            break;
        }
        if (t.control && layout_->family == array::DeviceFamily::Channels16) {
            sendPendingGain(t);
        }
    }

    control_.running_mask.fetch_and(~t.bit);
    control_.start_mask.fetch_and(~t.bit);
    control_.streaming_requested.store(false);
    // The loss of any device is the application's disconnect signal, posted
    // once per connection however many threads notice it.
    if (lost && !disconnect_posted_.exchange(true)) {
        postState(DeviceState::Disconnected);
    }
    const ReceiveStats stats = fifo_.stats();
    log("End DvThread UsbID%i [Ep#%i] ... (Errors:%i(%i))\n", record.slot, record.endpoint_index,
        static_cast<int>(stats.join.overflows),
        static_cast<int>(stats.join.realignments_off_first));
    if (t.control) {
        slot.sender.attach(nullptr);
    }
    parser_.invalidateRecord();
    record.finished.store(true);
    control_.running_threads.fetch_sub(1);
}

bool DeviceManager::idlePass(ThreadState& t) {
    uint8_t buffer[kIdleReadBytes];
    const int n = t.handle->bulkRead(t.endpoint, buffer, kIdleReadBytes, kIdleReadTimeoutMs);
    if (n >= 0) {
        if (t.control && n > 0) {
            parser_.parse(t.record.slot, std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
            if (t.master) {
                storeMasterTelemetry();
            }
        }
        // Audio endpoints hold only leftovers of a stream while idle.
    } else if (n != kUsbTimeout) {
        t.errors = n;
        return false;
    }
    if (control_.streaming_requested.load()) {
        return beginStreaming(t);
    }
    return t.control ? housekeeping(t) : true;
}

bool DeviceManager::waitForMask(const std::atomic<uint32_t>& mask, ThreadState& t) {
    const int64_t until = nowTicks() + platform::ticksFromMs(config_.timings.barrier_limit_ms);
    while (mask.load() != control_.all_threads_mask.load()) {
        if (t.record.stop.load() || !stillRequested(t) || nowTicks() >= until) {
            return false;
        }
        pauseMs(1);
    }
    return true;
}

bool DeviceManager::stillRequested(const ThreadState& t) const {
    return control_.streaming_requested.load() && control_.start_generation.load() == t.generation;
}

bool DeviceManager::beginStreaming(ThreadState& t) {
    t.generation = control_.start_generation.load();
    // Drain what the endpoint still holds, then wait until every thread did.
    uint8_t buffer[kIdleReadBytes];
    for (int reads = 0; reads < kMaxDrainReads; ++reads) {
        if (t.handle->bulkRead(t.endpoint, buffer, kIdleReadBytes, kDrainTimeoutMs) !=
            kIdleReadBytes) {
            break;
        }
    }
    control_.flushed_mask.fetch_or(t.bit);
    waitForMask(control_.flushed_mask, t);
    t.deadline = nowTicks() + platform::ticksFromMs(500);
    if (!stillRequested(t)) {
        return true; // stopped, or started anew meanwhile: the next pass begins again
    }
    if (!t.control) {
        control_.start_mask.fetch_or(t.bit);
        control_.started_mask.fetch_or(t.bit);
        t.streaming = true;
        t.timeouts = 0;
        return true;
    }
    if (t.master && layout_->family == array::DeviceFamily::Channels16) {
        // The slaves start first and wait for the master's clock; a slave
        // armed after the master started would join blocks later.
        pauseMs(20);
        uint32_t slaves = 0;
        for (int s = 1; s < device_count_; ++s) {
            slaves |= StreamControl::bit(s, kControlEndpointIndex);
        }
        const int64_t until = nowTicks() + platform::ticksFromMs(config_.timings.barrier_limit_ms);
        while ((control_.start_mask.load() & slaves) != slaves && stillRequested(t) &&
               !t.record.stop.load() && nowTicks() < until) {
            pauseMs(1);
        }
    }
    // Counted before the request is looked at again, so that a start that
    // failed meanwhile waits for this command's outcome: a clock started for
    // a withdrawn start would fill the endpoints of the next one with blocks
    // of another run.
    control_.start_commands.fetch_add(1);
    if (!stillRequested(t) || t.record.stop.load()) {
        control_.start_commands.fetch_sub(1);
        return true; // a slave refused its START, or the start was renewed
    }
    const ClockSetting clock = clockSettingFor(layout_->family, sample_rate_.load());
    PacketBuffer packet;
    const uint16_t size = buildStartAudio(t.slot.sender.takePacketId(), clock.divider, packet);
    const int result = t.slot.sender.write(packet, size, 20, true);
    t.deadline = nowTicks() + platform::ticksFromMs(1000);
    if (commandAccepted(result, size)) {
        control_.start_mask.fetch_or(t.bit);
        control_.started_mask.fetch_or(t.bit);
        control_.start_commands.fetch_sub(1);
        if (t.master) {
            waitForMask(control_.started_mask, t);
        }
        t.streaming = true;
        t.timeouts = 0;
        return true;
    }
    log("START AUDIO UsbID%i failed (%i)\n", t.record.slot, result);
    control_.start_mask.fetch_and(~t.bit);
    control_.streaming_requested.store(false);
    // The device may have started although the answer was lost: stop it.
    sendStop(t);
    emptyEndpoint(t);
    control_.start_commands.fetch_sub(1);
    return result >= 0 || result == kUsbTimeout || result == kUsbIoError;
}

bool DeviceManager::streamingPass(ThreadState& t) {
    if (stillRequested(t)) {
        UsbRxFifo::Slot slot = fifo_.acquire(kSlotWait);
        uint8_t* into = slot.data;
        if (into == nullptr) {
            into = t.record.spill.data(); // every FIFO slot is out: read and drop
        }
        const int n =
            t.handle->bulkRead(t.endpoint, into, UsbRxFifo::kTransferBytes, kStreamReadTimeoutMs);
        if (n > 0) {
            if (slot.data == nullptr) {
                fifo_.countSpilled();
            } else if (stillRequested(t)) {
                fifo_.queue(slot, t.record.slot, t.record.endpoint_index, n);
                slot.index = -1; // handed over
            }
            t.timeouts = 0;
        } else if (n == kUsbTimeout) {
            // The control endpoint is quiet while streaming by nature; only
            // silent audio endpoints mean the host is not keeping up.
            if (!t.control && ++t.timeouts >= kTimeoutsForReport) {
                t.timeouts = 0;
                timeout_reports_.fetch_add(1);
                log("USB Rx time-out UsbID%i [Ep#%i]\n", t.record.slot, t.record.endpoint_index);
                if (events_ != nullptr) {
                    events_->report(DeviceReport::UsbTimeouts, 0);
                }
            }
        } else if (n < 0) {
            fifo_.release(slot);
            t.errors = n;
            return false;
        }
        fifo_.release(slot);
    }
    if (stillRequested(t)) {
        return true;
    }
    if (!t.control) {
        control_.start_mask.fetch_and(~t.bit);
        emptyEndpoint(t);
        t.streaming = false;
        return true;
    }
    const int result = sendStop(t);
    if (result == kStopAudioBytes) {
        control_.start_mask.fetch_and(~t.bit);
        emptyEndpoint(t);
        t.streaming = false;
    } else if (result < 0 && result != kUsbTimeout) {
        t.errors = result;
        return false; // the device is gone
    }
    t.deadline = nowTicks() + platform::ticksFromMs(20);
    const ReceiveStats stats = fifo_.stats();
    log("STOP AUDIO UsbID%i [Ep#%i] ... (Errors:%i(%i)) \n", t.record.slot, t.record.endpoint_index,
        static_cast<int>(stats.join.overflows),
        static_cast<int>(stats.join.realignments_off_first));
    return true;
}

bool DeviceManager::housekeeping(ThreadState& t) {
    const uint32_t firmware_bit = StreamControl::bit(t.record.slot, kControlEndpointIndex);
    if ((control_.firmware_request_mask.fetch_and(~firmware_bit) & firmware_bit) != 0) {
        // The firmware transfer itself belongs to the updater, which is not
        // part of this connection layer; the request is reported to the
        // application (firmwareUpdateNeeded) when the status arrives.
        log("FirmwareUpdate = FAIL\n");
        return true;
    }
    const int64_t now = nowTicks();
    if (!control_.start_stop_in_progress.load() && now >= t.deadline) {
        if (t.master && !parser_.recordValid()) {
            requestFlashRecord(t.slot.sender, parser_);
            pauseMs(5);
            t.deadline = nowTicks() + platform::ticksFromMs(500);
            return true;
        }
        PacketBuffer packet;
        const uint16_t size = buildGetStatus(t.slot.sender.takePacketId(), packet);
        const int result = t.slot.sender.write(packet, size, 100, false);
        if (commandAccepted(result, size)) {
            pauseMs(2);
        }
        t.deadline = nowTicks() + platform::ticksFromMs(200);
        if (result < 0 && result != kUsbTimeout) {
            t.errors = result;
            return false;
        }
        return true;
    }
    if (!t.master) {
        return true;
    }
    std::optional<std::array<uint8_t, kFlashRecordBytes>> save;
    std::optional<HeaterRequest> heater;
    {
        std::lock_guard lock(request_lock_);
        save.swap(save_request_);
        if (!save) {
            heater.swap(heater_request_);
        }
    }
    if (save) {
        saveFlashRecord(t.slot.sender, *save);
        pauseMs(100);
        return true;
    }
    if (heater) {
        PacketBuffer packet;
        const uint16_t size = buildSetHeater(t.slot.sender.takePacketId(), heater->on ? 1u : 0u,
                                             heater->on_time_s, heater->cutoff_c, packet);
        const int result = t.slot.sender.write(packet, size, 100, false);
        if (commandAccepted(result, size)) {
            log("phs.HeaterOn = %i, phs.HeaterOnTimeSec = %i \n", heater->on ? 1 : 0,
                static_cast<int>(heater->on_time_s));
        }
        t.deadline = nowTicks() + platform::ticksFromMs(100);
        if (result < 0 && result != kUsbTimeout) {
            t.errors = result;
            return false;
        }
    }
    return true;
}

void DeviceManager::sendPendingGain(ThreadState& t) {
    const int64_t now = nowTicks();
    if (now - t.last_gain < platform::ticksFromMs(kGainIntervalMs)) {
        return;
    }
    uint16_t mask = 0;
    std::array<uint8_t, 16> gains{};
    {
        std::lock_guard lock(t.slot.gain_lock);
        mask = t.slot.gain_pending;
        gains = t.slot.gains;
        t.slot.gain_pending = 0;
    }
    if (mask == 0) {
        return;
    }
    t.last_gain = now;
    PacketBuffer packet;
    const uint16_t size = buildSetGain(t.slot.sender.takePacketId(), mask, gains, packet);
    const int result = t.slot.sender.write(packet, size, 100, false);
    log("TRELMORISK60_COMMAND_SET_ADAU1978_GAIN=%i (val:%i)\n", result, gains[0]);
}

int DeviceManager::sendStop(ThreadState& t) {
    PacketBuffer packet;
    const uint16_t size = buildStopAudio(t.slot.sender.takePacketId(), packet);
    return t.slot.sender.write(packet, size, 200, true);
}

void DeviceManager::emptyEndpoint(ThreadState& t) {
    const int64_t start = nowTicks();
    uint8_t buffer[kIdleReadBytes];
    for (int reads = 0; reads < kMaxDrainReads; ++reads) {
        if (t.handle->bulkRead(t.endpoint, buffer, kIdleReadBytes, kEmptyTimeoutMs) <= 0) {
            break;
        }
    }
    log("Empty USB Rx: %.3fms\n", static_cast<double>(nowTicks() - start) / 1e4);
}

void DeviceManager::storeMasterTelemetry() {
    const TelemetrySnapshot snapshot = parser_.telemetry();
    if (snapshot.count != master_telemetry_seen_) {
        master_telemetry_seen_ = snapshot.count;
        telemetry_.storeStatus(snapshot.block, snapshot.heater_state);
    }
}

} // namespace sonavirex::device
