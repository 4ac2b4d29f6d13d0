/*
 * Emulates the array's devices behind UsbTransport. The constructor builds one Device per layout
 * device, each with its queues and flash record, and in paced mode starts a thread that makes
 * audio blocks in real time. enumerate() and open() hand out EmulatedHandles bound to a device's
 * generation, and every handle call re-checks that generation under lock_, so after an unplug
 * older handles get kUsbNoDevice. Reads wait on changed_ for queued packets, writes go to the
 * command handler, and the fault and state setters take lock_ and shape what later reads and
 * writes see.
 */
#include "device/emulator/emulated_array.h"

#include "device/emulator/counter_pattern.h"
#include "device/usb_result.h"
#include "infra/log/diagnostic_log.h"
#include "platform/thread_priority.h"
#include "platform/tick_clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sonavirex::device {
namespace {

// Device k appears at address kFirstAddress + k on this single bus; open() reverses the mapping,
// so address 12 is device 2.
constexpr uint8_t kBusNumber = 1;
constexpr uint8_t kFirstAddress = 10;
// The string indices the descriptors carry and deviceString() answers. Any other index gives an
// empty string, which the handle reports as kUsbInvalid.
constexpr uint8_t kManufacturerIndex = 1;
constexpr uint8_t kProductIndex = 2;
constexpr uint8_t kSerialIndex = 3;

// One open device of the emulated array. It stays bound to the device's
// plug-in generation: after an unplug every call reports kUsbNoDevice.
class EmulatedHandle final : public UsbDeviceHandle {
public:
    // The generation is the device's value when open() ran. It never changes for this handle, so
    // one unplug invalidates the handle for good.
    EmulatedHandle(EmulatedArray& array, int device, uint64_t generation)
        : array_(array), device_(device), generation_(generation) {}

    // Copies at most capacity - 1 bytes and always terminates. With capacity 5 and a 7-character
    // string, 4 bytes are copied and 4 is returned. A gone device is checked first, before any
    // argument.
    int getStringSimple(uint8_t index, char* buffer, size_t capacity) override {
        if (!array_.handleValid(device_, generation_)) {
            return kUsbNoDevice;
        }
        const std::string text = array_.deviceString(device_, index);
        if (text.empty() || buffer == nullptr || capacity == 0) {
            return kUsbInvalid;
        }
        const size_t n = std::min(text.size(), capacity - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
        return static_cast<int>(n);
    }
    // Only the one configuration, interface and alternate setting the emulator models succeed. Any
    // other number gives kUsbInvalid once the device is known to be present.
    int setConfiguration(int configuration) override {
        return check(configuration == kUsbConfiguration);
    }
    int claimInterface(int number) override { return check(number == kUsbInterface); }
    int setAltInterface(int number, int alternate) override {
        return check(number == kUsbInterface && alternate == kUsbAltSetting);
    }
    int releaseInterface(int number) override { return check(number == kUsbInterface); }
    // The time-out is ignored: a write never waits, it is handled at once under the array's lock.
    int bulkWrite(uint8_t endpoint, const uint8_t* data, int length, int) override {
        return array_.write(device_, generation_, endpoint, data, length);
    }
    int bulkRead(uint8_t endpoint, uint8_t* data, int length, int timeout_ms) override {
        return array_.read(device_, generation_, endpoint, data, length, timeout_ms);
    }
    // Resets the device's state in the array. The handle's generation stays valid, because a reset
    // does not count as a replug.
    int reset() override { return array_.resetDevice(device_, generation_); }

private:
    // Presence comes before the argument check, so an unplugged device reports kUsbNoDevice even
    // for a wrong number.
    int check(bool argument_ok) const {
        if (!array_.handleValid(device_, generation_)) {
            return kUsbNoDevice;
        }
        return argument_ok ? 0 : kUsbInvalid;
    }

    EmulatedArray& array_;
    const int device_;
    const uint64_t generation_;
};

// Without a configured layout the array models the 64-microphone default.
const array::ArrayLayout* chosenLayout(const EmulatorConfig& config) {
    return config.layout != nullptr ? config.layout : array::defaultLayoutForMicCount(64);
}

} // namespace

// The initialisers read each other in member declaration order: layout_ before wide_, and wide_
// before the per-stream sizes. A speed factor that is not positive, or is NaN, becomes 1.0.
EmulatedArray::EmulatedArray(EmulatorConfig config)
    : config_(std::move(config)), telemetry_(config_.telemetry), layout_(chosenLayout(config_)),
      wide_(layout_->family == array::DeviceFamily::Channels64), channels_(layout_->micCount()),
      channels_per_stream_(wide_ ? kChannelsPerStream64 : kChannelsPerStream16),
      frames_per_packet_(wide_ ? kFramesPerPacket64 : kFramesPerPacket16),
      speed_factor_(config_.speed_factor > 0.0 ? config_.speed_factor : 1.0) {
    // Each device's stored flash record carries the board revision that matches the family.
    const uint16_t revision = wide_ ? kRevisionMb64R4 : kRevisionMb16R1;
    for (int k = 0; k < layout_->devices; ++k) {
        auto d = std::make_unique<Device>();
        d->firmware_version = config_.firmware_version;
        d->record = buildEmulatedFlashRecord(*layout_, config_.serial_number, revision,
                                             kMeteoBoardMs5607Hdc2080);
        // Each of a device's three queues (two audio endpoints and the control endpoint) holds
        // queue_packets packets.
        for (PacketQueue& q : d->queues) {
            q = PacketQueue(config_.queue_packets);
        }
        devices_.push_back(std::move(d));
    }
    // Prepared here at the default 48000 Hz so that render works before any START. startAudio()
    // prepares it again with the chosen rate.
    signal_ = std::make_shared<CounterPattern>();
    signal_->prepare(sample_rate_, channels_);
    // Scratch space for one packet's worth of frames across all channels, shared by every stream's
    // packet in a block.
    rendered_.resize(static_cast<size_t>(frames_per_packet_ * channels_));
    held_packets_.resize(static_cast<size_t>(streamCount()));
    log("Emulated array %.*s: %i device(s), %i channels, %s\n",
        static_cast<int>(layout_->name.size()), layout_->name.data(), deviceCount(), channels_,
        config_.paced ? "paced" : "unpaced");
    // Without pacing no thread is started, and blocks are made only inside read(), driven by the
    // readers' demand.
    if (config_.paced) {
        pacer_.start({"EmulatedArray", platform::ThreadRole::Normal, {}, {}},
                     [this] { pacerLoop(); });
    }
}

EmulatedArray::~EmulatedArray() {
    {
        // The flag is set under lock_ because the pacer checks it while holding that lock.
        std::lock_guard lock(lock_);
        stop_pacer_ = true;
    }
    // Wakes the pacer from its 1 ms wait, so it sees the flag without waiting out the tick.
    changed_.notify_all();
    if (pacer_.joinable()) {
        pacer_.join();
    }
}

std::vector<UsbDeviceDescriptor> EmulatedArray::enumerate() {
    std::lock_guard lock(lock_);
    std::vector<UsbDeviceDescriptor> list;
    // Unplugged devices are left out, so the list can have gaps in the addresses.
    for (int k = 0; k < deviceCount(); ++k) {
        if (devices_[static_cast<size_t>(k)]->plugged) {
            list.push_back({kArrayVendorId, kArrayProductId, kManufacturerIndex, kProductIndex,
                            kSerialIndex, kBusNumber, static_cast<uint8_t>(kFirstAddress + k)});
        }
    }
    return list;
}

std::unique_ptr<UsbDeviceHandle> EmulatedArray::open(const UsbDeviceDescriptor& descriptor) {
    std::lock_guard lock(lock_);
    const int k = descriptor.device_address - kFirstAddress;
    // A wrong bus, an address outside the array or an unplugged device gives nullptr rather than a
    // handle.
    if (descriptor.bus_number != kBusNumber || k < 0 || k >= deviceCount() ||
        !devices_[static_cast<size_t>(k)]->plugged) {
        return nullptr;
    }
    return std::make_unique<EmulatedHandle>(*this, k, devices_[static_cast<size_t>(k)]->generation);
}

int EmulatedArray::registerHotplug(HotplugCallback callback) {
    std::lock_guard lock(hotplug_lock_);
    // Ids start at 1 and only grow, so an id is never reused after deregistration.
    const int id = next_registration_++;
    hotplug_callbacks_[id] = std::move(callback);
    return id;
}

void EmulatedArray::deregisterHotplug(int registration) {
    std::lock_guard lock(hotplug_lock_);
    hotplug_callbacks_.erase(registration);
}

void EmulatedArray::notifyHotplug(int device, HotplugEvent event) {
    // Built the same way as the enumerate() entry, so a callback can match it against an earlier
    // enumeration.
    const UsbDeviceDescriptor descriptor{kArrayVendorId,
                                         kArrayProductId,
                                         kManufacturerIndex,
                                         kProductIndex,
                                         kSerialIndex,
                                         kBusNumber,
                                         static_cast<uint8_t>(kFirstAddress + device)};
    // Callbacks run in id order while hotplug_lock_ is held. The callers have already released
    // lock_ by this point.
    std::lock_guard lock(hotplug_lock_);
    for (auto& [id, callback] : hotplug_callbacks_) {
        callback(descriptor, event);
    }
}

// Both unplug and replug bump the generation. A handle opened at generation 1 fails after an
// unplug (2), and still fails after the replug (3).
bool EmulatedArray::handleValid(int device, uint64_t generation) const {
    std::lock_guard lock(lock_);
    const Device& d = *devices_[static_cast<size_t>(device)];
    return d.plugged && d.generation == generation;
}

std::string EmulatedArray::deviceString(int device, uint8_t index) const {
    char text[64];
    switch (index) {
    case kManufacturerIndex:
        return config_.manufacturer;
    case kProductIndex:
        return kArrayProductString;
    case kSerialIndex:
        // For the 64-channel family the serial number is printed as it is, padded to at least four
        // digits.
        if (wide_) {
            std::snprintf(text, sizeof text, "%s%04u", kSerialPrefix64,
                          static_cast<unsigned>(config_.serial_number));
        } else {
            // For the 16-channel family the serial is cut to four digits and followed by the
            // device index. Serial 12345 on device 1 gives the prefix, then "2345#1".
            std::snprintf(text, sizeof text, "%s%04u#%d", kSerialPrefix16,
                          static_cast<unsigned>(config_.serial_number) % 10000, device);
        }
        return text;
    default:
        return {};
    }
}

int EmulatedArray::read(int device, uint64_t generation, uint8_t endpoint, uint8_t* data,
                        int length, int timeout_ms) {
    // Indices count from the first IN endpoint. Indices 0 and 1 are the audio endpoints, and the
    // control endpoint's index is checked the same way.
    const int index = endpoint - inEndpoint(0);
    if (data == nullptr || length <= 0 || index < 0 || index >= kEndpointsPerDevice) {
        return kUsbInvalid;
    }
    // The deadline is fixed once, so wake-ups inside the loop never extend the wait. A negative
    // time-out counts as zero.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
    std::unique_lock lock(lock_);
    Device& d = *devices_[static_cast<size_t>(device)];
    PacketQueue& queue = d.queues[static_cast<size_t>(index)];
    auto gone = [&] { return !d.plugged || d.generation != generation; };
    if (gone()) {
        return kUsbNoDevice;
    }
    // A stalled read is answered before the queue is looked at. The queued packets stay for later
    // reads, and each stall is used up by one read.
    if (d.stalled_reads[static_cast<size_t>(index)] > 0) {
        --d.stalled_reads[static_cast<size_t>(index)];
        ++counters_.stalled_reads;
        return kUsbTimeout;
    }
    while (queue.empty()) {
        // Unpaced: the reader's demand drives the clock, as fast as the
        // slowest stream's reader takes its packets.
        if (!config_.paced && index < 2 && clock_running_ && d.streaming) {
            // Fills until this queue holds a full transfer, or until any streaming audio queue has
            // fewer than two free slots.
            while (queue.size() < config_.packets_per_transfer && roomForBlock()) {
                produceBlock();
            }
            if (!queue.empty()) {
                break;
            }
        }
        // A packet that arrives just as the time-out expires is still taken. Only a timed-out wait
        // with an empty queue ends the read.
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && queue.empty()) {
            return gone() ? kUsbNoDevice : kUsbTimeout;
        }
        // An unplug or replug during the wait ends the read, even when packets were queued before
        // it.
        if (gone()) {
            return kUsbNoDevice;
        }
    }
    int total = 0;
    int packets = 0;
    // Only whole packets are returned, limited both by packets_per_transfer and by the caller's
    // buffer.
    while (!queue.empty() && packets < config_.packets_per_transfer &&
           total + queue.frontBytes() <= length) {
        total += queue.pop(data + total);
        ++packets;
    }
    // When even the first packet does not fit the buffer, it is dropped and the read reports
    // kUsbOverflow instead of a length.
    if (packets == 0) {
        uint8_t scratch[kMaxPacketBytes];
        queue.pop(scratch); // what does not fit is lost, as on the bus
        ++counters_.overflowing_reads;
        total = kUsbOverflow;
    }
    // Wakes the unpaced reader of another queue, and also the pacer.
    changed_.notify_all(); // room for a producer waiting on this FIFO
    return total;
}

int EmulatedArray::write(int device, uint64_t generation, uint8_t endpoint, const uint8_t* data,
                         int length) {
    std::unique_lock lock(lock_);
    Device& d = *devices_[static_cast<size_t>(device)];
    if (!d.plugged || d.generation != generation) {
        return kUsbNoDevice;
    }
    if (endpoint != kCommandEndpoint || data == nullptr || length <= 0 ||
        length > kMaxPacketBytes) {
        return kUsbInvalid;
    }
    // An injected failure applies only to a START or STOP command. It is returned once and then
    // cleared, and the command itself is not handled, so the device's state and last id stay as
    // they were.
    if (length >= kPacketHeaderBytes) {
        int* failure = nullptr;
        if (data[2] == TRELMORISK60_COMMAND_START_AUDIO) {
            failure = &d.fail_start;
        } else if (data[2] == TRELMORISK60_COMMAND_STOP_AUDIO) {
            failure = &d.fail_stop;
        }
        if (failure != nullptr && *failure != 0) {
            const int result = *failure;
            *failure = 0;
            return result;
        }
    }
    // The command runs under lock_. The lock is released before notifying, so woken readers do not
    // block at once on lock_.
    handleCommand(device, data, length);
    lock.unlock();
    changed_.notify_all();
    return length;
}

int EmulatedArray::resetDevice(int device, uint64_t generation) {
    std::unique_lock lock(lock_);
    Device& d = *devices_[static_cast<size_t>(device)];
    if (!d.plugged || d.generation != generation) {
        return kUsbNoDevice;
    }
    resetDeviceState(d);
    // Device 0 carries the clock. Resetting it stops block production for the whole array, while
    // other devices keep their own streaming flags.
    if (device == 0) {
        clock_running_ = false;
    }
    lock.unlock();
    changed_.notify_all();
    return 0;
}

// Clears only the streaming, staging, heater, stall and queue state. The stored record, gains,
// fault flags and injected failures stay, and so do plugged and generation.
void EmulatedArray::resetDeviceState(Device& d) {
    d.armed = false;
    d.streaming = false;
    d.has_last_id = false;
    d.staged_mask = 0;
    d.heater_on = 0;
    d.stalled_reads = {};
    for (PacketQueue& q : d.queues) {
        q.clear();
    }
    // An accepted firmware transfer takes effect here, so a device reports the new version only
    // after a reset or replug.
    if (d.loader.state() == FirmwareLoader::State::Accepted) {
        d.firmware_version = d.loader.acceptedVersion();
    }
    d.loader = FirmwareLoader{};
}

void EmulatedArray::unplug(int device) {
    {
        // The earlier state is not checked: each call bumps the generation and reports Left again.
        std::lock_guard lock(lock_);
        Device& d = *devices_[static_cast<size_t>(device)];
        d.plugged = false;
        ++d.generation;
        resetDeviceState(d);
        if (device == 0) {
            clock_running_ = false; // the master carries the clock
        }
    }
    // Reads waiting on this device wake and return kUsbNoDevice.
    changed_.notify_all();
    log("Emulated array: device %i unplugged\n", device);
    notifyHotplug(device, HotplugEvent::Left);
}

void EmulatedArray::replug(int device) {
    {
        std::lock_guard lock(lock_);
        Device& d = *devices_[static_cast<size_t>(device)];
        // Replugging a device that is already present changes nothing and sends no event.
        if (d.plugged) {
            return;
        }
        d.plugged = true;
        // The fresh generation keeps handles from before the unplug invalid. The device comes back
        // unarmed, with empty queues.
        ++d.generation;
        resetDeviceState(d);
    }
    log("Emulated array: device %i plugged in\n", device);
    notifyHotplug(device, HotplugEvent::Arrived);
}

void EmulatedArray::setSignal(std::shared_ptr<SignalSource> signal) {
    std::lock_guard lock(lock_);
    // Held until the master's next START moves it into signal_, so a stream that is running keeps
    // its source.
    pending_signal_ = std::move(signal);
}

void EmulatedArray::injectPacketFault(const PacketFault& fault) {
    std::lock_guard lock(lock_);
    // Kept until queueAudioPacket() reaches the fault's stream and block, or discards it once that
    // block has passed.
    packet_faults_.push_back(fault);
}

void EmulatedArray::injectRecordFault(RecordFaultKind kind) {
    std::lock_guard lock(lock_);
    // Record faults are queued in order. Each GET_FLASH_SETUP request uses up at most one of them.
    record_faults_.push_back(kind);
}

void EmulatedArray::stallReads(int device, int endpoint_index, int reads) {
    std::lock_guard lock(lock_);
    // The next `reads` reads on that endpoint return kUsbTimeout at once. A later call replaces
    // the count rather than adding to it.
    devices_[static_cast<size_t>(device)]->stalled_reads[static_cast<size_t>(endpoint_index)] =
        reads;
}

void EmulatedArray::failNextStart(int device, int result) {
    std::lock_guard lock(lock_);
    // A zero result means no injected failure, because write() tests for a non-zero value.
    devices_[static_cast<size_t>(device)]->fail_start = result;
}

void EmulatedArray::failNextStop(int device, int result) {
    std::lock_guard lock(lock_);
    devices_[static_cast<size_t>(device)]->fail_stop = result;
}

void EmulatedArray::setFirmwareVersion(int device, uint32_t version) {
    std::lock_guard lock(lock_);
    devices_[static_cast<size_t>(device)]->firmware_version = version;
}

void EmulatedArray::setFaultFlags(int device, uint16_t flags) {
    std::lock_guard lock(lock_);
    devices_[static_cast<size_t>(device)]->fault_flags = flags;
}

void EmulatedArray::setSpeedFactor(double factor) {
    std::lock_guard lock(lock_);
    // The negated test also rejects NaN.
    if (!(factor > 0.0)) {
        return;
    }
    // Rebase the clock so that the change applies from now, without a jump.
    const double rate = static_cast<double>(sample_rate_) * factor;
    // The start moves back by next_frame_ / rate, scaled by 1e7. At 48000 Hz with factor 2,
    // next_frame_ 96000 gives 1.0 × 1e7. The pacer then computes the same due frame from the new
    // factor, so no burst or gap occurs.
    clock_start_ticks_ = platform::steadyTicks() -
                         static_cast<int64_t>(static_cast<double>(next_frame_) / rate * 1e7);
    speed_factor_ = factor;
}

EmulatorCounters EmulatedArray::counters() const {
    std::lock_guard lock(lock_);
    return counters_;
}

bool EmulatedArray::streaming(int device) const {
    std::lock_guard lock(lock_);
    // A slave that was armed before the master's START reports false until the clock runs.
    return devices_[static_cast<size_t>(device)]->streaming && clock_running_;
}

uint32_t EmulatedArray::sampleRate() const {
    std::lock_guard lock(lock_);
    return sample_rate_;
}

std::array<uint8_t, 16> EmulatedArray::gains(int device) const {
    std::lock_guard lock(lock_);
    return devices_[static_cast<size_t>(device)]->gains;
}

uint32_t EmulatedArray::heaterState(int device) const {
    std::lock_guard lock(lock_);
    return heaterWord(*devices_[static_cast<size_t>(device)]);
}

uint32_t EmulatedArray::heaterWord(const Device& d) {
    // Reports 1 only while the heater was switched on and its on-time has not yet passed. Once the
    // time is up it reads 0 without any command.
    return d.heater_on != 0 && platform::steadyTicks() < d.heater_until_ticks ? 1u : 0u;
}

EmulatedFlashRecord EmulatedArray::storedRecord(int device) const {
    std::lock_guard lock(lock_);
    return devices_[static_cast<size_t>(device)]->record;
}

uint32_t EmulatedArray::firmwareVersion(int device) const {
    std::lock_guard lock(lock_);
    return devices_[static_cast<size_t>(device)]->firmware_version;
}

FirmwareLoader::State EmulatedArray::firmwareState(int device) const {
    std::lock_guard lock(lock_);
    return devices_[static_cast<size_t>(device)]->loader.state();
}

std::vector<uint8_t> EmulatedArray::firmwareFlash(int device) const {
    std::lock_guard lock(lock_);
    return devices_[static_cast<size_t>(device)]->loader.flash();
}

void EmulatedArray::setTelemetry(const EmulatedTelemetry& telemetry) {
    std::lock_guard lock(lock_);
    telemetry_ = telemetry;
}

EmulatedTelemetry EmulatedArray::telemetryOf(const Device& d) const {
    // All devices share the array-wide telemetry, and only the fault flags come from the device
    // itself.
    EmulatedTelemetry t = telemetry_;
    t.fault_flags = d.fault_flags;
    return t;
}

} // namespace sonavirex::device
