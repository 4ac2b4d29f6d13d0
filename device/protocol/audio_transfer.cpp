/*
 * Classifies the packet at the walk position for walkAudioTransfer. It returns Stop when the
 * header is cut or its size cannot be stepped over, Audio only for a full-size audio packet whose
 * stream exists, and Skip, advanced by the header's size, for everything else. Counters and fault
 * flags go straight into the caller's walk.
 */
#include "device/protocol/audio_transfer.h"

#include "device/protocol/byte_order.h"
#include "device/protocol/packet_header.h"
#include "infra/log/diagnostic_log.h"

namespace sonavirex::device::audio_transfer_detail {

Step examine(const uint8_t* at, size_t remaining, int stream_count, AudioTransferWalk& walk) {
    // Kind defaults to Stop and size to 0, so each early return ends the walk.
    Step step;
    if (remaining < static_cast<size_t>(kPacketHeaderBytes)) {
        return step; // cut header
    }
    const PacketHeader header = readPacketHeader(at);
    if (header.size < kPacketHeaderBytes || header.size > kMaxPacketBytes ||
        header.size > remaining) {
        return step; // a size that does not fit what was read
    }
    step.size = header.size;
    step.kind = Step::Skip;
    if (header.command == TRELMORIS_PACKET_TYPE_AUDIO) {
        if (header.size != kMaxPacketBytes) {
            ++walk.wrong_size;
            SONAVIREX_LOG_LIMITED("USBRX ERR: AUDIO DATA SIZE\n");
        } else if (header.stream >= stream_count) {
            ++walk.wrong_stream;
            SONAVIREX_LOG_LIMITED("USBRX ERR: AUDIO STREAM %i\n", static_cast<int>(header.stream));
        } else {
            step.kind = Step::Audio;
            step.packet = {header.stream, header.packet_id, at + kPacketHeaderBytes};
        }
        return step;
    }
    ++walk.other_packets;
    SONAVIREX_LOG_LIMITED("INVALID PACKET: TRELMORIS_PACKET_TYPE_STATUS\n");
    // Only status packets of exactly the status size carry the telemetry word, and only its fault
    // bits are ORed in.
    if (header.command == TRELMORIS_PACKET_TYPE_STATUS && header.size == kStatusPacketBytes) {
        walk.fault_flags |= static_cast<uint16_t>(readLe16(at + kTelemetryOffset) & kFaultBitsMask);
    }
    return step;
}

} // namespace sonavirex::device::audio_transfer_detail
