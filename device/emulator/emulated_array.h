#pragma once

// A software microphone array behind UsbTransport. It speaks the array's
// protocol: commands on endpoint 0x03; status packets and the configuration
// record's chunks on 0x83; audio packets with block numbers and stream
// indices on 0x81/0x82 while streaming; the firmware loader.
//
// Device model (where the protocol leaves the device's behaviour open):
// - A read waits (up to its time-out) until one whole packet is queued, then
//   returns up to packets_per_transfer whole packets that fit its buffer.
// - While streaming, every streaming device queues a status packet every
//   500 ms of stream time on its control endpoint.
// - A command with the same id as the device's previous one is ignored (the
//   host writes some commands twice).
// - Device k sends streams 2k and 2k+1; one clock drives all devices of an
//   array: a slave's START arms it, the master's START starts every armed
//   device at block 0; the master's STOP stops them all.
// - Written configuration chunks are staged and committed on the LAST chunk
//   when all nine arrived and the record's framing holds.
// - SET_HEATER sets the status heater word for its on-time; gains are stored.
// - An accepted firmware transfer takes effect at the next reset or replug.
//
// Threading: all state is guarded by one lock; reads wait on a condition
// variable with their time-out. The paced mode has one producing thread,
// stopped and joined by the destructor. Handles must not outlive the array.

#include "device/emulator/emulator_config.h"
#include "device/emulator/emulator_faults.h"
#include "device/emulator/firmware_loader.h"
#include "device/emulator/flash_record_builder.h"
#include "device/emulator/packet_queue.h"
#include "device/emulator/signal_source.h"
#include "device/usb_transport.h"
#include "platform/named_thread.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace sonavirex::device {

class EmulatedArray final : public UsbTransport {
public:
    explicit EmulatedArray(EmulatorConfig config = {});
    ~EmulatedArray() override;
    EmulatedArray(const EmulatedArray&) = delete;
    EmulatedArray& operator=(const EmulatedArray&) = delete;

    // UsbTransport
    std::vector<UsbDeviceDescriptor> enumerate() override;
    std::unique_ptr<UsbDeviceHandle> open(const UsbDeviceDescriptor& device) override;
    int registerHotplug(HotplugCallback callback) override;
    void deregisterHotplug(int registration) override;

    const array::ArrayLayout& layout() const { return *layout_; }
    int deviceCount() const { return static_cast<int>(devices_.size()); }
    int channels() const { return channels_; }
    int streamCount() const { return 2 * deviceCount(); }

    // What the microphones hear (default: the counter pattern). Takes effect
    // at the next START.
    void setSignal(std::shared_ptr<SignalSource> signal);

    // Fault injection.
    void injectPacketFault(const PacketFault& fault);
    void injectRecordFault(RecordFaultKind kind);
    void stallReads(int device, int endpoint_index, int reads); // answered -116 at once
    void failNextStart(int device, int result);
    void failNextStop(int device, int result);
    void setFirmwareVersion(int device, uint32_t version);
    void setFaultFlags(int device, uint16_t flags);
    void setSpeedFactor(double factor);
    // The meteo and supply values every later status packet carries.
    void setTelemetry(const EmulatedTelemetry& telemetry);
    void unplug(int device);
    void replug(int device);

    // State, for tests and the demo display.
    EmulatorCounters counters() const;
    bool streaming(int device) const;
    uint32_t sampleRate() const;
    std::array<uint8_t, 16> gains(int device) const;
    uint32_t heaterState(int device) const;
    EmulatedFlashRecord storedRecord(int device) const;
    uint32_t firmwareVersion(int device) const;
    FirmwareLoader::State firmwareState(int device) const;
    std::vector<uint8_t> firmwareFlash(int device) const;

    // Used by the handles.
    int read(int device, uint64_t generation, uint8_t endpoint, uint8_t* data, int length,
             int timeout_ms);
    int write(int device, uint64_t generation, uint8_t endpoint, const uint8_t* data, int length);
    int resetDevice(int device, uint64_t generation);
    bool handleValid(int device, uint64_t generation) const;
    std::string deviceString(int device, uint8_t index) const;

private:
    struct Device {
        bool plugged = true;
        uint64_t generation = 1;
        bool armed = false;
        bool streaming = false;
        bool has_last_id = false;
        uint32_t last_id = 0;
        uint32_t firmware_version = 0;
        uint32_t status_id = 0;
        uint16_t fault_flags = 0;
        uint32_t heater_on = 0;
        int64_t heater_until_ticks = 0;
        std::array<uint8_t, 16> gains{};
        EmulatedFlashRecord record{};
        EmulatedFlashRecord staging{};
        uint32_t staged_mask = 0;
        FirmwareLoader loader;
        std::array<PacketQueue, 3> queues;
        std::array<int, 3> stalled_reads{};
        int fail_start = 0;
        int fail_stop = 0;
    };

    // Under lock_.
    void handleCommand(int device, const uint8_t* data, int length);
    void startAudio(int device, uint32_t divider);
    void stopAudio(int device);
    void queueStatus(int device);
    void queueRecord(int device);
    void writeChunk(int device, uint8_t command, const uint8_t* data, int length);
    void resetDeviceState(Device& d);
    EmulatedTelemetry telemetryOf(const Device& d) const;
    static uint32_t heaterWord(const Device& d);
    bool roomForBlock() const;
    void produceBlock();
    void queueAudioPacket(int stream, const uint8_t* packet);
    void pacerLoop();
    void notifyHotplug(int device, HotplugEvent event);

    const EmulatorConfig config_;
    EmulatedTelemetry telemetry_; // guarded by lock_; starts as the config's
    const array::ArrayLayout* layout_;
    bool wide_;
    int channels_;
    int channels_per_stream_;
    int frames_per_packet_;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::shared_ptr<SignalSource> signal_;
    std::shared_ptr<SignalSource> pending_signal_;
    bool clock_running_ = false;
    uint32_t sample_rate_ = 48000;
    uint32_t next_block_ = 0;
    uint64_t next_frame_ = 0;
    uint64_t frames_since_status_ = 0;
    int64_t clock_start_ticks_ = 0;
    double speed_factor_ = 1.0;
    std::vector<int32_t> rendered_; // one packet set, frames x channels
    std::vector<PacketFault> packet_faults_;
    std::vector<std::pair<bool, std::vector<uint8_t>>> held_packets_; // per stream
    std::deque<RecordFaultKind> record_faults_;
    EmulatorCounters counters_;
    uint64_t shuffle_round_ = 0;

    std::mutex hotplug_lock_;
    std::map<int, HotplugCallback> hotplug_callbacks_;
    int next_registration_ = 1;

    bool stop_pacer_ = false; // under lock_
    platform::NamedThread pacer_;
};

} // namespace sonavirex::device
