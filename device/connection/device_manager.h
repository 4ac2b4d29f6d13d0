#pragma once

// The array's USB side: finds the devices of the selected array model and
// binds them to slots by serial number, opens and configures them, runs the
// three device threads per device and the receive FIFO, starts and stops the
// stream for every device at once, restarts everything after a firmware
// update or a reset, and reconnects after hot-plug once the bus has been
// quiet for a while.
//
// Threading: initialise, shutdown and restart are serialised by the
// connection lock (taken with a bound: a caller never waits forever);
// restart and hot-plug reconnects run on the manager's own connection
// worker, never on the caller's (window) thread. Device threads and
// UsbRxThread run concurrently; queries read atomics.

#include "device/connection/connection_settings.h"
#include "device/connection/device_events.h"
#include "device/connection/stream_control.h"
#include "device/protocol/command_sender.h"
#include "device/protocol/control_data_parser.h"
#include "device/receive/usb_rx_fifo.h"
#include "device/telemetry/telemetry_store.h"
#include "device/usb_transport.h"
#include "platform/aligned_memory.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace sonavirex::array {
class SampleRing;
}

namespace sonavirex::device {

// A request for the humidity-sensor heater (64-channel family only).
struct HeaterRequest {
    bool on = false;
    uint32_t on_time_s = 0;
    uint32_t cutoff_c = 85;
};

class DeviceManager {
public:
    static constexpr int kSlots = 8;

    DeviceManager(UsbTransport& transport, array::SampleRing& ring, DeviceEvents* events,
                  DeviceManagerConfig config = {});
    ~DeviceManager();
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // The array model and rate used by the next initialise / start. The
    // 64-channel family runs at most at 48000 Hz: the rate actually used.
    void setArrayModel(const array::ArrayLayout& layout);
    uint32_t setSampleRate(uint32_t sample_rate);
    const array::ArrayLayout& arrayModel() const { return *layout_; }
    int modelDeviceCount() const { return layout_->devices; }

    // Shuts everything down first, then opens slots 0..count-1 and starts
    // the receive FIFO and the device threads. True when every slot has a
    // handle and the threads run.
    bool initialise();
    bool initialise(int device_count);
    void shutdown();
    // Shut down, reset the array's devices, then try to initialise again for
    // a while. Synchronous; requestRestart() runs it on the worker.
    bool restart();
    void requestRestart();

    // Start / stop streaming on every device; the streaming-requested flag.
    bool startStreaming();
    bool stopStreaming();
    bool isStreaming() const;

    // Hot-plug: register with the transport; onMainTimer() is the periodic
    // check (the main timer) that reconnects once the bus has been quiet.
    bool enableHotplug();
    void onMainTimer();

    // Queries.
    bool slotHasHandle(int slot) const;
    bool allSlotsHaveHandles() const;
    bool allThreadsRunning() const;
    int runningThreadCount() const { return control_.running_threads.load(); }
    bool firmwareUpdateInProgress() const { return control_.firmware_updates_running.load() > 0; }
    bool reconnectPending() const { return change_pending_.load(); }
    // A device thread is in its streaming state or has a START in flight.
    bool anyThreadStreaming() const;

    // Requests carried out by the control threads.
    void setGains(int slot, const std::array<uint8_t, 16>& gains);
    bool setHeater(const HeaterRequest& request); // false (ignored) on the 16-channel family
    void requestRecordSave(std::span<const uint8_t, kFlashRecordBytes> record);

    TelemetryStore& telemetry() { return telemetry_; }
    const ControlDataParser& parser() const { return parser_; }
    ReceiveStats receiveStats() const { return fifo_.stats(); }
    BlockStatistics blockStatistics() const { return fifo_.blockStatistics(); }
    uint64_t usbTimeoutReports() const { return timeout_reports_.load(); }
    void setVerbose(bool verbose);

private:
    struct Slot {
        std::atomic<int> busy{0};
        std::atomic<bool> present{false};
        std::unique_ptr<UsbDeviceHandle>
            handle; // changed under device_lock_ with no thread running
        UsbDeviceDescriptor descriptor{};
        CommandSender sender; // the slot's control thread only
        std::mutex gain_lock;
        uint16_t gain_pending = 0; // guarded by gain_lock
        std::array<uint8_t, 16> gains{};
    };
    struct ThreadRecord {
        UsbDeviceHandle* handle = nullptr;
        bool open = false;
        int slot = 0;
        int endpoint_index = 0;
        std::thread thread;
        std::atomic<bool> started{false};
        std::atomic<bool> finished{false};
        std::atomic<bool> stop{false};
        platform::AlignedArray<uint8_t> spill; // reads with no free FIFO slot
    };
    struct ThreadState; // one device thread's loop state
    class ParserEvents;
    enum class WorkerJob { Reconnect, Restart };

    // Connection (device_manager.cpp).
    bool initialiseLocked(int device_count);
    void shutdownLocked();
    bool openSlot(int slot);
    void closeSlot(int slot);
    bool boundElsewhere(const UsbDeviceDescriptor& d, int slot) const;
    void resetArrayDevices();
    void postState(DeviceState state);
    void workerLoop();
    void post(WorkerJob job);

    // Device threads (device_thread.cpp).
    void deviceThreadMain(ThreadRecord& record);
    bool idlePass(ThreadState& t);
    bool beginStreaming(ThreadState& t);
    bool streamingPass(ThreadState& t);
    bool stillRequested(const ThreadState& t) const;
    bool housekeeping(ThreadState& t);
    void sendPendingGain(ThreadState& t);
    void emptyEndpoint(ThreadState& t);
    int sendStop(ThreadState& t);
    bool waitForMask(const std::atomic<uint32_t>& mask, ThreadState& t);
    // Bounded by the start limit; logs the threads that are still streaming.
    void waitUntilNoThreadStreams();
    void storeMasterTelemetry();

    UsbTransport& transport_;
    array::SampleRing& ring_;
    DeviceEvents* events_;
    DeviceManagerConfig config_;
    const array::ArrayLayout* layout_;
    std::atomic<uint32_t> sample_rate_;
    std::atomic<bool> verbose_;

    std::unique_ptr<ParserEvents> parser_events_;
    ControlDataParser parser_;
    TelemetryStore telemetry_;
    UsbRxFifo fifo_;
    StreamControl control_;

    std::mutex connection_lock_;     // initialise, shutdown, restart, start/stop streaming
    mutable std::mutex device_lock_; // slot handles while they change
    std::array<Slot, kSlots> slots_;
    std::array<ThreadRecord, 3 * kSlots> records_;
    int device_count_ = 0; // under connection_lock_; set before the device threads start
    std::atomic<bool> disconnect_posted_{false};
    std::atomic<uint64_t> timeout_reports_{0};
    uint64_t master_telemetry_seen_ = 0; // master's control thread only

    std::mutex request_lock_; // heater and record-save requests
    std::optional<HeaterRequest> heater_request_;
    std::optional<std::array<uint8_t, kFlashRecordBytes>> save_request_;

    int hotplug_registration_ = -1;
    std::atomic<bool> change_pending_{false};
    std::atomic<int64_t> last_change_ticks_{0};

    std::mutex worker_lock_;
    std::condition_variable worker_wake_;
    std::deque<WorkerJob> worker_jobs_; // guarded by worker_lock_
    bool worker_stop_ = false;          // guarded by worker_lock_
    std::thread worker_;
};

} // namespace sonavirex::device
