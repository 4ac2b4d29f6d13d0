#include "tools/cli/live_command.h"

#include "app/live/live_session.h"
#include "engine/settings/settings_rules.h"
#include "tools/cli/annotated_video.h"
#include "tools/cli/overlay_picture.h"
#include "tools/cli/png_writer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace sonavirex::cli {
namespace {

constexpr const char* kLiveUsage =
    "usage: sonavirex-cli live [options]\n"
    "Runs the acoustic camera in real time without a window (the emulated array and the\n"
    "synthetic camera stand in for missing hardware) and writes into --out:\n"
    "  snapshot-NNN.png  the map over the camera picture, once per --snapshot-every seconds\n"
    "  peaks.csv         each map's peak: frame, column, row, x_m, y_m, level_db\n"
    "  annotated.mp4     the map over the camera picture at the camera's frame rate\n"
    "options:\n"
    "  --seconds N           how long to run (default 5)\n"
    "  --out DIR             output folder (created; default .)\n"
    "  --mics N              array model by microphone count: 16, 32, 48, 64 (default 64)\n"
    "  --source X,Y,Z        a fixed noise source in metres (default: one circling the scene)\n"
    "  --grid WxH            map grid (default 384x216)\n"
    "  --frame N             frame size (default 4096)\n"
    "  --distance M          base distance in metres (default 2)\n"
    "  --snapshot-every S    seconds between snapshots (default 1)\n"
    "  --video WxH           camera picture size, even numbers (default 640x360)\n"
    "  --annotated NAME      annotated video file in --out, .mp4 or .avi (default\n"
    "                        annotated.mp4; none: no video)\n";

// Bounds the wait for the array's connection before the run's time starts.
constexpr auto kStartUpLimit = std::chrono::seconds(60);

struct LiveOptions {
    double seconds = 5.0;
    std::string out = ".";
    int mics = 64;
    bool fixed_source = false;
    double source[3] = {0.0, 0.0, 2.0};
    engine::EngineSettings settings;
    double snapshot_every_s = 1.0;
    int video_width = 640;
    int video_height = 360;
    std::string annotated = "annotated.mp4";
};

bool videoFileName(const std::string& name) {
    const auto endsWith = [&](const char* suffix) {
        const size_t n = std::char_traits<char>::length(suffix);
        return name.size() > n && name.compare(name.size() - n, n, suffix) == 0;
    };
    return name.find('/') == std::string::npos && (endsWith(".mp4") || endsWith(".avi"));
}

bool parseOptions(const std::vector<std::string>& args, LiveOptions& o, std::string& error) {
    o.settings.baseDistance_m = 2.0f;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            return false;
        }
        if (i + 1 >= args.size()) {
            error = "missing value for " + a;
            return false;
        }
        const std::string& v = args[++i];
        bool ok = true;
        if (a == "--seconds") {
            o.seconds = std::atof(v.c_str());
            ok = o.seconds > 0.0 && o.seconds <= 86400.0;
        } else if (a == "--out") {
            o.out = v;
        } else if (a == "--mics") {
            o.mics = std::atoi(v.c_str());
            ok = array::defaultLayoutForMicCount(o.mics) != nullptr;
        } else if (a == "--source") {
            ok = std::sscanf(v.c_str(), "%lf,%lf,%lf", &o.source[0], &o.source[1], &o.source[2]) ==
                     3 &&
                 o.source[2] > 0.0;
            o.fixed_source = true;
        } else if (a == "--grid") {
            ok = std::sscanf(v.c_str(), "%dx%d", &o.settings.grid.width, &o.settings.grid.height) ==
                 2;
        } else if (a == "--frame") {
            o.settings.frameSize = std::atoi(v.c_str());
        } else if (a == "--distance") {
            o.settings.baseDistance_m = float(std::atof(v.c_str()));
            ok = o.settings.baseDistance_m > 0.0f;
        } else if (a == "--snapshot-every") {
            o.snapshot_every_s = std::atof(v.c_str());
            ok = o.snapshot_every_s > 0.0;
        } else if (a == "--video") {
            ok = std::sscanf(v.c_str(), "%dx%d", &o.video_width, &o.video_height) == 2 &&
                 o.video_width >= 16 && o.video_height >= 16 && o.video_width <= 4096 &&
                 o.video_height <= 4096 && o.video_width % 2 == 0 && o.video_height % 2 == 0;
        } else if (a == "--annotated") {
            o.annotated = v;
            ok = v == "none" || videoFileName(v);
        } else {
            error = "unknown option " + a;
            return false;
        }
        if (!ok) {
            error = "bad value for " + a + ": " + v;
            return false;
        }
    }
    return true;
}

// Tips go to stdout; map-ready wakes the loop, which writes the CSV line.
class ConsoleNotifier final : public app::NotifierPort {
public:
    void tip(app::TipSlot, app::TipIcon icon, const std::string& text, int) override {
        std::printf("[%s] %s\n", icon == app::TipIcon::Warning ? "warning" : "info", text.c_str());
        std::fflush(stdout);
    }
    void beep() override {}
    void mapReady() override { ++maps; }
    void controlsChanged() override {}
    void engineProgress(int) override {}
    int maps = 0;
};

class NoDialogs final : public app::DialogsPort {
public:
    bool askYesNo(const std::string&, const std::string&) override { return false; }
};

bool writeSnapshot(const std::string& path, const OverlayPicture& overlay, std::string& error) {
    if (overlay.empty()) {
        error = "no camera picture yet";
        return false;
    }
    return writeRgbPng(path, overlay.pixels(), overlay.width(), overlay.height(), error);
}

} // namespace

int runLiveCommand(const std::vector<std::string>& args) {
    LiveOptions options;
    std::string error;
    if (!parseOptions(args, options, error)) {
        if (!error.empty()) {
            std::fprintf(stderr, "sonavirex-cli live: %s\n", error.c_str());
        }
        std::fputs(kLiveUsage, error.empty() ? stdout : stderr);
        return error.empty() ? 0 : 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(options.out, ec);
    const std::string csv_path = options.out + "/peaks.csv";
    FILE* csv = std::fopen(csv_path.c_str(), "w");
    if (csv == nullptr) {
        std::fprintf(stderr, "sonavirex-cli live: cannot write %s\n", csv_path.c_str());
        return 1;
    }
    std::fputs("frame,column,row,x_m,y_m,level_db\n", csv);

    const array::ArrayLayout& layout = *array::defaultLayoutForMicCount(options.mics);
    app::LiveSessionOptions session_options;
    session_options.layout = &layout;
    session_options.settings = options.settings;
    session_options.video_width = options.video_width;
    session_options.video_height = options.video_height;
    session_options.scene =
        options.fixed_source
            ? app::fixedSourceScene(layout, options.source[0], options.source[1], options.source[2])
            : app::movingSourceScene(layout, options.settings.baseDistance_m);

    std::mutex wake_lock;
    std::condition_variable wake;
    bool woken = false;
    int snapshots = 0;
    int exit_code = 0;
    {
        ConsoleNotifier notifier;
        NoDialogs dialogs;
        app::LiveSession session(session_options, notifier, dialogs);
        app::SessionController& controller = session.controller();
        const app::LiveCamera& camera = session.camera();
        OverlayPicture overlay;
        AnnotatedVideo video;
        bool video_failed = false;
        std::string video_error;
        const std::string video_path = options.out + "/" + options.annotated;
        const app::LiveEngineHost& host = session.engineHost();
        const app::LiveDevice& device = session.device();
        session.setWakeup([&] {
            std::lock_guard lock(wake_lock);
            woken = true;
            wake.notify_one();
        });

        const auto wait_for_wakeup = [&] {
            std::unique_lock lock(wake_lock);
            wake.wait_for(lock, std::chrono::milliseconds(25), [&] { return woken; });
            woken = false;
        };
        // The run's time counts from the connected array: the connection
        // and the first telemetry come first, on the controller's worker.
        controller.startUp();
        const auto connect_limit = std::chrono::steady_clock::now() + kStartUpLimit;
        while (controller.busy() && std::chrono::steady_clock::now() < connect_limit) {
            session.pump();
            wait_for_wakeup();
        }
        const auto begin = std::chrono::steady_clock::now();
        auto next_snapshot =
            begin + std::chrono::milliseconds(int(options.snapshot_every_s * 1000));
        uint64_t last_frame = 0;
        bool started = false;
        double ratio_sum = 0.0;
        int64_t load_sum = 0;
        int samples = 0;
        const auto elapsed_s = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        };
        // Composes the overlay and hands it to the video; the video opens with
        // the first picture, at its size.
        const auto updateOverlay = [&](double time_s) {
            const bool composed = overlay.compose(camera, host);
            if (options.annotated == "none" || video_failed) {
                return;
            }
            if (composed && !video.isOpen() &&
                !video.open(video_path, overlay.width(), overlay.height(),
                            session_options.video_rate, video_error)) {
                video_failed = true;
                return;
            }
            if (video.isOpen()) {
                // A picture of another size (the camera changed its mode) is
                // left out; the video repeats the last one.
                const bool fits = composed && overlay.width() == video.pictureWidth() &&
                                  overlay.height() == video.pictureHeight();
                if (!video.advanceTo(time_s, fits ? overlay.pixels() : nullptr)) {
                    video_failed = true;
                }
            }
        };
        while (std::chrono::steady_clock::now() - begin <
               std::chrono::milliseconds(int64_t(options.seconds * 1000))) {
            session.pump();
            const bool snapshot_due =
                std::chrono::steady_clock::now() >= next_snapshot && last_frame > 0;
            if (options.annotated != "none" || snapshot_due) {
                updateOverlay(elapsed_s());
            }
            const app::MapPeak peak = host.lastPeak();
            if (peak.frame != 0 && peak.frame != last_frame) {
                last_frame = peak.frame;
                std::fprintf(csv, "%llu,%d,%d,%.4f,%.4f,%.2f\n",
                             static_cast<unsigned long long>(peak.frame), peak.column, peak.row,
                             double(peak.x_m), double(peak.y_m), double(peak.level_db));
                if (peak.frame > 3) {
                    ratio_sum += controller.cpuRatio();
                    load_sum += controller.fifoLoadPercent();
                    ++samples;
                }
            }
            started |= controller.realTimeRunning();
            if (snapshot_due) {
                next_snapshot += std::chrono::milliseconds(int(options.snapshot_every_s * 1000));
                char name[64];
                std::snprintf(name, sizeof name, "/snapshot-%03d.png", snapshots);
                if (writeSnapshot(options.out + name, overlay, error)) {
                    ++snapshots;
                    std::printf("wrote %s%s\n", options.out.c_str(), name);
                }
            }
            wait_for_wakeup();
        }
        updateOverlay(std::min(elapsed_s(), options.seconds));
        if (last_frame > 0) {
            char name[64];
            std::snprintf(name, sizeof name, "/snapshot-%03d.png", snapshots);
            if (writeSnapshot(options.out + name, overlay, error)) {
                ++snapshots;
                std::printf("wrote %s%s\n", options.out.c_str(), name);
            }
        }
        const app::MapPeak peak = host.lastPeak();
        std::printf("%s: %llu maps (grid %dx%d, %.2f maps/s), last peak column %d row %d "
                    "(x %.3f m, y %.3f m)\n",
                    device.arrayModelName().c_str(), static_cast<unsigned long long>(peak.frame),
                    peak.width, peak.height, host.mapRate_hz(), peak.column, peak.row,
                    double(peak.x_m), double(peak.y_m));
        std::printf("real-time ratio %.2f, FIFO load %d%% (means over the run: %.2f, %.1f%%)\n",
                    controller.cpuRatio(), controller.fifoLoadPercent(),
                    samples > 0 ? ratio_sum / samples : 0.0,
                    samples > 0 ? double(load_sum) / samples : 0.0);
        std::printf("wrote %s\n", csv_path.c_str());
        if (video.isOpen()) {
            // The video ends where the run does, whatever the last loop's time.
            // A failed frame leaves its code sticky, so finish reports it.
            if (video.finish(options.seconds, video_error)) {
                std::printf("wrote %s (%lld frames, %dx%d at %d frames/s)\n", video_path.c_str(),
                            static_cast<long long>(video.frames()), video.pictureWidth(),
                            video.pictureHeight(), session_options.video_rate);
            } else {
                std::fprintf(stderr, "sonavirex-cli live: %s\n", video_error.c_str());
                exit_code = 1;
            }
        } else if (options.annotated != "none") {
            std::fprintf(stderr, "sonavirex-cli live: %s\n",
                         video_failed ? video_error.c_str()
                                      : "no annotated video: no camera picture arrived");
            exit_code = 1;
        }
        if (!started || peak.frame == 0) {
            std::fprintf(stderr, "sonavirex-cli live: real time did not run\n");
            exit_code = 1;
        }
        session.closeAndWait();
    }
    std::fclose(csv);
    return exit_code;
}

} // namespace sonavirex::cli
