// The processor selection rules, the button's cycle and texts, the load
// indicators and the work-group size rules of the tuning.
#include "gpu/common/kernel_tuning.h"
#include "gpu/selection/first_start.h"
#include "gpu/selection/math_processor.h"

#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::gpu {
namespace {

// Builds a selection with both back ends marked installed; every other field keeps its default.
ProcessorSelection both() {
    ProcessorSelection s;
    s.openClInstalled = s.cudaInstalled = true;
    return s;
}

// Settings can arrive with both use flags set; afterLoad resolves that by clearing the OpenCL
// flag, so CUDA alone stays selected and current.
TEST(ProcessorSelection, BothFlagsOnLoadingKeepCudaOnly) {
    ProcessorSelection s = both();
    s.useCuda = s.useOpenCl = true;
    s.afterLoad();
    EXPECT_TRUE(s.useCuda);
    EXPECT_FALSE(s.useOpenCl);
    EXPECT_EQ(s.current(), MathProcessor::Cuda);
}

// current() picks CUDA only when it is enabled, installed and used, and prefers it over OpenCL;
// OpenCL needs the same three conditions; in every other row the CPU is current.
TEST(ProcessorSelection, CurrentFollowsFlagsEnablesAndInstalledBackEnds) {
    struct Case {
        const char* name;
        bool enableCuda, cudaInstalled, useCuda, enableOpenCl, openClInstalled, useOpenCl;
        MathProcessor current;
    };
    // In "cuda disabled" both use flags are set, so the unusable CUDA hands over to OpenCL; in
    // "cuda absent" CUDA is used but not installed and OpenCL is not used, so the result is the
    // CPU.
    const Case cases[] = {
        {"nothing selected", true, true, false, true, true, false, MathProcessor::Cpu},
        {"cuda", true, true, true, true, true, false, MathProcessor::Cuda},
        {"cuda wins", true, true, true, true, true, true, MathProcessor::Cuda},
        {"cuda disabled", false, true, true, true, true, true, MathProcessor::OpenCl},
        {"cuda absent", true, false, true, true, true, false, MathProcessor::Cpu},
        {"opencl", true, false, false, true, true, true, MathProcessor::OpenCl},
        {"opencl disabled", true, false, false, false, true, true, MathProcessor::Cpu},
    };
    for (const Case& c : cases) {
        ProcessorSelection s;
        s.enableCuda = c.enableCuda;
        s.cudaInstalled = c.cudaInstalled;
        s.useCuda = c.useCuda;
        s.enableOpenCl = c.enableOpenCl;
        s.openClInstalled = c.openClInstalled;
        s.useOpenCl = c.useOpenCl;
        EXPECT_EQ(s.current(), c.current) << c.name;
    }
}

// Each click moves to the next available processor in the order CUDA, OpenCL, CPU, wrapping around
// and skipping unavailable ones; the returned processor must also be current() afterwards.
TEST(ProcessorSelection, ButtonCyclesThroughTheAvailableProcessors) {
    struct Case {
        const char* name;
        bool cuda, openCl;
        std::vector<MathProcessor> clicks;
    };
    using P = MathProcessor;
    const Case cases[] = {
        {"all", true, true, {P::Cuda, P::OpenCl, P::Cpu, P::Cuda}},
        {"no cuda", false, true, {P::OpenCl, P::Cpu, P::OpenCl}},
        {"no opencl", true, false, {P::Cuda, P::Cpu, P::Cuda}},
        {"cpu only", false, false, {P::Cpu, P::Cpu}},
    };
    for (const Case& c : cases) {
        ProcessorSelection s;
        s.enableCuda = c.cuda;
        // cudaInstalled is always true here, so CUDA's availability comes from enableCuda alone
        // while OpenCL's comes from openClInstalled.
        s.cudaInstalled = true;
        s.openClInstalled = c.openCl;
        for (size_t i = 0; i < c.clicks.size(); ++i) {
            EXPECT_EQ(s.click(), c.clicks[i]) << c.name << " click " << i;
            EXPECT_EQ(s.current(), c.clicks[i]) << c.name;
        }
    }
}

// backendFailed moves to the next valid processor and leaves the failed back end unselectable:
// after both failures chooseCuda and chooseOpenCl return false and the CPU remains.
TEST(ProcessorSelection, AFailedBackEndFallsToTheNextValidProcessor) {
    ProcessorSelection s = both();
    ASSERT_TRUE(s.chooseCuda());
    s.useOpenCl = true; // as a setting may leave it
    // Because useOpenCl is also set, the CUDA failure lands on OpenCL rather than the CPU.
    s.backendFailed(MathProcessor::Cuda);
    EXPECT_EQ(s.current(), MathProcessor::OpenCl);
    s.backendFailed(MathProcessor::OpenCl);
    EXPECT_EQ(s.current(), MathProcessor::Cpu);
    EXPECT_FALSE(s.chooseCuda());
    EXPECT_FALSE(s.chooseOpenCl());
}

// The hint numbers its entries from 1 and joins them with CRLF; the CPU entry shows its name and
// count as "Xeon x4".
TEST(ProcessorTexts, HintMenuAndStatus) {
    ProcessorNames names{"Xeon", 4, "Card", "Pocl", 0, 1};
    EXPECT_EQ(processorHint(names), "Math processor for beamforming:\r\n1.CPU: Xeon x4\r\n"
                                    "2.GPU-CUDA: Card\r\n3.GPU-OpenCL: Pocl");
    // An empty CUDA name removes the CUDA entry, so OpenCL moves up to number 2.
    names.cuda.clear();
    EXPECT_EQ(processorHint(names),
              "Math processor for beamforming:\r\n1.CPU: Xeon x4\r\n2.GPU-OpenCL: Pocl");
    EXPECT_EQ(menuCaption(MathProcessor::Cpu, names), "CPU: Xeon x4");
    EXPECT_EQ(menuCaption(MathProcessor::OpenCl, names), "GPU-OpenCL: Pocl");
    EXPECT_EQ(processorStatusText(MathProcessor::OpenCl, names), "GPU: OpenCL #2 'Pocl'");
    EXPECT_EQ(processorStatusText(MathProcessor::Cpu, names), "CPU");
}

TEST(LoadIndicators, OverloadAndFifoMeters) {
    struct Overload {
        double margin;
        int image;
        double percent;
    };
    // overloadPercent is 100 divided by the margin, so 0.5 reads 200 and 1.22 about 81.97; a
    // margin of 0 gives 0 percent and image -1, and with 20 images a margin of 10 shows image 19.
    for (const Overload& c :
         {Overload{1.0, 0, 100.0}, Overload{0.5, 0, 200.0}, Overload{1.22, 5, 100.0 / 1.22},
          Overload{10.0, 19, 10.0}, Overload{0.0, -1, 0.0}}) {
        EXPECT_EQ(overloadImage(c.margin, 20), c.image) << c.margin;
        EXPECT_DOUBLE_EQ(overloadPercent(c.margin), c.percent) << c.margin;
    }
    struct Fifo {
        int fill, image;
    };
    // With 12 images, fills up to 53 keep image 12, 54 drops to 11, and 98 or more show image 0.
    for (const Fifo& c : {Fifo{0, 12}, Fifo{46, 12}, Fifo{47, 12}, Fifo{53, 12}, Fifo{54, 11},
                          Fifo{98, 0}, Fifo{100, 0}}) {
        EXPECT_EQ(fifoImage(c.fill, 12), c.image) << c.fill;
    }
}

// The text is empty before any update; the first two readings are taken as they come, then each
// update moves the value 3.3 percent of the way toward the reading: 20 + 0.033 x (120 - 20) =
// 23.3.
TEST(LoadIndicators, GflopsAreShownThenSmoothed) {
    GflopsSmoother g;
    EXPECT_EQ(g.text(), "");
    g.update(10.0);
    EXPECT_EQ(g.text(), "10.0 GFLOPS");
    g.update(20.0);
    EXPECT_DOUBLE_EQ(g.value(), 20.0);
    g.update(120.0);
    EXPECT_DOUBLE_EQ(g.value(), 20.0 + 100.0 * 0.033);
    // After reset a negative reading shows no text, as before any update.
    g.reset();
    g.update(-1.0);
    EXPECT_EQ(g.text(), "");
}

// Every size from 1 to 256 is tried for the first two OpenCL kernels with the same dimensions; the
// first accepts powers of two up to 256, the second only up to 8.
TEST(KernelTuning, OpenClTrialSizesFor4096And496Pairs) {
    std::vector<int> first, second;
    for (int a = 1; a <= 256; ++a) {
        if (trialSizeValid(TuningBackend::OpenCl, 0, a, 4096, 496, 82944)) {
            first.push_back(a);
        }
        if (trialSizeValid(TuningBackend::OpenCl, 1, a, 4096, 496, 82944)) {
            second.push_back(a);
        }
    }
    EXPECT_EQ(first, (std::vector<int>{1, 2, 4, 8, 16, 32, 64, 128, 256}));
    EXPECT_EQ(second, (std::vector<int>{1, 2, 4, 8}));
    EXPECT_TRUE(trialSizeValid(TuningBackend::Cuda, 1, 128, 4096, 496, 82944));
    // The extra true argument rejects the size 128 that CUDA otherwise accepts for the second
    // kernel.
    EXPECT_FALSE(trialSizeValid(TuningBackend::Cuda, 1, 128, 4096, 496, 82944, true));
    EXPECT_FALSE(trialSizeValid(TuningBackend::Cuda, 2, 3, 4096, 496, 82944));
}

// A shorter time replaces the best size and time, and tuning stops once the trial count reaches
// trialLimit; the third trial (16 at 90) ends it with the best still 8 at 80.
TEST(KernelTuning, StepsKeepTheBestAndStopAtTheLimit) {
    TuningSet set;
    set.trialLimit = 3;
    set.kernels[0].tuning = true;
    tuningStep(set, 0, 4, 100, false);
    tuningStep(set, 0, 8, 80, false);
    EXPECT_EQ(set.kernels[0].bestSize, 8);
    EXPECT_EQ(set.kernels[0].bestTime, 80);
    EXPECT_TRUE(set.kernels[0].tuning);
    tuningStep(set, 0, 16, 90, false);
    EXPECT_FALSE(set.kernels[0].tuning);
    EXPECT_EQ(set.kernels[0].bestSize, 8);
    // CUDA: a time more than twice the best ends the trials at once.
    TuningSet cuda;
    cuda.trialLimit = 5;
    cuda.kernels[2].tuning = true;
    tuningStep(cuda, 2, 32, 10, true);
    tuningStep(cuda, 2, 64, 25, true);
    EXPECT_FALSE(cuda.kernels[2].tuning);
    // The trial count jumps to the limit of 5 although only two trials ran, since 25 is over twice
    // the best of 10.
    EXPECT_EQ(cuda.kernels[2].trials, 5);
}

} // namespace
} // namespace sonavirex::gpu

namespace sonavirex::gpu {
namespace {

// chooseAtFirstStart takes CUDA and returns true only when it is enabled, installed and healthy;
// otherwise it returns false and the loaded OpenCL flag decides between OpenCL and the CPU.
TEST(ProcessorSelection, FirstStartChoosesAHealthyCudaAndDropsOpenCl) {
    struct Case {
        const char* name;
        bool enableCuda;
        bool cudaInstalled;
        bool healthy;
        bool loadedOpenCl; // "OpenCL" as loaded
        bool chosen;
        MathProcessor current;
    };
    const Case cases[] = {
        {"cuda qualifies", true, true, true, true, true, MathProcessor::Cuda},
        {"cuda disabled", false, true, true, true, false, MathProcessor::OpenCl},
        {"cuda not installed", true, false, true, false, false, MathProcessor::Cpu},
        {"cuda with an error", true, true, false, true, false, MathProcessor::OpenCl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessorSelection s;
        s.enableCuda = c.enableCuda;
        s.cudaInstalled = c.cudaInstalled;
        s.openClInstalled = true;
        s.useOpenCl = c.loadedOpenCl;
        EXPECT_EQ(chooseAtFirstStart(s, c.healthy), c.chosen);
        EXPECT_EQ(s.current(), c.current);
        // OpenCL stays enabled unless CUDA took over.
        EXPECT_EQ(s.enableOpenCl, !c.chosen);
    }
}

} // namespace
} // namespace sonavirex::gpu
