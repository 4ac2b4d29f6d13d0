#pragma once

// The three threads of every bound device: the control thread (commands,
// status, configuration record, heater, gains) and the two audio threads.
// Each reads its endpoint while idle, passes the flush and start barriers
// together with the others, reads bulk transfers into the receive FIFO
// while streaming, and goes back to idle when streaming is no longer
// requested. The loss of a device is posted once per connection.
//
// Threading: start and stop run on the connecting thread under the
// connection lock; requests (heater, record save) come from any thread.

#include "device/connection/connection_context.h"
#include "device/connection/device_slots.h"
#include "device/connection/device_telemetry.h"
#include "device/protocol/protocol_constants.h"
#include "device/receive/usb_rx_fifo.h"
#include "platform/aligned_memory.h"
#include "platform/named_thread.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

namespace sonavirex::device {

// A request for the humidity-sensor heater (64-channel family only).
struct HeaterRequest {
    bool on = false;
    uint32_t on_time_s = 0;
    uint32_t cutoff_c = 85;
};

class DeviceThreads {
public:
    DeviceThreads(ConnectionContext& context, DeviceSlots& slots, UsbRxFifo& fifo,
                  DeviceTelemetry& telemetry);
    ~DeviceThreads();
    DeviceThreads(const DeviceThreads&) = delete;
    DeviceThreads& operator=(const DeviceThreads&) = delete;

    // A new connection: its loss may be posted again.
    void beginConnection() { disconnect_posted_.store(false); }
    // Starts the three threads of a bound slot one after the other, each
    // waited for (bounded) until it runs. True when all three run.
    bool startSlot(int slot);
    // Tells every thread to end, waits (bounded, logged) and joins them.
    void stopAll();

    // A device thread is in its streaming state or has a START in flight.
    bool anyStreaming() const;
    // Bounded by the start limit; logs the threads that are still streaming.
    void waitUntilNoneStreams();

    void setHeater(const HeaterRequest& request);
    void requestRecordSave(std::span<const uint8_t, kFlashRecordBytes> record);
    uint64_t timeoutReports() const { return timeout_reports_.load(); }

private:
    struct Record {
        UsbDeviceHandle* handle = nullptr;
        bool open = false;
        int slot = 0;
        int endpoint_index = 0;
        platform::NamedThread thread;
        std::atomic<bool> started{false};
        std::atomic<bool> finished{false};
        std::atomic<bool> stop{false};
        std::atomic<bool> counted{false};      // in the running-thread counter
        platform::AlignedArray<uint8_t> spill; // reads with no free FIFO slot
    };
    struct State; // one device thread's loop state

    // The thread body (device_thread.cpp).
    void threadMain(Record& record);
    // The end of a thread, also when its body threw (then as a lost device).
    void finishThread(Record& record, bool lost);
    bool idlePass(State& t);
    bool beginStreaming(State& t);
    bool streamingPass(State& t);
    bool stillRequested(const State& t) const;
    bool housekeeping(State& t);
    void sendPendingGain(State& t);
    // Reads until the endpoint is quiet for timeout_ms (bounded by kMaxDrainReads).
    void drainEndpoint(State& t, int timeout_ms);
    void emptyEndpoint(State& t);
    int sendStop(State& t);
    bool waitForMask(const std::atomic<uint32_t>& mask, State& t);
    void waitForSlaves(State& t);

    ConnectionContext& context_;
    StreamControl& control_;
    DeviceSlots& slots_;
    UsbRxFifo& fifo_;
    DeviceTelemetry& telemetry_;

    std::array<Record, kEndpointsPerDevice * DeviceSlots::kSlots> records_;
    platform::AutoResetEvent thread_ended_; // set by each device thread as it ends
    std::atomic<bool> disconnect_posted_{false};
    std::atomic<uint64_t> timeout_reports_{0};

    std::mutex request_lock_; // heater and record-save requests
    std::optional<HeaterRequest> heater_request_;
    std::optional<std::array<uint8_t, kFlashRecordBytes>> save_request_;
};

} // namespace sonavirex::device
