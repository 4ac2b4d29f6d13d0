#pragma once

// The source simulator's engine, without its dialog: up to seven point
// sources, each playing a sound, propagated to every microphone with a
// whole-sample delay and mixed into the sample ring as live audio would be.
//
// Sound behaviour where a plain reading would fail: a position that is not
// finite or lies beyond kMaxSourceCoordinate_m is refused; each source's
// buffer is sized from the largest delay, so no delay reads past it; the mix
// saturates at the 32-bit limits instead of wrapping; generation stops while
// the ring has less free space than one block, so nothing unread is lost.
//
// Threading: one owner thread (the window's timer, or a headless driver).

#include "array/layouts/array_layouts.h"
#include "array/ring/sample_ring.h"
#include "array/signal/source_geometry.h"
#include "audio/simulator/sound_samples.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sonavirex::audio {

struct SimulatorSetup {
    std::vector<array::MicPosition> mics; // at most kMaxMics
    double sample_rate = 48000.0;
    int frame_size = 2048; // L: frames per generation step
    double speed_of_sound = 343.21;
};

class SourceSimulator {
public:
    static constexpr int kMaxSources = 7;
    static constexpr int kMaxMics = 128;

    // False for no microphones, more than kMaxMics, a rate, frame size or
    // speed of sound that is not positive.
    bool install(const SimulatorSetup& setup, array::SampleRing& ring);

    // False (and nothing changed) for an unusable position or index.
    bool setSource(int index, bool enabled, const array::Position3& position);
    // Null: the source has no sound (it stays silent).
    void setSound(int index, std::shared_ptr<SoundSamples> sound);
    void setAmplitude(double amplitude) { amplitude_ = amplitude; }
    void setGain(int channel, double gain);
    // Every channel's gain := 1 + 0.9 (k - 5000) / 5000, k from a seeded
    // generator of 0..32767 taken modulo 10000.
    void randomGains(uint32_t seed);

    // Distances, delays and buffers after any change; logs the distance range.
    void recompute();

    void start(int64_t now_ticks);
    void stop() { running_ = false; }
    bool running() const { return running_; }

    // One timer step: generates blocks of L frames until the ring is short of
    // room for one more, or the simulation is 2 s ahead of real time. Returns
    // the number of blocks appended.
    int step(int64_t now_ticks);

    int delay(int source, int mic) const;
    double simulatedSeconds() const { return static_cast<double>(position_) / setup_.sample_rate; }

private:
    struct Source {
        bool enabled = false;
        array::Position3 position;
        std::shared_ptr<SoundSamples> sound;
        std::vector<int> delays;     // per microphone, samples
        std::vector<int16_t> buffer; // L + largest delay frames
    };

    SimulatorSetup setup_;
    array::SampleRing* ring_ = nullptr;
    std::array<Source, kMaxSources> sources_{};
    std::vector<double> gains_;
    std::vector<int32_t> block_; // L x M, made at install
    double amplitude_ = 1.0;
    bool running_ = false;
    int64_t position_ = 0; // frames generated since start
    int64_t start_ticks_ = 0;
};

// "m:ss.mmm" as the simulator's time labels show it.
std::string simulatorTimeText(double seconds);

} // namespace sonavirex::audio
