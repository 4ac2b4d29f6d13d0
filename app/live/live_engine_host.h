#pragma once

// The engine host over the acoustic engine and the map renderer. The map's
// values and colouring are published here, on the processing thread, right
// after each complete map; the window and the headless tool only copy them
// and lay them over their pictures. The peak of
// the last map is published for readers on other threads.

#include "app/gpu/gpu_backends.h"
#include "app/live/analysis_views.h"
#include "app/live/listening_plan.h"
#include "app/session/event_mailbox.h"
#include "app/session/session_ports.h"
#include "array/layouts/array_layouts.h"
#include "engine/core/acoustic_engine.h"
#include "engine/render/map_renderer.h"
#include "engine/render/render_state.h"
#include "platform/serial_worker.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace sonavirex::app {

struct MapPeak {
    uint64_t frame = 0; // maps since the engine was built (0: none yet)
    int column = 0;
    int row = 0;
    int width = 0;
    int height = 0;
    float level_db = 0.0f;
    float x_m = 0.0f; // the grid point (array frame)
    float y_m = 0.0f;
};

class LiveEngineHost final : public EngineHostPort, private engine::EngineListener {
public:
    // layout: the array model's geometry; level_sink: the level track while
    // recording (may be null).
    LiveEngineHost(EventMailbox& mailbox, const engine::EngineSettings& settings,
                   const array::ArrayLayout& layout, engine::LevelTrackSink* level_sink);

    // Owner thread while no rebuild runs; applied at the next build (made on
    // the controller's worker).
    void setSettings(const engine::EngineSettings& settings);
    void setLayout(const array::ArrayLayout& layout);
    // Owner thread while no rebuild runs: the microphones where the array's
    // configuration record puts them (empty: the layout's own); applied at
    // the next build.
    void setPositions(std::vector<array::MicPosition> positions) {
        positions_ = std::move(positions);
    }
    // The microphones the next build uses: the calibration's corrected
    // geometry when one of the right count is set, else the configuration
    // record's positions, else the layout's own.
    std::vector<array::MicPosition> positions() const;
    // Owner thread, before the next build: which array and camera run
    // ("emulated array, synthetic camera"), the session description's last line.
    void setSourcesLabel(std::string label) { sources_label_ = std::move(label); }
    // Any thread: microphone positions that replace the layout's from the
    // next build on (the video calibration's corrected geometry); ignored
    // while their count is not the layout's. Empty: the layout's again.
    void setCorrectedGeometry(std::vector<array::MicPosition> positions);
    // Owner thread while no rebuild runs: the GPU back-ends every later
    // build installs beside the engine, and the one it selects (none: the
    // CPU maps).
    void setGpuChoice(const GpuInstallChoice& choice, std::optional<engine::GpuKind> selected) {
        gpu_choice_ = choice;
        gpu_selected_ = selected;
    }
    const GpuInstallChoice& gpuChoice() const { return gpu_choice_; }
    // Any thread: the processor that maps from the next block on (none: the
    // CPU), kept for later builds too.
    void selectProcessor(std::optional<engine::GpuKind> kind);
    std::optional<engine::GpuKind> selectedProcessor() const;
    // Any thread: "CPU" or "GPU: OpenCL #1 'device'" for the last map, and
    // the last build's GPU report.
    std::string processorText() const;
    GpuInstallReport gpuReport() const;
    // Any thread: the FFT throughput of the processor that made the last map
    // (GFLOPS; 0 before the first map).
    double mapGflops() const;
    // Any thread: whether the GPU back-end of kind has tuned sizes stored
    // for its device and configuration.
    bool gpuSizesStored(engine::GpuKind kind) const;
    // Owner thread, before the next build: the level track's sink.
    void setLevelSink(engine::LevelTrackSink* sink) { level_sink_ = sink; }
    // Owner thread, before the first build: the process's engine pool is
    // this session's, so a build re-sizes it to the settings' worker count.
    void setPoolResizable(bool resizable) { pool_resizable_ = resizable; }

    bool build() override;
    void destroy() override;
    // Any thread: an engine is built (a swap between two blocks keeps it so).
    bool exists() const override { return built_.load(std::memory_order_acquire); }
    uint32_t blockSamples() const override;
    int channels() const override { return channels_; }
    int hop() const override { return hop_; }
    std::string arrayModelName() const override { return built_model_; }
    bool processBlock(const int32_t* block, int channels, int hop) override;
    void clearState() override;
    void setInputFifoLoad(int percent) override;
    double cpuRatio() const override { return cpu_ratio_.load(std::memory_order_relaxed); }
    double gpuRatio() const override { return gpu_ratio_.load(std::memory_order_relaxed); }
    std::string sessionDescription() const override;
    int workerThreads() const override { return worker_threads_.load(std::memory_order_relaxed); }

    // Owner thread, while real time runs and no rebuild runs: a new speed of
    // sound for the delay tables. An engine for it is built on the host's own
    // worker while the running one goes on; the processing thread takes it
    // between two blocks, so the stream never stops (the new engine's first
    // map comes one frame later). The next build uses the new speed too.
    void changeSoundSpeed(float speed_mps);
    // The speed of sound of the engine that runs (0 before the first build).
    float soundSpeed() const { return sound_speed_.load(std::memory_order_relaxed); }
    // Engines taken over between two blocks since construction.
    uint64_t soundSpeedSwaps() const { return swaps_.load(std::memory_order_relaxed); }

    // Listening: the sink hears the plan's selection, the tap sees every
    // frame. Owner thread while no rebuild runs; applied at the next build.
    void setListeningOutputs(engine::ListeningSink* sink, ListeningTap* tap);
    // Owner thread while no rebuild runs: black holes placed after every
    // build (their point, size and icon; the grid point is found anew).
    void setPlannedHoles(std::vector<engine::BlackHole> holes) {
        planned_holes_ = std::move(holes);
    }
    // Any thread: stored for the next build and applied to a running engine.
    void setListeningPlan(const ListeningPlan& plan);
    ListeningPlan listeningPlan() const;

    // Runs edit on the built engine while no build or destroy can swap it;
    // false (edit not run) when none is built. Any thread; edit must use the
    // engine's own locked operations (black holes, virtual microphones).
    // Afterwards the plan keeps the placed microphones' positions, so a
    // later plan change does not place them anew.
    bool withEngine(const std::function<void(engine::AcousticEngine&)>& edit);
    bool withEngine(const std::function<void(const engine::AcousticEngine&)>& read) const;
    // The last map's level at the grid point nearest to (x, y) in dB; false
    // before the first map. Any thread.
    bool mapLevelAt(float x_m, float y_m, float& level_db) const;

    // The last map's values and colouring, for the pictures to copy out.
    const engine::PublishedMap& publishedMap() const { return renderer_.published(); }
    // The level meters and the sonogram, fed after every complete frame.
    AnalysisViews& views() { return views_; }
    // Any thread: timing probes on the processing path ("Frame Time: ..." in
    // the log, rate-limited); the frames timed since construction.
    void setDebugTiming(bool on) { debug_timing_.store(on, std::memory_order_relaxed); }
    bool debugTiming() const { return debug_timing_.load(std::memory_order_relaxed); }
    uint64_t timedFrames() const { return timed_frames_.load(std::memory_order_relaxed); }
    // Engines built by build() since construction. Any thread.
    uint64_t builds() const { return builds_.load(std::memory_order_relaxed); }
    engine::RenderState& renderState() { return render_state_; }
    MapPeak lastPeak() const;
    double mapRate_hz() const { return map_rate_hz_.load(std::memory_order_relaxed); }
    // The built engine's sample rate (0 before the first build).
    int sampleRate_hz() const { return sample_rate_hz_.load(std::memory_order_relaxed); }

private:
    static engine::WorkerPool* enginePoolOrNull();
    // Worker, inside build() after the running engine is gone: the pool at
    // the worker count of settings_ (an engine's per-thread scratch is sized
    // at its install, so the pool never changes under an engine that runs).
    void resizePool();
    // An engine installed for these settings and the layout (null, logged,
    // when it cannot be). Any thread.
    std::unique_ptr<engine::AcousticEngine> makeEngine(const engine::EngineSettings& settings,
                                                       const std::vector<array::MicPosition>& mics);
    // Processing thread: takes the engine built for a new speed, if one is ready.
    void takeSwappedEngine();
    void engineMapReady() override {}
    void engineOverload() override;
    void engineGpuFailed(engine::GpuKind kind) override;

    EventMailbox& mailbox_;
    engine::LevelTrackSink* level_sink_;
    engine::EngineSettings settings_; // set on the owner, read by build() on the worker
    const array::ArrayLayout* layout_;
    std::vector<array::MicPosition> positions_; // set on the owner, read by build() on the worker

    // Built and destroyed under the engine lock; used by the processing thread.
    std::unique_ptr<engine::AcousticEngine> engine_;
    int channels_ = 0;
    int hop_ = 0;
    std::string built_model_;
    std::string description_;
    std::string sources_label_;
    uint64_t frames_ = 0;
    engine::RenderState render_state_;
    engine::MapRenderer renderer_{render_state_};
    AnalysisViews views_; // built with the engine, fed by the processing thread

    void applyListeningPlan(); // under listening_lock_, engine_ built

    std::vector<engine::BlackHole> planned_holes_;
    engine::ListeningSink* listening_sink_ = nullptr;
    ListeningTap* listening_tap_ = nullptr;
    // Guards the plan and engine_ against a plan change from another thread
    // while the worker builds or destroys the engine.
    mutable std::mutex listening_lock_;
    mutable std::mutex geometry_lock_;
    std::vector<array::MicPosition> corrected_geometry_; // under geometry_lock_
    ListeningPlan plan_;
    std::vector<int32_t> vmic_ids_; // processing thread, set at build

    // Owner thread, read by builds: none until setGpuChoice.
    GpuInstallChoice gpu_choice_ = [] {
        GpuInstallChoice none;
        none.enableOpenCl = none.enableCuda = false;
        return none;
    }();
    std::optional<engine::GpuKind> gpu_selected_; // guarded by gpu_lock_ after construction
    mutable std::mutex gpu_lock_;
    GpuInstallReport gpu_report_; // guarded by gpu_lock_
    std::atomic<int> last_processor_{engine::AcousticEngine::kCpuMapped};
    std::atomic<double> gpu_ratio_{0.0};
    std::atomic<double> cpu_ratio_{0.0};
    std::atomic<double> map_rate_hz_{0.0};
    std::atomic<int> sample_rate_hz_{0};
    std::atomic<float> sound_speed_{0.0f};
    std::atomic<bool> built_{false};
    std::atomic<uint64_t> swaps_{0};
    std::atomic<uint64_t> builds_{0};
    std::atomic<bool> debug_timing_{false};
    std::atomic<uint64_t> timed_frames_{0};
    std::atomic<int> worker_threads_{0}; // the pool size the built engine runs on
    bool pool_resizable_ = false;        // set before the first build
    // Held while an engine for a new speed is installed on the swap worker
    // and while the pool is re-sized: neither may happen during the other.
    std::mutex pool_use_lock_;

    // The engine built for a new speed of sound, waiting for the processing
    // thread; a build or destroy in between (new generation) voids it.
    std::mutex swap_lock_;
    std::unique_ptr<engine::AcousticEngine> swapped_; // guarded by swap_lock_
    uint64_t swapped_generation_ = 0;                 // guarded by swap_lock_
    std::atomic<bool> swap_ready_{false};
    std::atomic<uint64_t> generation_{0}; // counts build() and destroy()
    // Builds the engines for a new speed, and ends the ones they replaced.
    platform::SerialWorker swap_worker_{{"EngineSwap", platform::ThreadRole::Normal, {}, {}}};
    mutable std::mutex peak_lock_;
    MapPeak peak_;                        // guarded by peak_lock_
    std::vector<float> last_map_;         // guarded by peak_lock_; sized at build
    engine::BlackHoleGrid last_map_grid_; // guarded by peak_lock_
};

} // namespace sonavirex::app
