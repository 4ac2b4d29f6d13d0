#pragma once

// Parses what the control endpoint delivers while a device is idle: status
// packets and the chunks of the configuration record. Every packet's size is
// checked against the bytes actually read, and a chunk is taken only when its
// offset and length are exactly those of one of the record's nine chunks.
//
// Threading: each device's control thread parses its own reads; the record
// reception (mask, buffers, valid flag) is shared and guarded by record_lock_,
// the status copies and telemetry by status_lock_. Events are raised with no
// lock held.

#include "device/protocol/protocol_constants.h"
#include "device/protocol/status_packet.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>

namespace sonavirex::device {

// What the parser tells its owner. Called on the parsing thread.
class ControlDataEvents {
public:
    virtual ~ControlDataEvents() = default;
    // Fault bits 0..1 of a status packet were set.
    virtual void faultReported(int /*device*/, uint16_t /*flags*/) {}
    // A device runs firmware other than the supported version; streaming must
    // stop and the firmware be replaced.
    virtual void firmwareUpdateNeeded(int /*device*/, uint32_t /*version*/) {}
    // A complete record passed its size, magic and checksum checks.
    virtual void configurationRecordArrived(uint16_t /*serial_number*/) {}
};

struct TelemetrySnapshot {
    TelemetryBlock block;
    uint32_t heater_state = 0;
    uint64_t count = 0; // telemetry packets received so far
};

class ControlDataParser {
public:
    static constexpr int kMaxDevices = 8;

    explicit ControlDataParser(ControlDataEvents* events = nullptr);

    // True when the read was consumed exactly, packet by packet.
    bool parse(int device, std::span<const uint8_t> data);

    // Before a record request: clears the chunk mask, the valid flag and the
    // receive buffer.
    void beginRecordRequest();
    // A device thread that ends marks the record invalid.
    void invalidateRecord();

    bool recordValid() const;
    uint32_t chunkMask() const;
    // Copies the valid record; false (and nothing copied) when there is none.
    bool copyValidRecord(std::span<uint8_t, kFlashRecordBytes> out) const;

    // The last 512-byte status packet of a device; false when none arrived.
    bool lastStatus(int device, StatusPacket& out) const;
    TelemetrySnapshot telemetry() const;

    void setVerbose(bool verbose) { verbose_.store(verbose, std::memory_order_relaxed); }

    // Counts of what was refused, for the log and the tests.
    uint64_t invalidPackets() const { return invalid_packets_.load(); }
    uint64_t rejectedChunks() const { return rejected_chunks_.load(); }
    uint64_t rejectedRecords() const { return rejected_records_.load(); }

private:
    enum class Step { Continue, StopConsumed, StopInvalid };
    Step parseStatus(int device, const uint8_t* packet, uint16_t size);
    void parseChunk(const uint8_t* packet, uint16_t size);

    ControlDataEvents* events_;
    std::atomic<bool> verbose_{false};

    mutable std::mutex status_lock_;
    std::array<std::array<uint8_t, kStatusPacketBytes>, kMaxDevices> last_status_{};
    std::array<bool, kMaxDevices> has_status_{};
    TelemetrySnapshot telemetry_;

    mutable std::mutex record_lock_;
    uint32_t chunk_mask_ = 0;
    bool record_valid_ = false;
    std::array<uint8_t, kFlashRecordBytes> receive_buffer_{};
    std::array<uint8_t, kFlashRecordBytes> valid_record_{};

    std::atomic<uint64_t> invalid_packets_{0};
    std::atomic<uint64_t> rejected_chunks_{0};
    std::atomic<uint64_t> rejected_records_{0};
};

} // namespace sonavirex::device
