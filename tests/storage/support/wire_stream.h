#pragma once

// The emulated array's audio packets for storage tests: a signal source is
// rendered, packed into each stream's 512-byte packet by the emulator's own
// packer, and joined by the live path's unpacker, which also gives the raw
// bytes the record writer stores. The unpacked block is what playback of
// the record must give back.

#include "array/layouts/array_layouts.h"
#include "array/unpack/packet_set_unpacker.h"
#include "device/emulator/signal_source.h"
#include "device/emulator/wire_packer.h"
#include "device/protocol/protocol_constants.h"
#include "storage/record/record_header.h"

#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sonavirex::storage::fixture {

inline const array::ArrayLayout& layoutNamed(std::string_view name) {
    for (const array::ArrayLayout& layout : array::builtInLayouts()) {
        if (layout.name == name) {
            return layout;
        }
    }
    return array::builtInLayouts().front();
}

// The header the recorder writes for a built-in array.
inline RecordHeaderInfo headerFor(const array::ArrayLayout& layout, uint32_t rate = 48000) {
    RecordHeaderInfo info;
    info.packing = layout.family == array::DeviceFamily::Channels64 ? 1 : 0;
    info.programVersion = "0.1.0";
    info.startStamp = 123456789;
    info.micArrayId = static_cast<uint32_t>(layout.micArrayId);
    info.channels = static_cast<uint32_t>(layout.micCount());
    info.sampleRate = rate;
    info.frameSize = info.channels * 3;
    info.soundSpeed = 343.0f;
    info.baseDistance = 2.0f;
    info.temperature = 21.5f;
    info.pressure = 101.3f;
    info.humidity = 45.0f;
    const std::vector<array::MicPosition> positions = layout.positions();
    for (size_t i = 0; i < positions.size(); ++i) {
        info.mics.push_back(
            {static_cast<uint32_t>(i + 1), positions[i].x, positions[i].y, positions[i].z});
    }
    return info;
}

// A sine of the given amplitude (full scale 1.0) on microphone 0, silence on
// the others.
class Mic0Sine final : public device::SignalSource {
public:
    Mic0Sine(double amplitude, double frequency_hz)
        : amplitude_(amplitude), frequency_(frequency_hz) {}
    void prepare(double sample_rate, int channels) override {
        rate_ = sample_rate;
        channels_ = channels;
    }
    void render(uint64_t first_frame, int frames, int32_t* wire_out) override {
        for (int f = 0; f < frames; ++f) {
            const double t = double(first_frame + static_cast<uint64_t>(f)) / rate_;
            for (int c = 0; c < channels_; ++c) {
                wire_out[f * channels_ + c] =
                    c == 0 ? static_cast<int32_t>(std::lround(
                                 amplitude_ * 8388607.0 * std::sin(2.0 * M_PI * frequency_ * t)))
                           : 0;
            }
        }
    }

private:
    double amplitude_;
    double frequency_;
    double rate_ = 48000.0;
    int channels_ = 0;
};

class WireStream {
public:
    WireStream(const array::ArrayLayout& layout, device::SignalSource& source,
               double rate = 48000.0)
        : source_(source) {
        const bool wide = layout.family == array::DeviceFamily::Channels64;
        layout_.channels_per_stream =
            wide ? device::kChannelsPerStream64 : device::kChannelsPerStream16;
        layout_.frames = wide ? device::kFramesPerPacket64 : device::kFramesPerPacket16;
        layout_.array_channels = layout.micCount();
        streams_ = layout.micCount() / layout_.channels_per_stream;
        unpacker_.install(layout.family, streams_);
        source_.prepare(rate, layout.micCount());
        rendered_.resize(static_cast<size_t>(layout_.frames * layout_.array_channels));
        packets_.resize(static_cast<size_t>(streams_) * device::kMaxPacketBytes);
        raw_.resize(unpacker_.rawBytes());
    }

    // The next packet set: its raw record bytes, and the live block appended
    // to expected.
    const std::vector<uint8_t>& next(std::vector<int32_t>* expected = nullptr) {
        source_.render(frame_, layout_.frames, rendered_.data());
        std::vector<const uint8_t*> payloads;
        for (int s = 0; s < streams_; ++s) {
            uint8_t* packet = packets_.data() + s * device::kMaxPacketBytes;
            device::packAudioPacket(packet, layout_, static_cast<uint8_t>(s),
                                    static_cast<uint32_t>(block_), rendered_.data(), nullptr);
            payloads.push_back(packet + device::kPacketHeaderBytes);
        }
        const auto block = unpacker_.unpack(payloads.data(), raw_.data());
        if (expected != nullptr) {
            expected->insert(expected->end(), block.begin(), block.end());
        }
        frame_ += static_cast<uint64_t>(layout_.frames);
        ++block_;
        return raw_;
    }

    size_t rawBytes() const { return raw_.size(); }
    int framesPerSet() const { return layout_.frames; }

private:
    device::SignalSource& source_;
    device::AudioPacketLayout layout_;
    int streams_ = 0;
    array::PacketSetUnpacker unpacker_;
    std::vector<int32_t> rendered_;
    std::vector<uint8_t> packets_;
    std::vector<uint8_t> raw_;
    uint64_t frame_ = 0;
    uint64_t block_ = 4;
};

} // namespace sonavirex::storage::fixture
