/*
 * Turns a recorded project into a video file with sound. It opens the project, plans the analysis
 * and the stretches to export, builds the acoustic engine on a worker pool, then runs a record
 * analyzer over each stretch. Each map the analyzer delivers is rendered and laid over the
 * matching video picture by PictureMaker, and the frames up to that map's video time are encoded.
 * Sound comes from an omnidirectional tap on the raw samples, or else from the listening stage's
 * beam or first virtual microphone. Everything goes to a temporary file that is removed on any
 * early return, and is published only once the encoder and sound finish and at least one map was
 * made.
 */
#include "tools/cli/export_command.h"

#include "app/export/export_folder_check.h"
#include "app/export/export_sound.h"
#include "app/live/listening_plan.h"
#include "app/playback/opened_project.h"
#include "app/playback/record_analyzer.h"
#include "app/playback/video_offset.h"
#include "engine/core/acoustic_engine.h"
#include "engine/listening/listening_output.h"
#include "engine/listening/listening_stage.h"
#include "engine/pool/worker_pool.h"
#include "engine/render/map_renderer.h"
#include "engine/render/render_state.h"
#include "infra/files/output_file_names.h"
#include "infra/ini/ini_file.h"
#include "infra/settings/settings_file.h"
#include "infra/settings/settings_store.h"
#include "tools/cli/analysis_plan.h"
#include "tools/cli/analysis_video.h"
#include "tools/cli/command_line.h"
#include "tools/cli/picture_maker.h"
#include "tools/cli/stored_calibration.h"
#include "tools/cli/terminal_progress.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace sonavirex::cli {
namespace {

// Set by the signal handler and read in the map callback, which stops the export at the next map
// after Ctrl-C or SIGTERM.
std::atomic<bool> g_interrupted{false};

// C linkage because it is handed to std::signal; it only stores the flag, so the file is never
// left half-written by the handler itself.
extern "C" void onInterrupt(int) {
    g_interrupted.store(true);
}

// Ctrl-C or a termination request ends the export cleanly: the temporary
// file is removed and nothing takes the final name.
class InterruptGuard {
public:
    // The flag is reset so an earlier interrupt does not end this export; the handlers it replaces
    // are kept for the destructor.
    InterruptGuard() {
        g_interrupted.store(false);
        previous_int_ = std::signal(SIGINT, onInterrupt);
        previous_term_ = std::signal(SIGTERM, onInterrupt);
    }
    // Puts back the handlers found at construction, so after the export a signal acts as it did
    // before.
    ~InterruptGuard() {
        std::signal(SIGINT, previous_int_);
        std::signal(SIGTERM, previous_term_);
    }

private:
    void (*previous_int_)(int) = SIG_DFL;
    void (*previous_term_)(int) = SIG_DFL;
};

void complain(const std::string& line) {
    std::fprintf(stderr, "sonavirex-cli export: %s\n", line.c_str());
}

// Formats with three decimals, e.g. 12.5 gives "12.500 s"; used in the --segment refusals.
std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", value);
    return text;
}

// The stretches of the record to export, in video order, within its end.
bool planSpans(const ExportOptions& options, const AnalysisPlan& plan,
               std::vector<ExportSpan>& spans, std::string& why) {
    // Without --segment there is one span, the plan's from..to.
    if (options.segments.empty()) {
        spans = {ExportSpan{plan.from_s, plan.to_s}};
        return true;
    }
    // Segments keep the order given, and each TO is clipped to the record's end, e.g. 10,500 on a
    // 300 s record becomes 10..300. A single segment that starts at or after the end refuses the
    // whole command.
    for (const ExportSpan& segment : options.segments) {
        if (segment.from_s >= plan.to_s) {
            why = seconds(segment.from_s) + " is not before the record's end (" +
                  seconds(plan.to_s) + ")";
            return false;
        }
        spans.push_back(ExportSpan{segment.from_s, std::min(segment.to_s, plan.to_s)});
    }
    return true;
}

// The free space the window keeps on a drive it writes to
// ("MinDiskSpace[MB]" of the stored settings) holds for this export too.
int storedMinDiskSpace_mb() {
    // Defaults come first, so a missing or partial ini file still yields a value.
    SettingsValues settings = defaultSettings(std::string(), std::string());
    loadSettings(readIniFile(mainIniPath()).document, settings);
    return settings.min_disk_space_mb;
}

// A refusal on one line.
std::string oneLine(std::string text) {
    // Trailing newlines are dropped and inner ones become spaces, e.g. "a\nb\n" gives "a b".
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    for (char& c : text) {
        c = c == '\n' ? ' ' : c;
    }
    return text;
}

// Removes the temporary file unless it was published.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    // Removal errors go into an error_code, so the destructor never throws, even when the file was
    // never created.
    ~TemporaryFile() {
        if (!path_.empty()) {
            std::error_code ec;
            std::filesystem::remove(path_, ec);
        }
    }
    const std::string& path() const { return path_; }
    // Clearing the path is what keeps the destructor from removing a published file.
    void release() { path_.clear(); }

private:
    std::string path_;
};

} // namespace

// Exit codes: kExitUsage for a project that cannot be opened, a refused plan or a refused
// --segment; kExitFailed for anything that fails after that.
int runExportCommand(const ExportOptions& options) {
    app::OpenedProject project;
    std::string reason;
    if (!project.open(options.acoustic.project, reason)) {
        complain("cannot open " + options.acoustic.project + ": " + reason);
        return kExitUsage;
    }
    AnalysisPlan plan;
    PlanRefusal refusal;
    if (!planAnalysis(options.acoustic, project, plan, refusal)) {
        complain(refusal.option + ": " + refusal.why);
        return kExitUsage;
    }
    std::vector<ExportSpan> spans;
    if (!planSpans(options, plan, spans, reason)) {
        complain("--segment: " + reason);
        return kExitUsage;
    }
    for (const std::string& note : plan.notes) {
        std::printf("%s\n", note.c_str());
    }

    // hardware_concurrency may report 0; workerThreadCount gets it along with the requested thread
    // count.
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    engine::WorkerPool pool;
    pool.create(engine::workerThreadCount(options.acoustic.threads, processors));
    engine::AcousticEngine engine(engine::EngineHooks{&pool});
    if (!engine.install(plan.settings, project.mics())) {
        complain("the engine could not be built for these settings");
        return kExitFailed;
    }
    // The planned black holes are placed before any analysis runs, so every map already includes
    // them.
    for (const HoleOption& hole : plan.holes) {
        engine.blackHoles().place(float(hole.x_m), float(hole.y_m), false,
                                  static_cast<engine::BlackHoleSize>(hole.size));
    }
    const ListeningOptions& listening = options.acoustic.listening;
    // Listening means --listen or at least one --vmic. Otherwise the sound is taken from the
    // raw-sample tap below.
    const bool listens = listening.listen.has_value() || !listening.vmics.empty();
    std::vector<int32_t> vmic_ids;
    if (listens) {
        app::applyListeningPlan(engine.listening(), plan.settings.baseDistance_m,
                                listeningPlan(listening), vmic_ids);
    }

    std::string error;
    video::SequentialFrameReader video;
    // A video that fails to open is not fatal: the reason is printed and PictureMaker gets no
    // reader.
    if (project.hasVideo() && !video.open(project.files().video, error, project.files().videoOffset,
                                          project.files().videoLength)) {
        std::printf("%s: the pictures show black\n", error.c_str());
    }
    const double offset_s = app::automaticVideoDelay_s(
        plan.settings.baseDistance_m, plan.settings.soundSpeed_mps, project.cameraFrameRate());
    // The delay passed in is derived from the base distance, the speed of sound and the camera
    // frame rate.
    PictureMaker pictures(video.isOpen() ? &video : nullptr, offset_s);
    // The camera's frame rate is used only when the video opened and that rate is positive;
    // otherwise kAudioOnlyFrameRate is used.
    const int rate = video.isOpen() && project.cameraFrameRate() > 0 ? project.cameraFrameRate()
                                                                     : kAudioOnlyFrameRate;

    // Written under a temporary name in the folder asked for.
    const std::filesystem::path wanted(options.out);
    // A bare file name such as "out.mp4" is written in the current folder.
    const std::filesystem::path folder =
        wanted.has_parent_path() ? wanted.parent_path() : std::filesystem::path(".");
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        complain("cannot write " + options.out + ": the folder " + folder.string() +
                 " does not exist");
        return kExitFailed;
    }
    // The folder is checked against the stored minimum free space before anything is created in
    // it.
    if (const std::string refusal =
            app::exportFolderRefusal(folder.string(), storedMinDiskSpace_mb());
        !refusal.empty()) {
        complain(oneLine(refusal) + "; nothing was written");
        return kExitFailed;
    }
    // From here on, every return leaves the temporary file to this guard's destructor unless
    // release() was called.
    TemporaryFile temporary(temporaryPathFor(options.out));
    AnalysisVideo exported;
    // Width and height are rounded down to even numbers, e.g. 641x481 becomes 640x480. Frames are
    // still handed over with the picture's full width as the row stride.
    if (!exported.open(temporary.path(), pictures.width() & ~1, pictures.height() & ~1, rate,
                       error)) {
        complain("cannot write " + options.out + " (is the folder writable?)");
        return kExitFailed;
    }

    engine::RenderState state;
    options.acoustic.render.applyTo(state);
    state.setRange(float(options.acoustic.range_db));
    {
        RenderOptions holes;
        holes.holes = plan.holes;
        // The calibration is looked up for the map's width and the picture's height.
        const app::MapCalibration calibration =
            storedCalibration(pictures.mapWidth(), pictures.height(), plan.settings);
        pictures.setLook(state.transparency.load(), holes.markers({}), calibration,
                         plan.settings.baseDistance_m);
    }
    pictures.setLegend(state, plan.settings);
    engine::MapRenderer renderer(state);
    renderer.drawBitmap(false); // the pictures lay the values over the video
    // The sound writes into the video through this lambda. It is declared after the video, so it
    // is destroyed first.
    app::ExportSound sound([&exported](const int16_t* stereo, int frames) {
        return exported.addStereo(stereo, frames);
    });
    // Room for the longest piece of sound one call hands over.
    std::vector<float> mono(size_t(std::max(engine.frame().fftLength, 1 << 17)));

    // The total video length over all spans is the denominator of the progress display.
    double total_s = 0.0;
    for (const ExportSpan& span : spans) {
        total_s += span.to_s - span.from_s;
    }
    TerminalProgress progress(TerminalProgress::stderrIsTerminal());
    InterruptGuard interrupt_guard;
    app::RecordAnalyzer analyzer(project, engine);
    // The engine's sample rate times the listening pieces, which are placed by engine time rather
    // than by the tap's rate.
    const int engine_rate = engine.frame().sampleRate_hz;

    bool failed = false;
    uint64_t maps = 0;
    double span_start_s = 0.0; // video time the current span starts at
    const auto begin = std::chrono::steady_clock::now();
    // Spans are laid back to back because span_start_s advances by each span's length. For
    // example, segments 10..20 and 50..55 become video 0..10 and 10..15.
    for (const ExportSpan& span : spans) {
        // Frames show the record at span.from_s + (video time - span_start_s).
        const auto encodeFramesBefore = [&](double video_s) {
            // Frames are encoded while the next frame time is before video_s. In the second span
            // of the example, the frame at video 12.4 shows record 52.4.
            while (exported.nextFrameTime_s() < video_s) {
                const double record_s = span.from_s + exported.nextFrameTime_s() - span_start_s;
                if (!exported.addFrame(pictures.at(record_s).pixels(), pictures.width())) {
                    return false;
                }
            }
            return true;
        };
        // The sound limit is the end of this span in video time, so pieces from the span cannot
        // run into the next one.
        sound.setLimit(span_start_s + (span.to_s - span.from_s));
        // This counts the samples tapped since the span began, so the first sample of each span
        // lands at span_start_s.
        int64_t tapped = 0;
        if (!listens) {
            // The tap is installed anew for every span because it captures this span's tapped
            // counter and span by reference.
            analyzer.setAudioTap(
                [&](const int32_t* samples, size_t frames, int channels, int rate_hz) {
                    // A larger block is cut to the buffer size, and the rest of it is dropped.
                    frames = std::min(frames, mono.size());
                    app::omnidirectionalSum(samples, frames, channels, mono.data());
                    sound.place(mono.data(), int(frames), rate_hz,
                                span_start_s + double(tapped) / rate_hz);
                    tapped += int64_t(frames);
                });
        }
        // run returns how many maps it delivered. Returning false from the callback stops it.
        maps += analyzer.run(span.from_s, span.to_s, [&](const app::AnalysisMap& map) {
            const double video_s = span_start_s + map.time_s - span.from_s;
            // The interrupt is checked first, so nothing more is encoded after a signal.
            if (g_interrupted.load()) {
                error = "interrupted";
                failed = true;
                return false;
            }
            // Frames before this map's time are encoded before takeMap, so they still show the
            // previous map.
            if (!encodeFramesBefore(video_s) || sound.failed()) {
                error = "writing " + options.out + " failed";
                failed = true;
                return false;
            }
            if (!renderer.render(engine.map(), engine.mapWidth(), engine.mapHeight(),
                                 engine.frame().mapRate_hz)) {
                error = "no memory for the map picture";
                failed = true;
                return false;
            }
            pictures.takeMap(renderer);
            // With --listen the sound is the beam's output; otherwise it is the filtered output of
            // the first virtual microphone.
            if (listens && engine.listening().built()) {
                const engine::ListeningOutput* out =
                    listening.listen ? &engine.listening().beam().output()
                                     : engine.listening().filteredOutput(vmic_ids.front());
                if (out != nullptr && out->output() != nullptr) {
                    // The piece is at most one hop and ends at the map's time. For example, a hop
                    // of 4800 at 48000 Hz starts 0.1 s before video_s.
                    const int n = std::min(out->hop(), int(mono.size()));
                    app::listeningSignal(out->output(), n, mono.data());
                    // The piece ends with the map's window.
                    sound.place(mono.data(), n, engine_rate, video_s - double(n) / engine_rate);
                }
            }
            progress.show(video_s, total_s);
            return true;
        });
        // On failure the loop stops without advancing span_start_s or encoding the rest of the
        // span.
        if (failed) {
            break;
        }
        span_start_s += span.to_s - span.from_s;
        // After the last map, frames up to the span's end are encoded, so the video covers the
        // whole span even when maps stop early.
        if (!encodeFramesBefore(span_start_s)) {
            error = "writing " + options.out + " failed";
            failed = true;
            break;
        }
    }
    progress.finish();
    // The video's length comes from the frames actually encoded, and the sound is finished to that
    // same length.
    const double video_s = double(exported.frames()) / rate;
    if (!failed && !sound.finish(video_s)) {
        error = "writing " + options.out + " failed";
        failed = true;
    }
    std::string close_error;
    // The encoder is always finished, even after a failure; an earlier error message is kept.
    if (!exported.finish(close_error) && !failed) {
        error = "writing " + options.out + " failed (is the disk full?)";
        failed = true;
    }
    // A run that produced no map counts as a failure even though the file could be closed.
    if (!failed && maps == 0) {
        error = "no map was made from " + options.acoustic.project + " (the record ends early?)";
        failed = true;
    }
    if (failed) {
        complain(error + "; nothing was written under " + options.out);
        return kExitFailed;
    }
    std::string published;
    // publishWithoutReplacing may pick another name when options.out exists. The guard is disarmed
    // only after it succeeds.
    if (!publishWithoutReplacing(temporary.path(), options.out, published, error)) {
        complain(error);
        return kExitFailed;
    }
    temporary.release();
    const double wall_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (published != options.out) {
        std::printf("%s exists: it is kept\n", options.out.c_str());
    }
    std::printf("wrote %s (%dx%d at %d fps, %.3f s, %lld frames, sound %s)\n", published.c_str(),
                exported.width(), exported.height(), rate, video_s,
                static_cast<long long>(exported.frames()),
                listening.listen ? "of the beam"
                : listens        ? "of the virtual microphone"
                                 : "of the whole array");
    // Reports video seconds per wall-clock second, or 0 when no wall time was measured.
    std::printf("exported %.3f s of video in %.3f s: %.2f video seconds per second\n", video_s,
                wall_s, wall_s > 0.0 ? video_s / wall_s : 0.0);
    return kExitDone;
}

} // namespace sonavirex::cli
