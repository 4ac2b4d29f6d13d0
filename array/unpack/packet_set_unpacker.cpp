/*
 * install sets the frame shape for the device family and allocates the block buffer once, so it
 * must succeed before unpack is called. unpack walks frames in the outer loop and streams in the
 * inner loop, decoding each stream frame into the next channels_per_stream_ slots. The block
 * therefore holds interleaved frames in array channel order. unpackStreamFrames decodes already
 * serialised raw stream frames with the same kernels.
 */
#include "array/unpack/packet_set_unpacker.h"

#include "array/unpack/payload_layout.h"
#include "array/unpack/unpack_audio.h"

#include <cstring>

namespace sonavirex::array {

bool PacketSetUnpacker::install(array::DeviceFamily family, int streams) {
    if (streams < 1 || streams > 16) {
        return false;
    }
    wide_ = family == array::DeviceFamily::Channels64;
    streams_ = streams;
    channels_per_stream_ = wide_ ? kChannelsPerStream64 : kChannelsPerStream16;
    frames_ = wide_ ? kFramesPerPacket64 : kFramesPerPacket16;
    // Returns whether the allocation succeeded. For the 16-channel family with 4 streams the block
    // holds 21 × 32 = 672 samples.
    return block_.allocate(blockSamples());
}

std::span<const int32_t> PacketSetUnpacker::unpack(const uint8_t* const* payloads, uint8_t* raw) {
    const int frame_bytes = channels_per_stream_ * kBytesPerWireSample;
    int32_t* out = block_.data();
    for (int frame = 0; frame < frames_; ++frame) {
        for (int stream = 0; stream < streams_; ++stream) {
            // Each stream frame is 24 bytes (8 × 3) or 96 bytes (32 × 3), so frame f starts at f ×
            // frame_bytes within every payload.
            const uint8_t* src = payloads[stream] + frame * frame_bytes;
            if (wide_) {
                Asm_x64::UnpackAudio24x32(src, out);
            } else {
                Asm_x64::UnpackAudio24x8(src, out);
            }
            out += channels_per_stream_;
            if (raw != nullptr) {
                // The raw copy keeps the wire bytes in the same frame-then-stream order as the
                // decoded samples.
                std::memcpy(raw, src, static_cast<size_t>(frame_bytes));
                raw += frame_bytes;
            }
        }
    }
    // The span views the member buffer, so the next unpack overwrites it.
    return {block_.data(), blockSamples()};
}

void unpackStreamFrames(array::DeviceFamily family, const uint8_t* src, size_t stream_frames,
                        int32_t* dst) {
    const bool wide = family == array::DeviceFamily::Channels64;
    for (size_t i = 0; i < stream_frames; ++i) {
        if (wide) {
            // 96 bytes in and 32 samples out per stream frame; the other branch uses 24 bytes and
            // 8 samples.
            Asm_x64::UnpackAudio24x32(src + 96 * i, dst + 32 * i);
        } else {
            Asm_x64::UnpackAudio24x8(src + 24 * i, dst + 8 * i);
        }
    }
}

} // namespace sonavirex::array
