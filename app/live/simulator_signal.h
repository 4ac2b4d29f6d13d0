#pragma once

// The source simulator as what the emulated array hears: up to seven point
// sources, each playing a sound, reach every microphone with a whole-sample
// delay (the farthest microphone of all has delay 0, nearer ones read the
// sound further ahead) and a per-channel gain; the sum is scaled by the
// amplitude over the number of sounding sources. The 16-bit sound values go
// to the top of the 24-bit wire values, so the frames travel the real USB
// protocol and receive path into the sample ring like live audio.
//
// Rendered on the emulator's thread; the simulated time is readable from any.

#include "array/layouts/array_layouts.h"
#include "array/signal/source_geometry.h"
#include "audio/simulator/sound_samples.h"
#include "device/emulator/signal_source.h"

#include <atomic>
#include <memory>
#include <vector>

namespace sonavirex::app {

struct SimulatedSource {
    bool enabled = false;
    array::Position3 position;                  // array frame, metres
    std::shared_ptr<audio::SoundSamples> sound; // null: silent
};

class SimulatorSignal final : public device::SignalSource {
public:
    static constexpr int kMaxSources = 7;

    // gains: one per channel (missing ones are 1). Sources beyond
    // kMaxSources, and positions that are not finite, are left out.
    SimulatorSignal(std::vector<array::MicPosition> mics, std::vector<SimulatedSource> sources,
                    double speed_of_sound, double amplitude, std::vector<double> gains = {});

    void prepare(double sample_rate, int channels) override;
    void render(uint64_t first_frame, int frames, int32_t* wire_out) override;

    // After prepare(): the delay of source i at microphone j in samples.
    int delay(int source, int mic) const;
    double simulatedSeconds() const;
    // With the "Debug" switch on, each render logs the time it took. Any thread.
    void setDebugTiming(bool on) { debug_timing_.store(on, std::memory_order_relaxed); }

private:
    std::vector<array::MicPosition> mics_;
    std::vector<SimulatedSource> sources_;
    double speed_of_sound_;
    double amplitude_;
    std::vector<double> gains_;
    double sample_rate_ = 48000.0;
    int channels_ = 0;
    int max_delay_ = 0;
    std::vector<std::vector<int>> delays_;      // [source][mic]
    std::vector<std::vector<int16_t>> buffers_; // per source, the frames one render reads
    std::atomic<uint64_t> rendered_{0};
    std::atomic<bool> debug_timing_{false};
};

} // namespace sonavirex::app
