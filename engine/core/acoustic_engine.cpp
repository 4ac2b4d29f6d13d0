/*
 * Runs the capture pipeline. install() builds the geometry and the history and conversion buffers,
 * then the input, beamformer and listening stages under processing_mutex_, and raises installed_
 * last. processBlock() converts each interleaved block to per-channel floats, slides it into the
 * history and feeds the input stage. Under the same mutex it computes the spectra, the map (a
 * selected GPU back-end, else correlate, erase black holes, sum) and, on complete frames, the
 * listening stage. recomputeMap() reruns the map from the correlator's last input, and
 * history_mutex_ alone guards the history that copyHistory() reads.
 */
#include "engine/core/acoustic_engine.h"

#include "engine/eraser/acoustics_eraser.h"
#include "engine/pool/worker_pool.h"
#include "infra/log/diagnostic_log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sonavirex::engine {
namespace {

// Install progress: the CPU tables fill 10..50 % of the bar.
constexpr int kCpuProgressBase = 10;
constexpr int kCpuProgressSpan = 40;
constexpr int kMaxSeparableSources = 31;
constexpr int kLevelBlockAt48k = 1024;

// Ticks to milliseconds by the platform's ticks per millisecond.
double msBetween(int64_t start, int64_t end) {
    return double(end - start) / double(platform::kTicksPerMs);
}

} // namespace

// clock_ falls back to the steady tick source when the hooks give none.
AcousticEngine::AcousticEngine(const EngineHooks& hooks)
    : hooks_(hooks), clock_(hooks.clock != nullptr ? hooks.clock : &platform::steadyTickSource()) {
    listening_.setHooks(ListeningHooks{hooks.listeningSink, hooks.listeningListener, hooks.clock});
}

AcousticEngine::~AcousticEngine() {
    uninstall();
}

// Maps a stage's 0..100 onto 10..50 % of the bar: 50 gives 10 + 50·40/100 = 30, and the result is
// capped at 100.
void AcousticEngine::progress(int percent) {
    if (hooks_.listener != nullptr) {
        hooks_.listener->engineInstallProgress(
            std::min(100, kCpuProgressBase + percent * kCpuProgressSpan / 100));
    }
}

bool AcousticEngine::install(const EngineSettings& requested,
                             std::span<const array::MicPosition> mics) {
    // Starts from nothing: whatever an earlier install built is released, and the rate, fill and
    // overload state is reset.
    uninstall();
    const int64_t start = platform::steadyTicks();
    opencl_selected_.store(false);
    cuda_selected_.store(false);
    progress(0);
    ratio_.reset();
    ratio_value_.store(1.0);
    fifo_fill_percent_.store(0.0);
    // No overload is reported before kOverloadQuietTicks have passed.
    overload_deadline_ = now() + kOverloadQuietTicks;
    frame_ticks_accumulated_ = 0;
    tearing_down_.store(false);

    settings_ = requested.validated(false);
    const int channels = static_cast<int>(mics.size());
    // Fewer than two channels, or a geometry the builder refuses, ends the install.
    if (channels < 2 || !geometry_.build(mics)) {
        log("AcousticEngine: %i microphones, at least 2 (at most %i) needed\n", channels,
            MicArrayGeometry::kMaxMics);
        return false;
    }
    frame_ = computeFrameQuantities(settings_, channels);
    const size_t perChannel = size_t(frame_.frameSize);
    {
        // Allocated under history_mutex_, the lock copyHistory() takes to read it.
        std::lock_guard lock(history_mutex_);
        if (!history_.allocate(size_t(channels) * perChannel)) {
            log("AcousticEngine: no memory for the history\n");
            return false;
        }
        history_channels_ = channels;
        history_length_ = frame_.frameSize;
    }
    // Rows of frameSize floats per channel, though a block fills only the first hop of each.
    if (!converted_.allocate(size_t(channels) * perChannel)) {
        log("AcousticEngine: no memory for the converted block\n");
        uninstall();
        return false;
    }
    black_holes_.reset(BlackHoleGrid{settings_.grid.width, settings_.grid.height,
                                     settings_.halfFieldTanX * settings_.baseDistance_m,
                                     settings_.halfFieldTanY * settings_.baseDistance_m});
    separable_sources_ = std::min(kMaxSeparableSources, channels - 1);

    WorkerPool* pool = hooks_.pool;
    const int slots = pool != nullptr ? std::max(pool->threadCount(), 1) : 1;
    bool built = false;
    {
        // The tables are built under processing_mutex_, the lock processBlock(), recomputeMap()
        // and resetState() take while using them.
        std::lock_guard processing(processing_mutex_);
        built = input_.build(frame_.fftLength, channels, frame_.sampleRate_hz, slots);
        if (built) {
            progress(5);
            // The beamformer's 0..100 becomes 10..60 for progress(): 100 gives 60, shown as 10 +
            // 60·40/100 = 34 %.
            built = beamformer_.build(
                settings_, geometry_, pool, [this](int percent) { progress(percent / 2 + 10); },
                hooks_.mapPath, hooks_.correlationPath);
        }
        if (built) {
            built =
                listening_.build(ListeningSetup{&geometry_, &beamformer_.grid(), input_.window(),
                                                frame_.fftLength, frame_.sampleRate_hz,
                                                settings_.soundSpeed_mps, settings_.baseDistance_m},
                                 pool);
        }
    }
    if (!built) {
        log("AcousticEngine: the processing tables could not be built\n");
        uninstall();
        return false;
    }
    progress(65);
    progress(100);
    if (hooks_.listener != nullptr) {
        hooks_.listener->engineInstallProgress(100); // no GPU back-end to install after the CPU
    }
    input_.setBand(settings_.bandLow_hz, settings_.bandHigh_hz);
    // The mask is rebuilt here from the band just set, before any block arrives.
    input_.rebuildBandMaskIfDirty();
    sample_count_ = 0;
    frame_complete_ = false;
    blocks_in_frame_ = 0;
    blocks_.store(0);
    level_sum_ = 0.0f;
    level_count_ = 0;
    // Samples per level reading: 1024 at 48 kHz, scaled by the rate. That gives 2048 at 96 kHz and
    // 170 at 8 kHz (integer division), never below 1.
    level_block_ = std::max(1, frame_.sampleRate_hz * kLevelBlockAt48k / 48000);
    // Raised only after every table and counter above is set, and processBlock() checks it before
    // touching any of them.
    installed_.store(true, std::memory_order_release);
    log("Total GSS %.3f ms\n", msBetween(start, platform::steadyTicks()));
    busy_.store(false);
    return true;
}

// tearing_down_ goes up first, so a block already past the installed() check skips its processing.
// The GPU back-ends go next, then the stages under processing_mutex_ with installed_ cleared, and
// the history last under its own lock.
void AcousticEngine::uninstall() {
    tearing_down_.store(true);
    releaseGpuBackend(GpuKind::OpenCl);
    releaseGpuBackend(GpuKind::Cuda);
    {
        std::lock_guard processing(processing_mutex_);
        installed_.store(false, std::memory_order_release);
        listening_.release();
        input_.release();
        beamformer_.release();
    }
    converted_.reset();
    std::lock_guard lock(history_mutex_);
    history_.reset();
    history_channels_ = history_length_ = 0;
}

// Samples arrive interleaved, with sample t of channel c at t·channels + c; with 2 channels,
// sample 3 of channel 1 is in[7]. Each becomes a float row of stride frameSize, scaled by
// kSampleToFloat.
void AcousticEngine::convertBlock(const SampleBlock& block) {
    const int channels = frame_.channels;
    const int hop = frame_.hop;
    const size_t stride = size_t(frame_.frameSize);
    const int32_t* in = block.samples.data();
    for (int c = 0; c < channels; ++c) {
        float* out = converted_.data() + size_t(c) * stride;
        for (int t = 0; t < hop; ++t) {
            out[t] = static_cast<float>(in[size_t(t) * channels + c]) * kSampleToFloat;
        }
    }
}

// Only the samples passed in count, and processBlock() passes channel 0. Each full block of
// level_block_ squares gives one RMS value. Without a recording sink the partial sum is dropped,
// so a new recording starts on a fresh block.
void AcousticEngine::trackLevel(const float* samples, int count) {
    LevelTrackSink* sink = hooks_.levelTrack;
    if (sink == nullptr || !sink->levelRecording()) {
        level_sum_ = 0.0f;
        level_count_ = 0;
        return;
    }
    for (int t = 0; t < count; ++t) {
        level_sum_ += samples[t] * samples[t];
        if (++level_count_ == level_block_) {
            sink->levelBlock(std::sqrt(level_sum_ / float(level_block_)));
            level_sum_ = 0.0f;
            level_count_ = 0;
        }
    }
}

bool AcousticEngine::processBlock(const SampleBlock& block) {
    if (!installed()) {
        return false;
    }
    // A block with another channel count or hop is refused before busy_ is raised.
    if (block.channels != frame_.channels || block.hop() != frame_.hop) {
        SONAVIREX_LOG_LIMITED(
            "processBlock: block of %zu samples for %i channels ignored (%i x %i expected)\n",
            block.samples.size(), block.channels, frame_.channels, frame_.hop);
        return false;
    }
    busy_.store(true, std::memory_order_release);
    const int64_t start = now();
    convertBlock(block);
    const int frameSize = frame_.frameSize;
    const int channels = frame_.channels;
    const size_t stride = size_t(frameSize);
    // A block never crosses a frame's end. With frameSize 4096, hop 1000 and 4000 samples counted,
    // h = 96: only the block's first 96 samples go on, and the count reaches 4096.
    const int h =
        static_cast<int>(std::min<int64_t>(frame_.hop, frameSize - sample_count_ % frameSize));

    {
        std::lock_guard history(history_mutex_);
        for (int c = 0; c < channels; ++c) {
            float* line = history_.data() + size_t(c) * stride;
            // Each channel's history slides left by h and takes the new samples at its end, so it
            // keeps the last frameSize samples.
            std::memmove(line, line + h, size_t(frameSize - h) * sizeof(float));
            std::memcpy(line + (frameSize - h), converted_.data() + size_t(c) * stride,
                        size_t(h) * sizeof(float));
        }
    }

    // While tearing down, only the history is updated; busy_ is still cleared and the listener is
    // still told the map is ready.
    if (!tearing_down_.load(std::memory_order_acquire)) {
        std::lock_guard processing(processing_mutex_);
        for (int c = 0; c < channels; ++c) {
            input_.append(c, converted_.data() + size_t(c) * stride, h);
        }
        trackLevel(converted_.data(), h);
        sample_count_ += h;
        frame_complete_ = sample_count_ % frameSize == 0;
        listenToRawChannel(h);
        // A band changed since the last block rebuilds the mask, and the listening stage is told.
        if (input_.rebuildBandMaskIfDirty()) {
            listening_.bandChanged();
        }
        input_.computeSpectra(hooks_.pool);
        // A failing GPU back-end is released and false comes back, so the same block is mapped on
        // the CPU.
        if (!runGpuStages()) {
            runCpuStages();
        }
        if (frame_complete_) {
            listening_.processFrame(input_, hooks_.pool);
        }
        const int64_t end = now();
        noteProcessingTime(end - start, end);
        ++blocks_in_frame_;
        blocks_.fetch_add(1, std::memory_order_relaxed);
    }
    busy_.store(false, std::memory_order_release);
    if (hooks_.listener != nullptr) {
        hooks_.listener->engineMapReady();
    }
    return true;
}

// Only a selection naming a raw channel is served; a channel out of range is ignored.
void AcousticEngine::listenToRawChannel(int h) {
    const int32_t selection = listening_.selection();
    if (!listensToRawChannel(selection)) {
        return;
    }
    const int c = rawChannelOf(selection);
    if (c >= 0 && c < frame_.channels) {
        listening_.listenRaw(c, converted_.data() + size_t(c) * size_t(frame_.frameSize), h);
    }
}

// Runs between the correlation and the map sum, taking the black holes out of the correlator's
// ccf; holes_ keeps the snapshot for this pass.
void AcousticEngine::eraseHoles() {
    if (black_holes_.activeCount() <= 0) {
        return;
    }
    const int64_t start = platform::steadyTicks();
    holes_ = black_holes_.snapshot();
    const int visited =
        eraseBlackHoles(holes_, beamformer_.delays(), beamformer_.correlator().ccf());
    SONAVIREX_LOG_LIMITED("BlackHoles(%i) Processing %.3f ms\n", visited,
                          msBetween(start, platform::steadyTicks()));
}

void AcousticEngine::runCpuStages() {
    CrossCorrelator& correlator = beamformer_.correlator();
    for (int c = 0; c < frame_.channels; ++c) {
        correlator.setInput(c, input_.whitenedRe(c), input_.whitenedIm(c));
    }
    correlator.correlate(hooks_.pool);
    eraseHoles();
    beamformer_.runMap(hooks_.pool);
}

bool AcousticEngine::runGpuStages() {
    GpuKind kind = GpuKind::OpenCl;
    GpuBackend* backend = nullptr;
    // A selection without a back-end is cleared.
    if (opencl_selected_.load() && opencl_ == nullptr) {
        opencl_selected_.store(false);
    }
    if (cuda_selected_.load() && cuda_ == nullptr) {
        cuda_selected_.store(false);
    }
    // CUDA wins when both are selected.
    if (cuda_selected_.load()) {
        backend = cuda_.get();
        kind = GpuKind::Cuda;
    } else if (opencl_selected_.load()) {
        backend = opencl_.get();
    }
    // With no back-end chosen, the CPU is recorded as the processor and the caller runs the CPU
    // stages.
    if (backend == nullptr) {
        last_processor_.store(kCpuMapped, std::memory_order_relaxed);
        return false;
    }
    CrossCorrelator& correlator = beamformer_.correlator();
    for (int c = 0; c < frame_.channels; ++c) {
        correlator.setInput(c, input_.whitenedRe(c), input_.whitenedIm(c));
    }
    const BlackHoleRecords* holes = nullptr;
    // Holes are snapshotted only while some are active; otherwise the back-end gets null.
    if (black_holes_.activeCount() > 0) {
        holes_ = black_holes_.snapshot();
        holes = &holes_;
    }
    if (backend->runStages(correlator, holes, beamformer_.map())) {
        last_processor_.store(kind == GpuKind::Cuda ? kCudaMapped : kOpenClMapped,
                              std::memory_order_relaxed);
        return true;
    }
    last_processor_.store(kCpuMapped, std::memory_order_relaxed);
    log("processBlock: %s back-end failed, continuing on the CPU\n",
        kind == GpuKind::OpenCl ? "OpenCL" : "CUDA");
    releaseGpuBackend(kind);
    if (hooks_.listener != nullptr) {
        hooks_.listener->engineGpuFailed(kind);
    }
    return false;
}

// Block times add up until a frame completes; then the real-time ratio is updated and the overload
// check runs, once per frame.
void AcousticEngine::noteProcessingTime(int64_t ticks, int64_t end) {
    frame_ticks_accumulated_ += ticks;
    if (!frame_complete_) {
        return;
    }
    ratio_.update(speed_.load(), frame_.frameTicks, frame_ticks_accumulated_);
    ratio_value_.store(ratio_.value(), std::memory_order_relaxed);
    frame_ticks_accumulated_ = 0;
    blocks_in_frame_ = 0;
    const GpuBackend* gpu = cuda_selected_.load()     ? cuda_.get()
                            : opencl_selected_.load() ? opencl_.get()
                                                      : nullptr;
    // Behind means the CPU ratio or the selected GPU's ratio is at or below kOverloadRatio, or the
    // FIFO is full. It is reported only after kOverloadQuietBlocks blocks and past the deadline,
    // which then moves kOverloadHoldOffTicks on, so the listener hears at most once per hold-off.
    const bool behind = ratio_.value() <= kOverloadRatio || fifo_fill_percent_.load() >= 100.0 ||
                        (gpu != nullptr && gpu->realTimeRatio() <= kOverloadRatio);
    if (behind && blocks_.load(std::memory_order_relaxed) > kOverloadQuietBlocks &&
        end > overload_deadline_) {
        overload_deadline_ = end + kOverloadHoldOffTicks;
        if (hooks_.listener != nullptr) {
            hooks_.listener->engineOverload();
        }
    }
}

// Without force it runs only while black holes are active. busy_ is claimed by exchange: while a
// block or another recompute holds it, nothing runs and false comes back.
bool AcousticEngine::recomputeMap(bool force) {
    if (!installed() || (!force && black_holes_.activeCount() <= 0)) {
        return false;
    }
    if (busy_.exchange(true, std::memory_order_acq_rel)) {
        return false;
    }
    {
        std::lock_guard processing(processing_mutex_);
        if (beamformer_.built() && !runGpuStages()) {
            // The correlator still holds the weighted spectra of the last block.
            beamformer_.correlator().correlate(hooks_.pool);
            eraseHoles();
            beamformer_.runMap(hooks_.pool);
        }
    }
    busy_.store(false, std::memory_order_release);
    return true;
}

void AcousticEngine::resetState() {
    std::lock_guard processing(processing_mutex_);
    input_.resetState();
    listening_.resetState();
}

void AcousticEngine::attachGpuBackend(GpuKind kind, std::unique_ptr<GpuBackend> backend) {
    (kind == GpuKind::OpenCl ? opencl_ : cuda_) = std::move(backend);
}

// Releasing also unselects the kind, so runGpuStages() cannot pick it.
void AcousticEngine::releaseGpuBackend(GpuKind kind) {
    if (kind == GpuKind::OpenCl) {
        opencl_selected_.store(false);
        opencl_.reset();
    } else {
        cuda_selected_.store(false);
        cuda_.reset();
    }
}

void AcousticEngine::selectGpu(GpuKind kind, bool selected) {
    (kind == GpuKind::OpenCl ? opencl_selected_ : cuda_selected_).store(selected);
}

bool AcousticEngine::gpuSelected(GpuKind kind) const {
    return (kind == GpuKind::OpenCl ? opencl_selected_ : cuda_selected_).load();
}

bool AcousticEngine::hasGpuBackend(GpuKind kind) const {
    return (kind == GpuKind::OpenCl ? opencl_ : cuda_) != nullptr;
}

bool AcousticEngine::installOpenCl() {
    log("Install_RijProcessOpenCL: no OpenCL back-end in this build\n");
    return false;
}

bool AcousticEngine::installCuda() {
    log("Install_RijProcessCuda: no CUDA back-end in this build\n");
    return false;
}

// Copies the channel's latest count samples, oldest first. A count of 0 copies nothing and
// succeeds; a count past the history length fails.
bool AcousticEngine::copyHistory(int channel, float* out, int count) const {
    std::lock_guard lock(history_mutex_);
    if (history_.empty() || channel < 0 || channel >= history_channels_ || count < 0 ||
        count > history_length_) {
        return false;
    }
    const float* line = history_.data() + size_t(channel) * size_t(history_length_);
    std::memcpy(out, line + (history_length_ - count), size_t(count) * sizeof(float));
    return true;
}

size_t AcousticEngine::bytes() const {
    size_t total = beamformer_.bytes() + (converted_.size() + history_.size()) * sizeof(float);
    // Example: fftLength 2048 and 8 channels add 2048·4·13·8 = 851968 bytes.
    const size_t perChannel = size_t(frame_.fftLength) * sizeof(float) * 13;
    return total + perChannel * size_t(frame_.channels);
}

} // namespace sonavirex::engine
