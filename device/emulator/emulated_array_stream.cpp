// The emulated array's commands and its clock: what each command does to the
// device, how packet sets are made, faulted and queued, and the pacing thread.
#include "device/emulator/emulated_array.h"
#include "device/emulator/wire_packer.h"
#include "device/emulator/wire_writer.h"
#include "infra/log/diagnostic_log.h"
#include "platform/thread_priority.h"
#include "platform/tick_clock.h"

#include <algorithm>
#include <numeric>
#include <random>

namespace sonavirex::device {

using namespace emulator_wire;

// The 16-bit length at the start of the packet must equal the written length, otherwise the
// command is counted as malformed and nothing else happens.
void EmulatedArray::handleCommand(int device, const uint8_t* data, int length) {
    Device& d = *devices_[static_cast<size_t>(device)];
    if (length < kPacketHeaderBytes || get16(data) != static_cast<uint32_t>(length)) {
        ++counters_.malformed_commands;
        return;
    }
    const uint8_t command = data[2];
    const uint32_t id = get32(data + 4);
    // Only the immediately previous id is remembered, so a command whose id matches that one is
    // dropped. An id that repeats with another command in between is handled again.
    if (d.has_last_id && id == d.last_id) {
        ++counters_.repeated_commands;
        return;
    }
    // The id is recorded before the command is checked, so even an unknown or wrongly sized
    // command counts as the last one.
    d.has_last_id = true;
    d.last_id = id;
    const uint8_t* payload = data + kPacketHeaderBytes;
    const int payload_length = length - kPacketHeaderBytes;
    bool known = true;
    switch (command) {
    case TRELMORISK60_COMMAND_START_AUDIO:
        known = length == kStartAudioBytes && get32(payload) == kStartAudioMode;
        if (known) {
            startAudio(device, get32(payload + 4));
        }
        break;
    case TRELMORISK60_COMMAND_STOP_AUDIO:
        known = length == kStopAudioBytes;
        if (known) {
            stopAudio(device);
        }
        break;
    case TRELMORISK60_COMMAND_GET_STATUS:
        known = length == kGetStatusBytes;
        if (known) {
            queueStatus(device);
        }
        break;
    // Firmware commands are always counted as known. The loader judges their payload itself.
    case TRELMORISK60_COMMAND_FW_BEGIN:
        d.loader.begin(payload, payload_length);
        break;
    case TRELMORISK60_COMMAND_FW_SECTION:
        d.loader.section(payload, payload_length);
        break;
    case TRELMORISK60_COMMAND_FW_DATA:
        d.loader.data(payload, payload_length);
        break;
    case TRELMORISK60_COMMAND_FW_END:
        d.loader.end(payload, payload_length);
        break;
    case TRELMORISK60_COMMAND_SET_ADAU1978_GAIN:
        known = length == kSetGainBytes;
        if (known) {
            // The mask picks which of the 16 channels take the gain byte at payload[2 + ch]. Mask
            // 0x0005 sets channels 0 and 2 and leaves the others unchanged.
            const uint32_t mask = get16(payload);
            for (int ch = 0; ch < 16; ++ch) {
                if (mask & (1u << ch)) {
                    d.gains[static_cast<size_t>(ch)] = payload[2 + ch];
                }
            }
        }
        break;
    case TRELMORISK60_COMMAND_WRITE_FLASH_SETUP_FIRST:
    case TRELMORISK60_COMMAND_WRITE_FLASH_SETUP_NEXT:
    case TRELMORISK60_COMMAND_WRITE_FLASH_SETUP_LAST:
        known = length == kFlashChunkCommandBytes;
        if (known) {
            writeChunk(device, command, data, length);
        }
        break;
    case TRELMORISK60_COMMAND_GET_FLASH_SETUP:
        known = length == kGetFlashSetupBytes;
        if (known) {
            queueRecord(device);
        }
        break;
    case TRELMORISK60_COMMAND_SET_HEATER:
        known = length == kSetHeaterBytes;
        if (known) {
            // The first payload word is the on flag and the second is the on-time in seconds,
            // converted into an absolute tick deadline.
            d.heater_on = get32(payload);
            d.heater_until_ticks =
                platform::steadyTicks() +
                static_cast<int64_t>(get32(payload + 4)) * platform::kTicksPerSecond;
        }
        break;
    default:
        known = false;
    }
    if (known) {
        ++counters_.commands;
    } else {
        ++counters_.malformed_commands;
    }
}

void EmulatedArray::startAudio(int device, uint32_t divider) {
    Device& d = *devices_[static_cast<size_t>(device)];
    // A slave's START never changes the rate, the signal or the block counter. Only device 0 does.
    if (device != 0) {
        // A slave follows the master's clock: armed now, streaming from the
        // master's start (or from the next block when that already runs).
        d.armed = true;
        d.streaming = clock_running_;
        return;
    }
    const uint32_t base = wide_ ? kClockBase64 : kClockBase16;
    // The divider counts from zero: divider 0 gives the base clock and divider 1 gives half of it.
    sample_rate_ = base / (divider + 1);
    d.armed = true;
    for (auto& other : devices_) {
        // Every armed device starts together, including device 0, which armed itself just before.
        // A second master START while running restarts all streams at block 0.
        other->streaming = other->armed;
    }
    // A signal set since the last start takes over now. Without one the current source is prepared
    // again for the new rate.
    if (pending_signal_) {
        signal_ = std::move(pending_signal_);
    }
    signal_->prepare(sample_rate_, channels_);
    clock_running_ = true;
    ++counters_.clock_starts;
    next_block_ = 0;
    next_frame_ = 0;
    frames_since_status_ = 0;
    clock_start_ticks_ = platform::steadyTicks();
    // A packet held for a swap before this start is dropped rather than sent into the new stream.
    for (auto& held : held_packets_) {
        held.first = false;
    }
}

void EmulatedArray::stopAudio(int device) {
    // The master's STOP stops and disarms every device. A slave's STOP leaves the clock and the
    // other devices running.
    if (device == 0) {
        clock_running_ = false;
        for (auto& d : devices_) {
            d->streaming = false;
            d->armed = false;
        }
        return;
    }
    Device& d = *devices_[static_cast<size_t>(device)];
    d.streaming = false;
    d.armed = false;
}

void EmulatedArray::queueStatus(int device) {
    Device& d = *devices_[static_cast<size_t>(device)];
    uint8_t packet[kStatusPacketBytes];
    // The id is incremented before packing, so a device's first status packet carries 1.
    packStatusPacket(packet, ++d.status_id, static_cast<uint32_t>(device), d.firmware_version,
                     telemetryOf(d), heaterWord(d));
    // When the control queue is full, the status packet is lost and counted as a FIFO overflow.
    if (d.queues[kControlEndpointIndex].push(packet, kStatusPacketBytes)) {
        ++counters_.status_packets;
    } else {
        ++counters_.fifo_overflows;
    }
}

void EmulatedArray::queueRecord(int device) {
    Device& d = *devices_[static_cast<size_t>(device)];
    bool shuffle = false, duplicate = false, long_chunk = false, misplaced = false;
    EmulatedFlashRecord record = d.record;
    // Only the oldest injected record fault applies, once, to this request.
    if (!record_faults_.empty()) {
        switch (record_faults_.front()) {
        case RecordFaultKind::Shuffle:
            shuffle = true;
            break;
        case RecordFaultKind::Duplicate:
            duplicate = true;
            break;
        case RecordFaultKind::LongChunk:
            long_chunk = true;
            break;
        case RecordFaultKind::MisplacedChunk:
            misplaced = true;
            break;
        case RecordFaultKind::BadChecksum:
            // Only this copy's first word is changed; the stored record is left as it was.
            put32(record.data(), get32(record.data()) + 1);
            break;
        }
        record_faults_.pop_front();
    }
    std::array<int, kFlashChunkCount> order{};
    std::iota(order.begin(), order.end(), 0);
    if (shuffle) {
        // Seeded from the configured seed and a round counter, so each shuffled request has a
        // different order that can be reproduced from the seed.
        std::mt19937_64 random(config_.seed ^ (0x5EED0000ull + shuffle_round_++));
        std::shuffle(order.begin(), order.end(), random);
    }
    PacketQueue& queue = d.queues[kControlEndpointIndex];
    for (int chunk : order) {
        uint8_t packet[kMaxPacketBytes];
        const int offset = chunk * kFlashChunkBytes;
        // The last chunk is shorter when the record length is not a multiple of the chunk size.
        const int length = std::min(kFlashChunkBytes, kFlashRecordBytes - offset);
        const int size = packFlashChunk(packet, record.data(), offset, length);
        if (long_chunk && chunk == 3) {
            // The bytes at 10 and 8 are the chunk's length and offset fields, the same fields
            // writeChunk() reads. Here the length claims one byte more than a chunk.
            put16(packet + 10, kFlashChunkBytes + 1);
        }
        if (misplaced && chunk == 2) {
            put16(packet + 8, static_cast<uint32_t>(offset + 1));
        }
        // The duplicate fault sends chunk 4 twice in a row.
        const int copies = duplicate && chunk == 4 ? 2 : 1;
        for (int c = 0; c < copies; ++c) {
            if (!queue.push(packet, size)) {
                ++counters_.fifo_overflows;
            }
        }
    }
}

void EmulatedArray::writeChunk(int device, uint8_t command, const uint8_t* data, int) {
    Device& d = *devices_[static_cast<size_t>(device)];
    const int offset = static_cast<int>(get16(data + 8));
    const int length = static_cast<int>(get16(data + 10));
    // FIRST starts a new set of staged chunks. The bytes already staged stay in place and are
    // overwritten by later chunks.
    if (command == TRELMORISK60_COMMAND_WRITE_FLASH_SETUP_FIRST) {
        d.staged_mask = 0;
    }
    // A chunk is staged only when its offset is chunk-aligned and its length matches what that
    // offset expects. For example, a chunk at offset 1 is ignored without any count, and LAST then
    // refuses the record.
    const bool placed = offset % kFlashChunkBytes == 0 && offset < kFlashRecordBytes &&
                        length == std::min(kFlashChunkBytes, kFlashRecordBytes - offset);
    if (placed) {
        std::copy_n(data + kFlashChunkHeaderBytes, length, d.staging.begin() + offset);
        d.staged_mask |= 1u << (offset / kFlashChunkBytes);
    }
    if (command == TRELMORISK60_COMMAND_WRITE_FLASH_SETUP_LAST) {
        // The record is committed only when every chunk arrived and the staged record's framing
        // checks out. Either way the mask is cleared for the next write.
        if (d.staged_mask == kFlashAllChunksMask && emulatedRecordFramingValid(d.staging)) {
            d.record = d.staging;
            ++counters_.records_committed;
        } else {
            ++counters_.records_refused;
            log("Emulated array: written record refused (chunks %X)\n", d.staged_mask);
        }
        d.staged_mask = 0;
    }
}

bool EmulatedArray::roomForBlock() const {
    // Two free slots: a duplicated packet needs one more.
    for (const auto& d : devices_) {
        // Only queues that production will actually fill are checked, so a stopped device's full
        // queue does not block the others.
        if (d->streaming) {
            for (int e = 0; e < 2; ++e) {
                const PacketQueue& q = d->queues[static_cast<size_t>(e)];
                if (q.capacity() - q.size() < 2) {
                    return false;
                }
            }
        }
    }
    return true;
}

void EmulatedArray::produceBlock() {
    // One render serves every stream of the block, and each packet is packed from the same frames.
    signal_->render(next_frame_, frames_per_packet_, rendered_.data());
    const AudioPacketLayout layout{channels_per_stream_, frames_per_packet_, channels_};
    const EmulatedTelemetry telemetry = telemetryOf(*devices_[0]);
    for (int k = 0; k < deviceCount(); ++k) {
        if (!devices_[static_cast<size_t>(k)]->streaming) {
            continue;
        }
        for (int e = 0; e < 2; ++e) {
            const int stream = 2 * k + e;
            uint8_t packet[kMaxPacketBytes];
            packAudioPacket(packet, layout, static_cast<uint8_t>(stream), next_block_,
                            rendered_.data(), wide_ ? &telemetry : nullptr);
            queueAudioPacket(stream, packet);
        }
    }
    ++next_block_;
    next_frame_ += static_cast<uint64_t>(frames_per_packet_);
    ++counters_.blocks;
    frames_since_status_ += static_cast<uint64_t>(frames_per_packet_);
    // The status interval is half a second of stream frames, for example 24000 frames at 48000 Hz.
    // The remainder carries over, so the interval does not drift when packets do not divide it
    // evenly.
    const uint64_t half_second = sample_rate_ / 2;
    if (frames_since_status_ >= half_second) {
        frames_since_status_ -= half_second;
        for (int k = 0; k < deviceCount(); ++k) {
            if (devices_[static_cast<size_t>(k)]->streaming) {
                queueStatus(k);
            }
        }
    }
    changed_.notify_all();
}

void EmulatedArray::queueAudioPacket(int stream, const uint8_t* packet) {
    // Stream 2k+1 is device k's second audio endpoint. For example, stream 5 is device 2, endpoint
    // index 1.
    Device& d = *devices_[static_cast<size_t>(stream / 2)];
    PacketQueue& queue = d.queues[static_cast<size_t>(stream % 2)];
    auto push = [&](const uint8_t* p, int bytes) {
        if (queue.push(p, bytes)) {
            ++counters_.audio_packets;
        } else {
            ++counters_.fifo_overflows;
        }
    };
    // A one-shot fault for a block this stream has passed can never hit (a
    // second fault on the same packet, or one aimed before a restart): it
    // goes, so the list stays as short as the faults still ahead.
    std::erase_if(packet_faults_, [&](const PacketFault& f) {
        return f.stream == stream && f.block < next_block_;
    });
    // Only the first matching fault applies. Any other fault for the same stream and block is
    // removed on the stream's next packet.
    const auto fault =
        std::find_if(packet_faults_.begin(), packet_faults_.end(), [&](const PacketFault& f) {
            return f.stream == stream && f.block == next_block_;
        });
    auto& held = held_packets_[static_cast<size_t>(stream)];
    if (fault == packet_faults_.end()) {
        push(packet, kMaxPacketBytes);
    } else {
        const PacketFaultKind kind = fault->kind;
        packet_faults_.erase(fault);
        ++counters_.packet_faults;
        uint8_t changed[kMaxPacketBytes];
        std::copy_n(packet, kMaxPacketBytes, changed);
        switch (kind) {
        // A dropped packet still lets a packet held from an earlier swap go out below.
        case PacketFaultKind::Drop:
            break;
        case PacketFaultKind::Duplicate:
            push(packet, kMaxPacketBytes);
            push(packet, kMaxPacketBytes);
            break;
        case PacketFaultKind::SwapWithNext:
            held.first = true;
            held.second.assign(packet, packet + kMaxPacketBytes);
            return; // goes out behind the next packet of this stream
        case PacketFaultKind::Cut:
            // Only the first 300 bytes are queued.
            push(packet, 300);
            break;
        case PacketFaultKind::Corrupt:
            changed[2] = 0x5A;
            push(changed, kMaxPacketBytes);
            break;
        case PacketFaultKind::WrongStream:
            // Byte 3 is changed in a copy, so the original packet is not altered.
            changed[3] = static_cast<uint8_t>(0x40 | stream);
            push(changed, kMaxPacketBytes);
            break;
        }
    }
    // The held packet follows the packet just queued. That packet may have been changed,
    // duplicated or dropped by its own fault.
    if (held.first) {
        push(held.second.data(), kMaxPacketBytes);
        held.first = false;
    }
}

void EmulatedArray::pacerLoop() {
    log("Start EmulatedArray pacer ...\n");
    // The lock is held for the whole loop and released only during the wait.
    std::unique_lock lock(lock_);
    while (!stop_pacer_) {
        if (clock_running_) {
            const double elapsed_s =
                static_cast<double>(platform::steadyTicks() - clock_start_ticks_) /
                static_cast<double>(platform::kTicksPerSecond);
            // The due frame count comes from wall time since the clock started, the sample rate
            // and the speed factor. A block is made only once its last frame is due.
            const double due = elapsed_s * sample_rate_ * speed_factor_;
            // A bounded burst per pass, so that a stalled machine catches up
            // without holding the lock for long.
            for (int made = 0; made < 256 && clock_running_ &&
                               static_cast<double>(next_frame_ + frames_per_packet_) <= due;
                 ++made) {
                // The pacer does not wait for room. A full queue loses its packet, and the loss is
                // counted as a FIFO overflow.
                produceBlock();
            }
        }
        // Waits at most 1 ms, and a notify from a read, write or the destructor wakes it earlier.
        changed_.wait_for(lock, std::chrono::milliseconds(1));
    }
    log("End EmulatedArray pacer ...\n");
}

} // namespace sonavirex::device
