#pragma once

// The screen recorder's writer: pictures handed in by whoever captures them
// (the window's grab, the renderer, the desktop grabber) and the sound the
// output plays, into one video file. Its encoder thread takes the picture
// handed in last once per frame period; the frame's index comes from the
// clock (an index the thread was too late for is skipped, never shifted onto
// the next frame), so picture and sound stay together however long the
// export runs. The sound is the output's monitor, placed on the same clock
// and taken to the encoder's rate. The file is written under a temporary
// name and published when the export stops, never over an earlier one.

#include "app/export/export_sound.h"
#include "audio/pulse/output_monitor.h"
#include "platform/named_thread.h"
#include "video/encode/cvideo_encoder.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sonavirex::app {

struct ScreenExportSettings {
    std::string path; // the file asked for (an earlier one is kept)
    int width = 0;    // even
    int height = 0;   // even
    int frame_rate = 30;
    bool sound = true;
    std::string sink; // the output whose monitor is heard ("" the default)
    // The sound path's measured delay (measureSoundDelay()): the sound is
    // placed this much earlier.
    double sound_delay_s = 0.0;
    std::string encoder = video::kDefaultExportEncoder;
    int threads = 1;
    int quality = video::kDefaultExportQuality;
};

struct ScreenExportResult {
    bool ok = false;
    std::string path; // the name the file took
    std::string error;
    int64_t frames = 0;
    int64_t skipped = 0;  // frame indices the thread was late for
    double sound_s = 0.0; // captured sound placed into the file
};

class ScreenExport {
public:
    static constexpr int kSoundRate = 48000;

    ScreenExport();
    ~ScreenExport();
    ScreenExport(const ScreenExport&) = delete;
    ScreenExport& operator=(const ScreenExport&) = delete;

    // Opens the file and starts the sound capture and the encoder thread.
    // False with the reason (nothing keeps running).
    bool start(const ScreenExportSettings& settings, std::string& error);
    bool running() const { return running_.load(); }

    // Any thread: the newest picture (width x height pixels of 4 bytes, B G R
    // A, rows stride_pixels apart); cut or padded with black to the export's size.
    void pushFrame(const uint32_t* pixels, int width, int height, int stride_pixels);

    // Ends the thread and the sound capture it started, writes the trailer
    // and publishes the file.
    ScreenExportResult stop();

    const ScreenExportSettings& settings() const { return settings_; }

private:
    void run();
    void drainSound(double now_s);

    ScreenExportSettings settings_;
    video::CVideoEncoder encoder_;
    std::string temporary_;
    std::unique_ptr<audio::OutputMonitor> monitor_;
    std::unique_ptr<ExportSound> sound_;
    std::mutex frame_lock_;
    std::vector<uint32_t> pending_;  // guarded by frame_lock_
    std::vector<uint32_t> encoding_; // encoder thread
    std::vector<int16_t> pcm_;       // encoder thread
    std::vector<float> mono_;        // encoder thread
    double sound_origin_s_ = -1.0;   // export time of the first captured sample
    int64_t sound_samples_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{false};
    int64_t frames_ = 0; // encoder thread, then stop()
    int64_t next_ = 0;   // the next frame index
    int64_t skipped_ = 0;
    bool failed_ = false;
    platform::NamedThread thread_;
};

} // namespace sonavirex::app
