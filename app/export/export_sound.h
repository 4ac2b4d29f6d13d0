#pragma once

// The sound track of an exported video: mono pieces of sound, each placed
// at the video time its first sample sounds at, taken to the encoder's
// 48 kHz stereo by linear interpolation. A piece that reaches back over what
// was already written loses its overlap, a gap before a piece is silence,
// and nothing is written at or past the limit, so the sound never drifts from
// the pictures and ends with them (finish() pads it to their length).

#include <cstdint>
#include <functional>
#include <vector>

namespace sonavirex::app {

class ExportSound {
public:
    // Receives interleaved stereo 16-bit frames; false stops the track (the
    // failure sticks).
    using Sink = std::function<bool(const int16_t* stereo, int frames)>;

    explicit ExportSound(Sink sink, int rate_hz = 48000);

    // Nothing at or past end_s of video time is written.
    void setLimit(double end_s);

    // n samples at rate_hz, on the 16-bit scale (values beyond it saturate),
    // the first sounding at start_s of video time.
    void place(const float* mono, int n, int rate_hz, double start_s);

    // Silence up to end_s (which becomes the limit). False when the sink failed.
    bool finish(double end_s);

    int64_t written() const { return written_; }
    bool failed() const { return failed_; }

private:
    int64_t sampleAt(double t_s) const;
    void silenceTo(int64_t end);
    void put(float value);
    void flush();

    Sink sink_;
    int rate_hz_;
    int64_t written_ = 0; // output frames handed on or buffered
    int64_t limit_ = INT64_MAX;
    std::vector<int16_t> buffer_; // stereo frames not yet handed on
    bool failed_ = false;
};

// The array's omnidirectional signal: the mean of the channels of each
// interleaved frame (samples with 24 bits in the top bits), summed without
// overflow, on the 16-bit scale.
void omnidirectionalSum(const int32_t* samples, size_t frames, int channels, float* mono);

// A listening output (the beam's or a virtual microphone's) on the 16-bit
// scale with the gain the speakers get.
void listeningSignal(const float* output, int n, float* mono);

} // namespace sonavirex::app
