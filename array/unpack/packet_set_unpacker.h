#pragma once

// Turns one packet set (the payloads with the same block number from every
// stream of the array) into interleaved frames in array channel order:
// channel = stream x channels per stream + position. The block buffer is
// allocated at install, never per packet set.

#include "array/layouts/array_layouts.h"
#include "platform/aligned_memory.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace sonavirex::array {

class PacketSetUnpacker {
public:
    // streams: 2 per device. False for a stream count outside 1..16.
    bool install(array::DeviceFamily family, int streams);

    int streams() const { return streams_; }
    int channelsPerStream() const { return channels_per_stream_; }
    int channels() const { return streams_ * channels_per_stream_; }
    int framesPerPacket() const { return frames_; }
    size_t blockSamples() const { return static_cast<size_t>(frames_) * channels(); }
    // Raw bytes of one packet set in (frame, stream) order: 24 or 96 per pair.
    size_t rawBytes() const { return blockSamples() * 3; }

    // payloads[s]: the 504-byte payload of stream s. When raw is not null, the
    // untouched stream frames are copied there in the same frame-then-stream
    // order (wire slot order). Returns the block, valid until the next call.
    std::span<const int32_t> unpack(const uint8_t* const* payloads, uint8_t* raw);

private:
    int streams_ = 0;
    int channels_per_stream_ = 0;
    int frames_ = 0;
    bool wide_ = false;
    platform::AlignedArray<int32_t> block_;
};

// Playback of raw bytes: stream frames one after the other (24 bytes each for
// the 16-channel family, 96 for the 64-channel family) into consecutive
// groups of 8 or 32 samples.
void unpackStreamFrames(array::DeviceFamily family, const uint8_t* src, size_t stream_frames,
                        int32_t* dst);

} // namespace sonavirex::array
