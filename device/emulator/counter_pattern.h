#pragma once

// Every sample says where it came from: channel in the top 6 of its 24 bits,
// the frame number modulo 2^18 below. Channels 32..63 come out negative, so the
// sign path of the unpacking is exercised as well.

#include "device/emulator/signal_source.h"

namespace sonavirex::device {

constexpr int32_t counterWireValue(uint64_t frame, int channel) {
    const uint32_t bits =
        (static_cast<uint32_t>(channel & 63) << 18) | static_cast<uint32_t>(frame & 0x3FFFF);
    // Two's complement of 24 bits, widened.
    return bits >= 0x800000u ? static_cast<int32_t>(bits) - 0x1000000 : static_cast<int32_t>(bits);
}

class CounterPattern final : public SignalSource {
public:
    void prepare(double, int channels) override { channels_ = channels; }
    void render(uint64_t first_frame, int frames, int32_t* wire_out) override;

private:
    int channels_ = 0;
};

} // namespace sonavirex::device
