#pragma once

// Walks one bulk transfer from an audio endpoint packet by packet. Audio
// packets of the right size and a stream index that exists in the array are
// handed to the visitor; everything else is counted (and logged) and never
// reaches the samples.

#include "device/protocol/protocol_constants.h"

#include <cstdint>
#include <span>

namespace sonavirex::device {

struct AudioPacketRef {
    uint8_t stream = 0;
    uint32_t block = 0;
    const uint8_t* payload = nullptr; // kAudioPayloadBytes bytes
};

struct AudioTransferWalk {
    bool good = false;        // the walk ended exactly at the transfer's end
    int audio_packets = 0;    // handed to the visitor
    int wrong_size = 0;       // audio packets whose size is not 512
    int wrong_stream = 0;     // stream index outside the array
    int other_packets = 0;    // any other packet type
    uint16_t fault_flags = 0; // OR of the flags of 512-byte status packets met
    // Audio packets handed before the first step that was not a whole
    // 512-byte packet, or before the walk lost its footing; -1 when neither
    // happened. Every packet on an audio endpoint is 512 bytes, so such a
    // step may be the tail of the packet before it, whose size field then
    // swallowed the start of the next one (see UsbRxFifo).
    int audio_before_irregular = -1;
};

// Visitor: void(const AudioPacketRef&). stream_count: streams of the array.
template <typename Visitor>
AudioTransferWalk walkAudioTransfer(std::span<const uint8_t> transfer, int stream_count,
                                    Visitor&& visit);

// Implementation details shared by the template.
namespace audio_transfer_detail {
struct Step {
    enum Kind { Stop, Audio, Skip } kind = Stop;
    uint16_t size = 0;
    AudioPacketRef packet;
};
Step examine(const uint8_t* at, size_t remaining, int stream_count, AudioTransferWalk& walk);
} // namespace audio_transfer_detail

template <typename Visitor>
AudioTransferWalk walkAudioTransfer(std::span<const uint8_t> transfer, int stream_count,
                                    Visitor&& visit) {
    AudioTransferWalk walk;
    size_t offset = 0;
    while (offset < transfer.size()) {
        const auto step = audio_transfer_detail::examine(
            transfer.data() + offset, transfer.size() - offset, stream_count, walk);
        if (step.kind == audio_transfer_detail::Step::Stop || step.size != kMaxPacketBytes) {
            if (walk.audio_before_irregular < 0) {
                walk.audio_before_irregular = walk.audio_packets;
            }
        }
        if (step.kind == audio_transfer_detail::Step::Stop) {
            break;
        }
        if (step.kind == audio_transfer_detail::Step::Audio) {
            ++walk.audio_packets;
            visit(step.packet);
        }
        offset += step.size;
    }
    walk.good = offset == transfer.size() && !transfer.empty();
    return walk;
}

} // namespace sonavirex::device
