/*
 * Lays out command packets in a fixed PacketBuffer. Every builder zeroes the whole buffer, writes
 * the common header with stream 0 and the caller's packet id, copies a payload behind it, and
 * returns the packet size, or 0 when nothing was built. Word commands go through buildWords, which
 * packs little-endian 32-bit values. The configuration record is instead split by flashChunkPlan
 * into chunks that buildFlashChunk turns into packets.
 */
#include "device/protocol/command_packets.h"

#include "device/protocol/byte_order.h"
#include "device/protocol/packet_header.h"

#include <algorithm>
#include <cstring>

namespace sonavirex::device {

uint16_t buildCommand(uint8_t command, uint32_t packet_id, std::span<const uint8_t> payload,
                      PacketBuffer& out) {
    // The payload must fit behind the header inside one packet, and the check runs before the
    // buffer is touched, so a refused call leaves out unchanged.
    if (payload.size() > static_cast<size_t>(kMaxPacketBytes - kPacketHeaderBytes)) {
        return 0;
    }
    out.fill(0);
    const auto size = static_cast<uint16_t>(kPacketHeaderBytes + payload.size());
    writePacketHeader(out.data(), {size, command, 0, packet_id});
    if (!payload.empty()) {
        std::memcpy(out.data() + kPacketHeaderBytes, payload.data(), payload.size());
    }
    return size;
}

ClockSetting clockSettingFor(array::DeviceFamily family, uint32_t sample_rate) {
    const uint32_t base = family == array::DeviceFamily::Channels64 ? kClockBase64 : kClockBase16;
    if (sample_rate == 0 || sample_rate > base) {
        return {0, base};
    }
    // Integer division: a rate of a quarter of the base gives divider 3, and a rate that does not
    // divide the base is still returned unchanged.
    return {base / sample_rate - 1, sample_rate};
}

namespace {

uint16_t buildWords(uint8_t command, uint32_t packet_id, std::initializer_list<uint32_t> words,
                    PacketBuffer& out) {
    // Room for four words; the callers here pass one to three.
    std::array<uint8_t, 16> payload{};
    size_t at = 0;
    for (uint32_t w : words) {
        writeLe32(payload.data() + at, w);
        at += 4;
    }
    return buildCommand(command, packet_id, std::span(payload.data(), at), out);
}

} // namespace

uint16_t buildStartAudio(uint32_t packet_id, uint32_t divider, PacketBuffer& out) {
    return buildWords(TRELMORISK60_COMMAND_START_AUDIO, packet_id, {kStartAudioMode, divider}, out);
}

uint16_t buildStopAudio(uint32_t packet_id, PacketBuffer& out) {
    return buildWords(TRELMORISK60_COMMAND_STOP_AUDIO, packet_id, {2}, out);
}

uint16_t buildGetStatus(uint32_t packet_id, PacketBuffer& out) {
    return buildWords(TRELMORISK60_COMMAND_GET_STATUS, packet_id, {3}, out);
}

uint16_t buildSetGain(uint32_t packet_id, uint16_t channel_mask,
                      const std::array<uint8_t, 16>& gains, PacketBuffer& out) {
    // The payload is the 16-bit channel mask followed by the 16 gain bytes; any bytes past them
    // stay zero.
    std::array<uint8_t, kSetGainBytes - kPacketHeaderBytes> payload{};
    writeLe16(payload.data(), channel_mask);
    std::copy(gains.begin(), gains.end(), payload.begin() + 2);
    return buildCommand(TRELMORISK60_COMMAND_SET_ADAU1978_GAIN, packet_id, payload, out);
}

uint16_t buildGetFlashSetup(uint32_t packet_id, PacketBuffer& out) {
    // GET_FLASH_SETUP carries an all-zero payload of fixed length.
    const std::array<uint8_t, kGetFlashSetupBytes - kPacketHeaderBytes> payload{};
    return buildCommand(TRELMORISK60_COMMAND_GET_FLASH_SETUP, packet_id, payload, out);
}

uint16_t buildSetHeater(uint32_t packet_id, uint32_t on, uint32_t on_time_s, uint32_t parameter,
                        PacketBuffer& out) {
    return buildWords(TRELMORISK60_COMMAND_SET_HEATER, packet_id, {on, on_time_s, parameter}, out);
}

std::array<FlashChunk, kFlashChunkCount> flashChunkPlan() {
    std::array<FlashChunk, kFlashChunkCount> plan{};
    for (int i = 0; i < kFlashChunkCount; ++i) {
        const int offset = i * kFlashChunkBytes;
        // The last chunk takes what is left: with 500-byte chunks and the record ending at 4096,
        // chunk 8 starts at 4000 and gets 96 bytes, which makes it LAST.
        const int length = std::min(kFlashChunkBytes, kFlashRecordBytes - offset);
        uint8_t command = TRELMORISK60_COMMAND_WRITE_FLASH_SETUP_NEXT;
        if (offset == 0) {
            command = TRELMORISK60_COMMAND_WRITE_FLASH_SETUP_FIRST;
        } else if (offset + length == kFlashRecordBytes) {
            command = TRELMORISK60_COMMAND_WRITE_FLASH_SETUP_LAST;
        }
        plan[static_cast<size_t>(i)] = {command, static_cast<uint16_t>(offset),
                                        static_cast<uint16_t>(length)};
    }
    return plan;
}

uint16_t buildFlashChunk(uint32_t packet_id, const FlashChunk& chunk,
                         std::span<const uint8_t, kFlashRecordBytes> record, PacketBuffer& out) {
    // Refuses a chunk longer than a chunk or one reaching past the record, so the copy below stays
    // inside both buffers.
    if (chunk.length > kFlashChunkBytes || chunk.offset + chunk.length > kFlashRecordBytes) {
        return 0;
    }
    out.fill(0);
    // The header always claims the fixed chunk-packet size, not header plus length; the unused
    // tail stays zero from the fill.
    writePacketHeader(out.data(), {kFlashChunkCommandBytes, chunk.command, 0, packet_id});
    // Offset and length sit at fixed bytes 8 and 10, where ControlDataParser::parseChunk reads
    // them back.
    writeLe16(out.data() + 8, chunk.offset);
    writeLe16(out.data() + 10, chunk.length);
    std::memcpy(out.data() + kFlashChunkHeaderBytes, record.data() + chunk.offset, chunk.length);
    return kFlashChunkCommandBytes;
}

} // namespace sonavirex::device
