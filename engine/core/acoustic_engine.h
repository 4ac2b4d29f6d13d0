#pragma once

// The acoustic imaging engine: blocks of microphone samples in, one acoustic
// map per block out. install() builds every table for a channel count, frame
// size and sample rate; processBlock() converts a block, slides every
// channel's window, computes the spectra, correlates the pairs, erases the
// black holes and sums the map; uninstall() frees it all.
//
// Threads: install, processBlock, recomputeMap and uninstall run on the engine
// thread (the owner serialises them); the setters marked "any thread" and the
// black-hole list are used by the user interface while the engine runs.
// Locks: the history lock (per-channel history, read by the signal view) and
// the processing lock (the spectra-to-map pipeline, resetState and
// recomputeMap); neither is taken inside the other.

#include "engine/beamformer/beamformer.h"
#include "engine/core/engine_listener.h"
#include "engine/core/gpu_backend.h"
#include "engine/core/level_track_sink.h"
#include "engine/core/real_time_ratio.h"
#include "engine/correlation/mic_input.h"
#include "engine/eraser/black_hole_list.h"
#include "engine/listening/listening_stage.h"
#include "engine/settings/engine_settings.h"
#include "engine/settings/frame_quantities.h"
#include "engine/settings/sample_block.h"
#include "platform/aligned_memory.h"
#include "platform/tick_clock.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <span>

namespace sonavirex::engine {

class WorkerPool;

struct EngineHooks {
    WorkerPool* pool = nullptr; // null: every stage on the calling thread
    EngineListener* listener = nullptr;
    LevelTrackSink* levelTrack = nullptr;
    const platform::TickSource* clock = nullptr; // null: the steady clock
    ListeningSink* listeningSink = nullptr;      // what the user hears
    ListeningListener* listeningListener = nullptr;
    // The table path and whole rows are the references the direct map, the
    // row changes and the lag window are checked against.
    MapPath mapPath = MapPath::Fastest;
    CorrelationPath correlationPath = fastestCorrelationPath();
};

class AcousticEngine {
public:
    // Overload is reported only after this many blocks and this long after install.
    static constexpr int64_t kOverloadQuietBlocks = 20;
    static constexpr int64_t kOverloadQuietTicks = 5 * platform::kTicksPerSecond;
    static constexpr int64_t kOverloadHoldOffTicks = 4 * platform::kTicksPerSecond;
    static constexpr double kOverloadRatio = 1.01;

    explicit AcousticEngine(const EngineHooks& hooks = {});
    ~AcousticEngine();
    AcousticEngine(const AcousticEngine&) = delete;
    AcousticEngine& operator=(const AcousticEngine&) = delete;

    // Builds the engine for the microphones at these positions (channel k is
    // microphone k) with the settings made valid. Reports progress to the
    // listener. False (engine left uninstalled, reason logged) for fewer than
    // two microphones or when a table cannot be built.
    bool install(const EngineSettings& settings, std::span<const array::MicPosition> mics);

    // Consumes one block of channels · H samples. False (block ignored,
    // logged) when not installed or when the block's shape does not match.
    // Allocates nothing.
    bool processBlock(const SampleBlock& block);

    // Idempotent. GPU back-ends first (OpenCL, then CUDA), then the stages.
    void uninstall();

    // Correlation, eraser and map again on the spectra held (black holes
    // changed while paused). False when busy, not installed, or when no hole
    // is active and force is false.
    bool recomputeMap(bool force);

    // Clears every channel's time buffer and the ζ state (stream restart or
    // jump). Any thread; waits for a running block.
    void resetState();

    // GPU back-ends, engine thread between blocks. attach takes ownership (the
    // GPU code builds them); the back-end is used once selected. installOpenCl/installCuda build
    // one with the back-ends this program has (none yet): false, handle left null.
    void attachGpuBackend(GpuKind kind, std::unique_ptr<GpuBackend> backend);
    void releaseGpuBackend(GpuKind kind);
    void selectGpu(GpuKind kind, bool selected); // any thread
    // True while a back-end of this kind is installed.
    bool gpuSelected(GpuKind kind) const;
    bool hasGpuBackend(GpuKind kind) const;
    // The attached back-end (null when none), for its own figures.
    GpuBackend* gpuBackend(GpuKind kind) {
        return kind == GpuKind::OpenCl ? opencl_.get() : cuda_.get();
    }
    bool installOpenCl();
    bool installCuda();

    // Any thread.
    void setBand(float low_hz, float high_hz) { input_.setBand(low_hz, high_hz); }
    void setZetaMode(bool on) { input_.setZetaMode(on); }
    void setPlaybackSpeed(double speed) { speed_.store(speed > 0.0 ? speed : 1.0); }
    void setInputFifoFill(double percent) { fifo_fill_percent_.store(percent); }
    BlackHoleList& blackHoles() { return black_holes_; }
    // Listening selection, directional beam and virtual microphones; its
    // operations say which thread may call them.
    ListeningStage& listening() { return listening_; }
    const ListeningStage& listening() const { return listening_; }
    const BlackHoleList& blackHoles() const { return black_holes_; }

    bool installed() const { return installed_.load(std::memory_order_acquire); }
    bool busy() const { return busy_.load(std::memory_order_acquire); }
    double realTimeRatio() const { return ratio_value_.load(std::memory_order_relaxed); }
    int64_t blockCount() const { return blocks_.load(std::memory_order_relaxed); }
    double gflops() const { return beamformer_.correlator().gflops(); }
    // Which processor computed the last map: kCpuMapped, kOpenClMapped or
    // kCudaMapped. Any thread.
    static constexpr int kCpuMapped = 0;
    static constexpr int kOpenClMapped = 1;
    static constexpr int kCudaMapped = 2;
    int lastMapProcessor() const { return last_processor_.load(std::memory_order_relaxed); }

    // Copies channel's history (the last FRS samples, oldest first) under
    // the history lock; false for an unknown channel. Any thread.
    bool copyHistory(int channel, float* out, int count) const;

    // Engine thread, between blocks.
    const FrameQuantities& frame() const { return frame_; }
    const EngineSettings& settings() const { return settings_; }
    const MicArrayGeometry& geometry() const { return geometry_; }
    const float* map() const { return beamformer_.map(); }
    int mapWidth() const { return beamformer_.width(); }
    int mapHeight() const { return beamformer_.height(); }
    bool frameComplete() const { return frame_complete_; }
    int separableSources() const { return separable_sources_; }
    const MicInput& micInput() const { return input_; }
    const Beamformer& beamformer() const { return beamformer_; }
    size_t bytes() const;

private:
    void progress(int percent);
    void convertBlock(const SampleBlock& block);
    void trackLevel(const float* samples, int count);
    void listenToRawChannel(int h);
    void runCpuStages();
    bool runGpuStages();
    void eraseHoles();
    void noteProcessingTime(int64_t ticks, int64_t now);
    int64_t now() const { return clock_->nowTicks(); }

    EngineHooks hooks_;
    const platform::TickSource* clock_;

    std::atomic<bool> installed_{false};
    std::atomic<bool> busy_{false};
    std::atomic<bool> tearing_down_{false};

    EngineSettings settings_;
    FrameQuantities frame_;
    MicArrayGeometry geometry_;
    int separable_sources_ = 0;

    // Engine thread.
    platform::AlignedArray<float> converted_; // channels · FRS, de-interleaved
    int64_t sample_count_ = 0;                // guarded by processing_mutex_
    bool frame_complete_ = false;
    int64_t blocks_in_frame_ = 0;
    int64_t frame_ticks_accumulated_ = 0;
    int64_t overload_deadline_ = 0;
    RealTimeRatio ratio_;
    float level_sum_ = 0.0f;
    int level_count_ = 0;
    int level_block_ = 1024;

    mutable std::mutex history_mutex_;
    platform::AlignedArray<float> history_; // channels · FRS, guarded by history_mutex_
    int history_channels_ = 0;              // guarded by history_mutex_
    int history_length_ = 0;                // guarded by history_mutex_

    std::mutex processing_mutex_;
    MicInput input_;         // guarded by processing_mutex_ (setters: any thread)
    Beamformer beamformer_;  // guarded by processing_mutex_
    BlackHoleRecords holes_; // engine thread: the snapshot being erased
    ListeningStage listening_{processing_mutex_}; // takes the separation lock inside

    BlackHoleList black_holes_;

    // Engine thread (attach and release run between blocks).
    std::unique_ptr<GpuBackend> opencl_;
    std::unique_ptr<GpuBackend> cuda_;
    std::atomic<bool> opencl_selected_{false};
    std::atomic<bool> cuda_selected_{false};
    std::atomic<int> last_processor_{kCpuMapped};

    std::atomic<double> speed_{1.0};
    std::atomic<double> fifo_fill_percent_{0.0};
    std::atomic<double> ratio_value_{1.0};
    std::atomic<int64_t> blocks_{0};
};

} // namespace sonavirex::engine
