/*
 * Walks a control-endpoint read packet by packet, sending status packets to parseStatus and record
 * chunks to parseChunk, and stops at the first header it cannot step over or command it does not
 * know. Status copies and device 0's telemetry are stored under status_lock_. Chunks are assembled
 * in receive_buffer_ under record_lock_ and copied to valid_record_ once every chunk bit is set
 * and the record passes checkFlashRecord. beginRecordRequest must run before a request so stale
 * chunks cannot complete a new record. Events fire after the locks are released.
 */
#include "device/protocol/control_data_parser.h"

#include "device/protocol/byte_order.h"
#include "device/protocol/flash_record_framing.h"
#include "device/protocol/packet_header.h"
#include "infra/log/diagnostic_log.h"

#include <algorithm>
#include <cstring>

namespace sonavirex::device {

ControlDataParser::ControlDataParser(ControlDataEvents* events) : events_(events) {}

bool ControlDataParser::parse(int device, std::span<const uint8_t> data) {
    // Device indexes the per-device arrays, so anything outside 0 to kMaxDevices-1 is refused
    // before any packet is read.
    if (device < 0 || device >= kMaxDevices) {
        return false;
    }
    size_t offset = 0;
    while (offset < data.size()) {
        const size_t remaining = data.size() - offset;
        if (remaining < static_cast<size_t>(kPacketHeaderBytes)) {
            return false; // a cut header
        }
        const uint8_t* packet = data.data() + offset;
        const PacketHeader header = readPacketHeader(packet);
        // A size below the header or beyond what was read would walk outside
        // the buffer: the rest of the read cannot be trusted.
        if (header.size < kPacketHeaderBytes || header.size > kMaxPacketBytes ||
            header.size > remaining) {
            return false;
        }
        switch (header.command) {
        case TRELMORIS_PACKET_TYPE_STATUS: {
            const Step step = parseStatus(device, packet, header.size);
            // A firmware mismatch ends the walk and reports the read as consumed, leaving any
            // later packets in it unread.
            if (step == Step::StopConsumed) {
                return true;
            }
            break;
        }
        case TRELMORIS_PACKET_TYPE_FLASH_SETUP:
            parseChunk(packet, header.size);
            break;
        default:
            // An unknown command type is counted and abandons the rest of the read, returning
            // false.
            invalid_packets_.fetch_add(1, std::memory_order_relaxed);
            SONAVIREX_LOG_LIMITED("INVALID PACKET\n");
            return false;
        }
        offset += header.size;
    }
    return offset == data.size();
}

ControlDataParser::Step ControlDataParser::parseStatus(int device, const uint8_t* packet,
                                                       uint16_t size) {
    if (size != kStatusPacketBytes) {
        return Step::Continue; // skipped by its size, not parsed
    }
    const StatusPacket status = readStatusPacket(packet);
    // Loaded once, so the logging below follows one setting for the whole packet.
    const bool verbose = verbose_.load(std::memory_order_relaxed);
    {
        std::lock_guard lock(status_lock_);
        // The raw bytes are kept so lastStatus can decode them again on request.
        std::memcpy(last_status_[static_cast<size_t>(device)].data(), packet, kStatusPacketBytes);
        has_status_[static_cast<size_t>(device)] = true;
        // Only device 0 feeds the shared telemetry snapshot, whose count grows by one per
        // full-size status packet.
        if (device == 0) {
            telemetry_.block = status.telemetry;
            telemetry_.heater_state = status.heater_state;
            ++telemetry_.count;
        }
    }
    const uint16_t faults = status.telemetry.fault_flags & kFaultBitsMask;
    // The mask decides whether to report, but the event receives the unmasked flags.
    if (faults != 0 && events_ != nullptr) {
        events_->faultReported(device, status.telemetry.fault_flags);
    }
    if (verbose) {
        log("Status %i %i %i %i %i\n", static_cast<int>(status.firmware_version),
            status.firmware_version != kSupportedFirmwareVersion ? 1 : 0,
            static_cast<int>(status.device_word),
            static_cast<int>(status.telemetry.usb_voltage_raw),
            static_cast<int>(status.telemetry.board_temperature_raw));
        if (device == 0) {
            const TelemetryBlock& t = status.telemetry;
            log("MS5607 %.2fC %.2f mbar, HDC2080 %.2fC %.2fRh\n", t.ms5607_temperature / 100.0,
                t.ms5607_pressure / 100.0, t.hdc2080_temperature / 100.0,
                t.hdc2080_humidity / 100.0);
        } else {
            log("%.3fV\n", status.telemetry.usb_voltage_raw * 3.2617 / 65536.0 * 2.0);
        }
    }
    // Checked after the packet is stored and logged, so an unsupported device's status is still
    // kept.
    if (status.firmware_version != kSupportedFirmwareVersion) {
        if (events_ != nullptr) {
            events_->firmwareUpdateNeeded(device, status.firmware_version);
        }
        return Step::StopConsumed;
    }
    return Step::Continue;
}

void ControlDataParser::parseChunk(const uint8_t* packet, uint16_t size) {
    if (size < kFlashChunkHeaderBytes) {
        rejected_chunks_.fetch_add(1, std::memory_order_relaxed);
        log("GET FLASH SETUP REJECTED size=%i\n", static_cast<int>(size));
        return;
    }
    // Example: offset 4000 with length 96 passes, because 4000 is a multiple of 500 and 96 is all
    // that is left of the record, and it sets bit 8; offset 4000 with length 500 is rejected.
    const int offset = readLe16(packet + 8);
    const int length = readLe16(packet + 10);
    // Only the nine chunks of the save plan exist: offset a multiple of 500
    // inside the record, 500 bytes each and 96 for the last, all in the packet.
    const bool placed = offset % kFlashChunkBytes == 0 && offset < kFlashRecordBytes &&
                        length == std::min(kFlashChunkBytes, kFlashRecordBytes - offset) &&
                        kFlashChunkHeaderBytes + length <= size;
    if (!placed) {
        rejected_chunks_.fetch_add(1, std::memory_order_relaxed);
        log("GET FLASH SETUP REJECTED offset=%i size=%i\n", offset, length);
        return;
    }
    // Bits 0 to 8, one per chunk; a repeated chunk overwrites its bytes and sets the same bit
    // again.
    const int bit = offset / kFlashChunkBytes;
    bool arrived = false;
    uint16_t serial = 0;
    {
        std::lock_guard lock(record_lock_);
        std::memcpy(receive_buffer_.data() + offset, packet + kFlashChunkHeaderBytes,
                    static_cast<size_t>(length));
        chunk_mask_ |= 1u << bit; // only once the bytes are in place
        log("GET FLASH SETUP offset=%i size=%i mask_bit=%i\n", offset, length, bit);
        log("dwFlashDataSetupMask = %X (%X)\n", chunk_mask_, kFlashAllChunksMask);
        // Once a record is valid, later chunks still land in receive_buffer_, but valid_record_
        // keeps the accepted copy until beginRecordRequest. A full mask whose record fails its
        // check is counted again on every further chunk.
        if (!record_valid_ && chunk_mask_ == kFlashAllChunksMask) {
            if (checkFlashRecord(receive_buffer_) == FlashRecordCheck::Valid) {
                valid_record_ = receive_buffer_;
                record_valid_ = true;
                arrived = true;
                // The serial is read inside the lock, so the event below, raised without it,
                // reports the record that was accepted.
                serial = flashRecordSerial(valid_record_);
                log("VALID SonavirexFlashDataSetup SerialNumber=%i\n", static_cast<int>(serial));
            } else {
                rejected_records_.fetch_add(1, std::memory_order_relaxed);
            }
        }
    }
    if (arrived && events_ != nullptr) {
        events_->configurationRecordArrived(serial);
    }
}

void ControlDataParser::beginRecordRequest() {
    std::lock_guard lock(record_lock_);
    chunk_mask_ = 0;
    record_valid_ = false;
    receive_buffer_.fill(0);
}

// Leaves the chunk mask and receive buffer as they are; only beginRecordRequest resets them.
void ControlDataParser::invalidateRecord() {
    std::lock_guard lock(record_lock_);
    record_valid_ = false;
}

bool ControlDataParser::recordValid() const {
    std::lock_guard lock(record_lock_);
    return record_valid_;
}

uint32_t ControlDataParser::chunkMask() const {
    std::lock_guard lock(record_lock_);
    return chunk_mask_;
}

bool ControlDataParser::copyValidRecord(std::span<uint8_t, kFlashRecordBytes> out) const {
    std::lock_guard lock(record_lock_);
    if (!record_valid_) {
        return false;
    }
    std::memcpy(out.data(), valid_record_.data(), kFlashRecordBytes);
    return true;
}

bool ControlDataParser::lastStatus(int device, StatusPacket& out) const {
    if (device < 0 || device >= kMaxDevices) {
        return false;
    }
    std::lock_guard lock(status_lock_);
    if (!has_status_[static_cast<size_t>(device)]) {
        return false;
    }
    out = readStatusPacket(last_status_[static_cast<size_t>(device)].data());
    return true;
}

TelemetrySnapshot ControlDataParser::telemetry() const {
    std::lock_guard lock(status_lock_);
    return telemetry_;
}

} // namespace sonavirex::device
