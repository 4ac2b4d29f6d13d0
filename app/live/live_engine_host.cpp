/*
 * Owns the live acoustic engine for a session and runs it on the processing thread. build makes an
 * engine from the stored settings and geometry. processBlock feeds it blocks and, at each complete
 * frame, updates the views, listening tap, renderer, figures and map peak. A speed-of-sound change
 * builds a replacement on a worker, handed over at the next block and checked against a generation
 * that build and destroy advance. engine_ changes only under listening_lock_, which readers on
 * other threads hold. gpu_lock_ guards the GPU choice and report, peak_lock_ the last map and
 * peak, and pool_use_lock_ keeps pool resizing and installs apart.
 */
#include "app/live/live_engine_host.h"

#include "app/session/format_text.h"
#include "engine/pool/worker_pool.h"
#include "engine/settings/settings_rules.h"
#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"
#include "platform/tick_clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace sonavirex::app {
namespace {

// An engine for a new speed of sound takes at most a few seconds to install.
constexpr std::chrono::milliseconds kPoolUseLimit{30000};

} // namespace

// Only a pointer to layout is kept, so the layout must outlive the host or be replaced with
// setLayout.
LiveEngineHost::LiveEngineHost(EventMailbox& mailbox, const engine::EngineSettings& settings,
                               const array::ArrayLayout& layout, engine::LevelTrackSink* level_sink)
    : mailbox_(mailbox), level_sink_(level_sink), settings_(settings), layout_(&layout) {
    // Every picture lays the published values over its own: no bitmap.
    renderer_.drawBitmap(false);
}

// New settings take effect at the next build; the running engine is not changed.
void LiveEngineHost::setSettings(const engine::EngineSettings& settings) {
    settings_ = settings;
}

void LiveEngineHost::setLayout(const array::ArrayLayout& layout) {
    layout_ = &layout;
}

void LiveEngineHost::setCorrectedGeometry(std::vector<array::MicPosition> positions) {
    std::lock_guard lock(geometry_lock_);
    corrected_geometry_ = std::move(positions);
}

std::vector<array::MicPosition> LiveEngineHost::positions() const {
    // Uses positions_ when set, else the layout's positions. The corrected geometry replaces
    // either one only when it has the same number of microphones, so a correction for another
    // array is ignored.
    std::vector<array::MicPosition> mics = positions_.empty() ? layout_->positions() : positions_;
    std::lock_guard lock(geometry_lock_);
    if (!corrected_geometry_.empty() && corrected_geometry_.size() == mics.size()) {
        return corrected_geometry_;
    }
    return mics;
}

std::unique_ptr<engine::AcousticEngine>
LiveEngineHost::makeEngine(const engine::EngineSettings& settings,
                           const std::vector<array::MicPosition>& mics) {
    engine::EngineHooks hooks;
    // The pool is null when none has been created.
    hooks.pool = enginePoolOrNull();
    hooks.listener = this;
    hooks.levelTrack = level_sink_;
    hooks.listeningSink = listening_sink_;
    auto built = std::make_unique<engine::AcousticEngine>(hooks);
    const bool family64 = layout_->family == array::DeviceFamily::Channels64;
    if (!built->install(settings.validated(family64), mics)) {
        log("LiveEngineHost: the engine could not be built for %s\n",
            std::string(layout_->name).c_str());
        return nullptr;
    }
    // With both back-ends switched off the report says so too, instead of
    // keeping the last build's.
    GpuInstallReport report;
    if (gpu_choice_.enableOpenCl || gpu_choice_.enableCuda) {
        report = installGpuBackends(*built, gpu_choice_);
    }
    {
        // makeEngine runs on the processing thread in build and on the swap worker, so the report
        // is written under gpu_lock_.
        std::lock_guard lock(gpu_lock_);
        // The stored GPU choice is applied only when the new engine has that back-end; otherwise
        // nothing is selected and the choice is kept.
        if (gpu_selected_ && built->hasGpuBackend(*gpu_selected_)) {
            built->selectGpu(*gpu_selected_, true);
        }
        gpu_report_ = report;
    }
    return built;
}

void LiveEngineHost::selectProcessor(std::optional<engine::GpuKind> kind) {
    {
        std::lock_guard lock(gpu_lock_);
        // The choice is stored first so later builds and swaps pick it up, then applied to the
        // running engine if there is one.
        gpu_selected_ = kind;
    }
    withEngine([kind](engine::AcousticEngine& engine) { selectMappingGpu(engine, kind); });
}

std::optional<engine::GpuKind> LiveEngineHost::selectedProcessor() const {
    std::lock_guard lock(gpu_lock_);
    return gpu_selected_;
}

void LiveEngineHost::engineGpuFailed(engine::GpuKind kind) {
    log("LiveEngineHost: the %s back-end failed; the CPU maps from now on\n",
        kind == engine::GpuKind::OpenCl ? "OpenCL" : "CUDA");
    std::lock_guard lock(gpu_lock_);
    GpuBackendState& state =
        kind == engine::GpuKind::OpenCl ? gpu_report_.opencl : gpu_report_.cuda;
    state.installed = false;
    state.failure = "failed while mapping";
    // Clearing the choice keeps makeEngine from selecting the failed back-end on later builds.
    if (gpu_selected_ == kind) {
        gpu_selected_.reset();
    }
}

double LiveEngineHost::mapGflops() const {
    // listening_lock_ keeps engine_ from being replaced or destroyed during the read.
    std::lock_guard lock(listening_lock_);
    if (!engine_) {
        return 0.0;
    }
    return mapperFigures(*engine_).gflops;
}

bool LiveEngineHost::gpuSizesStored(engine::GpuKind kind) const {
    std::lock_guard lock(listening_lock_);
    if (!engine_) {
        return false;
    }
    if (kind == engine::GpuKind::OpenCl) {
        const gpu::COpenCLEngine* opencl = attachedOpenCl(*engine_);
        return opencl != nullptr && opencl->kernelSizesStored();
    }
    const gpu::CCudaEngine* cuda = attachedCuda(*engine_);
    return cuda != nullptr && cuda->kernelSizesStored();
}

GpuInstallReport LiveEngineHost::gpuReport() const {
    std::lock_guard lock(gpu_lock_);
    return gpu_report_;
}

std::string LiveEngineHost::processorText() const {
    const GpuInstallReport report = gpuReport();
    // Text longer than the buffer is cut by snprintf, and device numbers are shown counting from
    // 1.
    char text[400];
    switch (last_processor_.load(std::memory_order_relaxed)) {
    case engine::AcousticEngine::kOpenClMapped:
        std::snprintf(text, sizeof text, "GPU: OpenCL #%i '%s'", report.opencl.deviceIndex + 1,
                      report.opencl.device.c_str());
        return text;
    case engine::AcousticEngine::kCudaMapped:
        std::snprintf(text, sizeof text, "GPU: Cuda #%i '%s'", report.cuda.deviceIndex + 1,
                      report.cuda.device.c_str());
        return text;
    default:
        return "CPU";
    }
}

bool LiveEngineHost::build() {
    // Advancing the generation voids any swap engine built for the previous engine, so
    // takeSwappedEngine drops it.
    ++generation_;
    // The pool is resized before the engine is made, so the new engine installs on the final
    // thread count.
    if (pool_resizable_) {
        resizePool();
    }
    engine::WorkerPool* pool = enginePoolOrNull();
    auto built = makeEngine(settings_, positions());
    if (!built) {
        return false;
    }
    {
        // engine_ is replaced under listening_lock_, and the listening plan is put on the new
        // engine before any other thread can see it.
        std::lock_guard lock(listening_lock_);
        engine_ = std::move(built);
        applyListeningPlan();
    }
    // The planned holes are placed on each fresh build.
    for (const engine::BlackHole& hole : planned_holes_) {
        engine_->blackHoles().place(hole.x, hole.y, false,
                                    static_cast<engine::BlackHoleSize>(hole.size));
    }
    if (!views_.build(engine_->frame())) {
        log("Analysis views not built for frame %i\n", engine_->frame().frameSize);
    }
    worker_threads_.store(pool != nullptr ? pool->threadCount() : 1, std::memory_order_relaxed);
    // built_ is released only after engine_ and the views are in place.
    built_.store(true, std::memory_order_release);
    builds_.fetch_add(1, std::memory_order_relaxed);
    channels_ = layout_->micCount();
    hop_ = engine_->frame().hop;
    built_model_ = std::string(layout_->name);
    frames_ = 0;
    map_rate_hz_.store(engine_->frame().mapRate_hz);
    const engine::EngineSettings& used = engine_->settings();
    sample_rate_hz_.store(used.sampleRate_hz);
    description_ = formatText(
        "Beamforming %.2fHz (%ix%i) Res: %s\nAudio: %.1fkHz 24bit MicArray:'%s'\nDistance: %.2fm",
        engine_->frame().mapRate_hz, engine_->mapWidth(), engine_->mapHeight(),
        used.hiResFactor > 1 ? "HiRes" : "Normal", used.sampleRate_hz / 1000.0,
        built_model_.c_str(), double(used.baseDistance_m));
    if (!sources_label_.empty()) {
        description_ += "\nSources: " + sources_label_;
    }
    log("Engine built for %s: grid %ix%i, frame %i, overlap 1/%i, %i Hz, weighting %i, "
        "distance %.2f m, workers %i\n",
        built_model_.c_str(), used.grid.width, used.grid.height, used.frameSize,
        used.overlapDivisor, used.sampleRate_hz, static_cast<int>(used.weighting),
        double(used.baseDistance_m), pool != nullptr ? pool->threadCount() : 0);
    sound_speed_.store(used.soundSpeed_mps, std::memory_order_relaxed);
    {
        std::lock_guard lock(peak_lock_);
        // With the peak cleared, peak_.frame stays 0 until this engine's first frame, and
        // mapLevelAt answers false until then.
        peak_ = MapPeak{};
        const engine::SteeringGrid& grid = engine_->beamformer().grid();
        // last_map_ is sized to the new grid so processBlock's size check passes, and the grid
        // extent is kept for mapLevelAt's nearest-point search.
        last_map_.assign(size_t(engine_->mapWidth()) * size_t(engine_->mapHeight()), 0.0f);
        last_map_grid_ = {engine_->mapWidth(), engine_->mapHeight(), grid.halfWidth(),
                          grid.halfHeight()};
    }
    return true;
}

void LiveEngineHost::resizePool() {
    engine::WorkerPool& pool = engine::enginePool();
    const int wanted =
        engine::workerThreadCount(settings_.maxThreads, int(std::thread::hardware_concurrency()));
    const int was = pool.threadCount();
    // Nothing is done without a pool or when it already has the wanted count; a missing pool is
    // not created here.
    if (!pool.exists() || was == wanted) {
        return;
    }
    // An engine for a new speed may be installing on the pool right now; it
    // belongs to the engine just destroyed and is voided, but it must finish
    // before the threads change under it.
    std::unique_lock lock = platform::lockWithin(pool_use_lock_, kPoolUseLimit, "the engine pool");
    if (!lock.owns_lock()) {
        log("Engine pool kept at %i threads: an engine was still being installed\n", was);
        return;
    }
    // create is called on the running pool with the new count; a failure is only logged.
    if (!pool.create(wanted)) {
        log("Engine pool: %i threads could not be started, the engine runs on one\n", wanted);
        return;
    }
    log("Engine pool resized from %i to %i threads\n", was, pool.threadCount());
}

engine::WorkerPool* LiveEngineHost::enginePoolOrNull() {
    engine::WorkerPool& pool = engine::enginePool();
    return pool.exists() ? &pool : nullptr;
}

void LiveEngineHost::destroy() {
    ++generation_;
    // built_ goes false before engine_ is released, and the generation step voids a pending swap.
    built_.store(false, std::memory_order_release);
    {
        std::lock_guard lock(listening_lock_);
        engine_.reset();
    }
    channels_ = 0;
    hop_ = 0;
    worker_threads_.store(0, std::memory_order_relaxed);
    built_model_.clear();
}

uint32_t LiveEngineHost::blockSamples() const {
    // This is the sample count of one hop over all channels: 64 channels with hop 512 need 32768,
    // and the result is 0 after destroy.
    return uint32_t(channels_) * uint32_t(hop_);
}

void LiveEngineHost::changeSoundSpeed(float speed_mps) {
    // The negated test also rejects NaN, zero and negative speeds, and an unchanged speed does
    // nothing.
    if (!(speed_mps > 0.0f) || speed_mps == settings_.soundSpeed_mps) {
        return;
    }
    settings_.soundSpeed_mps = speed_mps;
    // settings_ is updated first, so a later build uses the new speed even without a swap.
    if (!exists()) {
        return; // the next build takes it
    }
    const uint64_t generation = generation_.load();
    // The job copies settings, positions and generation now, so a build or destroy after this
    // point makes its result stale.
    swap_worker_.post([this, settings = settings_, mics = positions(), generation] {
        // The pool lock keeps resizePool from changing threads under this install; after the limit
        // the speed change is dropped and only logged.
        std::unique_lock pool_use =
            platform::lockWithin(pool_use_lock_, kPoolUseLimit, "the engine pool");
        if (!pool_use.owns_lock()) {
            log("Engine for %.2f m/s not built: the engine pool was being re-sized\n",
                double(settings.soundSpeed_mps));
            return;
        }
        auto built = makeEngine(settings, mics);
        // The lock is released before the hand-over, so a resize waits only for the install.
        pool_use.unlock();
        if (!built) {
            return;
        }
        std::unique_ptr<engine::AcousticEngine> voided;
        {
            std::lock_guard lock(swap_lock_);
            // A previous swap engine not yet taken is replaced, and it is destroyed on the worker
            // when voided leaves scope.
            voided = std::move(swapped_); // an earlier speed not taken yet
            swapped_ = std::move(built);
            swapped_generation_ = generation;
        }
        // The flag is set after swapped_, so the next processBlock finds the engine waiting.
        swap_ready_.store(true, std::memory_order_release);
        log("Engine for %.2f m/s built; taken over at the next block\n",
            double(settings.soundSpeed_mps));
    });
}

void LiveEngineHost::takeSwappedEngine() {
    std::unique_ptr<engine::AcousticEngine> incoming;
    {
        std::lock_guard lock(swap_lock_);
        // The flag is cleared under the lock, so an engine stored after this check raises it again
        // for the next block.
        swap_ready_.store(false, std::memory_order_relaxed);
        // An engine built before the last build or destroy is dropped.
        if (swapped_generation_ != generation_.load()) {
            swapped_.reset(); // built for an engine that is gone
            return;
        }
        incoming = std::move(swapped_);
    }
    // With no running engine, an incoming one is simply destroyed here when it leaves scope.
    if (!incoming || !engine_) {
        return;
    }
    const float speed = incoming->settings().soundSpeed_mps;
    {
        std::lock_guard lock(listening_lock_);
        // Only the speed of sound differs: the grid is the same, so the
        // holes placed on the running engine hold on the new one.
        const engine::BlackHoleRecords holes = engine_->blackHoles().snapshot();
        // Records 1 to kPlacedBlackHoles are copied, stopping at the first with a negative point.
        for (int r = 1; r <= engine::kPlacedBlackHoles && holes[size_t(r)].point >= 0; ++r) {
            const engine::BlackHole& hole = holes[size_t(r)];
            incoming->blackHoles().place(hole.x, hole.y, false,
                                         static_cast<engine::BlackHoleSize>(hole.size));
        }
        std::swap(engine_, incoming);
        // The listening plan is put on the new engine before it maps.
        applyListeningPlan();
    }
    sound_speed_.store(speed, std::memory_order_relaxed);
    swaps_.fetch_add(1, std::memory_order_relaxed);
    // The engine it replaced is ended on the worker, off the processing thread.
    auto* retired = incoming.release();
    // If the worker will not take the job, the old engine is deleted on this thread.
    if (!swap_worker_.post([retired] { delete retired; })) {
        delete retired;
    }
}

bool LiveEngineHost::processBlock(const int32_t* block, int channels, int hop) {
    // A waiting swap is taken before this block, so the block maps at the new speed.
    if (swap_ready_.load(std::memory_order_acquire)) {
        takeSwappedEngine();
    }
    if (!engine_) {
        return false;
    }
    const engine::SampleBlock view{std::span<const int32_t>(block, size_t(channels) * size_t(hop)),
                                   channels};
    engine_->listening().setCursorLevel(views_.cursorLevel());
    const bool probe = debug_timing_.load(std::memory_order_relaxed);
    const int64_t started = probe ? platform::steadyTicks() : 0;
    // Returns false for every block that does not complete a frame, as well as on a failed block.
    if (!engine_->processBlock(view) || !engine_->frameComplete()) {
        return false;
    }
    const int64_t mapped = probe ? platform::steadyTicks() : 0;
    views_.frame(*engine_);
    if (listening_tap_ != nullptr) {
        listening_tap_->listeningFrame(engine_->listening(), vmic_ids_);
    }
    cpu_ratio_.store(engine_->realTimeRatio(), std::memory_order_relaxed);
    last_processor_.store(engine_->lastMapProcessor(), std::memory_order_relaxed);
    gpu_ratio_.store(mapperFigures(*engine_).gpuRatio, std::memory_order_relaxed);
    const int width = engine_->mapWidth();
    const int height = engine_->mapHeight();
    const float* map = engine_->map();
    renderer_.render(map, width, height, engine_->frame().mapRate_hz);
    if (probe) {
        // Ticks of 100 ns: a tenth is a microsecond.
        timed_frames_.fetch_add(1, std::memory_order_relaxed);
        SONAVIREX_LOG_LIMITED("Frame Time: engine %lld us, views and map picture %lld us\n",
                              static_cast<long long>((mapped - started) / 10),
                              static_cast<long long>((platform::steadyTicks() - mapped) / 10));
    }
    int peak = 0;
    // This finds the index of the largest value, the first one on ties; on a 40-wide map, index 85
    // is column 5, row 2.
    for (int p = 1; p < width * height; ++p) {
        peak = map[p] > map[peak] ? p : peak;
    }
    const array::MicPosition& at = engine_->beamformer().grid().point(peak);
    std::lock_guard lock(peak_lock_);
    peak_.frame = ++frames_;
    peak_.column = peak % width;
    peak_.row = peak / width;
    peak_.width = width;
    peak_.height = height;
    peak_.level_db = render_state_.shownTop_db.load();
    peak_.x_m = at.x;
    peak_.y_m = at.y;
    // The map is copied only when last_map_ matches this grid's size.
    if (last_map_.size() == size_t(width) * size_t(height)) {
        std::copy(map, map + last_map_.size(), last_map_.begin());
    }
    return true;
}

bool LiveEngineHost::withEngine(const std::function<void(engine::AcousticEngine&)>& edit) {
    std::lock_guard lock(listening_lock_);
    if (!engine_) {
        return false;
    }
    edit(*engine_);
    // The plan is refreshed from the engine after each edit, so its microphones and selection
    // survive the next build; point and gain stay as they were.
    plan_.vmics.clear();
    for (const engine::VirtualMic& mic : engine_->listening().virtualMics()) {
        plan_.vmics.push_back(mic.position);
    }
    plan_.selection = engine_->listening().selection();
    return true;
}

bool LiveEngineHost::withEngine(
    const std::function<void(const engine::AcousticEngine&)>& read) const {
    std::lock_guard lock(listening_lock_);
    if (!engine_) {
        return false;
    }
    read(*engine_);
    return true;
}

bool LiveEngineHost::mapLevelAt(float x_m, float y_m, float& level_db) const {
    std::lock_guard lock(peak_lock_);
    if (peak_.frame == 0 || last_map_.empty()) {
        return false;
    }
    // The nearest grid point of the last map is found on the grid extent kept at build.
    const int32_t point = engine::BlackHoleList::nearestPoint(last_map_grid_, x_m, y_m);
    if (point < 0 || size_t(point) >= last_map_.size()) {
        return false;
    }
    // Power converts to dB with a floor at 1e-10, which is -100 dB; a value of 0.01 reads -20 dB.
    level_db = 10.0f * std::log10(std::max(last_map_[size_t(point)], 1e-10f));
    return true;
}

void LiveEngineHost::clearState() {
    if (engine_) {
        engine_->resetState();
    }
}

void LiveEngineHost::setInputFifoLoad(int percent) {
    if (engine_) {
        engine_->setInputFifoFill(percent);
    }
}

std::string LiveEngineHost::sessionDescription() const {
    return description_;
}

MapPeak LiveEngineHost::lastPeak() const {
    std::lock_guard lock(peak_lock_);
    return peak_;
}

void LiveEngineHost::setListeningOutputs(engine::ListeningSink* sink, ListeningTap* tap) {
    listening_sink_ = sink;
    listening_tap_ = tap;
}

void LiveEngineHost::setListeningPlan(const ListeningPlan& plan) {
    std::lock_guard lock(listening_lock_);
    // The plan is always stored, but it is put on the engine only when its microphone count
    // matches the old plan's; a changed count reaches the engine at the next build or swap.
    const bool same_mics = plan.vmics.size() == plan_.vmics.size();
    plan_ = plan;
    if (engine_ && same_mics) {
        applyListeningPlan();
    }
}

ListeningPlan LiveEngineHost::listeningPlan() const {
    std::lock_guard lock(listening_lock_);
    return plan_;
}

void LiveEngineHost::applyListeningPlan() {
    // Called with listening_lock_ held and engine_ set; the map plane's distance places the
    // points.
    app::applyListeningPlan(engine_->listening(), engine_->settings().baseDistance_m, plan_,
                            vmic_ids_);
}

void LiveEngineHost::engineOverload() {
    mailbox_.post(reportEvent(ReportCode::Overload));
}

} // namespace sonavirex::app
