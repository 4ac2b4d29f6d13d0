/*
 * Renders what an emulated array would record. The constructor keeps the microphone positions and
 * at most kMaxSources sources with finite positions. prepare must run before render: it turns each
 * source-to-microphone distance into a whole-sample delay. render sums each sounding source's
 * samples at those delays per channel, applies the channel gain, writes clamped 24-bit values and
 * counts the frames for simulatedSeconds.
 */
#include "app/live/simulator_signal.h"

#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

#include <algorithm>
#include <cmath>

namespace sonavirex::app {

SimulatorSignal::SimulatorSignal(std::vector<array::MicPosition> mics,
                                 std::vector<SimulatedSource> sources, double speed_of_sound,
                                 double amplitude, std::vector<double> gains)
    : mics_(std::move(mics)), speed_of_sound_(speed_of_sound > 0.0 ? speed_of_sound : 343.21),
      amplitude_(std::isfinite(amplitude) ? amplitude : 1.0), gains_(std::move(gains)) {
    for (SimulatedSource& source : sources) {
        const array::Position3& p = source.position;
        if (sources_.size() < size_t(kMaxSources) && std::isfinite(p.x) && std::isfinite(p.y) &&
            std::isfinite(p.z)) {
            sources_.push_back(std::move(source));
        }
    }
}

void SimulatorSignal::prepare(double sample_rate, int channels) {
    sample_rate_ = sample_rate > 0.0 ? sample_rate : 48000.0;
    channels_ = channels;
    rendered_.store(0, std::memory_order_relaxed);
    const int mics = std::min(channels, int(mics_.size()));
    double r_max = 1e-11;
    std::vector<std::vector<double>> distances(sources_.size());
    for (size_t i = 0; i < sources_.size(); ++i) {
        for (int j = 0; j < mics; ++j) {
            const double r = array::distanceTo(sources_[i].position, mics_[size_t(j)]);
            distances[i].push_back(r);
            r_max = std::max(r_max, r);
        }
    }
    delays_.assign(sources_.size(), std::vector<int>(size_t(mics), 0));
    max_delay_ = 0;
    for (size_t i = 0; i < sources_.size(); ++i) {
        for (int j = 0; j < mics; ++j) {
            // Delays are measured from the farthest path, so the farthest microphone gets 0 and
            // nearer ones read later samples. With r_max 2.0 m, r 1.657 m, 48000 Hz and 343.21
            // m/s: 0.343 × 48000 / 343.21 ≈ 47.97, rounded to 48.
            const int d = int(std::floor(
                (r_max - distances[i][size_t(j)]) * sample_rate_ / speed_of_sound_ + 0.5));
            delays_[i][size_t(j)] = d;
            max_delay_ = std::max(max_delay_, d);
        }
    }
    buffers_.assign(sources_.size(), {});
}

void SimulatorSignal::render(uint64_t first_frame, int frames, int32_t* wire_out) {
    const bool timed = debug_timing_.load(std::memory_order_relaxed);
    const int64_t started = timed ? platform::steadyTicks() : 0;
    constexpr int32_t kLow = -8388608;
    constexpr int32_t kHigh = 8388607;
    int sounding = 0;
    for (size_t i = 0; i < sources_.size(); ++i) {
        const SimulatedSource& source = sources_[i];
        std::vector<int16_t>& buffer = buffers_[i];
        // Each buffer holds frames + max_delay_ samples, so the largest index t + delay stays
        // inside; disabled or soundless sources stay zero.
        buffer.assign(size_t(frames + max_delay_), 0);
        if (source.enabled && source.sound) {
            source.sound->read(int64_t(first_frame), frames + max_delay_, buffer.data());
            ++sounding;
        }
    }
    // 16-bit values at the top of 24 bits, shared among the sounding sources.
    const double scale = amplitude_ / (sounding + 0.000001) * 256.0;
    const int mics = std::min(channels_, int(mics_.size()));
    for (int t = 0; t < frames; ++t) {
        for (int c = 0; c < channels_; ++c) {
            double v = 0.0;
            // Channels beyond the known microphone positions are written as zero.
            if (c < mics) {
                for (size_t i = 0; i < sources_.size(); ++i) {
                    if (sources_[i].enabled && sources_[i].sound) {
                        v += buffers_[i][size_t(t + delays_[i][size_t(c)])];
                    }
                }
                // A channel without a gain entry keeps gain 1.0.
                v *= size_t(c) < gains_.size() ? gains_[size_t(c)] : 1.0;
            }
            // Values are clamped to the signed 24-bit range -8388608 to 8388607.
            const long value = std::lround(v * scale);
            *wire_out++ = int32_t(std::clamp<long>(value, kLow, kHigh));
        }
    }
    rendered_.fetch_add(uint64_t(frames), std::memory_order_relaxed);
    if (timed) {
        // Ticks of 100 ns: a tenth is a microsecond.
        log("SIM Time: %i us\n", int((platform::steadyTicks() - started) / 10));
    }
}

int SimulatorSignal::delay(int source, int mic) const {
    // An out-of-range source or microphone gives -1, as does any query before prepare, when
    // delays_ is still empty.
    if (source < 0 || size_t(source) >= delays_.size() || mic < 0 ||
        size_t(mic) >= delays_[size_t(source)].size()) {
        return -1;
    }
    return delays_[size_t(source)][size_t(mic)];
}

double SimulatorSignal::simulatedSeconds() const {
    // 96000 rendered frames at 48000 Hz give 2 simulated seconds.
    return double(rendered_.load(std::memory_order_relaxed)) / sample_rate_;
}

} // namespace sonavirex::app
