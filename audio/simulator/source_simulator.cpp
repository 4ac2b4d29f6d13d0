/*
 * Mixes up to seven point sources into the multichannel sample ring as if recorded by the
 * microphones. install() sets up the microphones and buffers and clears all sources.
 * setSource()/setSound() then take effect only after recompute() derives each microphone's
 * whole-sample delay. start() and repeated step() calls then append frame-interleaved 32-bit
 * blocks while the ring has room and the simulation is no more than 2 s ahead of real time.
 */
#include "audio/simulator/source_simulator.h"

#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <random>

namespace sonavirex::audio {

bool SourceSimulator::install(const SimulatorSetup& setup, array::SampleRing& ring) {
    if (setup.mics.empty() || setup.mics.size() > static_cast<size_t>(kMaxMics) ||
        !(setup.sample_rate > 0.0) || setup.frame_size <= 0 || !(setup.speed_of_sound > 0.0)) {
        return false;
    }
    // Sources are reset here, so any source set before install() is lost.
    setup_ = setup;
    ring_ = &ring;
    gains_.assign(setup.mics.size(), 1.0);
    block_.assign(static_cast<size_t>(setup.frame_size) * setup.mics.size(), 0);
    for (Source& s : sources_) {
        s = Source{};
    }
    running_ = false;
    recompute();
    return true;
}

bool SourceSimulator::setSource(int index, bool enabled, const array::Position3& position) {
    if (index < 0 || index >= kMaxSources || !array::isUsableSourcePosition(position)) {
        return false;
    }
    sources_[static_cast<size_t>(index)].enabled = enabled;
    sources_[static_cast<size_t>(index)].position = position;
    return true;
}

void SourceSimulator::setSound(int index, std::shared_ptr<SoundSamples> sound) {
    if (index >= 0 && index < kMaxSources) {
        sources_[static_cast<size_t>(index)].sound = std::move(sound);
    }
}

void SourceSimulator::setGain(int channel, double gain) {
    if (channel >= 0 && static_cast<size_t>(channel) < gains_.size()) {
        gains_[static_cast<size_t>(channel)] = gain;
    }
}

void SourceSimulator::randomGains(uint32_t seed) {
    std::minstd_rand random(seed);
    for (double& g : gains_) {
        // k lies in 0..9999, giving gains from 0.1 at k = 0, through 1.0 at k = 5000, up to about
        // 1.9.
        const int k = static_cast<int>(random() % 32768) % 10000;
        g = 1.0 + 0.9 * (k - 5000) / 5000.0;
    }
}

void SourceSimulator::recompute() {
    const size_t mics = setup_.mics.size();
    // The farthest microphone of all sources (enabled or not) is the zero point.
    double smallest = 1e11;
    double largest = 1e-11;
    std::vector<std::vector<double>> distances(kMaxSources);
    for (size_t i = 0; i < sources_.size(); ++i) {
        distances[i].resize(mics);
        for (size_t j = 0; j < mics; ++j) {
            const double r = array::distanceTo(sources_[i].position, setup_.mics[j]);
            distances[i][j] = r;
            smallest = std::min(smallest, r);
            largest = std::max(largest, r);
        }
    }
    log("Min/Max distance: %f, %f\n", smallest, largest);
    for (size_t i = 0; i < sources_.size(); ++i) {
        Source& s = sources_[i];
        s.delays.assign(mics, 0);
        int most = 0;
        if (s.enabled) {
            for (size_t j = 0; j < mics; ++j) {
                // Delays are measured from the farthest microphone, which gets 0, so nearer
                // microphones read further ahead into the sound; for example, 1 m nearer at 48 kHz
                // and 343.21 m/s gives round(139.86) = 140 samples.
                const double d = std::floor(
                    (largest - distances[i][j]) * setup_.sample_rate / setup_.speed_of_sound + 0.5);
                s.delays[j] = static_cast<int>(d);
                most = std::max(most, s.delays[j]);
            }
        }
        // Sized from the largest delay: every read index stays inside.
        s.buffer.assign(static_cast<size_t>(setup_.frame_size + most), 0);
    }
}

void SourceSimulator::start(int64_t now_ticks) {
    running_ = true;
    position_ = 0;
    start_ticks_ = now_ticks;
}

int SourceSimulator::step(int64_t now_ticks) {
    if (!running_ || ring_ == nullptr) {
        return 0;
    }
    const int frames = setup_.frame_size;
    const int mics = static_cast<int>(setup_.mics.size());
    const auto block_samples = static_cast<uint32_t>(block_.size());
    int blocks = 0;
    for (;;) {
        // The loop stops before a block would overwrite samples that have not been read yet.
        if (ring_->freeSpace() < block_samples) {
            break; // never overrun the unread samples
        }
        const double elapsed_s = static_cast<double>(now_ticks - start_ticks_) /
                                 static_cast<double>(platform::kTicksPerSecond);
        // elapsed_s is taken from now_ticks once per call, so a call can add blocks until the
        // simulation leads real time by more than 2 s.
        if (simulatedSeconds() > elapsed_s + 2.0) {
            break;
        }
        int sounding = 0;
        for (Source& s : sources_) {
            std::fill(s.buffer.begin(), s.buffer.end(), int16_t{0});
            if (s.enabled && s.sound) {
                // Each buffer reads L + largest-delay frames from position_, so consecutive blocks
                // overlap by the delay lookahead.
                s.sound->read(position_, static_cast<int>(s.buffer.size()), s.buffer.data());
                ++sounding;
            }
        }
        // The mix is averaged over the sounding sources and shifted up 16 bits; the tiny term
        // avoids a division by zero when none sound. With one source at 16384 and gain 1 this
        // gives about 2^30.
        const double scale = amplitude_ / (sounding + 0.000001) * 65536.0;
        for (int t = 0; t < frames; ++t) {
            for (int j = 0; j < mics; ++j) {
                float v = 0.0f;
                for (const Source& s : sources_) {
                    if (s.enabled && s.sound) {
                        v += static_cast<float>(
                            s.buffer[static_cast<size_t>(t + s.delays[static_cast<size_t>(j)])] *
                            gains_[static_cast<size_t>(j)]);
                    }
                }
                const double mixed = std::floor(static_cast<double>(v) * scale + 0.5);
                // The block is frame-major, with each frame's M channel samples next to each
                // other, and gains near 1.9 can exceed the 32-bit range, so the value is clamped.
                block_[static_cast<size_t>(t * mics + j)] = static_cast<int32_t>(std::clamp(
                    mixed, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
            }
        }
        ring_->append(block_.data(), block_samples);
        // Only L frames are consumed per block; the lookahead part is read again next time.
        position_ += frames;
        ++blocks;
    }
    return blocks;
}

int SourceSimulator::delay(int source, int mic) const {
    // Returns the delay from the last recompute(), which is 0 for disabled sources.
    return sources_[static_cast<size_t>(source)].delays[static_cast<size_t>(mic)];
}

std::string simulatorTimeText(double seconds) {
    // For example, 75.5 s becomes 75500 ms and is shown as "1:15.500"; fractions of a millisecond
    // are floored away.
    const auto ms_total = static_cast<int64_t>(std::floor(seconds * 1000.0));
    char text[32];
    std::snprintf(text, sizeof text, "%i:%02i.%03i", static_cast<int>(ms_total / 60000),
                  static_cast<int>(ms_total / 1000 % 60), static_cast<int>(ms_total % 1000));
    return text;
}

} // namespace sonavirex::audio
