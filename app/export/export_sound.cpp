/*
 * Builds the export's sound track. place() resamples each mono piece onto the output sample grid,
 * silenceTo() fills gaps with zeros, put() clamps each value and writes it to both stereo
 * channels, and flush() hands full chunks to the sink. written_ counts the frames produced so far,
 * so a piece that overlaps them resumes at written_, and limit_ caps everything. The free
 * functions bring array and listening signals onto the 16-bit scale place() expects.
 */
#include "app/export/export_sound.h"

#include "engine/listening/listening_conversion.h"
#include "engine/listening/listening_output.h"

#include <algorithm>
#include <cmath>

namespace sonavirex::app {
namespace {

// Frames handed on at once.
constexpr size_t kChunkFrames = 4096;
// Placing times are sums of seconds; this much is rounding, not a sample.
constexpr double kSampleSlack = 1e-6;

} // namespace

ExportSound::ExportSound(Sink sink, int rate_hz) : sink_(std::move(sink)), rate_hz_(rate_hz) {
    buffer_.reserve(2 * kChunkFrames);
}

int64_t ExportSound::sampleAt(double t_s) const {
    // The slack absorbs rounding, so a time of 0.5 s at 48000 Hz gives 24000 even when the product
    // comes out slightly above it.
    return int64_t(std::ceil(t_s * rate_hz_ - kSampleSlack));
}

void ExportSound::setLimit(double end_s) {
    // An end time at or before zero gives limit 0, so nothing more is written.
    limit_ = std::max<int64_t>(0, sampleAt(end_s));
}

void ExportSound::put(float value) {
    // Rounded and saturated: 40000.4 becomes 32767, and -40000 becomes -32768.
    const auto sample = int16_t(std::clamp(std::lround(value), -32768L, 32767L));
    buffer_.push_back(sample);
    buffer_.push_back(sample);
    ++written_;
    if (buffer_.size() >= 2 * kChunkFrames) {
        flush();
    }
}

void ExportSound::flush() {
    // Frames are half the interleaved values. After one refused chunk, later chunks are discarded
    // instead of handed on.
    if (!buffer_.empty() && !failed_ && !sink_(buffer_.data(), int(buffer_.size() / 2))) {
        failed_ = true;
    }
    buffer_.clear();
}

void ExportSound::silenceTo(int64_t end) {
    while (written_ < std::min(end, limit_)) {
        put(0.0f);
    }
}

void ExportSound::place(const float* mono, int n, int rate_hz, double start_s) {
    if (mono == nullptr || n <= 0 || rate_hz <= 0 || failed_) {
        return;
    }
    const int64_t first = sampleAt(start_s);
    // The piece's end in output samples, never past the limit.
    const int64_t end = std::min(limit_, sampleAt(start_s + double(n) / rate_hz));
    silenceTo(first);
    const double step = double(rate_hz) / rate_hz_;
    // Starting at written_ drops whatever part of the piece overlaps frames already written.
    for (int64_t k = std::max(first, written_); k < end; ++k) {
        // Input position of output sample k, snapped when it is a whole sample.
        double p = (double(k) / rate_hz_ - start_s) * rate_hz;
        // The tolerance grows with the input-to-output rate ratio, so a position meant to be a
        // whole input sample is not pushed just below it by rounding.
        if (std::fabs(p - std::round(p)) < kSampleSlack * std::max(1.0, step)) {
            p = std::round(p);
        }
        const int i = std::clamp(int(std::floor(p)), 0, n - 1);
        const float fraction = float(std::clamp(p - i, 0.0, 1.0));
        // The last input sample is held instead of reading past the piece.
        const float next = i + 1 < n ? mono[i + 1] : mono[i];
        put(mono[i] + fraction * (next - mono[i]));
    }
}

bool ExportSound::finish(double end_s) {
    setLimit(end_s);
    // Pads with silence to the given end even when no sound was placed at all.
    silenceTo(limit_);
    flush();
    return !failed_;
}

void omnidirectionalSum(const int32_t* samples, size_t frames, int channels, float* mono) {
    if (channels <= 0) {
        return;
    }
    for (size_t f = 0; f < frames; ++f) {
        const int32_t* frame = samples + f * size_t(channels);
        int64_t sum = 0;
        for (int c = 0; c < channels; ++c) {
            sum += frame[c];
        }
        // The 64-bit sum cannot overflow. Dividing by 65536 moves a 24-bit value held in the top
        // bits to the 16-bit scale, so channels all at 65536000 give 1000.0.
        mono[f] = float(double(sum) / channels / 65536.0);
    }
}

void listeningSignal(const float* output, int n, float* mono) {
    const float factor =
        engine::ListeningOutput::kOutputGain * engine::kListeningFullScale / 65536.0f;
    for (int i = 0; i < n; ++i) {
        mono[i] = output[i] * factor;
    }
}

} // namespace sonavirex::app
