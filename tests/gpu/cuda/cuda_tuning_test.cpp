// CUDA tuning on the host emulation: the optimisation model walks the three
// kernels through their block sizes while real frames run, stores the
// fastest in the "Cuda(...)" section, and the back-end maps with them from
// the next frame on, giving the CPU's map. Sizes in the INI that the kernels
// cannot take count as none.
#include "app/gpu/gpu_backends.h"
#include "app/gpu/gpu_tuning_target.h"
#include "engine/acoustic/scene_fixture.h"
#include "gpu/cuda/cuda_host_emulation.h"
#include "gpu/selection/gpu_optimization.h"
#include "infra/ini/ini_file.h"
#include "support/manual_tick_source.h"
#include "support/temp_folder.h"

#include <cmath>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

using engine::AcousticEngine;

// Builds the install choice used by both tests: CUDA only, through the host emulation table, with
// a sixty-second frame timeout and the INI in the test's temporary folder. The first test runs a
// CPU engine and a CUDA engine side by side on one noise scene. On a hand-driven clock that moves
// 20 ms per block, it polls the optimisation model until the model closes, then checks the sizes
// tried per kernel and that each stored size is among them. It also checks that the next frames
// map at those sizes within 1e-5 of the CPU peak. The second test writes a sizes section by hand
// per case and checks which sets are loaded and which sizes the kernels then run.
GpuInstallChoice emulated(const std::string& ini) {
    GpuInstallChoice choice;
    choice.enableOpenCl = false;
    // OpenCL is turned off above, so the report's CUDA part is the only one that matters here.
    choice.cudaTable = &gpu::cudaHostEmulation({});
    choice.cudaTimeout = std::chrono::milliseconds(60000);
    choice.cudaIniPath = ini;
    return choice;
}

// Small settings at 48 kHz with hi-res 1 and no weighting; the frame size is then set to 256
// samples.
engine::EngineSettings settings() {
    engine::EngineSettings s = engine::test::smallSettings(48000, 1, engine::Weighting::None);
    s.frameSize = 256;
    return s;
}

// One noise source at the cell a third across and half down the map, cut into blocks of the
// engine's hop length.
scene::SceneBlocks sceneBlocks(const AcousticEngine& engine) {
    const engine::test::GridCell cell{engine.mapWidth() / 3, engine.mapHeight() / 2};
    return scene::SceneBlocks(
        engine::test::sceneFor(engine,
                               {{engine::test::positionOf(engine, cell), scene::noiseSignal(11)}}),
        engine.frame().hop);
}

// Section name from the subject in the order device, pairs, points, CCF length, FFT size, e.g. 16
// microphones give Cuda(name)(120)(...)(...)(...).
std::string sizesSection(const gpu::TuningSubject& s) {
    char text[400];
    std::snprintf(text, sizeof text, "Cuda(%s)(%i)(%i)(%i)(%i)", s.deviceName.c_str(), s.pairs,
                  s.points, s.ccfLength, s.fftSize);
    return text;
}

// The engine is captured by reference, so it must outlive every target built over it; each use
// runs at once and always reports true.
WithEngine over(AcousticEngine& engine) {
    return [&engine](const std::function<void(AcousticEngine&)>& use) {
        use(engine);
        return true;
    };
}

TEST(CudaTuning, StoresTheFastestBlockSizesAndMapsWithThem) {
    test::TempFolder folder;
    const std::string ini = folder.file("Sonavirex.ini");
    AcousticEngine cpu;
    AcousticEngine gpu;
    // Both engines get identical settings and sixteen microphones; only the second receives the
    // CUDA back-end.
    ASSERT_TRUE(cpu.install(settings(), engine::test::micsOf(16)));
    ASSERT_TRUE(gpu.install(settings(), engine::test::micsOf(16)));
    const GpuInstallReport report = installGpuBackends(gpu, emulated(ini));
    ASSERT_TRUE(report.cuda.installed) << report.cuda.failure;
    gpu.selectGpu(engine::GpuKind::Cuda, true);
    scene::SceneBlocks cpuBlocks = sceneBlocks(cpu);
    // Both streams come from the CPU engine's geometry; with identical settings the two engines
    // are fed the same input.
    scene::SceneBlocks gpuBlocks = sceneBlocks(cpu);

    EngineTuningTarget target(over(gpu), engine::GpuKind::Cuda);
    ASSERT_TRUE(target.present());
    const gpu::TuningSubject subject = target.subject();
    // False means the device query was answered, which is what lets every power of two up to 256
    // be tried.
    EXPECT_FALSE(subject.divisibility) << "the emulated device answers its query";
    // Sixteen microphones give 16 · 15 / 2 = 120 pairs.
    EXPECT_EQ(subject.pairs, 120);
    test::ManualTickSource clock;
    std::array<std::vector<int>, 3> tried;
    {
        // The model lives only in this block, so its tried sizes are copied out before it is
        // destroyed and before the INI is read.
        gpu::GpuOptimizationModel model(target, nullptr, subject, clock);
        // Each step feeds one block to each engine, moves the clock 20 ms and polls with data
        // flowing; the 20000-block cap ends a run that never closes.
        for (int block = 0; block < 20000 && !model.closing(); ++block) {
            cpu.processBlock(cpuBlocks.next());
            gpu.processBlock(gpuBlocks.next());
            clock.advanceMs(20);
            model.poll(true);
        }
        ASSERT_EQ(model.state(), gpu::OptimizationState::Saved);
        for (int k = 0; k < 3; ++k) {
            tried[size_t(k)] = model.triedSizes(k);
        }
    }
    // After the device query every power of two up to 256 is tried.
    EXPECT_EQ(tried[0], (std::vector<int>{4, 8, 16, 32, 64, 128, 256}));
    // Kernel 2's walk starts one step lower, at 2, than the other two kernels.
    EXPECT_EQ(tried[1], (std::vector<int>{2, 4, 8, 16, 32, 64, 128, 256}));
    EXPECT_EQ(tried[2], (std::vector<int>{4, 8, 16, 32, 64, 128, 256}));

    const std::string section = sizesSection(subject);
    std::array<int, 3> stored{};
    for (int k = 0; k < 3; ++k) {
        // A missing key reads as 0, which is never among the tried sizes, so the find below fails
        // for it.
        stored[size_t(k)] = iniReadInt(ini, section, "Kernel" + std::to_string(k + 1), 0);
        EXPECT_NE(std::find(tried[size_t(k)].begin(), tried[size_t(k)].end(), stored[size_t(k)]),
                  tried[size_t(k)].end())
            << "kernel " << k + 1 << " stored " << stored[size_t(k)];
    }
    gpu::CCudaEngine* cuda = attachedCuda(gpu);
    ASSERT_NE(cuda, nullptr);
    EXPECT_TRUE(cuda->kernelSizesStored());

    // The next frames run at the stored sizes and still give the CPU's map.
    engine::test::feed(gpu, gpuBlocks);
    engine::test::feed(cpu, cpuBlocks);
    // The sizes the last frames ran with must equal the three values read from the INI.
    EXPECT_EQ(cuda->blockSizes(), stored);
    // Guards against a silent fall-back: the GPU engine's last map must have come through CUDA.
    ASSERT_EQ(gpu.lastMapProcessor(), AcousticEngine::kCudaMapped);
    const int points = cpu.mapWidth() * cpu.mapHeight();
    float peak = 0.0f;
    float worst = 0.0f;
    // The tolerance is relative to the CPU peak, e.g. a peak of 2.0 allows differences up to 2e-5.
    for (int p = 0; p < points; ++p) {
        peak = std::max(peak, std::abs(cpu.map()[p]));
        worst = std::max(worst, std::abs(cpu.map()[p] - gpu.map()[p]));
    }
    ASSERT_GT(peak, 0.0f);
    EXPECT_LE(worst, 1e-5f * peak);
    // Beyond the tolerance, the strongest point must be the same point in both maps.
    EXPECT_EQ(engine::test::mapPeak(cpu), engine::test::mapPeak(gpu));
}

TEST(CudaTuning, StoredSizesTheKernelsCannotTakeCountAsNone) {
    struct Case {
        const char* name;
        const char* k1;
        const char* k2;
        const char* k3;
        // Sizes the frames run with after loading: the set itself when it is accepted, otherwise
        // 64, 4, 32.
        std::array<int, 3> used;
        // Whether loadKernelSizes accepts the set and reports it as stored.
        bool stored;
    };
    const Case cases[] = {
        {"valid", "128", "8", "64", {128, 8, 64}, true},
        {"one missing", "128", "", "64", {64, 4, 32}, false},
        {"zero", "0", "8", "64", {64, 4, 32}, false},
        {"negative", "128", "-8", "64", {64, 4, 32}, false},
        {"beyond 256", "128", "8", "4096", {64, 4, 32}, false},
        {"not a number", "big", "8", "64", {64, 4, 32}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const std::string ini = folder.file("Sonavirex.ini");
        AcousticEngine gpu;
        ASSERT_TRUE(gpu.install(settings(), engine::test::micsOf(16)));
        // The section is known only once a back-end is there: install, write, install again.
        ASSERT_TRUE(installGpuBackends(gpu, emulated(ini)).cuda.installed);
        // Taken from the attached back-end's own subject, so the name matches the section the
        // loader reads.
        const std::string section = sizesSection(attachedCuda(gpu)->tuningSubject());
        std::string text = "[" + section + "]\n";
        for (const auto& [key, value] :
             {std::pair{"Kernel1", c.k1}, std::pair{"Kernel2", c.k2}, std::pair{"Kernel3", c.k3}}) {
            // An empty value leaves its key out of the file altogether, which is the "one missing"
            // case.
            if (value[0] != '\0') {
                text += std::string(key) + "=" + value + "\n";
            }
        }
        // Each case has a fresh folder, so the first install found no section and only this text
        // is loaded below.
        test::writeFileText(ini, text);
        gpu::CCudaEngine* cuda = attachedCuda(gpu);
        // Loading is asked for explicitly here because the section was written after installation.
        EXPECT_EQ(cuda->loadKernelSizes(), c.stored);
        EXPECT_EQ(cuda->kernelSizesStored(), c.stored);
        gpu.selectGpu(engine::GpuKind::Cuda, true);
        scene::SceneBlocks blocks = sceneBlocks(gpu);
        engine::test::feed(gpu, blocks);
        ASSERT_EQ(gpu.lastMapProcessor(), AcousticEngine::kCudaMapped);
        // Even a refused set leaves the frames mapping through CUDA, just at 64, 4, 32.
        EXPECT_EQ(cuda->blockSizes(), c.used);
    }
}

} // namespace
} // namespace sonavirex::app
