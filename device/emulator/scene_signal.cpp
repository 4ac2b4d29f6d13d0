/*
 * Renders point sources at the microphones in chunks of kChunkFrames frames aligned to frame 0:
 * render asks renderChunk for each chunk it enters, renderChunk sums every source's delayed,
 * filtered signal into chunk_, and render adds per-sample noise and converts to 24-bit integers.
 * Since chunks, delays and noise depend only on the frame index, any split of calls gives the same
 * samples. prepare must run first; it sizes the buffers and drops the cached chunk.
 */
#include "device/emulator/scene_signal.h"

#include "array/signal/fractional_delay.h"
#include "array/signal/random_stream.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sonavirex::device {

using array::Position3;

array::Position3 SourcePath::at(double t_s) const {
    // A period of zero or less is taken as one second.
    const double period = period_s > 0.0 ? period_s : 1.0;
    const double phase = std::fmod(t_s, period) / period; // 0..1
    switch (kind) {
    case Kind::Fixed:
        return start;
    case Kind::Line: {
        // A triangle wave: phase 0.25 puts the source halfway, 0.5 at end, and 1 back at start.
        const double a = phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase;
        return {start.x + (end.x - start.x) * a, start.y + (end.y - start.y) * a,
                start.z + (end.z - start.z) * a};
    }
    case Kind::Circle: {
        // At phase 0 the source sits at start.x + radius_m, never at start itself.
        const double angle = 2.0 * std::numbers::pi * phase;
        return {start.x + radius_m * std::cos(angle), start.y + radius_m * std::sin(angle),
                start.z};
    }
    }
    // Reached only for a kind value outside the three cases.
    return start;
}

SceneSignal::SceneSignal(SceneSettings settings) : settings_(std::move(settings)) {
    for (const SceneSource& s : settings_.sources) {
        const bool moving = s.path.kind != SourcePath::Kind::Fixed;
        if (!array::isUsableSourcePosition(s.path.start) ||
            (moving && !array::isUsableSourcePosition(s.path.end)) ||
            !std::isfinite(s.path.radius_m) ||
            std::fabs(s.path.radius_m) > array::kMaxSourceCoordinate_m) {
            ok_ = false;
        }
    }
    // Written as !(x > 1.0) so a NaN speed also fails.
    if (!(settings_.speed_of_sound > 1.0) || !std::isfinite(settings_.speed_of_sound)) {
        ok_ = false;
    }
}

void SceneSignal::prepare(double sample_rate, int channels) {
    sample_rate_ = sample_rate;
    channels_ = channels;
    chunk_.assign(static_cast<size_t>(kChunkFrames) * static_cast<size_t>(channels), 0.0);
    delays_.assign(
        static_cast<size_t>(kChunkFrames / kSubBlockFrames) * static_cast<size_t>(channels), 0.0);
    // No chunk is cached, so the first render builds one.
    chunk_first_ = UINT64_MAX;
}

void SceneSignal::render(uint64_t first_frame, int frames, int32_t* wire_out) {
    // 2^23 - 1: a value of 1.0 becomes 8388607, and anything below -1.0 clamps to -8388608.
    constexpr double kFullScale = 8388607.0;
    for (int f = 0; f < frames; ++f) {
        const uint64_t frame = first_frame + static_cast<uint64_t>(f);
        // Frame 300 lies in the chunk starting at 256, on row 44.
        const uint64_t chunk_first = frame - frame % kChunkFrames;
        if (chunk_first != chunk_first_) {
            renderChunk(chunk_first);
        }
        const double* row = chunk_.data() + (frame - chunk_first) * static_cast<size_t>(channels_);
        for (int c = 0; c < channels_; ++c) {
            double v = row[c];
            // Noise is drawn per sample from seed, frame and channel + 1 after the cache, so it
            // never repeats with the chunk.
            if (settings_.noise_level > 0.0) {
                v += settings_.noise_level *
                     array::gaussianAt(settings_.seed, frame, static_cast<uint64_t>(c) + 1);
            }
            *wire_out++ =
                static_cast<int32_t>(std::clamp(std::lround(v * kFullScale), -8388608l, 8388607l));
        }
    }
}

void SceneSignal::renderChunk(uint64_t chunk_first) {
    chunk_first_ = chunk_first;
    std::fill(chunk_.begin(), chunk_.end(), 0.0);
    // With bad settings the chunk stays silent and render adds only noise.
    if (!ok_) {
        return;
    }
    // Channels beyond the given microphone positions stay silent.
    const int mics = std::min(channels_, static_cast<int>(settings_.mics.size()));
    constexpr int kSubBlocks = kChunkFrames / kSubBlockFrames;
    float taps[array::kFractionalTaps];
    for (const SceneSource& source : settings_.sources) {
        // Travel times for every sub-block and microphone, and their span.
        double min_delay = 1e300;
        double max_delay = -1e300;
        for (int b = 0; b < kSubBlocks; ++b) {
            // Each delay is taken at the sub-block's midpoint; for chunk 256, sub-block 0 uses
            // frame 272.
            const double t =
                (static_cast<double>(chunk_first) + (b + 0.5) * kSubBlockFrames) / sample_rate_;
            const array::Position3 p = source.path.at(t);
            for (int m = 0; m < mics; ++m) {
                const double d = array::propagationDelaySamples(
                    array::distanceTo(p, settings_.mics[static_cast<size_t>(m)]), sample_rate_,
                    settings_.speed_of_sound);
                delays_[static_cast<size_t>(b * channels_ + m)] = d;
                min_delay = std::min(min_delay, d);
                max_delay = std::max(max_delay, d);
            }
        }
        // Without microphones the delay span is still the sentinel pair, so it must not be used.
        if (mics == 0) {
            continue;
        }
        // The source's own samples over every index the kernels reach.
        const int64_t first_index = static_cast<int64_t>(chunk_first) -
                                    static_cast<int64_t>(std::ceil(max_delay)) -
                                    array::kFractionalHalfWidth - 1;
        const int64_t last_index = static_cast<int64_t>(chunk_first) + kChunkFrames -
                                   static_cast<int64_t>(std::floor(min_delay)) +
                                   array::kFractionalHalfWidth + 1;
        source_values_.resize(static_cast<size_t>(last_index - first_index + 1));
        for (int64_t i = first_index; i <= last_index; ++i) {
            source_values_[static_cast<size_t>(i - first_index)] =
                array::testSignalValue(source.signal, i, sample_rate_);
        }
        for (int b = 0; b < kSubBlocks; ++b) {
            for (int m = 0; m < mics; ++m) {
                const double delay = delays_[static_cast<size_t>(b * channels_ + m)];
                const double distance = delay * settings_.speed_of_sound / sample_rate_;
                // Distance is recovered from the delay; the 0.01 m floor caps the gain at 100.
                const double gain = settings_.attenuation ? 1.0 / std::max(distance, 0.01) : 1.0;
                // Frame n hears the source at time n - delay = i0 + fraction.
                const double whole = std::floor(-delay);
                const double fraction = -delay - whole;
                array::designFractionalKernel(fraction, taps);
                // One kernel serves the whole sub-block, so a moving source's delay changes in
                // steps of kSubBlockFrames frames.
                for (int f = b * kSubBlockFrames; f < (b + 1) * kSubBlockFrames; ++f) {
                    const int64_t i0 =
                        static_cast<int64_t>(chunk_first) + f + static_cast<int64_t>(whole);
                    const double* x =
                        source_values_.data() + (i0 + array::kFractionalFirstTap - first_index);
                    double sum = 0.0;
                    for (int k = 0; k < array::kFractionalTaps; ++k) {
                        sum += taps[k] * x[k];
                    }
                    // Added, so sources mix linearly.
                    chunk_[static_cast<size_t>(f * channels_ + m)] += gain * sum;
                }
            }
        }
    }
}

} // namespace sonavirex::device
