#pragma once

// The array's USB side, as the application sees it: finds the devices of
// the selected array model and binds them to slots by serial number, runs
// the three device threads per device and the receive FIFO, starts and
// stops the stream for every device at once, restarts everything after a
// firmware update or a reset, and reconnects after hot-plug once the bus has
// been quiet for a while.
//
// The work is done by its parts: DeviceSlots (binding and closing devices),
// DeviceThreads (the per-device threads), DeviceTelemetry (the control
// endpoints' status and record), HotplugWatch (the quiet bus after a
// change); restarts and reconnects run on the connection's own worker thread
// ("UsbConnect"). This class holds the connection's state and its sequences:
// initialise, shutdown, restart, start and stop of the stream.
//
// Threading: initialise, shutdown and restart are serialised by the
// connection lock (taken with a bound: a caller never waits forever);
// restart and hot-plug reconnects run on the connection worker, never on
// the caller's (window) thread. Device threads and UsbRxThread run
// concurrently; queries read atomics.

#include "device/connection/connection_context.h"
#include "device/connection/device_slots.h"
#include "device/connection/device_telemetry.h"
#include "device/connection/device_threads.h"
#include "device/connection/hotplug_watch.h"
#include "device/receive/usb_rx_fifo.h"
#include "device/usb_transport.h"
#include "platform/serial_worker.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <span>

namespace sonavirex::array {
class SampleRing;
}

namespace sonavirex::device {

class DeviceManager {
public:
    static constexpr int kSlots = DeviceSlots::kSlots;

    DeviceManager(UsbTransport& transport, array::SampleRing& ring, DeviceEvents* events,
                  DeviceManagerConfig config = {});
    ~DeviceManager();
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // The array model and rate used by the next initialise / start. The
    // 64-channel family runs at most at 48000 Hz: the rate actually used.
    void setArrayModel(const array::ArrayLayout& layout);
    uint32_t setSampleRate(uint32_t sample_rate);
    const array::ArrayLayout& arrayModel() const { return *context_.layout; }
    int modelDeviceCount() const { return context_.layout->devices; }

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
    int runningThreadCount() const { return context_.control.running_threads.load(); }
    bool firmwareUpdateInProgress() const {
        return context_.control.firmware_updates_running.load() > 0 ||
               context_.firmware.updatesRunning() > 0;
    }
    // The firmware image offered to devices that run other firmware, and the
    // user's go-ahead (see FirmwareUpdate).
    FirmwareUpdate& firmware() { return context_.firmware; }
    const FirmwareUpdate& firmware() const { return context_.firmware; }
    bool reconnectPending() const { return hotplug_.changePending(); }
    // A device thread is in its streaming state or has a START in flight.
    bool anyThreadStreaming() const;

    // Requests carried out by the control threads.
    void setGains(int slot, const std::array<uint8_t, 16>& gains);
    bool setHeater(const HeaterRequest& request); // false (ignored) on the 16-channel family
    void requestRecordSave(std::span<const uint8_t, kFlashRecordBytes> record);

    TelemetryStore& telemetry() { return telemetry_.store(); }
    const ControlDataParser& parser() const { return telemetry_.parser(); }
    ReceiveStats receiveStats() const { return fifo_.stats(); }
    BlockStatistics blockStatistics() const { return fifo_.blockStatistics(); }
    uint64_t usbTimeoutReports() const { return threads_.timeoutReports(); }
    void setVerbose(bool verbose);
    // The recording's tap on the receive path (null: none); see UsbRxFifo.
    void setRawAudioTap(RawAudioTap* tap) { fifo_.setRawAudioTap(tap); }

private:
    bool initialiseLocked(int device_count);
    void shutdownLocked();
    // The worker's jobs.
    void restartAndReport();
    void reconnect();

    ConnectionContext context_;
    DeviceTelemetry telemetry_;
    UsbRxFifo fifo_;
    DeviceSlots slots_;
    DeviceThreads threads_;
    HotplugWatch hotplug_;

    std::mutex connection_lock_; // initialise, shutdown, restart, start/stop streaming
    platform::SerialWorker worker_{{"UsbConnect",
                                    platform::ThreadRole::Normal,
                                    {},
                                    {}}}; // last: its jobs use everything above
};

} // namespace sonavirex::device
