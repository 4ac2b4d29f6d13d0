// Recording-path video throughput: the default recording encoder (libx264,
// intra-only, veryfast, zerolatency) and the decoder (decode + BGR24
// conversion) at 1280x720 and 1920x1080 on one and two threads. The
// "x_30fps" counter is the rate as a multiple of a 30 fps camera: above 1
// keeps up.
#include "platform/folders.h"
#include "video/common/frame_index_pattern.h"
#include "video/decode/cvideo_decoder.h"
#include "video/encode/cvideo_encoder.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace sonavirex;

// Everything the benches write (the encoder's output and the decode clips) goes into a "bench"
// folder under the process cache folder, created when missing.
std::string benchFolder() {
    const std::string folder = platform::processFolders().cache + "/bench";
    platform::ensureFolder(folder);
    return folder;
}

// Frames are packed at 3 bytes per pixel, so one 1280x720 frame is 2,764,800 bytes. Each frame
// gets its own index pattern, so consecutive frames differ.
std::vector<std::vector<uint8_t>> patternFrames(int width, int height, int count) {
    std::vector<std::vector<uint8_t>> frames(count);
    for (int i = 0; i < count; ++i) {
        frames[i].resize(static_cast<size_t>(width) * height * 3);
        video::drawFrameIndexPattern(frames[i].data(), width, height, i);
    }
    return frames;
}

// Each size has its own clip, for example ".../bench/clip1280x720.AVI", which writeClip and the
// decoder name alike.
std::string clipPath(int width, int height) {
    return benchFolder() + "/clip" + std::to_string(width) + "x" + std::to_string(height) + ".AVI";
}

constexpr int kClipFrames = 60;

// Encodes 60 frames at 30 fps (2 s of video) from 8 pattern frames in turn (i % 8), using 2
// encoder threads. Success is judged by the results of open and close.
bool writeClip(int width, int height) {
    video::CVideoEncoder encoder;
    if (encoder.open(video::recordingEncoderParams(width, height, 30, 2,
                                                   video::kDefaultRecordingEncoder,
                                                   clipPath(width, height), 2)) != 0) {
        return false;
    }
    const auto frames = patternFrames(width, height, 8);
    for (int i = 0; i < kClipFrames; ++i) {
        encoder.encodeFrame(frames[i % frames.size()].data(), i);
    }
    return encoder.close() == 0;
}

// The range values are width, height and encoder threads, taken from the Args lists. The frames
// are drawn before the timed loop, and each iteration encodes one frame.
void BM_EncodeRecording(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    const auto frames = patternFrames(width, height, 8);
    video::CVideoEncoder encoder;
    const std::string path = benchFolder() + "/encode.AVI";
    if (encoder.open(video::recordingEncoderParams(
            width, height, 30, threads, video::kDefaultRecordingEncoder, path, 2)) != 0) {
        state.SkipWithError("the recording encoder did not open");
        return;
    }
    int64_t pts = 0;
    for (auto _ : state) {
        // pts is both the frame's timestamp and the count of frames encoded, and pts % 8 cycles
        // through the prepared frames.
        if (encoder.encodeFrame(frames[pts % frames.size()].data(), pts) != 0) {
            state.SkipWithError("encoding failed");
            break;
        }
        ++pts;
    }
    // Closing and deleting the file happen after the timed loop, so they are not part of the
    // measured time.
    encoder.close();
    std::remove(path.c_str());
    // kIsRate divides by the elapsed seconds. For example, 90 frames in 1.5 s gives fps = 60 and
    // x_30fps = 2.
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(pts), benchmark::Counter::kIsRate);
    state.counters["x_30fps"] =
        benchmark::Counter(static_cast<double>(pts) / 30.0, benchmark::Counter::kIsRate);
}

void BM_DecodeRecording(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    // The clip is written once per run before timing begins, so encoding does not count toward the
    // decode rate.
    if (!writeClip(width, height)) {
        state.SkipWithError("the clip could not be written");
        return;
    }
    video::VideoDecoderEvents events;
    video::CVideoDecoder decoder(events);
    if (decoder.open(clipPath(width, height), 0, 0, -1, threads) != 0 || !decoder.startThread()) {
        state.SkipWithError("the decoder did not open");
        return;
    }
    int64_t pictures = 0;
    for (auto _ : state) {
        // Each pass counts only the pictures posted since it began, and each iteration decodes the
        // whole 60-frame clip from the start.
        const int64_t before = decoder.picturesPosted();
        decoder.seek(0.0);
        decoder.play(true);
        // The loop polls every 200 µs and also ends on a decoder error, in which case only the
        // pictures posted so far are counted.
        while (!decoder.atEnd() && decoder.error() == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        pictures += decoder.picturesPosted() - before;
    }
    decoder.close();
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
    state.counters["x_30fps"] =
        benchmark::Counter(static_cast<double>(pictures) / 30.0, benchmark::Counter::kIsRate);
}

} // namespace

// 90 frames per case (3 s of 30 fps video). Real time is measured because the encoder uses several
// threads.
BENCHMARK(BM_EncodeRecording)
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 2})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 2})
    ->Iterations(90)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 3 passes per case, so with the 60-frame clip each case decodes 180 pictures.
BENCHMARK(BM_DecodeRecording)
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 2})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 2})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
