/*
 * Runs one screen export at a time. start() checks the settings, opens the encoder on a temporary
 * file, optionally starts a monitor capture and launches the thread that runs run(). pushFrame
 * copies the newest picture into pending_ under frame_lock_. run() wakes when a frame is due,
 * copies pending_ to encoding_, encodes it at the clock's index and drains captured sound into
 * ExportSound. stop() ends the thread, drains once more, pads the sound to the video's length,
 * closes the encoder and publishes or removes the temporary file.
 */
#include "app/export/screen_export.h"

#include "app/export/monitor_delay.h"
#include "infra/files/output_file_names.h"
#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"
#include "video/encode/encoder_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace sonavirex::app {
namespace {

// Longest wait for the thread in stop(); kStep is run()'s sleep while no frame is due.
constexpr std::chrono::milliseconds kStopLimit{5000};
constexpr std::chrono::milliseconds kStep{5};
// Sound read per turn: a second at the capture's rate is more than a frame
// period ever holds.
constexpr size_t kSoundChunk = 48000;

} // namespace

ScreenExport::ScreenExport() = default;

ScreenExport::~ScreenExport() {
    if (running()) {
        stop();
    }
}

bool ScreenExport::start(const ScreenExportSettings& settings, std::string& error) {
    if (running()) {
        error = "an export runs already";
        return false;
    }
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 != 0 ||
        settings.height % 2 != 0 || settings.frame_rate <= 0) {
        error = "the export needs an even picture size and a frame rate";
        return false;
    }
    settings_ = settings;
    // The encoder writes to this path until stop() publishes it under the requested name.
    temporary_ = temporaryPathFor(settings.path);
    const size_t pixels = size_t(settings.width) * size_t(settings.height);
    // Every pixel starts as opaque black (alpha FF), which is what gets encoded until a picture is
    // pushed.
    pending_.assign(pixels, 0xFF000000u);
    encoding_.assign(pixels, 0xFF000000u);
    pcm_.assign(kSoundChunk, 0);
    mono_.assign(kSoundChunk, 0.0f);
    video::VideoEncoderParams params = video::exportEncoderParams(
        settings.width, settings.height, settings.frame_rate, settings.threads, settings.encoder,
        temporary_, settings.quality);
    if (const int code = encoder_.open(params); code != 0) {
        error = "Encoder '" + settings.encoder + "' initialization failed!";
        std::error_code ec;
        // Nothing is left on disk when the encoder cannot open.
        std::filesystem::remove(temporary_, ec);
        return false;
    }
    // The sink reports success only when encodeAudio returns 0. A failure makes ExportSound stop
    // handing on sound for the rest of the export.
    sound_ = std::make_unique<ExportSound>([this](const int16_t* stereo, int frames) {
        return encoder_.encodeAudio(stereo, frames) == 0;
    });
    monitor_.reset();
    if (settings.sound) {
        monitor_ = std::make_unique<audio::OutputMonitor>();
        std::string why;
        if (!monitor_->start(settings.sink, kSoundRate, why)) {
            // The picture is still worth having: the sound track stays silent.
            log("Video export without sound: %s\n", why.c_str());
            monitor_.reset();
        } else {
            log("SpeakerCapture Start: %s\n", monitor_->openedDevice().c_str());
        }
    }
    // Per-export state is reset before running_ is set, so run() and pushFrame see a fresh export.
    sound_origin_s_ = -1.0;
    sound_samples_ = 0;
    frames_ = 0;
    next_ = 0;
    skipped_ = 0;
    failed_ = false;
    stop_.store(false);
    start_ = std::chrono::steady_clock::now();
    running_.store(true);
    if (!thread_.start(
            platform::ThreadSpec{"VideoExportThread", platform::ThreadRole::Normal, {}, {}},
            [this] { run(); })) {
        // Undoes what start() opened, so a failed start leaves no capture, open file or running
        // flag behind.
        running_.store(false);
        if (monitor_) {
            monitor_->stop();
        }
        encoder_.close();
        std::error_code ec;
        std::filesystem::remove(temporary_, ec);
        error = "the export thread could not start";
        return false;
    }
    return true;
}

void ScreenExport::pushFrame(const uint32_t* pixels, int width, int height, int stride_pixels) {
    if (!running() || pixels == nullptr) {
        return;
    }
    const int w = settings_.width;
    const int h = settings_.height;
    std::lock_guard lock(frame_lock_);
    // Rows below the picture and columns past its width become black, and larger pictures are cut.
    // For example, a 1000x700 picture in a 1280x720 export copies 1000 pixels of each of 700 rows.
    for (int y = 0; y < h; ++y) {
        uint32_t* out = pending_.data() + size_t(y) * size_t(w);
        if (y >= height) {
            std::fill(out, out + w, 0xFF000000u);
            continue;
        }
        const int n = std::min(w, width);
        std::memcpy(out, pixels + size_t(y) * size_t(stride_pixels), size_t(n) * 4);
        std::fill(out + n, out + w, 0xFF000000u);
    }
}

void ScreenExport::drainSound(double now_s) {
    if (!monitor_) {
        return;
    }
    const int rate = monitor_->rate();
    int n = 0;
    // Reads up to kSoundChunk samples per turn until the monitor's ring is empty.
    while ((n = monitor_->ring().readUpper16(pcm_.data(), int(pcm_.size()))) > 0) {
        // The origin is fixed by the first read. Each later piece is placed after it by the
        // samples counted so far, minus the measured sound delay.
        if (sound_origin_s_ < 0.0) {
            const double latency_s = monitor_->latency_s();
            sound_origin_s_ = monitorOrigin(now_s, n, rate, latency_s);
            log("Video export: the output's monitor is %.1f ms late, the sound path %.1f ms\n",
                latency_s * 1000.0, settings_.sound_delay_s * 1000.0);
        }
        for (int i = 0; i < n; ++i) {
            mono_[size_t(i)] = float(pcm_[size_t(i)]);
        }
        sound_->place(mono_.data(), n, rate,
                      sound_origin_s_ + double(sound_samples_) / rate - settings_.sound_delay_s);
        sound_samples_ += n;
    }
}

void ScreenExport::run() {
    const double period_s = 1.0 / settings_.frame_rate;
    while (!stop_.load()) {
        const auto due = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(double(next_) * period_s));
        if (std::chrono::steady_clock::now() < due) {
            platform::sleepFor(kStep, "export frame due");
            continue;
        }
        const double now_s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        // The frame due now, by the clock: late indices are skipped.
        const int64_t index = std::max(next_, int64_t(std::floor(now_s / period_s)));
        {
            std::lock_guard lock(frame_lock_);
            // Copies under the lock so pushFrame can go on writing pending_ while this frame is
            // encoded.
            encoding_ = pending_;
        }
        // After one failed frame no further frames are encoded, but the loop keeps counting
        // indices and draining sound until stop().
        if (!failed_ &&
            encoder_.encodeFrame(reinterpret_cast<const uint8_t*>(encoding_.data()), index) != 0) {
            failed_ = true;
        }
        skipped_ += index - next_;
        next_ = index + 1;
        ++frames_;
        drainSound(now_s);
    }
}

ScreenExportResult ScreenExport::stop() {
    ScreenExportResult result;
    if (!running()) {
        result.error = "no export runs";
        return result;
    }
    stop_.store(true);
    if (!thread_.joinWithin(kStopLimit)) {
        log("VideoExportThread did not end within %lld ms\n",
            static_cast<long long>(kStopLimit.count()));
    }
    const double now_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // Places sound captured since the thread's last turn.
    drainSound(now_s);
    // The capture this export started ends with it.
    if (monitor_) {
        monitor_->stop();
    }
    // The video's length counts skipped indices too, so the sound is padded or limited to the
    // pictures' full duration.
    const double video_s = double(next_) / settings_.frame_rate;
    const bool sound_ok = sound_->finish(video_s);
    const int closed = encoder_.close();
    running_.store(false);
    result.frames = frames_;
    result.skipped = skipped_;
    result.sound_s = double(sound_samples_) / kSoundRate;
    log("Video export: %lld frames (%lld skipped), sound from %.3f s for %.3f s\n",
        static_cast<long long>(frames_), static_cast<long long>(skipped_), sound_origin_s_,
        result.sound_s);
    std::error_code ec;
    // A failure in pictures, sound or closing removes the temporary file instead of publishing it.
    if (failed_ || !sound_ok || closed != 0) {
        std::filesystem::remove(temporary_, ec);
        result.error = "writing " + settings_.path + " failed";
        return result;
    }
    // result.path receives the name the file is published under, which never replaces an existing
    // file.
    if (!publishWithoutReplacing(temporary_, settings_.path, result.path, result.error)) {
        std::filesystem::remove(temporary_, ec);
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace sonavirex::app
