// The body of the three threads of every device: the control thread (commands,
// status, configuration record, heater, gains) and the two audio threads. Each
// reads its endpoint while idle, passes the flush and start barriers together
// with the others, reads bulk transfers into the receive FIFO while
// streaming, and goes back to idle when streaming is no longer requested.
#include "device/connection/device_thread_timing.h"
#include "device/connection/device_threads.h"
#include "device/protocol/command_packets.h"
#include "device/protocol/flash_record_transfer.h"
#include "device/usb_result.h"
#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"
#include "platform/tick_clock.h"

#include <cfenv>
#include <thread>

namespace sonavirex::device {
namespace {

using namespace thread_timing;

int64_t nowTicks() {
    return platform::steadyTicks();
}

void pauseMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

struct DeviceThreads::State {
    Record& record;
    DeviceSlot& slot;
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

void DeviceThreads::threadMain(Record& record) {
    control_.running_threads.fetch_add(1);
    record.counted.store(true);
    DeviceSlot& slot = slots_[record.slot];
    State t{record,
            slot,
            record.handle,
            StreamControl::bit(record.slot, record.endpoint_index),
            inEndpoint(record.endpoint_index),
            record.endpoint_index == kControlEndpointIndex,
            record.slot == 0};
    std::fesetround(FE_TONEAREST);
    log("Start DvThread UsbID%i [Ep#%i] ...\n", record.slot, record.endpoint_index);
    record.started.store(true);
    fifo_.clearBlockStatistics();

    if (t.control) {
        slot.sender.attach(t.handle);
        slot.sender.resetPacketId();
        control_.running_mask.fetch_or(t.bit);
        context_.postState(DeviceState::Changed);
        sendStop(t);
        pauseMs(kAfterFirstCommandMs);
        PacketBuffer packet;
        const uint16_t size = buildGetStatus(slot.sender.takePacketId(), packet);
        slot.sender.write(packet, size, kFirstStatusWriteTimeoutMs, true);
        pauseMs(kAfterFirstCommandMs);
        t.deadline = nowTicks() + platform::ticksFromMs(kFirstStatusAfterMs);
        if (t.master) {
            requestFlashRecord(slot.sender, telemetry_.parser());
            pauseMs(kAfterRecordRequestMs);
            t.deadline = nowTicks() + platform::ticksFromMs(kFirstRecordAfterMs);
        }
    } else {
        control_.running_mask.fetch_or(t.bit);
        context_.postState(DeviceState::Changed);
    }

    bool lost = false;
    while (!record.stop.load()) {
        if (slot.busy.load() > 0 || t.handle == nullptr) {
            if (context_.verbose.load()) {
                log("WAIT\n");
            }
            pauseMs(kBusySlotIdleMs);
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
        if (t.control && context_.family() == array::DeviceFamily::Channels16) {
            sendPendingGain(t);
        }
    }
    finishThread(record, lost);
}

void DeviceThreads::finishThread(Record& record, bool lost) {
    const uint32_t bit = StreamControl::bit(record.slot, record.endpoint_index);
    control_.running_mask.fetch_and(~bit);
    control_.start_mask.fetch_and(~bit);
    control_.streaming_requested.store(false);
    // The loss of any device is the application's disconnect signal, posted
    // once per connection however many threads notice it.
    if (lost && !disconnect_posted_.exchange(true)) {
        context_.postState(DeviceState::Disconnected);
    }
    const ReceiveStats stats = fifo_.stats();
    log("End DvThread UsbID%i [Ep#%i] ... (Errors:%i(%i))\n", record.slot, record.endpoint_index,
        static_cast<int>(stats.join.overflows),
        static_cast<int>(stats.join.realignments_off_first));
    if (record.endpoint_index == kControlEndpointIndex) {
        slots_[record.slot].sender.attach(nullptr);
    }
    telemetry_.parser().invalidateRecord();
    record.finished.store(true);
    if (record.counted.exchange(false)) {
        control_.running_threads.fetch_sub(1);
    }
    thread_ended_.set();
}

bool DeviceThreads::idlePass(State& t) {
    uint8_t buffer[kIdleReadBytes];
    const int n = t.handle->bulkRead(t.endpoint, buffer, kIdleReadBytes, kIdleReadTimeoutMs);
    if (n >= 0) {
        if (t.control && n > 0) {
            telemetry_.parser().parse(t.record.slot,
                                      std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
            if (t.master) {
                telemetry_.storeMasterStatus();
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

bool DeviceThreads::waitForMask(const std::atomic<uint32_t>& mask, State& t) {
    bool given_up = false;
    const bool passed = platform::pollUntil(
        [&] {
            if (mask.load() == control_.all_threads_mask.load()) {
                return true;
            }
            given_up = t.record.stop.load() || !stillRequested(t);
            return given_up;
        },
        std::chrono::milliseconds(context_.config.timings.barrier_limit_ms), kBarrierPoll);
    return passed && !given_up;
}

bool DeviceThreads::stillRequested(const State& t) const {
    return control_.streaming_requested.load() && control_.start_generation.load() == t.generation;
}

bool DeviceThreads::beginStreaming(State& t) {
    t.generation = control_.start_generation.load();
    // Drain what the endpoint still holds, then wait until every thread did.
    // Packets of the last run (sent between this thread's stop and the
    // device's) must not reach the join of this one, so the drain reads
    // whole transfers until the endpoint is quiet: a short read only means
    // the packets did not tile the buffer, not that none are left.
    drainEndpoint(t, kDrainTimeoutMs);
    control_.flushed_mask.fetch_or(t.bit);
    waitForMask(control_.flushed_mask, t);
    t.deadline = nowTicks() + platform::ticksFromMs(kAfterFlushMs);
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
    if (t.master && context_.family() == array::DeviceFamily::Channels16) {
        waitForSlaves(t);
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
    const ClockSetting clock = clockSettingFor(context_.family(), context_.sample_rate.load());
    PacketBuffer packet;
    const uint16_t size = buildStartAudio(t.slot.sender.takePacketId(), clock.divider, packet);
    const int result = t.slot.sender.write(packet, size, kStartWriteTimeoutMs, true);
    t.deadline = nowTicks() + platform::ticksFromMs(kAfterStartCommandMs);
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

bool DeviceThreads::streamingPass(State& t) {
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
                context_.report(DeviceReport::UsbTimeouts, 0);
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
    t.deadline = nowTicks() + platform::ticksFromMs(kAfterStopMs);
    const ReceiveStats stats = fifo_.stats();
    log("STOP AUDIO UsbID%i [Ep#%i] ... (Errors:%i(%i)) \n", t.record.slot, t.record.endpoint_index,
        static_cast<int>(stats.join.overflows),
        static_cast<int>(stats.join.realignments_off_first));
    return true;
}

bool DeviceThreads::housekeeping(State& t) {
    const uint32_t firmware_bit = StreamControl::bit(t.record.slot, kControlEndpointIndex);
    if ((control_.firmware_request_mask.fetch_and(~firmware_bit) & firmware_bit) != 0) {
        // Flashed only after the user's go-ahead; until then the device
        // stays without streaming and its next status asks again.
        const std::optional<bool> done = context_.firmware.installIfApproved(
            t.record.slot, t.slot.sender, context_.events, pauseMs);
        if (done) {
            log(*done ? "FirmwareUpdate = OK\n" : "FirmwareUpdate = FAIL\n");
        }
        return true;
    }
    const int64_t now = nowTicks();
    if (!control_.start_stop_in_progress.load() && now >= t.deadline) {
        if (t.master && !telemetry_.parser().recordValid()) {
            requestFlashRecord(t.slot.sender, telemetry_.parser());
            pauseMs(kAfterRecordRequestMs);
            t.deadline = nowTicks() + platform::ticksFromMs(kRecordRetryMs);
            return true;
        }
        PacketBuffer packet;
        const uint16_t size = buildGetStatus(t.slot.sender.takePacketId(), packet);
        const int result = t.slot.sender.write(packet, size, kCommandWriteTimeoutMs, false);
        if (commandAccepted(result, size)) {
            pauseMs(kAfterStatusRequestMs);
        }
        t.deadline = nowTicks() + platform::ticksFromMs(kStatusIntervalMs);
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
        pauseMs(kAfterRecordSaveMs);
        return true;
    }
    if (heater) {
        PacketBuffer packet;
        const uint16_t size = buildSetHeater(t.slot.sender.takePacketId(), heater->on ? 1u : 0u,
                                             heater->on_time_s, heater->cutoff_c, packet);
        const int result = t.slot.sender.write(packet, size, kCommandWriteTimeoutMs, false);
        if (commandAccepted(result, size)) {
            log("phs.HeaterOn = %i, phs.HeaterOnTimeSec = %i \n", heater->on ? 1 : 0,
                static_cast<int>(heater->on_time_s));
        }
        t.deadline = nowTicks() + platform::ticksFromMs(kAfterHeaterMs);
        if (result < 0 && result != kUsbTimeout) {
            t.errors = result;
            return false;
        }
    }
    return true;
}

void DeviceThreads::sendPendingGain(State& t) {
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
    const int result = t.slot.sender.write(packet, size, kCommandWriteTimeoutMs, false);
    log("TRELMORISK60_COMMAND_SET_ADAU1978_GAIN=%i (val:%i)\n", result, gains[0]);
}

int DeviceThreads::sendStop(State& t) {
    PacketBuffer packet;
    const uint16_t size = buildStopAudio(t.slot.sender.takePacketId(), packet);
    return t.slot.sender.write(packet, size, kStopWriteTimeoutMs, true);
}

void DeviceThreads::drainEndpoint(State& t, int timeout_ms) {
    uint8_t small[kIdleReadBytes];
    uint8_t* buffer = t.record.spill.empty() ? small : t.record.spill.data();
    const int bytes = t.record.spill.empty() ? kIdleReadBytes : UsbRxFifo::kTransferBytes;
    for (int reads = 0; reads < kMaxDrainReads; ++reads) {
        if (t.handle->bulkRead(t.endpoint, buffer, bytes, timeout_ms) <= 0) {
            break;
        }
    }
}

void DeviceThreads::emptyEndpoint(State& t) {
    const int64_t start = nowTicks();
    drainEndpoint(t, kEmptyTimeoutMs);
    log("Empty USB Rx: %.3fms\n", static_cast<double>(nowTicks() - start) / platform::kTicksPerMs);
}

void DeviceThreads::waitForSlaves(State& t) {
    // The slaves start first and wait for the master's clock; a slave armed
    // after the master started would join blocks later.
    pauseMs(kSlavesFirstMs);
    uint32_t slaves = 0;
    for (int s = 1; s < context_.device_count; ++s) {
        slaves |= StreamControl::bit(s, kControlEndpointIndex);
    }
    platform::pollUntil(
        [&] {
            return (control_.start_mask.load() & slaves) == slaves || !stillRequested(t) ||
                   t.record.stop.load();
        },
        std::chrono::milliseconds(context_.config.timings.barrier_limit_ms), kBarrierPoll);
}

} // namespace sonavirex::device
