/*
 * Drives a full receive path for tests against a UsbTransport. open() binds one handle and command
 * sender per device, and start()/stop() send the audio commands. pump() reads the audio endpoints
 * round robin and walks each transfer. Packets are filed by block number in pending_ through
 * take(). join() then moves the oldest complete sets through the unpacker into the sample ring.
 * Counters record late, duplicate, lost and dropped sets, as well as read errors, for the test to
 * inspect. checkCounterBlocks() then reads the ring back and compares it with the pattern.
 */
#pragma once

// The host side of a stream, as far as this layer goes: finds and opens the
// array's devices through UsbTransport, starts and stops them with our
// command packets, reads every audio endpoint in turn, walks each transfer
// with our walker, joins the packets of a block from every stream and unpacks
// the set into the sample ring. The join here is a plain one for tests: a
// block still incomplete when eight newer ones wait is counted as lost.

#include "array/ring/sample_ring.h"
#include "array/unpack/packet_set_unpacker.h"
#include "device/protocol/audio_transfer.h"
#include "device/protocol/command_packets.h"
#include "device/protocol/command_sender.h"
#include "device/protocol/protocol_constants.h"
#include "device/usb_result.h"
#include "device/usb_transport.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sonavirex::test {

class HostReceiver {
public:
    HostReceiver(device::UsbTransport& transport, const array::ArrayLayout& layout,
                 array::SampleRing& ring, int transfer_bytes = 4096)
        : transport_(transport), layout_(layout), ring_(ring), transfer_(transfer_bytes) {
        // The unpacker expects two streams per device, matching the stream count that pump()
        // reads.
        unpacker_.install(layout.family, 2 * layout.devices);
    }

    // Binds device k to the device whose serial names slot k (16-channel
    // family) or to the one 64-channel device.
    bool open() {
        // Reopening starts from empty lists, so index k of handles_ and senders_ is always device
        // k.
        handles_.clear();
        senders_.clear();
        for (int k = 0; k < layout_.devices; ++k) {
            std::unique_ptr<device::UsbDeviceHandle> found;
            // Every enumerated device is tried. A handle that is opened but does not match is
            // released when it goes out of scope at the end of its iteration.
            for (const device::UsbDeviceDescriptor& d : transport_.enumerate()) {
                if (d.vendor_id != device::kArrayVendorId ||
                    d.product_id != device::kArrayProductId) {
                    continue;
                }
                auto handle = transport_.open(d);
                char serial[256] = {};
                if (!handle || handle->getStringSimple(d.serial_index, serial, 256) <= 0) {
                    continue;
                }
                const bool wide = layout_.family == array::DeviceFamily::Channels64;
                // 64-channel serials only need the "SX64R#" prefix. 16-channel serials need "TMV",
                // a '#' at index 7 and the device's slot digit at index 8, so device 0 wants '0'
                // there.
                const bool match = wide ? std::strncmp(serial, "SX64R#", 6) == 0
                                        : std::strncmp(serial, "TMV", 3) == 0 && serial[7] == '#' &&
                                              serial[8] == '0' + k;
                if (match && handle->setConfiguration(1) >= 0 && handle->claimInterface(0) >= 0 &&
                    handle->setAltInterface(0, 0) >= 0) {
                    found = std::move(handle);
                    break;
                }
            }
            if (!found) {
                // One missing device fails the whole open, but the handles already found stay in
                // handles_.
                return false;
            }
            handles_.push_back(std::move(found));
            senders_.emplace_back();
            senders_.back().attach(handles_.back().get());
            senders_.back().resetPacketId();
        }
        return true;
    }

    device::UsbDeviceHandle& handle(int k) { return *handles_[static_cast<size_t>(k)]; }
    device::CommandSender& sender(int k) { return senders_[static_cast<size_t>(k)]; }

    // Slaves first, then the master, each START written twice.
    bool start(uint32_t sample_rate) {
        const device::ClockSetting clock = device::clockSettingFor(layout_.family, sample_rate);
        // Counts down from the last device, so device 0 receives its start command after all the
        // others.
        for (int k = layout_.devices - 1; k >= 0; --k) {
            device::PacketBuffer packet;
            const uint16_t size =
                device::buildStartAudio(sender(k).takePacketId(), clock.divider, packet);
            if (!device::commandAccepted(sender(k).write(packet, size, 20, true), size)) {
                return false;
            }
        }
        // A new stream forgets the packets waiting from any earlier run and accepts any block
        // number as the first.
        pending_.clear();
        next_block_ = -1;
        return true;
    }

    bool stop() {
        bool ok = true;
        for (int k = 0; k < layout_.devices; ++k) {
            device::PacketBuffer packet;
            const uint16_t size = device::buildStopAudio(sender(k).takePacketId(), packet);
            // The write comes before && ok, so a failed stop on one device still sends stop to
            // every later device.
            ok = device::commandAccepted(sender(k).write(packet, size, 200, true), size) && ok;
        }
        return ok;
    }

    // Reads until `blocks` more packet sets went to the ring (or were lost),
    // or max_reads reads passed. Returns the number appended.
    int pump(int blocks, int max_reads = 100000, int timeout_ms = 200) {
        // The target is cumulative. With 10 sets already appended and blocks = 5, the loop runs
        // until appended plus lost reaches 15.
        const int target = appended_ + blocks;
        const int streams = 2 * layout_.devices;
        for (int r = 0; r < max_reads && appended_ + lost_ < target; ++r) {
            // Read r goes to stream r % streams, which is device stream / 2, endpoint stream % 2.
            // With two devices, reads cycle over device 0 endpoints 0 and 1, then device 1
            // endpoints 0 and 1.
            const int stream = r % streams;
            const int result = handles_[static_cast<size_t>(stream / 2)]->bulkRead(
                device::inEndpoint(stream % 2), transfer_.data(),
                static_cast<int>(transfer_.size()), timeout_ms);
            if (result < 0) {
                ++read_errors_;
                last_error_ = result;
                // A timeout is counted and the next stream is tried; any other error ends the
                // pump.
                if (result != device::kUsbTimeout) {
                    break;
                }
                continue;
            }
            const auto walk = device::walkAudioTransfer(
                std::span<const uint8_t>(transfer_.data(), static_cast<size_t>(result)), streams,
                [&](const device::AudioPacketRef& p) { take(p, streams); });
            bad_transfers_ += walk.good ? 0 : 1;
            wrong_stream_ += walk.wrong_stream;
            other_packets_ += walk.other_packets;
            // Joining after every transfer lets complete sets leave pending_ as soon as their last
            // stream arrives.
            join(streams);
        }
        // This is the running total since construction, not only the sets added by this call.
        return appended_;
    }

    // Block numbers of the sets that went into the ring, in order.
    const std::vector<uint32_t>& appendedBlocks() const { return appended_blocks_; }
    int lost() const { return lost_; }
    int duplicates() const { return duplicates_; }
    int late() const { return late_; }
    int badTransfers() const { return bad_transfers_; }
    int wrongStream() const { return wrong_stream_; }
    int otherPackets() const { return other_packets_; }
    int readErrors() const { return read_errors_; }
    int lastError() const { return last_error_; }
    int ringDrops() const { return ring_drops_; }

private:
    void take(const device::AudioPacketRef& p, int streams) {
        // Once a block has been appended or given up as lost, anything older is counted late and
        // dropped. While next_block_ is -1, every block is accepted.
        if (next_block_ >= 0 && p.block < static_cast<uint32_t>(next_block_)) {
            ++late_;
            return;
        }
        auto& set = pending_[p.block];
        // Each block's set has one payload slot per stream; an empty slot means that stream's
        // packet has not arrived.
        set.resize(static_cast<size_t>(streams));
        auto& slot = set[p.stream];
        if (!slot.empty()) {
            // A repeated packet replaces the earlier copy and is counted as a duplicate.
            ++duplicates_;
        }
        slot.assign(p.payload, p.payload + device::kAudioPayloadBytes);
    }

    void join(int streams) {
        // Only the oldest pending block is ever considered, because the map is ordered by block
        // number. A newer complete block waits behind an older incomplete one.
        while (!pending_.empty()) {
            auto first = pending_.begin();
            bool complete = true;
            for (const auto& payload : first->second) {
                complete = complete && !payload.empty();
            }
            if (!complete) {
                // An incomplete oldest block is kept while at most eight blocks wait. With blocks
                // 10 to 18 pending (nine entries) and block 10 still incomplete, block 10 is
                // counted lost.
                if (pending_.size() <= 8) {
                    return;
                }
                ++lost_;
                // Moving next_block_ past the lost block makes its stragglers count as late
                // instead of reopening it.
                next_block_ = static_cast<int64_t>(first->first) + 1;
                pending_.erase(first);
                continue;
            }
            std::vector<const uint8_t*> payloads;
            for (const auto& payload : first->second) {
                payloads.push_back(payload.data());
            }
            // The pointers keep stream order, entry s being stream s, as the unpacker was
            // installed for.
            const auto block = unpacker_.unpack(payloads.data(), nullptr);
            if (ring_.append(block.data(), static_cast<uint32_t>(block.size()))) {
                appended_blocks_.push_back(first->first);
            } else {
                // A set the ring refused still counts as appended below, so pump() reaches its
                // target even when the ring is full.
                ++ring_drops_;
            }
            ++appended_;
            next_block_ = static_cast<int64_t>(first->first) + 1;
            pending_.erase(first);
            (void)streams;
        }
    }

    device::UsbTransport& transport_;
    const array::ArrayLayout& layout_;
    array::SampleRing& ring_;
    std::vector<uint8_t> transfer_;
    array::PacketSetUnpacker unpacker_;
    std::vector<std::unique_ptr<device::UsbDeviceHandle>> handles_;
    std::vector<device::CommandSender> senders_;
    // Block number to per-stream payloads; the map's order is what makes begin() the oldest block.
    std::map<uint32_t, std::vector<std::vector<uint8_t>>> pending_;
    // int64_t holds every 32-bit block number plus -1, which means nothing has been appended or
    // lost yet.
    int64_t next_block_ = -1;
    std::vector<uint32_t> appended_blocks_;
    int appended_ = 0, lost_ = 0, duplicates_ = 0, late_ = 0, bad_transfers_ = 0;
    int wrong_stream_ = 0, other_packets_ = 0, read_errors_ = 0, last_error_ = 0, ring_drops_ = 0;
};

// Checks that the ring holds exactly the counter pattern of the given blocks:
// every sample carries its own channel and frame. Returns the first mismatch,
// or an empty text.
inline std::string checkCounterBlocks(array::SampleRing& ring, const std::vector<uint32_t>& blocks,
                                      int channels, int frames_per_block) {
    // Reads one frame of all channels at a time. Every requested block must be in the ring in
    // order, with nothing extra left over.
    std::vector<int32_t> frame(static_cast<size_t>(channels));
    for (uint32_t block : blocks) {
        for (int f = 0; f < frames_per_block; ++f) {
            if (ring.take(frame.data(), static_cast<uint32_t>(channels)) !=
                static_cast<uint32_t>(channels)) {
                return "ring ran out at block " + std::to_string(block);
            }
            const uint64_t n = static_cast<uint64_t>(block) * frames_per_block + f;
            for (int c = 0; c < channels; ++c) {
                const auto bits = static_cast<uint32_t>(frame[static_cast<size_t>(c)]);
                const uint32_t expected =
                    ((static_cast<uint32_t>(c) << 18) | static_cast<uint32_t>(n & 0x3FFFF)) << 8;
                if (bits != expected) {
                    return "block " + std::to_string(block) + " frame " + std::to_string(f) +
                           " channel " + std::to_string(c) + ": " + std::to_string(bits) +
                           " instead of " + std::to_string(expected);
                }
            }
        }
    }
    // After the listed blocks the ring must be empty, so extra samples also count as a mismatch.
    return ring.fillLevel() == 0 ? "" : "samples left over in the ring";
}

} // namespace sonavirex::test
