#pragma once

// The GPU optimisation dialog without a window: on a 100 ms tick it walks
// every kernel of the current back-end through its valid work-group sizes
// (the back-end measures each size and keeps the fastest), shows the best
// sizes and times, and stores them for the device and configuration when
// every kernel has a result. The window shows text() and the two buttons;
// the tick runs from an injected clock.

#include "gpu/common/kernel_tuning.h"
#include "platform/tick_clock.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace sonavirex::gpu {

// The back-end being tuned. Any thread.
class TuningTarget {
public:
    virtual ~TuningTarget() = default;
    // False when the back-end is gone (the engine was rebuilt or it failed).
    virtual bool present() const = 0;
    virtual TuningSet tuning() const = 0;
    // Runs edit under the back-end's statistics lock, so a measurement the
    // compute thread stores meanwhile is neither lost nor overwritten.
    virtual void editTuning(const std::function<void(TuningSet&)>& edit) = 0;
    // The sizes the last frame ran with.
    virtual std::array<int, kTunedKernels> currentSizes() const = 0;
    // Stores and reloads the sizes, used from the next frame on.
    virtual bool saveKernelSizes(int k1, int k2, int k3) = 0;
};

// First trial sizes: cross-spectrum, lag extraction, map.
inline constexpr std::array<int, kTunedKernels> kFirstTrialSizes{4, 2, 4};
inline constexpr int kTrialLimit = 5;
inline constexpr int64_t kOptimizationTick = 100 * platform::kTicksPerMs;

enum class OptimizationState {
    Opened,    // no run yet
    Running,   // "Optimize" down, trials advancing
    Complete,  // every kernel past the largest size
    Cancelled, // "Optimize" released mid-way: values zeroed
    Saved,     // sizes stored; the dialog closes
    NoData,    // neither live acquisition nor playback ran: closed
};

class GpuOptimizationModel {
public:
    // other: the second back-end's set, zeroed too at opening (may be null).
    GpuOptimizationModel(TuningTarget& target, TuningTarget* other, TuningSubject subject,
                         const platform::TickSource& clock);
    // Closing: a run left unfinished stops, so the back-end maps with its
    // stored sizes again.
    ~GpuOptimizationModel();
    GpuOptimizationModel(const GpuOptimizationModel&) = delete;
    GpuOptimizationModel& operator=(const GpuOptimizationModel&) = delete;

    // "Optimize" pressed (true) or released (false) by the user.
    void setOptimize(bool down);
    // "OK": stores the best sizes when every kernel has one; true when the
    // dialog is to close.
    bool ok();
    // Runs the ticks that are due by the clock (at most one per call).
    // flowing: live acquisition or playback runs.
    void poll(bool flowing);
    // One tick regardless of the clock.
    void tick(bool flowing);

    OptimizationState state() const { return state_; }
    bool optimizeDown() const { return optimize_; }
    bool okEnabled() const { return ok_enabled_; }
    // The dialog is to close (saved, or no data flowing).
    bool closing() const {
        return state_ == OptimizationState::Saved || state_ == OptimizationState::NoData;
    }

    std::string caption() const; // "GPU Uptimization->OpenCL"
    std::string text() const;    // the console's text
    struct KernelFields {
        std::string size;     // "%i" or " - "
        std::string time;     // "%.3fms" or " - "
        std::string progress; // "%i%%" or empty
        bool highlighted = false;
    };
    KernelFields fields(int k) const;
    // The sizes handed to the back-end per kernel, in order (the first one included).
    const std::vector<int>& triedSizes(int k) const { return tried_[size_t(k)]; }

private:
    void start();
    void zero(TuningTarget& target);
    void refresh(const TuningSet& set);
    bool resultsComplete(const TuningSet& set) const;

    TuningTarget& target_;
    TuningTarget* other_;
    TuningSubject subject_;
    const platform::TickSource& clock_;
    int64_t next_tick_ = 0;
    bool first_tick_ = true;
    bool optimize_ = false;
    bool ok_enabled_ = false;
    OptimizationState state_ = OptimizationState::Opened;
    std::array<bool, kTunedKernels> finished_{};
    std::array<int, kTunedKernels> progress_{};
    std::array<int, kTunedKernels> shown_size_{};
    std::array<int64_t, kTunedKernels> shown_time_{};
    std::array<std::vector<int>, kTunedKernels> tried_;
};

} // namespace sonavirex::gpu
