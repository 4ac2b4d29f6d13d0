#include "app/playback/record_analyzer.h"

#include "app/playback/opened_project.h"

#include <algorithm>
#include <cmath>

namespace sonavirex::app {

RecordAnalyzer::RecordAnalyzer(OpenedProject& project, engine::AcousticEngine& engine)
    : project_(project), engine_(engine) {}

int RecordAnalyzer::upsamplingFor(int record_rate_hz, int engine_rate_hz) {
    if (record_rate_hz <= 0 || engine_rate_hz % record_rate_hz != 0) {
        return 0;
    }
    const int factor = engine_rate_hz / record_rate_hz;
    return factor == 1 || factor == 2 ? factor : 0;
}

size_t RecordAnalyzer::nextBlock(int channels) {
    const size_t got = project_.reader().readPlaybackBlock(packet_.data());
    if (factor_ == 1 || got == 0) {
        return got;
    }
    // Twice the rate: each record frame is preceded by the midpoint between
    // it and the frame before (the first frame of the run by itself).
    const size_t frames = got / size_t(channels);
    int32_t* out = upsampled_.data();
    for (size_t f = 0; f < frames; ++f) {
        const int32_t* in = packet_.data() + f * size_t(channels);
        for (int c = 0; c < channels; ++c) {
            const int64_t before = have_previous_ ? previous_[size_t(c)] : in[c];
            out[c] = int32_t((before + int64_t(in[c])) / 2);
            out[channels + c] = in[c];
            previous_[size_t(c)] = in[c];
        }
        have_previous_ = true;
        out += 2 * channels;
    }
    return 2 * got;
}

uint64_t RecordAnalyzer::run(double from_s, double to_s, const MapCallback& on_map) {
    processed_s_ = 0.0;
    storage::CAudioRecordReader& reader = project_.reader();
    const engine::FrameQuantities& frame = engine_.frame();
    const int channels = project_.channels();
    const int record_rate = project_.sampleRate_hz();
    factor_ = upsamplingFor(record_rate, frame.sampleRate_hz);
    if (!engine_.installed() || frame.channels != channels || factor_ == 0 || frame.hop <= 0) {
        return 0;
    }
    const int rate = frame.sampleRate_hz;
    if (!packet_.allocate(reader.blockSamples()) ||
        !upsampled_.allocate(reader.blockSamples() * size_t(factor_)) ||
        !previous_.allocate(size_t(channels)) || !hop_.allocate(size_t(frame.channelBlockLength))) {
        return 0;
    }
    have_previous_ = false;
    const int32_t* source = factor_ == 1 ? packet_.data() : upsampled_.data();

    // Start early enough that the window is full at from_s, on a hop grid
    // that passes through from_s where the record allows. Frames below
    // count at the engine's rate.
    const int64_t window = frame.fftLength;
    const int64_t from_frame = int64_t(std::floor(std::max(0.0, from_s) * rate));
    const int64_t hops_before = (window + frame.hop - 1) / frame.hop;
    const int64_t wanted_start = std::max<int64_t>(0, from_frame - hops_before * frame.hop);
    const int64_t end_frame = int64_t(std::floor(to_s * rate));
    // Half a frame on, so the reader's floor lands on the frame meant (and
    // not one before it, which would move every map off the hop grid).
    reader.seekSeconds((double(wanted_start / factor_) + 0.5) / record_rate);
    const int64_t position = int64_t(reader.position().frames) * factor_;
    engine_.resetState();

    uint64_t maps = 0;
    int64_t consumed = 0; // frames given to the engine since the start
    size_t filled = 0;    // samples in hop_
    size_t taken = 0;     // samples of the source block used
    size_t available = 0; // samples in the source block
    const size_t block = size_t(frame.channelBlockLength);
    // Only blocks that end by to_s are worth reading.
    while (position + consumed + frame.hop <= end_frame) {
        if (taken == available) {
            available = nextBlock(channels);
            taken = 0;
            if (available == 0) {
                break;
            }
        }
        const size_t n = std::min(block - filled, available - taken);
        std::copy_n(source + taken, n, hop_.data() + filled);
        filled += n;
        taken += n;
        if (filled < block) {
            continue;
        }
        filled = 0;
        engine_.processBlock(engine::SampleBlock{{hop_.data(), block}, channels});
        consumed += frame.hop;
        const int64_t end = position + consumed;
        const int64_t begin = end - frame.hop;
        if (audio_tap_ && end > from_frame && begin <= end_frame) {
            // Only the samples from from_s on are heard.
            const int64_t first = std::max<int64_t>(0, from_frame - begin);
            const int64_t last = std::min<int64_t>(frame.hop, end_frame + 1 - begin);
            if (last > first) {
                audio_tap_(hop_.data() + size_t(first) * size_t(channels), size_t(last - first),
                           channels, rate);
            }
        }
        if (consumed < window || end < from_frame) {
            continue;
        }
        if (end > end_frame) {
            break;
        }
        ++maps;
        if (on_map && !on_map(AnalysisMap{maps, double(end) / rate})) {
            break;
        }
    }
    processed_s_ = double(consumed) / rate;
    return maps;
}

} // namespace sonavirex::app
