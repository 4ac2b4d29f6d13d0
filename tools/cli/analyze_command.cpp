/*
 * Runs the analyze command from start to finish. It opens the project and plans the run, then
 * prints the notes and the project's comments. Next it builds the worker pool and acoustic engine,
 * places the holes, and sets up the listening WAV, the peaks CSV, the optional camera video and
 * the optional annotated MP4. RecordAnalyzer.run then calls back once per map. The callback fills
 * the video frames up to the map's time, renders the map into the pictures, feeds listening,
 * writes a peak row, writes one PNG per whole second, and shows progress. Afterwards the remaining
 * video frames are written and every output is closed, and the summary is printed only when all of
 * this succeeded.
 */
#include "tools/cli/analyze_command.h"

#include "app/live/listening_plan.h"
#include "app/live/overlay_frame.h"
#include "app/playback/opened_project.h"
#include "app/playback/project_comments.h"
#include "app/playback/record_analyzer.h"
#include "app/playback/video_offset.h"
#include "engine/core/acoustic_engine.h"
#include "engine/pool/worker_pool.h"
#include "engine/render/map_bitmap.h"
#include "engine/render/map_renderer.h"
#include "engine/render/render_state.h"
#include "engine/settings/settings_rules.h"
#include "infra/files/utf8_text.h"
#include "storage/comments/comment_store.h"
#include "tools/cli/analysis_plan.h"
#include "tools/cli/analysis_video.h"
#include "tools/cli/command_line.h"
#include "tools/cli/listening_wav_writer.h"
#include "tools/cli/overlay_picture.h"
#include "tools/cli/peaks_csv_writer.h"
#include "tools/cli/picture_maker.h"
#include "tools/cli/png_writer.h"
#include "tools/cli/stored_calibration.h"
#include "tools/cli/terminal_progress.h"
#include "video/decode/sequential_frame_reader.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace sonavirex::cli {
namespace {

void complain(const std::string& line) {
    std::fprintf(stderr, "sonavirex-cli analyze: %s\n", line.c_str());
}

// The name is built from the whole seconds, zero-padded to four digits: 12.7 s becomes
// "map-0012.png".
std::string pngName(const std::string& folder, double t_s) {
    char name[32];
    std::snprintf(name, sizeof name, "map-%04d.png", int(std::floor(t_s)));
    return folder + "/" + name;
}

// A linear scan for the largest map value; the strict > keeps the first cell when values tie. With
// width 64, cell 130 is column 2, row 2. The level comes from the caller, not from the map value.
app::MapPeak peakOf(const engine::AcousticEngine& engine, const app::AnalysisMap& map,
                    float level_db) {
    const int width = engine.mapWidth();
    const int count = width * engine.mapHeight();
    const float* values = engine.map();
    int best = 0;
    for (int p = 1; p < count; ++p) {
        best = values[p] > values[best] ? p : best;
    }
    // The beamformer's grid gives the plane coordinates of the winning cell.
    const array::MicPosition& at = engine.beamformer().grid().point(best);
    app::MapPeak peak;
    peak.frame = map.index;
    peak.column = best % width;
    peak.row = best / width;
    peak.width = width;
    peak.height = engine.mapHeight();
    peak.level_db = level_db;
    peak.x_m = at.x;
    peak.y_m = at.y;
    return peak;
}

// The project's comments, one line each: "comment START s [DURATION s|endless]: TEXT".
void printComments(const app::OpenedProject& project) {
    const app::CommentsHome home = app::commentsHomeOf(project.files());
    std::error_code ec;
    // When there is no comments file, nothing is printed. The error_code keeps is_regular_file
    // from throwing.
    if (home.file.empty() || !std::filesystem::is_regular_file(home.file, ec)) {
        return;
    }
    storage::CommentStore store;
    store.load(home.file);
    for (const storage::CommentItem& item : store.items()) {
        std::string text = utf16ToUtf8(item.text);
        for (char& c : text) {
            c = c == '\r' || c == '\n' ? ' ' : c; // one line per comment
        }
        // An endless comment prints no duration.
        if (item.endless()) {
            std::printf("comment %.3f s endless: %s\n", item.start_ms / 1000.0, text.c_str());
        } else {
            std::printf("comment %.3f s %.3f s: %s\n", item.start_ms / 1000.0,
                        item.duration_ms / 1000.0, text.c_str());
        }
    }
}

} // namespace

int runAnalyzeCommand(const AnalyzeOptions& options) {
    app::OpenedProject project;
    std::string reason;
    if (!project.open(options.project, reason)) {
        complain("cannot open " + options.project + ": " + reason);
        // A project that cannot be opened or planned exits with kExitUsage. Failures after this
        // point use kExitFailed.
        return kExitUsage;
    }
    AnalysisPlan plan;
    PlanRefusal refusal;
    if (!planAnalysis(options, project, plan, refusal)) {
        complain(refusal.option + ": " + refusal.why);
        return kExitUsage;
    }
    for (const std::string& note : plan.notes) {
        std::printf("%s\n", note.c_str());
    }
    printComments(project);

    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    engine::WorkerPool pool;
    pool.create(engine::workerThreadCount(options.threads, processors));
    engine::AcousticEngine engine(engine::EngineHooks{&pool});
    if (!engine.install(plan.settings, project.mics())) {
        complain("the engine could not be built for these settings");
        return kExitFailed;
    }
    // The report is kept for the summary that printMappedBy prints at the end.
    const app::GpuInstallReport processor = installProcessor(engine, options.processor);
    for (const HoleOption& hole : plan.holes) {
        engine.blackHoles().place(float(hole.x_m), float(hole.y_m), false,
                                  static_cast<engine::BlackHoleSize>(hole.size));
    }

    // The listening signals the options ask for, as the live verb keeps them.
    ListeningWavWriter listening;
    std::vector<int32_t> vmic_ids;
    std::string listening_error;
    // Open runs even when no listening signal is asked for; wanted() then reports false.
    if (!listening.open(options.listening, engine.frame().sampleRate_hz, listening_error)) {
        complain(listening_error);
        return kExitFailed;
    }
    // vmic_ids receives the ids that each map's listeningFrame call uses later.
    if (listening.wanted()) {
        app::applyListeningPlan(engine.listening(), plan.settings.baseDistance_m,
                                listeningPlan(options.listening), vmic_ids);
    }

    std::error_code ec;
    // The error_code swallows any failure to create the folder, so nothing is reported here.
    std::filesystem::create_directories(options.out, ec);
    std::string error;
    PeaksCsvWriter peaks;
    if (!peaks.open(options.out + "/peaks.csv", error, PeaksColumns::FrameAndTime)) {
        complain(error);
        return kExitFailed;
    }
    video::SequentialFrameReader video;
    // A camera video that cannot be opened does not stop the run. PictureMaker then gets no
    // reader.
    if (project.hasVideo() && !video.open(project.files().video, error, project.files().videoOffset,
                                          project.files().videoLength)) {
        std::printf("%s: the pictures show black\n", error.c_str());
    }
    const double offset_s = app::automaticVideoDelay_s(
        plan.settings.baseDistance_m, plan.settings.soundSpeed_mps, project.cameraFrameRate());
    PictureMaker pictures(video.isOpen() ? &video : nullptr, offset_s);
    AnalysisVideo annotated;
    if (options.annotated) {
        // The camera's rate is used when the video opened and that rate is positive; otherwise
        // kAudioOnlyFrameRate.
        const int rate = video.isOpen() && project.cameraFrameRate() > 0 ? project.cameraFrameRate()
                                                                         : kAudioOnlyFrameRate;
        // & ~1 rounds the size down to even, so 641 becomes 640. This fits AnalysisVideo's
        // even-size rule, and addFrame crops the extra column or row.
        if (!annotated.open(options.out + "/annotated.mp4", pictures.width() & ~1,
                            pictures.height() & ~1, rate, error)) {
            complain(error);
            return kExitFailed;
        }
    }

    engine::RenderState state;
    options.render.applyTo(state);
    state.setRange(float(options.range_db));
    {
        RenderOptions holes;
        holes.holes = plan.holes;
        const app::MapCalibration calibration =
            storedCalibration(pictures.mapWidth(), pictures.height(), plan.settings);
        pictures.setLook(state.transparency.load(), holes.markers({}), calibration,
                         plan.settings.baseDistance_m);
    }
    pictures.setLegend(state, plan.settings);
    engine::MapRenderer renderer(state);
    renderer.drawBitmap(false); // the pictures lay the values over the video
    TerminalProgress progress(TerminalProgress::stderrIsTerminal());
    app::RecordAnalyzer analyzer(project, engine);
    if (options.annotated) {
        // The analyzer's record audio goes straight into the annotated video's sound track.
        analyzer.setAudioTap(
            [&annotated](const int32_t* samples, size_t frames, int channels, int rate_hz) {
                annotated.addSound(samples, frames, channels, rate_hz);
            });
    }
    // Video frames up to (not including) record time t show the map before it.
    const auto encodeFramesBefore = [&](double t_s) {
        while (options.annotated && plan.from_s + annotated.nextFrameTime_s() < t_s) {
            const OverlayPicture& picture = pictures.at(plan.from_s + annotated.nextFrameTime_s());
            if (!annotated.addFrame(picture.pixels(), picture.width())) {
                return false;
            }
        }
        return true;
    };

    int written_pngs = 0;
    double next_png_s = plan.from_s;
    bool failed = false;
    const auto begin = std::chrono::steady_clock::now();
    // Returning false from the callback stops the run. maps is the number of maps the run made.
    const uint64_t maps = analyzer.run(plan.from_s, plan.to_s, [&](const app::AnalysisMap& map) {
        if (!encodeFramesBefore(map.time_s)) {
            error = "writing " + annotated.path() + " failed";
            failed = true;
            return false;
        }
        if (!renderer.render(engine.map(), engine.mapWidth(), engine.mapHeight(),
                             engine.frame().mapRate_hz)) {
            error = "no memory for the map picture";
            failed = true;
            return false;
        }
        // The pictures take the new map before the PNG below and before later video frames use it.
        pictures.takeMap(renderer);
        if (listening.wanted()) {
            listening.listeningFrame(engine.listening(), vmic_ids);
            listening.drain();
        }
        // The peak row carries the renderer state's current top level as its level.
        peaks.write(peakOf(engine, map, state.shownTop_db.load()), map.time_s);
        // At most one PNG per whole second: after a map at 3.4 s, the next PNG waits for a map at
        // 4.0 s or later.
        if (map.time_s >= next_png_s) {
            const OverlayPicture& picture = pictures.at(map.time_s);
            const std::string path = pngName(options.out, map.time_s);
            if (!writeRgbPng(path, picture.pixels(), picture.width(), picture.height(), error)) {
                failed = true;
                return false;
            }
            ++written_pngs;
            next_png_s = std::floor(map.time_s) + 1.0;
        }
        progress.show(map.time_s - plan.from_s, plan.to_s - plan.from_s);
        return true;
    });
    // After the run, the video is filled up to the end of the range, unless something already
    // failed.
    if (!failed && !encodeFramesBefore(plan.to_s)) {
        error = "writing " + annotated.path() + " failed";
        failed = true;
    }
    const double wall_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    progress.finish();

    // Every output is still closed after a failure, so each file gets its trailer; any close error
    // also makes the exit code fail.
    int exit_code = kExitDone;
    if (failed) {
        complain(error);
        exit_code = kExitFailed;
    } else if (maps == 0) {
        complain("no map was made from " + options.project + " (the record ends early?)");
        exit_code = kExitFailed;
    }
    std::string close_error;
    if (!peaks.close(close_error)) {
        complain(close_error);
        exit_code = kExitFailed;
    }
    if (options.annotated && !annotated.finish(close_error)) {
        complain(close_error);
        exit_code = kExitFailed;
    }
    if (listening.wanted() && !listening.close(close_error)) {
        complain(close_error);
        exit_code = kExitFailed;
    }
    // The summary is printed only when every step succeeded.
    if (exit_code != kExitDone) {
        return exit_code;
    }
    const double analysed_s = plan.to_s - plan.from_s;
    std::printf("%d microphones, %d Hz, frame %d, overlap %d, grid %dx%d at %g m, %d threads\n",
                project.channels(), project.sampleRate_hz(), engine.frame().frameSize,
                engine.frame().overlapDivisor, engine.mapWidth(), engine.mapHeight(),
                double(engine.settings().baseDistance_m), pool.threadCount());
    std::printf("wrote %s (%llu maps), %d pictures%s%s\n", peaks.path().c_str(),
                static_cast<unsigned long long>(peaks.rows()), written_pngs,
                options.annotated ? ", " : "", options.annotated ? annotated.path().c_str() : "");
    printMappedBy(engine, processor);
    std::printf("analysed %.3f s of record in %.3f s: real-time factor %.2f\n", analysed_s, wall_s,
                wall_s > 0.0 ? analysed_s / wall_s : 0.0);
    return kExitDone;
}

} // namespace sonavirex::cli
