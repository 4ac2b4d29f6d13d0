/*
 * Plays an opened project on a serial worker while the owner thread only records requests. Each
 * load, play, pause, step, remap or settings call takes a new generation and posts a job. The
 * worker opens the project, builds the acoustic engine, runs the record analyzer and publishes
 * each map with its peak, position and video frame; its loops stop where current(gen) fails, so a
 * newer request cuts older work short. engine_lock_ guards the engine and listening point,
 * state_lock_ the published results, gpu_lock_ the GPU choice and report, and atomics carry
 * positions and event counts.
 */
#include "app/playback/playback_player.h"

#include "app/playback/opened_project.h"
#include "app/playback/record_analyzer.h"
#include "app/playback/segment_gate.h"
#include "app/playback/video_offset.h"
#include "engine/core/acoustic_engine.h"
#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"
#include "platform/tick_clock.h"
#include "storage/comments/comment_store.h"
#include "storage/levels/level_track_reader.h"
#include "storage/levels/map_rebuild.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

namespace sonavirex::app {
namespace {

// The directional microphone at (x, y) on the engine's plane, heard.
void listenAt(engine::AcousticEngine& engine, float x_m, float y_m) {
    // The point is placed on the plane at the engine's base distance, and the directional output
    // is chosen.
    engine.listening().setListeningPoint(
        array::MicPosition{x_m, y_m, engine.settings().baseDistance_m});
    engine.listening().select(engine::kListenDirectional);
}

// The longest single sleep of the pacing, so a newer request is seen soon.
constexpr int64_t kPaceSliceTicks = 10 * platform::kTicksPerMs;

} // namespace

engine::EngineSettings playbackSettings(const engine::EngineSettings& base,
                                        const OpenedProject& project) {
    engine::EngineSettings s = base;
    const int record_rate_hz = project.sampleRate_hz();
    // A record rate below kDefaultSampleRate runs the engine at twice that rate, while the band
    // still ends at half the record's own rate.
    s.sampleRate_hz =
        record_rate_hz < engine::kDefaultSampleRate ? 2 * record_rate_hz : record_rate_hz;
    s.soundSpeed_mps = project.soundSpeed_mps();
    if (project.info().frameSize > 0) {
        s.frameSize = project.info().frameSize;
    }
    if (project.info().baseDistance_m > 0.0) {
        // The project's distance is snapped to a value the engine accepts; a non-positive one
        // keeps the base settings' distance.
        s.baseDistance_m = engine::snapBaseDistance(float(project.info().baseDistance_m));
    }
    s.bandLow_hz = 0.0f;
    s.bandHigh_hz = float(record_rate_hz) / 2.0f;
    return s.validated(false);
}

PlaybackPlayer::PlaybackPlayer() {
    // The window lays the published values over the picture: no bitmap.
    renderer_.drawBitmap(false);
}

PlaybackPlayer::~PlaybackPlayer() {
    // Stopping the worker first means the close below runs on this thread with no job in flight.
    endWork();
    // A close still queued was dropped with the worker: the comments are
    // saved here, on the owner's thread, now that the worker is gone.
    if (project_ != nullptr) {
        video_.close();
        closeProjectOnWorker();
    }
}

void PlaybackPlayer::post(platform::SerialWorker::Job job) {
    // done_ is raised after the job, or at once if the worker refuses it, so done_ reaches posted_
    // either way.
    posted_.fetch_add(1);
    if (!worker_.post([this, job = std::move(job)] {
            job();
            done_.fetch_add(1);
        })) {
        done_.fetch_add(1);
    }
}

std::string PlaybackPlayer::loadError() const {
    std::lock_guard lock(state_lock_);
    return error_;
}

PlaybackPeak PlaybackPlayer::lastPeak() const {
    std::lock_guard lock(state_lock_);
    return peak_;
}

void PlaybackPlayer::load(const std::string& path, const engine::EngineSettings& base) {
    // The new generation makes work already queued or running stale; loaded_ stays false until
    // openOnWorker succeeds.
    const uint64_t gen = generation_.fetch_add(1) + 1;
    owner_generation_ = gen;
    paused_ = true;
    target_s_ = 0.0;
    loaded_.store(false, std::memory_order_release);
    post([this, path, base, gen] { openOnWorker(path, base, gen); });
}

void PlaybackPlayer::endWork() {
    // The generation bump comes before stop so a running job sees it is stale and returns.
    generation_.fetch_add(1);
    worker_.stop();
}

void PlaybackPlayer::unload() {
    const uint64_t gen = generation_.fetch_add(1) + 1;
    owner_generation_ = gen;
    paused_ = true;
    target_s_ = 0.0;
    loaded_.store(false, std::memory_order_release);
    duration_s_.store(0.0);
    // The video is closed here, and the project is closed on the worker.
    video_.close();
    post([this] { closeProjectOnWorker(); });
}

void PlaybackPlayer::closeProjectOnWorker() {
    dropEngine();
    // The container flag is read before the project is released, because it decides whether to
    // wait for the video.
    const bool container = project_comments_.home().container.size() > 0;
    project_.reset();
    if (container) {
        // The container is updated under an exclusive lock: the video's
        // reader lets go of it first.
        platform::waitUntil([this] { return video_.idle(); }, std::chrono::seconds(2),
                            "the project's video to close");
    }
    publishCommentsSave(project_comments_.save(comment_store_));
    project_comments_.close();
    comment_store_.clear();
    container_.store(false, std::memory_order_release);
}

void PlaybackPlayer::publishCommentsSave(const CommentsSaveResult& result) {
    // An empty notice publishes nothing.
    if (result.notice.empty()) {
        return;
    }
    log("Playback: %s\n", result.notice.c_str());
    {
        std::lock_guard lock(state_lock_);
        comments_notice_ = result.notice;
    }
    // The counter lets the window notice a new save even when its text repeats the last one.
    comment_saves_.fetch_add(1, std::memory_order_acq_rel);
}

std::string PlaybackPlayer::commentsNotice(uint64_t& count) const {
    std::lock_guard lock(state_lock_);
    // The count and the text are read under the same lock, so they belong to the same save.
    count = comment_saves_.load(std::memory_order_acquire);
    return comments_notice_;
}

void PlaybackPlayer::saveComments() {
    post([this] {
        if (project_ == nullptr) {
            return;
        }
        // Comments inside a container are written only at close; with pending changes the user is
        // told so and nothing is saved now.
        if (!project_comments_.home().container.empty()) {
            if (comment_store_.changeCount() > 0) {
                publishCommentsSave({false, false,
                                     "The comments go into the project container '" +
                                         project_comments_.home().container +
                                         "' when the project closes"});
            }
            return;
        }
        publishCommentsSave(project_comments_.save(comment_store_));
    });
}

void PlaybackPlayer::setSettings(const engine::EngineSettings& base) {
    const uint64_t gen = generation_.fetch_add(1) + 1;
    owner_generation_ = gen;
    const bool was_playing = !paused_;
    paused_ = true;
    // The map at the place shown: where the worker is, unless a seek is due.
    const double at = was_playing ? position_s_.load() : target_s_;
    target_s_ = at;
    post([this, base, at, gen] {
        // A failed build leaves the old engine in place and no map is made.
        if (project_ == nullptr || !buildEngine(base)) {
            return;
        }
        mapsFrom(at, 1, gen);
    });
}

bool PlaybackPlayer::withEngine(const std::function<void(engine::AcousticEngine&)>& edit) {
    // The callback runs while engine_lock_ is held, so the engine cannot be swapped or dropped
    // during it; the result is false when no engine exists.
    std::lock_guard lock(engine_lock_);
    if (engine_ == nullptr) {
        return false;
    }
    edit(*engine_);
    return true;
}

bool PlaybackPlayer::withEngine(
    const std::function<void(const engine::AcousticEngine&)>& read) const {
    std::lock_guard lock(engine_lock_);
    if (engine_ == nullptr) {
        return false;
    }
    read(*engine_);
    return true;
}

void PlaybackPlayer::setGpuChoice(const GpuInstallChoice& choice,
                                  std::optional<engine::GpuKind> selected) {
    {
        std::lock_guard lock(gpu_lock_);
        // The choice is stored for the next build; selectProcessor applies the selection to the
        // current engine.
        gpu_choice_ = choice;
    }
    selectProcessor(selected);
}

void PlaybackPlayer::selectProcessor(std::optional<engine::GpuKind> selected) {
    {
        std::lock_guard lock(gpu_lock_);
        gpu_selected_ = selected;
    }
    withEngine([selected](engine::AcousticEngine& engine) { selectMappingGpu(engine, selected); });
}

std::optional<engine::GpuKind> PlaybackPlayer::selectedProcessor() const {
    std::lock_guard lock(gpu_lock_);
    return gpu_selected_;
}

GpuInstallReport PlaybackPlayer::gpuReport() const {
    std::lock_guard lock(gpu_lock_);
    return gpu_report_;
}

std::string PlaybackPlayer::processorText() const {
    const GpuInstallReport report = gpuReport();
    // "CPU" remains the text when no engine exists.
    std::string text = "CPU";
    withEngine(
        [&](const engine::AcousticEngine& engine) { text = mappingProcessorText(engine, report); });
    return text;
}

bool PlaybackPlayer::gpuSizesStored(engine::GpuKind kind) {
    // False when there is no engine or the chosen kind has no attached back-end.
    bool stored = false;
    withEngine([&](engine::AcousticEngine& engine) {
        if (kind == engine::GpuKind::OpenCl) {
            const gpu::COpenCLEngine* opencl = attachedOpenCl(engine);
            stored = opencl != nullptr && opencl->kernelSizesStored();
        } else {
            const gpu::CCudaEngine* cuda = attachedCuda(engine);
            stored = cuda != nullptr && cuda->kernelSizesStored();
        }
    });
    return stored;
}

bool PlaybackPlayer::mapLevelAt(float x_m, float y_m, float& level_db) const {
    std::lock_guard lock(state_lock_);
    if (!have_map_ || last_map_.empty()) {
        return false;
    }
    // The level under a map point is read from the copy kept by the last publishMap, at the grid
    // point nearest to the given position.
    const int32_t point = engine::BlackHoleList::nearestPoint(last_map_grid_, x_m, y_m);
    if (point < 0 || size_t(point) >= last_map_.size()) {
        return false;
    }
    // Floored at 1e-10, so a zero value reads −100 dB.
    level_db = 10.0f * std::log10(std::max(last_map_[size_t(point)], 1e-10f));
    return true;
}

void PlaybackPlayer::setListeningOutput(engine::ListeningSink* sink,
                                        std::function<void(bool)> running) {
    // The sink is picked up only when the next engine is built, so it should be set before load.
    listening_sink_.store(sink, std::memory_order_release);
    listening_running_ = std::move(running);
}

void PlaybackPlayer::setListeningPoint(float x_m, float y_m) {
    std::lock_guard lock(engine_lock_);
    // Remembered under the engine lock so that an engine built later gets the same point.
    have_listening_point_ = true;
    listening_x_ = x_m;
    listening_y_ = y_m;
    if (engine_ != nullptr) {
        listenAt(*engine_, x_m, y_m);
    }
}

void PlaybackPlayer::remapIfPaused() {
    // A playing project re-maps by itself, and an unloaded one has nothing to map.
    if (!paused_ || !loaded()) {
        return;
    }
    const uint64_t gen = generation_.fetch_add(1) + 1;
    owner_generation_ = gen;
    // One map at the shown position, with the target moved there so audioPosition_s agrees while
    // the job runs.
    const double at = audioPosition_s();
    target_s_ = at;
    post([this, at, gen] { mapsFrom(at, 1, gen); });
}

void PlaybackPlayer::openOnWorker(const std::string& path, const engine::EngineSettings& base,
                                  uint64_t gen) {
    if (project_ != nullptr) {
        closeProjectOnWorker();
    }
    project_ = std::make_unique<OpenedProject>();
    std::string reason;
    // If open succeeded and the build failed, reason is still empty and gets the engine sentence
    // below.
    if (!project_->open(path, reason) || !buildEngine(base)) {
        if (reason.empty()) {
            reason = "the engine could not be built for its record";
        }
        log("Playback: %s cannot be played: %s\n", path.c_str(), reason.c_str());
        {
            std::lock_guard lock(state_lock_);
            error_ = reason;
        }
        // On failure the project, engine and video are all released and loaded_ stays false.
        project_.reset();
        dropEngine();
        video_.close();
        return;
    }
    {
        std::lock_guard lock(state_lock_);
        error_.clear();
    }
    const storage::ProjectFiles& files = project_->files();
    if (project_->hasVideo()) {
        video_.open(files.video, files.videoOffset, files.videoLength);
    } else {
        video_.close();
    }
    loadLevels(gen);
    loadComments();
    // The duration and loaded flag are published only after the levels and comments, then the
    // first map is made at 0.
    duration_s_.store(project_->duration_s(), std::memory_order_release);
    position_s_.store(0.0);
    loaded_.store(true, std::memory_order_release);
    mapsFrom(0.0, 1, gen);
}

void PlaybackPlayer::loadLevels(uint64_t gen) {
    const storage::ProjectFiles& files = project_->files();
    storage::LevelTrack track;
    bool have = !files.levels.empty() && std::filesystem::exists(files.levels) &&
                storage::readMapFile(files.levels, track);
    // A missing or unreadable level file is rebuilt from the audio, but only outside a container
    // and only when a level path exists.
    if (!have && !files.container && !files.levels.empty()) {
        log("Playback: the level curve of %s is rebuilt from its audio\n", files.name.c_str());
        rebuild_percent_.store(0);
        const storage::RebuildResult result = storage::rebuildMap(
            files.audio, files.audioOffset, files.audioSize, files.levels, [&](int percent) {
                rebuild_percent_.store(percent);
                // Returning current(gen) from the progress callback lets a newer request stop the
                // rebuild.
                return current(gen);
            });
        // −1 means no rebuild is running.
        rebuild_percent_.store(-1);
        have = result.ok && storage::readMapFile(files.levels, track);
    }
    std::lock_guard lock(state_lock_);
    // Without a track the window gets an empty curve and a maximum of 0.
    levels_ = have ? std::move(track.levels) : std::vector<float>{};
    level_max_ = have ? track.maximum : 0.0f;
}

void PlaybackPlayer::loadComments() {
    const CommentsHome home = commentsHomeOf(project_->files());
    project_comments_.open(comment_store_, home);
    container_.store(!home.container.empty(), std::memory_order_release);
    // A damaged comments file still opens; the comments read before the damage are kept and the
    // user is told.
    if (!project_comments_.damage().empty()) {
        publishCommentsSave({false, false,
                             "The comments file '" + home.file +
                                 "' is damaged; the comments before the damage are shown (" +
                                 project_comments_.damage() + ")"});
    }
}

std::vector<PlaybackPlayer::CommentSpan> PlaybackPlayer::comments() const {
    std::vector<CommentSpan> spans;
    for (const storage::CommentItem& item : comment_store_.items()) {
        const double start = item.start_ms / 1000.0;
        // An endless comment gets −1 as its end time.
        spans.push_back({start, item.endless() ? -1.0 : start + item.duration_ms / 1000.0});
    }
    return spans;
}

void PlaybackPlayer::setSegments(std::vector<Segment> segments, bool preview_only) {
    std::lock_guard lock(state_lock_);
    segments_ = std::move(segments);
    preview_only_ = preview_only;
}

bool PlaybackPlayer::insideSegments(double t_s) {
    SegmentGate gate;
    {
        std::lock_guard lock(state_lock_);
        // Without preview-only segments every time counts as inside.
        if (!preview_only_) {
            return true;
        }
        // The first map after a jump to a start may lie up to a hop before it.
        const int64_t lead_ms = int64_t(std::ceil(hop_s_.load() * 1000.0)) + 1;
        gate = segmentGateAt(segments_, t_s, lead_ms);
    }
    if (gate.inside) {
        return true;
    }
    // The next start is stored before the counter is raised, so a reader that sees the new count
    // finds the new start.
    next_segment_ms_.store(gate.next_start_ms, std::memory_order_release);
    segment_ends_.fetch_add(1, std::memory_order_acq_rel);
    return false;
}

std::vector<float> PlaybackPlayer::levels(float& maximum) const {
    std::lock_guard lock(state_lock_);
    maximum = level_max_;
    return levels_;
}

void PlaybackPlayer::dropEngine() {
    std::unique_ptr<engine::AcousticEngine> old;
    {
        std::lock_guard lock(engine_lock_);
        old = std::move(engine_);
    }
    // Outside the lock: its GPU back-ends end their threads.
    old.reset();
}

bool PlaybackPlayer::buildEngine(const engine::EngineSettings& base) {
    // base_ keeps the settings this engine was last asked to build with.
    base_ = base;
    const engine::EngineSettings settings = playbackSettings(base, *project_);
    // Single-threaded on this thread: the live session's pool stays its own.
    engine::EngineHooks hooks;
    hooks.listeningSink = listening_sink_.load(std::memory_order_acquire);
    auto built = std::make_unique<engine::AcousticEngine>(hooks);
    if (!built->install(settings, project_->mics())) {
        log("Playback: the engine could not be built for %d microphones at %d Hz\n",
            project_->channels(), settings.sampleRate_hz);
        // On failure the old engine stays installed and none of the published figures change.
        return false;
    }
    GpuInstallChoice gpu;
    std::optional<engine::GpuKind> selected;
    {
        std::lock_guard lock(gpu_lock_);
        gpu = gpu_choice_;
        selected = gpu_selected_;
    }
    GpuInstallReport report;
    if (gpu.enableOpenCl || gpu.enableCuda) {
        report = installGpuBackends(*built, gpu);
    }
    // The saved processor is selected only if the new engine actually has that back-end.
    if (selected && built->hasGpuBackend(*selected)) {
        built->selectGpu(*selected, true);
    }
    // The holes and virtual microphones placed on the old engine carry over.
    if (engine_ != nullptr) {
        const engine::BlackHoleRecords holes = engine_->blackHoles().snapshot();
        // Placed holes occupy slots 1..kPlacedBlackHoles in order, and the first empty slot (point
        // < 0) ends the copy.
        for (int i = 1; i <= engine::kPlacedBlackHoles; ++i) {
            const engine::BlackHole& hole = holes[size_t(i)];
            if (hole.point < 0) {
                break;
            }
            built->blackHoles().place(hole.x, hole.y, false,
                                      static_cast<engine::BlackHoleSize>(hole.size));
        }
        const float d = settings.baseDistance_m;
        for (const engine::VirtualMic& mic : engine_->listening().virtualMics()) {
            // Virtual microphones keep their id and x, y but move to the new base distance.
            built->listening().addVirtualMic(mic.id,
                                             array::MicPosition{mic.position.x, mic.position.y, d});
        }
    }
    // The old engine goes outside the lock: its GPU back-ends end their
    // threads, and the window's calls should not wait for that.
    std::unique_ptr<engine::AcousticEngine> old;
    {
        std::lock_guard lock(engine_lock_);
        old = std::move(engine_);
        engine_ = std::move(built);
        {
            std::lock_guard gpu(gpu_lock_);
            gpu_report_ = report;
        }
        // The remembered listening point is re-applied inside the same lock as the swap, so no
        // window call sees the new engine without it.
        if (have_listening_point_) {
            listenAt(*engine_, listening_x_, listening_y_);
        }
    }
    old.reset();
    builds_.fetch_add(1, std::memory_order_acq_rel);
    {
        const engine::SteeringGrid& grid = engine_->beamformer().grid();
        std::lock_guard lock(state_lock_);
        // The stored map is resized to the new grid and marked empty; publishMap copies into it
        // only when the sizes match.
        last_map_.assign(size_t(engine_->mapWidth()) * size_t(engine_->mapHeight()), 0.0f);
        last_map_grid_ = {engine_->mapWidth(), engine_->mapHeight(), grid.halfWidth(),
                          grid.halfHeight()};
        have_map_ = false;
    }
    if (!views_.build(engine_->frame())) {
        log("Playback: analysis views not built for frame %d\n", engine_->frame().frameSize);
    }
    rate_hz_.store(engine_->frame().sampleRate_hz, std::memory_order_release);
    // The hop in seconds: 1024 samples at 48000 Hz give about 0.0213 s.
    hop_s_.store(double(engine_->frame().hop) / engine_->frame().sampleRate_hz,
                 std::memory_order_release);
    auto_delay_s_.store(app::automaticVideoDelay_s(settings.baseDistance_m, settings.soundSpeed_mps,
                                                   project_->cameraFrameRate()),
                        std::memory_order_release);
    log("Playback engine: grid %ix%i, frame %i, %i Hz, distance %.2f m\n", engine_->mapWidth(),
        engine_->mapHeight(), settings.frameSize, settings.sampleRate_hz,
        double(settings.baseDistance_m));
    return true;
}

bool PlaybackPlayer::publishMap(double time_s) {
    // The analysis views and processor figures update even when the renderer then refuses the map.
    views_.frame(*engine_);
    const MapperFigures figures = mapperFigures(*engine_);
    gpu_ratio_.store(figures.gpuRatio, std::memory_order_relaxed);
    map_gflops_.store(figures.gflops, std::memory_order_relaxed);
    // Taken by the engine from its next block on.
    engine_->listening().setCursorLevel(views_.cursorLevel());
    if (!renderer_.render(engine_->map(), engine_->mapWidth(), engine_->mapHeight(),
                          engine_->frame().mapRate_hz)) {
        // A refused render leaves the peak, stored map, video and position unchanged.
        return false;
    }
    const float* values = engine_->map();
    const int count = engine_->mapWidth() * engine_->mapHeight();
    int best = 0;
    // The first largest value wins; its index splits into column best % width and row best /
    // width.
    for (int p = 1; p < count; ++p) {
        best = values[p] > values[best] ? p : best;
    }
    {
        std::lock_guard lock(state_lock_);
        peak_ = PlaybackPeak{best % engine_->mapWidth(), best / engine_->mapWidth(),
                             engine_->mapWidth(), engine_->mapHeight(),
                             10.0f * std::log10(std::max(values[best], 1e-10f))};
        if (last_map_.size() == size_t(count)) {
            std::copy(values, values + count, last_map_.begin());
            have_map_ = true;
        }
    }
    // The video frame is shown only after its map, at the video time that belongs to the map's
    // time.
    video_.show(videoTimeOf(time_s));
    map_time_s_.store(time_s, std::memory_order_release);
    position_s_.store(time_s, std::memory_order_release);
    maps_.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

// The map whose window ends at from_s (the first one of the record when
// from_s is inside the first window), then maps - 1 more.
void PlaybackPlayer::mapsFrom(double from_s, int maps, uint64_t gen) {
    // Nothing runs without a project and engine, or when the request is already stale.
    if (project_ == nullptr || engine_ == nullptr || !current(gen)) {
        return;
    }
    const double hop_s = hop_s_.load();
    RecordAnalyzer analyzer(*project_, *engine_);
    int left = maps;
    // The analyzer runs up to one hop past the last wanted map as margin; the callback stops it
    // once maps maps are published or the generation moves on. With maps 1 the end is from_s +
    // 2·hop.
    analyzer.run(from_s, from_s + (maps + 1) * hop_s, [&](const AnalysisMap& map) {
        publishMap(map.time_s);
        return --left > 0 && current(gen);
    });
}

void PlaybackPlayer::playFrom(double from_s, uint64_t gen) {
    if (project_ == nullptr || engine_ == nullptr || !current(gen)) {
        return;
    }
    const int64_t start = platform::steadyTicks();
    RecordAnalyzer analyzer(*project_, *engine_);
    bool stopped = false;
    // The listening output plays while the record does: silence when paused.
    if (listening_running_) {
        // The listening output is switched on for the run and off again afterwards, whatever ends
        // it.
        listening_running_(true);
    }
    analyzer.run(from_s, duration_s_.load(), [&](const AnalysisMap& map) {
        if (!insideSegments(map.time_s)) {
            stopped = true;
            return false;
        }
        // Shown when its record time is due at the chosen scale.
        const double scale = time_scale_.load(std::memory_order_relaxed);
        // A map is due at (time − from) · scale after the start, so scale 2 plays at half speed
        // and 0.5 at double speed.
        const int64_t due =
            start + int64_t((map.time_s - from_s) * scale * double(platform::kTicksPerSecond));
        for (int64_t now = platform::steadyTicks(); now < due && current(gen);
             now = platform::steadyTicks()) {
            const int64_t slice = std::min(due - now, kPaceSliceTicks);
            // Each wait is at most 10 ms and at least 1 ms, so the loop rechecks the generation
            // often.
            platform::sleepFor(
                std::chrono::milliseconds(std::max<int64_t>(1, slice / platform::kTicksPerMs)),
                "playback pacing");
        }
        if (!current(gen)) {
            stopped = true;
            return false;
        }
        publishMap(map.time_s);
        return true;
    });
    if (listening_running_) {
        listening_running_(false);
    }
    // Only a run that reached the end without being stopped parks the position at the duration and
    // counts an end.
    if (!stopped && current(gen)) {
        position_s_.store(duration_s_.load(), std::memory_order_release);
        ends_.fetch_add(1, std::memory_order_acq_rel);
    }
}

double PlaybackPlayer::audioPosition_s() const {
    // While a seek or step is on its way, where it goes.
    return paused_ && !idle() ? target_s_ : position_s_.load(std::memory_order_acquire);
}

void PlaybackPlayer::setUserVideoDelay(double seconds) {
    // exchange returns the old value, so an unchanged delay posts nothing.
    if (user_delay_s_.exchange(seconds) == seconds) {
        return;
    }
    // The video is only shown from the worker, after the map it belongs to.
    post([this] {
        bool mapped = false;
        {
            std::lock_guard lock(state_lock_);
            mapped = have_map_;
        }
        if (mapped) {
            // The current map's frame is shown again with the new delay; with no map yet nothing
            // is shown.
            video_.show(videoTimeOf(map_time_s_.load(std::memory_order_acquire)));
        }
    });
}

void PlaybackPlayer::seekAudio(double t_s) {
    // Only the target moves, clamped to [0, duration]; nothing is posted until the next resume.
    target_s_ = std::clamp(t_s, 0.0, duration_s_.load());
}

void PlaybackPlayer::resumeAudio(int steps) {
    const uint64_t gen = generation_.fetch_add(1) + 1;
    owner_generation_ = gen;
    const double from = target_s_;
    // Zero or negative steps start continuous play; a positive count makes that many maps and
    // stays paused.
    if (steps <= 0) {
        paused_ = false;
        post([this, from, gen] { playFrom(from, gen); });
        return;
    }
    paused_ = true;
    post([this, from, steps, gen] { mapsFrom(from, steps, gen); });
}

void PlaybackPlayer::pauseAudio() {
    // The new generation stops playFrom at its next check, and the target becomes the last
    // published position.
    const uint64_t gen = generation_.fetch_add(1) + 1;
    owner_generation_ = gen;
    paused_ = true;
    target_s_ = position_s_.load(std::memory_order_acquire);
}

void PlaybackPlayer::setTimeScale(double factor) {
    // A zero or negative factor is ignored.
    if (factor > 0.0) {
        time_scale_.store(factor);
    }
}

} // namespace sonavirex::app
