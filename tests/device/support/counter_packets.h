/*
 * Builds audio packets of the counter pattern for a given array layout, and checks joined sample
 * blocks against that pattern. The constructor sets the channel and stream counts (two streams per
 * device) and prepares the pattern. packet() renders block N's frames and packs them for one
 * stream. check() recomputes each expected sample, with zeros on filled streams, and reports the
 * first difference. layoutNamed() looks up the layouts that tests name by model.
 */
#pragma once

// Audio packets of the counter pattern, made with the emulated array's own
// packer, for feeding the receive path by hand; and a check of joined blocks
// against the pattern (zeros where a stream was filled).

#include "array/layouts/array_layouts.h"
#include "device/emulator/counter_pattern.h"
#include "device/emulator/wire_packer.h"
#include "device/protocol/protocol_constants.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sonavirex::test {

class CounterPackets {
public:
    // The render buffer holds one packet's worth of frames for all channels, interleaved frame by
    // frame.
    explicit CounterPackets(const array::ArrayLayout& layout)
        : wide_(layout.family == array::DeviceFamily::Channels64), channels_(layout.micCount()),
          streams_(2 * layout.devices) {
        pattern_.prepare(48000, channels_);
        rendered_.resize(static_cast<size_t>(frames() * channels_));
    }

    int streams() const { return streams_; }
    int channels() const { return channels_; }
    int frames() const { return wide_ ? device::kFramesPerPacket64 : device::kFramesPerPacket16; }
    int channelsPerStream() const {
        return wide_ ? device::kChannelsPerStream64 : device::kChannelsPerStream16;
    }

    // One whole 512-byte packet.
    std::array<uint8_t, device::kMaxPacketBytes> packet(int stream, uint32_t block) {
        // Block N starts at frame N times frames(), so with F frames per packet block 3 covers
        // frames 3F to 4F-1 and each block carries its own slice of the pattern.
        pattern_.render(static_cast<uint64_t>(block) * static_cast<uint64_t>(frames()), frames(),
                        rendered_.data());
        std::array<uint8_t, device::kMaxPacketBytes> out{};
        const device::EmulatedTelemetry telemetry;
        // Telemetry is packed only for the 64-channel family; the 16-channel family gets nullptr.
        // The array starts zeroed, so any bytes the packer leaves unwritten stay zero.
        device::packAudioPacket(out.data(), {channelsPerStream(), frames(), channels_},
                                static_cast<uint8_t>(stream), block, rendered_.data(),
                                wide_ ? &telemetry : nullptr);
        return out;
    }

    // Empty when the block's samples are the pattern of `block`, with zeros
    // on the streams of missing_streams; otherwise the first mismatch.
    std::string check(uint32_t block, std::span<const int32_t> samples,
                      uint32_t missing_streams) const {
        // The size must be exactly frames times channels; a short or long block is reported before
        // any sample is read.
        if (samples.size() != static_cast<size_t>(frames() * channels_)) {
            return "block " + std::to_string(block) + ": wrong size";
        }
        for (int f = 0; f < frames(); ++f) {
            const uint64_t frame = static_cast<uint64_t>(block) * frames() + f;
            for (int c = 0; c < channels_; ++c) {
                // Channel c belongs to stream c / channelsPerStream(), so bit s of missing_streams
                // zeroes every channel of stream s.
                const bool missing = (missing_streams >> (c / channelsPerStream())) & 1u;
                const auto expected =
                    missing ? 0u : static_cast<uint32_t>(device::counterWireValue(frame, c)) << 8;
                const auto got =
                    static_cast<uint32_t>(samples[static_cast<size_t>(f * channels_ + c)]);
                if (got != expected) {
                    return "block " + std::to_string(block) + " frame " + std::to_string(f) +
                           " channel " + std::to_string(c) + ": " + std::to_string(got) +
                           " instead of " + std::to_string(expected);
                }
            }
        }
        return {};
    }

private:
    bool wide_;
    int channels_;
    int streams_;
    device::CounterPattern pattern_;
    std::vector<int32_t> rendered_;
};

// An unknown name falls back to the default 64-microphone layout without any error, so a
// misspelled model quietly runs against that layout.
inline const array::ArrayLayout& layoutNamed(std::string_view name) {
    for (const array::ArrayLayout& l : array::builtInLayouts()) {
        if (l.name == name) {
            return l;
        }
    }
    return *array::defaultLayoutForMicCount(64);
}

} // namespace sonavirex::test
