#include "tools/cli/analyze_command.h"

#include "app/live/listening_plan.h"
#include "app/live/overlay_frame.h"
#include "app/playback/opened_project.h"
#include "app/playback/record_analyzer.h"
#include "app/playback/video_offset.h"
#include "engine/core/acoustic_engine.h"
#include "engine/pool/worker_pool.h"
#include "engine/render/map_bitmap.h"
#include "engine/render/map_renderer.h"
#include "engine/render/render_state.h"
#include "engine/settings/settings_rules.h"
#include "tools/cli/analysis_plan.h"
#include "tools/cli/analysis_video.h"
#include "tools/cli/command_line.h"
#include "tools/cli/listening_wav_writer.h"
#include "tools/cli/overlay_picture.h"
#include "tools/cli/peaks_csv_writer.h"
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

// Without a video the map is drawn over black of this size.
constexpr int kBlackWidth = 640;
constexpr int kBlackHeight = 360;
// The annotated video of an audio-only project.
constexpr int kAudioOnlyFrameRate = 30;

void complain(const std::string& line) {
    std::fprintf(stderr, "sonavirex-cli analyze: %s\n", line.c_str());
}

// The pictures of a run: the map over the video picture of a record time
// (over black without video), for the PNGs and the annotated video.
class PictureMaker {
public:
    PictureMaker(video::SequentialFrameReader* video, double video_offset_s)
        : video_(video), offset_s_(video_offset_s),
          black_(size_t(kBlackWidth) * size_t(kBlackHeight) * 3, 0) {}

    // Takes the renderer's latest map bitmap.
    void takeMap(const engine::MapRenderer& renderer) {
        renderer.bitmap().read([this](const uint32_t* pixels, int w, int h) {
            if (pixels != nullptr && w > 0 && h > 0) {
                map_.assign(pixels, pixels + size_t(w) * size_t(h));
                map_width_ = w;
                map_height_ = h;
            }
        });
    }

    // The picture at record time t_s.
    const OverlayPicture& at(double t_s) {
        const uint8_t* bgr = black_.data();
        int width = kBlackWidth;
        int height = kBlackHeight;
        if (video_ != nullptr && video_->pictureAt(t_s + offset_s_)) {
            bgr = video_->bgr();
            width = video_->width();
            height = video_->height();
        }
        frame_.assign(bgr, width, height, map_.empty() ? nullptr : map_.data(), map_width_,
                      map_height_, alpha_);
        legend_.top_db = state_ != nullptr ? state_->shownTop_db.load() : 0.0f;
        legend_.bottom_db = state_ != nullptr ? state_->shownBottom_db.load() : 0.0f;
        legend_.colourMode = state_ != nullptr && state_->colourMode.load();
        legend_.time_s = t_s;
        picture_.setLegend(legend_);
        picture_.compose(frame_);
        return picture_;
    }

    // The map's α and the markers drawn into every picture.
    void setLook(int alpha, app::MapMarkers markers, const app::MapCalibration& calibration,
                 float distance_m) {
        alpha_ = alpha;
        frame_.setCalibration(calibration.overlay());
        picture_.setMarkers(std::move(markers), calibration, distance_m);
    }

    // The legend beside the map: the levels and palette of state, the
    // weighting and band of settings, the time of each picture.
    void setLegend(const engine::RenderState& state, const engine::EngineSettings& settings) {
        state_ = &state;
        legend_.weighting = settings.weighting;
        legend_.bandLow_hz = settings.bandLow_hz;
        legend_.bandHigh_hz = settings.bandHigh_hz;
    }

    // The picture's width: the map's and the legend's.
    int width() const { return mapWidth() + app::kMapLegendWidth; }
    int mapWidth() const { return video_ != nullptr ? video_->width() : kBlackWidth; }
    int height() const { return video_ != nullptr ? video_->height() : kBlackHeight; }

private:
    video::SequentialFrameReader* video_;
    double offset_s_;
    std::vector<uint8_t> black_;
    std::vector<uint32_t> map_;
    int map_width_ = 0;
    int map_height_ = 0;
    int alpha_ = 255;
    app::OverlayFrame frame_;
    OverlayPicture picture_;
    const engine::RenderState* state_ = nullptr;
    app::MapLegend legend_;
};

std::string pngName(const std::string& folder, double t_s) {
    char name[32];
    std::snprintf(name, sizeof name, "map-%04d.png", int(std::floor(t_s)));
    return folder + "/" + name;
}

app::MapPeak peakOf(const engine::AcousticEngine& engine, const app::AnalysisMap& map,
                    float level_db) {
    const int width = engine.mapWidth();
    const int count = width * engine.mapHeight();
    const float* values = engine.map();
    int best = 0;
    for (int p = 1; p < count; ++p) {
        best = values[p] > values[best] ? p : best;
    }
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

} // namespace

int runAnalyzeCommand(const AnalyzeOptions& options) {
    app::OpenedProject project;
    std::string reason;
    if (!project.open(options.project, reason)) {
        complain("cannot open " + options.project + ": " + reason);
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

    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    engine::WorkerPool pool;
    pool.create(engine::workerThreadCount(options.threads, processors));
    engine::AcousticEngine engine(engine::EngineHooks{&pool});
    if (!engine.install(plan.settings, project.mics())) {
        complain("the engine could not be built for these settings");
        return kExitFailed;
    }
    const app::GpuInstallReport processor = installProcessor(engine, options.processor);
    for (const HoleOption& hole : plan.holes) {
        engine.blackHoles().place(float(hole.x_m), float(hole.y_m), false,
                                  static_cast<engine::BlackHoleSize>(hole.size));
    }

    // The listening signals the options ask for, as the live verb keeps them.
    ListeningWavWriter listening;
    std::vector<int32_t> vmic_ids;
    std::string listening_error;
    if (!listening.open(options.listening, engine.frame().sampleRate_hz, listening_error)) {
        complain(listening_error);
        return kExitFailed;
    }
    if (listening.wanted()) {
        app::applyListeningPlan(engine.listening(), plan.settings.baseDistance_m,
                                listeningPlan(options.listening), vmic_ids);
    }

    std::error_code ec;
    std::filesystem::create_directories(options.out, ec);
    std::string error;
    PeaksCsvWriter peaks;
    if (!peaks.open(options.out + "/peaks.csv", error, PeaksColumns::FrameAndTime)) {
        complain(error);
        return kExitFailed;
    }
    video::SequentialFrameReader video;
    if (project.hasVideo() && !video.open(project.files().video, error, project.files().videoOffset,
                                          project.files().videoLength)) {
        std::printf("%s: the pictures show black\n", error.c_str());
    }
    const double offset_s = app::automaticVideoDelay_s(
        plan.settings.baseDistance_m, plan.settings.soundSpeed_mps, project.cameraFrameRate());
    PictureMaker pictures(video.isOpen() ? &video : nullptr, offset_s);
    AnalysisVideo annotated;
    if (options.annotated) {
        const int rate = video.isOpen() && project.cameraFrameRate() > 0 ? project.cameraFrameRate()
                                                                         : kAudioOnlyFrameRate;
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
    TerminalProgress progress(TerminalProgress::stderrIsTerminal());
    app::RecordAnalyzer analyzer(project, engine);
    if (options.annotated) {
        analyzer.setAudioTap(
            [&annotated](const int32_t* samples, size_t frames, int channels, int rate_hz) {
                annotated.addSound(samples, frames, channels, rate_hz);
            });
    }
    // Video frames up to (not including) record time t show the map before it.
    const auto encodeFramesBefore = [&](double t_s) {
        while (options.annotated && plan.from_s + annotated.nextFrameTime_s() < t_s) {
            const OverlayPicture& picture = pictures.at(plan.from_s + annotated.nextFrameTime_s());
            if (!annotated.addFrame(picture.pixels())) {
                return false;
            }
        }
        return true;
    };

    int written_pngs = 0;
    double next_png_s = plan.from_s;
    bool failed = false;
    const auto begin = std::chrono::steady_clock::now();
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
        pictures.takeMap(renderer);
        if (listening.wanted()) {
            listening.listeningFrame(engine.listening(), vmic_ids);
            listening.drain();
        }
        peaks.write(peakOf(engine, map, state.shownTop_db.load()), map.time_s);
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
    if (!failed && !encodeFramesBefore(plan.to_s)) {
        error = "writing " + annotated.path() + " failed";
        failed = true;
    }
    const double wall_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    progress.finish();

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
    printMappedBy(engine, processor, options.processor);
    std::printf("analysed %.3f s of record in %.3f s: real-time factor %.2f\n", analysed_s, wall_s,
                wall_s > 0.0 ? analysed_s / wall_s : 0.0);
    return kExitDone;
}

} // namespace sonavirex::cli
