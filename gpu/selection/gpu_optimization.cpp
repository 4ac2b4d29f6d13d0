/*
 * Runs a tuning session over a TuningTarget as a small state machine. start() hands every kernel
 * its first trial size. Each tick() then moves every kernel whose trial the back-end has cleared
 * (tuning false) to the next size trialSizeValid accepts, until every kernel passes kMaxTrialSize.
 * poll() paces tick() by the injected clock, and refresh() copies the best sizes and times into
 * the shown_ fields that fields() and text() format. Once every kernel has a result, the next idle
 * tick calls ok(), which stores the sizes and ends in Saved; a missing back-end or no data flow
 * ends in NoData.
 */
#include "gpu/selection/gpu_optimization.h"

#include <algorithm>
#include <cstdio>

namespace sonavirex::gpu {

GpuOptimizationModel::GpuOptimizationModel(TuningTarget& target, TuningTarget* other,
                                           TuningSubject subject, const platform::TickSource& clock)
    : target_(target), other_(other), subject_(std::move(subject)), clock_(clock) {
    // Until a run measures anything, the sizes and times the back-end runs with.
    shown_size_ = target_.currentSizes();
    // Read before the zeroing below, which would otherwise wipe the times the back-end last ran
    // with.
    const TuningSet set = target_.tuning();
    for (int k = 0; k < kTunedKernels; ++k) {
        shown_time_[size_t(k)] = set.kernels[size_t(k)].lastTime;
    }
    // Both back-ends start from an empty set, so no earlier run's best sizes count toward
    // resultsComplete or OK.
    zero(target_);
    if (other_ != nullptr) {
        zero(*other_);
    }
    // The first tick is due one period after opening, not at once.
    next_tick_ = clock_.nowTicks() + kOptimizationTick;
}

GpuOptimizationModel::~GpuOptimizationModel() {
    // Only an unfinished run is zeroed; a completed run keeps its results in the back-end, and a
    // cancelled one was zeroed already.
    if (optimize_) {
        zero(target_);
    }
}

void GpuOptimizationModel::zero(TuningTarget& target) {
    target.editTuning([](TuningSet& set) { set = TuningSet{}; });
}

void GpuOptimizationModel::start() {
    // Clears the per-run bookkeeping so a restarted run walks every kernel from its first size
    // again.
    finished_ = {};
    progress_ = {};
    for (auto& sizes : tried_) {
        sizes.clear();
    }
    // Done under the back-end's lock: a fresh set with tuning true hands each kernel its first
    // trial size, and tick() skips a kernel while that flag stays set.
    target_.editTuning([](TuningSet& set) {
        set = TuningSet{};
        set.trialLimit = kTrialLimit;
        for (int k = 0; k < kTunedKernels; ++k) {
            set.kernels[size_t(k)].trialSize = kFirstTrialSizes[size_t(k)];
            set.kernels[size_t(k)].tuning = true;
        }
    });
    for (int k = 0; k < kTunedKernels; ++k) {
        tried_[size_t(k)].push_back(kFirstTrialSizes[size_t(k)]);
    }
    state_ = OptimizationState::Running;
}

void GpuOptimizationModel::setOptimize(bool down) {
    // Repeated presses in the same direction, and any press after Saved or NoData, change nothing.
    if (down == optimize_ || closing()) {
        return;
    }
    optimize_ = down;
    // Pressing and releasing both discard the current set, so a cancelled run leaves no partial
    // bests behind.
    zero(target_);
    if (down) {
        start();
    } else {
        state_ = OptimizationState::Cancelled;
        progress_ = {};
        ok_enabled_ = false;
    }
}

bool GpuOptimizationModel::resultsComplete(const TuningSet& set) const {
    for (const KernelTuning& kernel : set.kernels) {
        // A kernel with no trial or no best size blocks saving; e.g. right after a zeroing every
        // kernel has trials 0.
        if (kernel.trials <= 0 || kernel.bestSize <= 0) {
            return false;
        }
    }
    return true;
}

bool GpuOptimizationModel::ok() {
    // Already saved or out of data: the dialog just closes and nothing is stored again.
    if (closing()) {
        return true;
    }
    const TuningSet set = target_.tuning();
    // Refused while a run is still going or while any kernel lacks a result.
    if (optimize_ || !resultsComplete(set)) {
        return false;
    }
    if (!target_.saveKernelSizes(set.kernels[0].bestSize, set.kernels[1].bestSize,
                                 set.kernels[2].bestSize)) {
        return false;
    }
    // Saved makes closing() true, which stops later ticks and presses.
    state_ = OptimizationState::Saved;
    return true;
}

void GpuOptimizationModel::poll(bool flowing) {
    const int64_t now = clock_.nowTicks();
    if (now < next_tick_) {
        return;
    }
    // A late tick does not bring a burst of catching up.
    next_tick_ = std::max(next_tick_ + kOptimizationTick, now);
    // With a period of 100, due at 1000 and polled at 1550, this call ticks once and the next tick
    // is due at 1550, rather than five being owed from 1100.
    tick(flowing);
}

void GpuOptimizationModel::tick(bool flowing) {
    if (closing()) {
        return;
    }
    if (!target_.present()) {
        // The back-end went away (rebuilt or failed): nothing left to measure.
        optimize_ = false;
        state_ = OptimizationState::NoData;
        return;
    }
    // Captured before clearing, so only the very first tick can start a run on its own below.
    const bool first = first_tick_;
    first_tick_ = false;
    if (optimize_) {
        ok_enabled_ = false;
        TuningSet snapshot;
        target_.editTuning([&](TuningSet& set) {
            for (int k = 0; k < kTunedKernels; ++k) {
                KernelTuning& kernel = set.kernels[size_t(k)];
                // Skips kernels already past the largest size and kernels whose handed-out trial
                // still has tuning set.
                if (finished_[size_t(k)] || kernel.tuning) {
                    continue;
                }
                // Searches upward from the size after the current trial for the next size that
                // trialSizeValid accepts for this back-end and configuration; rejected sizes are
                // never tried.
                int a = kernel.trialSize + 1;
                while (a <= kMaxTrialSize &&
                       !trialSizeValid(subject_.backend, k, a, subject_.fftSize, subject_.pairs,
                                       subject_.points, subject_.divisibility)) {
                    ++a;
                }
                if (a <= kMaxTrialSize) {
                    kernel.trialSize = a;
                    kernel.tuning = true;
                    // Integer percent of the largest size, so a last valid size equal to
                    // kMaxTrialSize already shows 100.
                    progress_[size_t(k)] = a * 100 / kMaxTrialSize;
                    tried_[size_t(k)].push_back(a);
                } else {
                    // No valid size is left, so the kernel is finished at 100 percent; its best
                    // size and time stay as the back-end measured them.
                    kernel.trialSize = kMaxTrialSize;
                    progress_[size_t(k)] = 100;
                    finished_[size_t(k)] = true;
                }
            }
            // Copied inside the lock so that refresh() below reads a consistent set without
            // holding it.
            snapshot = set;
        });
        refresh(snapshot);
        // A run ends only when all three kernels have passed the largest size.
        if (finished_[0] && finished_[1] && finished_[2]) {
            optimize_ = false; // the run ends; its results stay
            state_ = OptimizationState::Complete;
        } else if (!flowing) {
            // No frames, no measurements.
            zero(target_);
            optimize_ = false;
            state_ = OptimizationState::NoData;
        }
        return;
    }
    // Idle path: with a result for every kernel, OK is enabled and saved at once, so a completed
    // run is stored on the tick after it ends.
    const TuningSet set = target_.tuning();
    ok_enabled_ = resultsComplete(set);
    if (ok_enabled_) {
        ok();
    } else if (first && state_ == OptimizationState::Opened) {
        setOptimize(true);
    }
}

void GpuOptimizationModel::refresh(const TuningSet& set) {
    for (int k = 0; k < kTunedKernels; ++k) {
        const KernelTuning& kernel = set.kernels[size_t(k)];
        // Without a trial, the kernel keeps the size shown so far and shows the time of its last
        // frame.
        if (kernel.trials > 0) {
            shown_size_[size_t(k)] = kernel.bestSize;
            shown_time_[size_t(k)] = kernel.bestTime;
        } else {
            shown_time_[size_t(k)] = kernel.lastTime;
        }
    }
}

GpuOptimizationModel::KernelFields GpuOptimizationModel::fields(int k) const {
    KernelFields fields;
    char text[64];
    const int size = shown_size_[size_t(k)];
    // Zero means no value yet and shows a dash; the time below works the same way.
    if (size > 0) {
        std::snprintf(text, sizeof text, "%i", size);
        fields.size = text;
    } else {
        fields.size = " - ";
    }
    const int64_t time = shown_time_[size_t(k)];
    if (time > 0) {
        std::snprintf(text, sizeof text, "%.3fms", double(time) / 1e4);
        fields.time = text;
    } else {
        fields.time = " - ";
    }
    const int progress = progress_[size_t(k)];
    // No progress leaves the field empty; 100 (the last size, or finished) also highlights it.
    if (progress > 0) {
        std::snprintf(text, sizeof text, "%i%%", progress);
        fields.progress = text;
    }
    fields.highlighted = progress >= 100;
    return fields;
}

std::string GpuOptimizationModel::caption() const {
    return subject_.backend == TuningBackend::Cuda ? "GPU Uptimization->CUDA"
                                                   : "GPU Uptimization->OpenCL";
}

std::string GpuOptimizationModel::text() const {
    std::string out;
    char line[512];
    std::snprintf(line, sizeof line,
                  subject_.backend == TuningBackend::Cuda ? "Cuda #%i '%s'\n" : "OpenCL #%i '%s'\n",
                  subject_.deviceIndex + 1, subject_.deviceName.c_str());
    out += line;
    std::snprintf(line, sizeof line, "mp%i, pt%i, cc%i, fft%i\n\n", subject_.pairs, subject_.points,
                  subject_.ccfLength, subject_.fftSize);
    out += line;
    for (int k = 0; k < kTunedKernels; ++k) {
        const KernelFields f = fields(k);
        std::snprintf(line, sizeof line,
                      "KERNEL%i:\n  Best Size: %s%s\n  Best Time: %s%s \n  %s%s\n", k + 1, "",
                      f.size.c_str(), "", f.time.c_str(), "", f.progress.c_str());
        out += line;
    }
    return out;
}

} // namespace sonavirex::gpu
