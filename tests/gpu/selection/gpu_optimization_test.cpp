// The optimisation dialog's model on a hand-driven clock, over a simulated
// back-end whose kernel times have one known fastest size each: the run
// walks exactly the sizes the kernel allows and stores the fastest of them.
#include "gpu/selection/gpu_optimization.h"
#include "support/manual_tick_source.h"

#include <cmath>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::gpu {
namespace {

// A back-end measuring its kernels: each frame runs kernel k at the trial
// size while its flag is set (else at the current size), and kernel k takes
// longer the further the size is from fastest[k] (in octaves).
class SimulatedBackend final : public TuningTarget {
public:
    // Exercises the optimisation model against a simulated back-end whose per-kernel time grows
    // with the distance, in octaves, from a chosen fastest size. Each test drives the model with a
    // manual clock. Frames feed timings into the shared tuning set through tuningStep. Meanwhile
    // poll advances the model, which sets trial sizes in that set and finally saves through
    // saveKernelSizes. Cases check the sizes walked per kernel and the single save, the dialog
    // text and start-up timing, and cancelling mid-run. They also check closing without data,
    // without a back-end or by destroying the model, each leaving no kernel in trial.
    SimulatedBackend(std::array<int, 3> fastest, bool cuda) : fastest_(fastest), cuda_(cuda) {}

    // Public present_ lets a test make the back-end vanish while a run is under way.
    bool present() const override { return present_; }
    // Reads and edits of the set take the same mutex as frame(), which writes timings into it.
    TuningSet tuning() const override {
        std::lock_guard lock(mutex_);
        return set_;
    }
    void editTuning(const std::function<void(TuningSet&)>& edit) override {
        std::lock_guard lock(mutex_);
        edit(set_);
    }
    // Read without the lock; the sizes change only in saveKernelSizes.
    std::array<int, kTunedKernels> currentSizes() const override { return current_; }
    // Records every save and makes the saved sizes current, so later frames outside a trial run
    // them; it always reports success.
    bool saveKernelSizes(int k1, int k2, int k3) override {
        saved.push_back({k1, k2, k3});
        current_ = {k1, k2, k3};
        return true;
    }

    void frame() {
        std::lock_guard lock(mutex_);
        for (int k = 0; k < kTunedKernels; ++k) {
            const KernelTuning& kernel = set_.kernels[size_t(k)];
            // A kernel runs its trial size only while its tuning flag is set; otherwise it runs
            // the current size.
            const int size = kernel.tuning ? kernel.trialSize : current_[size_t(k)];
            // Time is 1000 · (1 + octaves) in 100 ns units, e.g. fastest 8: size 8 gives 1000
            // (0.100 ms) and size 4, one octave off, gives 2000 (0.200 ms).
            const double octaves = std::abs(std::log2(double(size) / fastest_[size_t(k)]));
            // The measurement goes into the shared set along with whether this back-end is CUDA.
            tuningStep(set_, k, size, int64_t(1000 * (1.0 + octaves)), cuda_);
        }
    }

    std::vector<std::array<int, 3>> saved;
    bool present_ = true;

private:
    std::array<int, 3> fastest_;
    bool cuda_;
    // Starting sizes 8, 4, 16, which the opening text shows as the best sizes.
    std::array<int, kTunedKernels> current_{8, 4, 16};
    mutable std::mutex mutex_;
    TuningSet set_;
};

// Fixed device name and CCF length 129; n is the FFT size, p the pair count, q the point count,
// and divisibility true is the case without a device query.
TuningSubject subject(TuningBackend backend, int n, int p, int q, bool divisibility = false) {
    TuningSubject s;
    s.backend = backend;
    s.divisibility = divisibility;
    s.deviceName = "pthread-test";
    s.pairs = p;
    s.points = q;
    s.ccfLength = 129;
    s.fftSize = n;
    return s;
}

// Three frames per 100 ms until the dialog closes; false when it never does.
bool runUntilClosed(GpuOptimizationModel& model, SimulatedBackend& backend,
                    test::ManualTickSource& clock, bool flowing = true) {
    // 3000 steps of 34 ms cover 102 s of clock time, enough for a full run and an end to one that
    // never closes.
    for (int step = 0; step < 3000 && !model.closing(); ++step) {
        // Without flowing data no frame is measured, and poll is told so.
        if (flowing) {
            backend.frame();
        }
        clock.advanceMs(34);
        model.poll(flowing);
    }
    return model.closing();
}

// Powers of two from "from" up to "to" inclusive, e.g. powers(4, 64) is 4, 8, 16, 32, 64; from
// must be positive or the loop does not end.
std::vector<int> powers(int from, int to) {
    std::vector<int> out;
    for (int a = from; a <= to; a *= 2) {
        out.push_back(a);
    }
    return out;
}

TEST(GpuOptimization, WalksTheAllowedSizesAndStoresTheFastest) {
    struct Case {
        const char* name;
        TuningSubject subject;
        std::array<int, 3> fastest;
        std::array<std::vector<int>, 3> tried;
        std::array<int, 3> stored;
    };
    const Case cases[] = {
        // 4096 · 496: 256 · 248 takes every size; 248 = 8 · 31 stops the
        // extraction at 8, so its fastest (16) is out of reach.
        {"opencl 32 mics",
         subject(TuningBackend::OpenCl, 4096, 496, 82944),
         {32, 16, 64},
         {{powers(4, 256), {2, 4, 8}, powers(4, 256)}},
         {32, 8, 64}},
        // 16 · 60 = 960 = 64 · 15; 60 = 4 · 15; an odd point count allows
        // nothing, yet the first size is measured all the same.
        {"opencl 16 mics, odd points",
         subject(TuningBackend::OpenCl, 256, 120, 999),
         {16, 4, 64},
         {{powers(4, 64), {2, 4}, {4}}},
         {16, 4, 4}},
        {"cuda after its device query",
         subject(TuningBackend::Cuda, 1024, 120, 1000),
         {128, 32, 256},
         {{powers(4, 256), powers(2, 256), powers(4, 256)}},
         {128, 32, 256}},
        {"cuda without its device query",
         subject(TuningBackend::Cuda, 1024, 120, 1000, true),
         {128, 32, 256},
         {{{4}, {2, 4}, {4, 8}}},
         {4, 4, 8}},
    };
    // Each case gets its own back-end, clock and model, so no state carries between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The CUDA flag follows the subject's back-end, so timings go in under the right kind.
        SimulatedBackend backend(c.fastest, c.subject.backend == TuningBackend::Cuda);
        test::ManualTickSource clock;
        GpuOptimizationModel model(backend, nullptr, c.subject, clock);
        ASSERT_TRUE(runUntilClosed(model, backend, clock));
        EXPECT_EQ(model.state(), OptimizationState::Saved);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(model.triedSizes(k), c.tried[size_t(k)]) << "kernel " << k + 1;
            // Every kernel's field ends highlighted and at 100%, even one that was allowed a
            // single size.
            EXPECT_TRUE(model.fields(k).highlighted);
            EXPECT_EQ(model.fields(k).progress, "100%");
        }
        // Exactly one save, and it holds the fastest among the tried sizes rather than the
        // simulated fastest when that was out of reach.
        ASSERT_EQ(backend.saved.size(), 1u);
        EXPECT_EQ(backend.saved[0], c.stored);
        for (const KernelTuning& kernel : backend.tuning().kernels) {
            EXPECT_FALSE(kernel.tuning) << "the kernels run the stored sizes again";
        }
    }
}

TEST(GpuOptimization, OpeningShowsTheCurrentSizesAndZeroesBothSets) {
    // Both back-ends start at 8, 4, 16; other plays the second back-end whose trial state opening
    // must clear.
    SimulatedBackend backend({8, 4, 16}, false);
    SimulatedBackend other({8, 4, 16}, true);
    // One frame before opening gives each kernel a time at its current size, 1000 units, shown
    // below as 0.100ms.
    backend.frame();
    other.editTuning([](TuningSet& set) { set.kernels[1].tuning = true; });
    test::ManualTickSource clock;
    // Building the model zeroes both sets, which clears the flag set on other just above.
    GpuOptimizationModel model(backend, &other, subject(TuningBackend::OpenCl, 4096, 496, 82944),
                               clock);
    EXPECT_EQ(model.caption(), "GPU Uptimization->OpenCL");
    EXPECT_FALSE(other.tuning().kernels[1].tuning);
    EXPECT_EQ(model.text(), "OpenCL #1 'pthread-test'\n"
                            "mp496, pt82944, cc129, fft4096\n\n"
                            "KERNEL1:\n  Best Size: 8\n  Best Time: 0.100ms \n  \n"
                            "KERNEL2:\n  Best Size: 4\n  Best Time: 0.100ms \n  \n"
                            "KERNEL3:\n  Best Size: 16\n  Best Time: 0.100ms \n  \n");
    // Nothing before the first tick; the first tick starts a run by itself.
    EXPECT_FALSE(model.optimizeDown());
    // A poll at time zero starts nothing.
    model.poll(true);
    EXPECT_FALSE(model.optimizeDown());
    // After 100 ms the run starts by itself and the optimise control shows as down.
    clock.advanceMs(100);
    model.poll(true);
    EXPECT_TRUE(model.optimizeDown());
    EXPECT_EQ(model.state(), OptimizationState::Running);
    // This frame runs kernel 1 at its first trial size, 4, one octave from the fastest 8.
    backend.frame();
    clock.advanceMs(100);
    model.poll(true);
    EXPECT_EQ(model.fields(0).size, "4");
    EXPECT_EQ(model.fields(0).time, "0.200ms"); // 2000 · 100 ns: an octave from 8
}

TEST(GpuOptimization, ReleasingMidwayKeepsOkDisabledAndStoresNothing) {
    SimulatedBackend backend({32, 8, 64}, false);
    test::ManualTickSource clock;
    GpuOptimizationModel model(backend, nullptr, subject(TuningBackend::OpenCl, 4096, 496, 82944),
                               clock);
    // Twenty steps are short of a full run, so the model is still running when it is cancelled.
    for (int step = 0; step < 20; ++step) {
        backend.frame();
        clock.advanceMs(34);
        model.poll(true);
    }
    ASSERT_EQ(model.state(), OptimizationState::Running);
    // Releasing the optimise control cancels the run at once.
    model.setOptimize(false);
    EXPECT_EQ(model.state(), OptimizationState::Cancelled);
    // Frames keep flowing after the cancel, and OK stays disabled throughout.
    for (int step = 0; step < 20; ++step) {
        backend.frame();
        clock.advanceMs(34);
        model.poll(true);
        EXPECT_FALSE(model.okEnabled());
    }
    EXPECT_FALSE(model.ok());
    EXPECT_TRUE(backend.saved.empty());
    EXPECT_FALSE(model.closing());
    // Cancelling clears every trial flag and resets every trial count.
    for (const KernelTuning& kernel : backend.tuning().kernels) {
        EXPECT_FALSE(kernel.tuning);
        EXPECT_EQ(kernel.trials, 0);
    }
}

TEST(GpuOptimization, ClosesWithoutDataOrBackEndAndLeavesNoTrialRunning) {
    struct Case {
        const char* name;
        bool flowing;
        bool present;
    };
    // Either no frames reach the model or the back-end reports itself absent; both must end in
    // NoData with nothing saved.
    for (const Case& c :
         {Case{"no data flowing", false, true}, Case{"back-end gone", true, false}}) {
        SCOPED_TRACE(c.name);
        SimulatedBackend backend({32, 8, 64}, false);
        test::ManualTickSource clock;
        GpuOptimizationModel model(backend, nullptr,
                                   subject(TuningBackend::OpenCl, 4096, 496, 82944), clock);
        // Starts the run by hand rather than waiting for the first tick.
        model.setOptimize(true);
        // The back-end's presence changes only after the model is built, so the model sees it go
        // mid-run.
        backend.present_ = c.present;
        ASSERT_TRUE(runUntilClosed(model, backend, clock, c.flowing));
        EXPECT_EQ(model.state(), OptimizationState::NoData);
        EXPECT_TRUE(backend.saved.empty());
    }
    // Closed by the user mid-run: the kernels go back to their stored sizes.
    SimulatedBackend backend({32, 8, 64}, false);
    test::ManualTickSource clock;
    {
        GpuOptimizationModel model(backend, nullptr,
                                   subject(TuningBackend::OpenCl, 4096, 496, 82944), clock);
        model.setOptimize(true);
        EXPECT_FALSE(model.ok()) << "no results yet";
    }
    // Checked after the model is gone: no kernel is left in trial and nothing was saved.
    for (const KernelTuning& kernel : backend.tuning().kernels) {
        EXPECT_FALSE(kernel.tuning);
    }
    EXPECT_TRUE(backend.saved.empty());
}

} // namespace
} // namespace sonavirex::gpu
