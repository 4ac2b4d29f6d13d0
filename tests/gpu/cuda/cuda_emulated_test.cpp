// CCudaEngine end to end on the host emulation of the CUDA runtime (FFTW
// plans, the kernel library's own kernel bodies): the same map as the CPU
// path; every failing call is counted with its location code and the engine
// maps on the CPU; the version gate and the device choice.
#include "app/gpu/gpu_backends.h"
#include "app/gpu/gpu_frame_setup.h"
#include "cuda_kernels/kernel_bodies.h"
#include "engine/acoustic/scene_fixture.h"
#include "gpu/cuda/cuda_host_emulation.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

using engine::AcousticEngine;

// Counts only CUDA failures reported through engineGpuFailed; the other callbacks do nothing.
struct Listener final : engine::EngineListener {
    void engineInstallProgress(int) override {}
    void engineMapReady() override {}
    void engineOverload() override {}
    void engineGpuFailed(engine::GpuKind kind) override {
        failures += kind == engine::GpuKind::Cuda ? 1 : 0;
    }
    int failures = 0;
};

// OpenCL is disabled and CUDA is routed to the host emulation built from setup, so CUDA is the
// only GPU path tried.
GpuInstallChoice emulated(const gpu::CudaEmulationSetup& setup = {}) {
    GpuInstallChoice choice;
    choice.enableOpenCl = false;
    choice.cudaTable = &gpu::cudaHostEmulation(setup);
    choice.cudaTimeout = std::chrono::milliseconds(60000);
    return choice;
}

// Takes the small test settings at 48000 Hz with the given resolution and weighting, then
// overrides the frame size.
engine::EngineSettings settings(int frame, int hiRes, engine::Weighting weighting) {
    engine::EngineSettings s = engine::test::smallSettings(48000, hiRes, weighting);
    s.frameSize = frame;
    return s;
}

// Places two noise sources: one a third across and halfway down, the other three quarters across
// and a quarter down, seeded seed and seed + 4. Positions come from geometry and blocks are cut at
// the fed engine's hop, so passing the CPU engine as geometry gives both engines the same scene.
void feedScene(AcousticEngine& engine, const AcousticEngine& geometry, int seed = 7) {
    const engine::test::GridCell cell{geometry.mapWidth() / 3, geometry.mapHeight() / 2};
    scene::SceneBlocks blocks(
        engine::test::sceneFor(
            geometry, {{engine::test::positionOf(geometry, cell), scene::noiseSignal(seed)},
                       {engine::test::positionOf(
                            geometry, {geometry.mapWidth() * 3 / 4, geometry.mapHeight() / 4}),
                        scene::noiseSignal(seed + 4)}}),
        engine.frame().hop);
    engine::test::feed(engine, blocks);
}

struct MapCase {
    const char* name;
    int mics;
    int frame;
    int hiRes;
    engine::Weighting weighting;
    bool hole;
};

class CudaEmulatedMap : public ::testing::TestWithParam<MapCase> {};

// Installs two identical engines and gives only one GPU backends. With holes, both get a large
// hole on the first source's cell and a medium one at the grid corner.
TEST_P(CudaEmulatedMap, MatchesTheCpuPath) {
    const MapCase& c = GetParam();
    AcousticEngine cpu;
    AcousticEngine gpu;
    ASSERT_TRUE(cpu.install(settings(c.frame, c.hiRes, c.weighting), engine::test::micsOf(c.mics)));
    ASSERT_TRUE(gpu.install(settings(c.frame, c.hiRes, c.weighting), engine::test::micsOf(c.mics)));
    const GpuInstallReport report = installGpuBackends(gpu, emulated());
    ASSERT_TRUE(report.cuda.installed) << report.cuda.failure;
    gpu.selectGpu(engine::GpuKind::Cuda, true);
    if (c.hole) {
        const array::Position3 at =
            engine::test::positionOf(cpu, {cpu.mapWidth() / 3, cpu.mapHeight() / 2});
        for (AcousticEngine* e : {&cpu, &gpu}) {
            e->blackHoles().place(at.x, at.y, true, engine::BlackHoleSize::Large);
            e->blackHoles().place(e->beamformer().grid().halfWidth(),
                                  -e->beamformer().grid().halfHeight(), false,
                                  engine::BlackHoleSize::Medium);
        }
    }
    feedScene(cpu, cpu);
    feedScene(gpu, cpu);
    // Confirms the map really came from CUDA; otherwise the comparison would be CPU against CPU.
    ASSERT_EQ(gpu.lastMapProcessor(), AcousticEngine::kCudaMapped);
    const int points = cpu.mapWidth() * cpu.mapHeight();
    float peak = 0.0f;
    float worst = 0.0f;
    for (int p = 0; p < points; ++p) {
        peak = std::max(peak, std::abs(cpu.map()[p]));
        worst = std::max(worst, std::abs(cpu.map()[p] - gpu.map()[p]));
    }
    // A zero peak would shrink the tolerance to zero and hide an empty map.
    ASSERT_GT(peak, 0.0f);
    // The tolerance is relative: a peak of 200 allows a difference of at most 0.002 per point.
    EXPECT_LE(worst, 1e-5f * peak);
    EXPECT_EQ(engine::test::mapPeak(cpu), engine::test::mapPeak(gpu));
    EXPECT_EQ(mappingProcessorText(gpu, report), "GPU: Cuda #1 'Host emulation'");
    gpu.uninstall();
    // After uninstalling, the emulation must hold no allocations.
    EXPECT_EQ(gpu::cudaEmulationLiveAllocations(), 0);
}

// The cases cover 16 and 32 mics, both frame sizes, both resolutions, three weightings, and runs
// with and without holes.
const MapCase kMapCases[] = {
    {"m16_f256_hr1", 16, 256, 1, engine::Weighting::None, false},
    {"m16_f1024_hr2_a_holes", 16, 1024, 2, engine::Weighting::A, true},
    {"m32_f256_hr2_holes", 32, 256, 2, engine::Weighting::None, true},
    {"m32_f1024_hr1_c", 32, 1024, 1, engine::Weighting::C, false},
};

INSTANTIATE_TEST_SUITE_P(Emulation, CudaEmulatedMap, ::testing::ValuesIn(kMapCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The nth call to the named entry fails with the given status; atInstall says whether that call
// happens during install or while mapping a frame.
struct Fault {
    const char* name;
    const char* entry;
    int nth;
    int status;
    bool atInstall;
    bool holes;
    const char* code; // the first failure's location code and status
};

class CudaFault : public ::testing::TestWithParam<Fault> {};

// The failure is armed before install. Either way the engine ends up mapping on the CPU and drops
// the CUDA backend. The listener hears of it only for frame-time failures, and the message comes
// from the install report or the frame-failure callback.
TEST_P(CudaFault, IsCountedWithItsCodeAndTheCpuMaps) {
    const Fault& c = GetParam();
    Listener listener;
    AcousticEngine engine(engine::EngineHooks{nullptr, &listener});
    ASSERT_TRUE(
        engine.install(settings(256, 1, engine::Weighting::None), engine::test::micsOf(16)));
    if (c.holes) {
        engine.blackHoles().place(0.0f, 0.0f, true, engine::BlackHoleSize::Small);
    }
    GpuInstallChoice choice = emulated();
    std::string frameFailure;
    choice.onFrameFailure = [&frameFailure](engine::GpuKind, const std::string& why) {
        frameFailure = why;
    };
    gpu::failCudaEmulationCall(c.entry, c.nth, c.status);
    const GpuInstallReport report = installGpuBackends(engine, choice);
    EXPECT_EQ(report.cuda.installed, !c.atInstall) << report.cuda.failure;
    engine.selectGpu(engine::GpuKind::Cuda, true);
    feedScene(engine, engine);
    EXPECT_EQ(engine.lastMapProcessor(), AcousticEngine::kCpuMapped);
    EXPECT_EQ(listener.failures, c.atInstall ? 0 : 1);
    EXPECT_FALSE(engine.hasGpuBackend(engine::GpuKind::Cuda));
    const std::string& why = c.atInstall ? report.cuda.failure : frameFailure;
    EXPECT_NE(why.find(c.code), std::string::npos) << why;
    EXPECT_EQ(gpu::cudaEmulationLiveAllocations(), 0);
}

// The memcpy faults are told apart by call count: calls 1 and 2 fail at install, 3 and 5 during a
// frame. For cuFFT entries the reported status differs from the injected one; for example,
// cufftExecC2C failing with 5 shows as status 1005. The eraser launch is reached only with holes
// placed.
const Fault kFaults[] = {
    {"pair_buffer", "malloc", 1, 2, true, false, "(code 160, status 2)"},
    {"ccf_buffer", "malloc", 3, 2, true, false, "(code 180, status 2)"},
    {"pair_table_copy", "memcpy", 1, 1, true, false, "(code 210, status 1)"},
    {"fft_plan", "cufftPlan1d", 1, 9, true, false, "(code 205, status 1001)"},
    {"lookup_copy", "memcpy", 2, 1, true, false, "(code 240, status 1)"},
    {"spectra_copy", "memcpy", 3, 700, false, false, "(code 250, status 700)"},
    {"cross_spectrum_launch", "rijProcess", 1, 9, false, false, "(code 280, status 9)"},
    {"fft", "cufftExecC2C", 1, 5, false, false, "(code 300, status 1005)"},
    {"extraction_launch", "crossCorrProcess", 1, 9, false, false, "(code 320, status 9)"},
    {"eraser_launch", "blackHoles", 1, 9, false, true, "(code 333, status 9)"},
    {"map_launch", "beamformer", 1, 9, false, false, "(code 340, status 9)"},
    {"map_copy_back", "memcpy", 5, 700, false, false, "(code 360, status 700)"},
};

INSTANTIATE_TEST_SUITE_P(Emulation, CudaFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// In these cases the setup gives driver version, cuFFT version, device count and device name, as
// the expected reasons and reported names show.
struct Gate {
    const char* name;
    gpu::CudaEmulationSetup setup;
    const char* reason;
};

class CudaGate : public ::testing::TestWithParam<Gate> {};

TEST_P(CudaGate, LeavesCudaUninstalled) {
    const Gate& c = GetParam();
    AcousticEngine engine;
    ASSERT_TRUE(
        engine.install(settings(256, 1, engine::Weighting::None), engine::test::micsOf(16)));
    const GpuInstallReport report = installGpuBackends(engine, emulated(c.setup));
    EXPECT_FALSE(report.cuda.installed);
    EXPECT_NE(report.cuda.failure.find(c.reason), std::string::npos) << report.cuda.failure;
    EXPECT_EQ(gpu::cudaEmulationLiveAllocations(), 0);
}

// The minimums in the listing test are driver 10010 and cuFFT 10101, so driver 10000 fails, cuFFT
// 10000 fails, and 12000 with 11200 passes the gate.
const Gate kGates[] = {
    {"no_driver", {0, 11200, 1, "x"}, "no CUDA driver (driver 0, cuFFT 11200)"},
    {"old_driver", {10000, 11200, 1, "x"}, "no CUDA driver (driver 10000, cuFFT 11200)"},
    {"old_cufft", {12000, 10000, 1, "x"}, "no CUDA driver (driver 12000, cuFFT 10000)"},
    {"no_device", {12000, 11200, 0, "x"}, "no CUDA device"},
};

INSTANTIATE_TEST_SUITE_P(Emulation, CudaGate, ::testing::ValuesIn(kGates),
                         [](const auto& info) { return std::string(info.param.name); });

// An index of 5 with two devices falls back to device 0, and the report carries the name the setup
// gives.
TEST(CudaChoice, DeviceIndexBeyondTheCountTakesDeviceZero) {
    AcousticEngine engine;
    ASSERT_TRUE(
        engine.install(settings(256, 1, engine::Weighting::None), engine::test::micsOf(16)));
    GpuInstallChoice choice = emulated({12000, 11200, 2, "Second"});
    choice.cudaDevice = 5;
    const GpuInstallReport report = installGpuBackends(engine, choice);
    ASSERT_TRUE(report.cuda.installed) << report.cuda.failure;
    EXPECT_EQ(report.cuda.device, "Second");
}

TEST(CudaDeviceList, ReportsEachDeviceOrWhyNone) {
    // Without a table, the listing has no runtime and reports the given reason unchanged.
    const gpu::CudaListing none = gpu::listCudaDevices(nullptr, "no CUDA runtime (libcudart.so)");
    EXPECT_FALSE(none.runtime);
    EXPECT_EQ(none.state, "no CUDA runtime (libcudart.so)");
    const gpu::CudaListing gated =
        gpu::listCudaDevices(&gpu::cudaHostEmulation({0, 11200, 1, "x"}), "");
    EXPECT_EQ(gated.state, "Invalid CUDA versions: 0<10010 || 11200<10101");
    const gpu::CudaListing two =
        gpu::listCudaDevices(&gpu::cudaHostEmulation({12000, 11200, 2, "Card"}), "");
    ASSERT_EQ(two.devices.size(), 2u);
    EXPECT_NE(two.devices[1].text.find("Device name: Card\r\n"), std::string::npos);
    // The emulation says SM 7.5 with 2 multiprocessors at 1000 MHz.
    EXPECT_NE(two.devices[0].text.find("Cuda cores: 128 (2x64) @ 1000 MHz"), std::string::npos)
        << two.devices[0].text;
}

TEST(CudaCores, UnknownMajorsGiveNoFigure) {
    struct Case {
        int major, minor, cores;
    };
    // Known architectures give cores per multiprocessor; majors 0, 4 and 12 give 0.
    for (const Case& c : {Case{1, 0, 8}, Case{2, 0, 32}, Case{2, 1, 48}, Case{3, 5, 192},
                          Case{5, 2, 128}, Case{6, 0, 64}, Case{6, 1, 128}, Case{7, 5, 64},
                          Case{8, 6, 128}, Case{0, 0, 0}, Case{4, 0, 0}, Case{12, 0, 0}}) {
        EXPECT_EQ(gpu::coresPerMultiprocessor(c.major, c.minor), c.cores)
            << c.major << "." << c.minor;
    }
}

// The map kernel's variants are chosen by P and S and sum in the same order.
TEST(CudaKernels, BeamformerVariantsAndTheTailLoop) {
    using cuda::BeamformerVariant;
    struct Case {
        int pairs, s;
        BeamformerVariant variant;
    };
    // Pair counts 496 and 1128 have special variants only for particular S values and a plain
    // variant otherwise. 2016 pairs use one variant for any S, and an unlisted count such as 6
    // falls to Generic.
    for (const Case& c :
         {Case{120, 40, BeamformerVariant::P120}, Case{496, 261, BeamformerVariant::P496_M261},
          Case{496, 522, BeamformerVariant::P496_M522}, Case{496, 300, BeamformerVariant::P496},
          Case{1128, 715, BeamformerVariant::P1128_M715}, Case{1128, 3, BeamformerVariant::P1128},
          Case{2016, 9, BeamformerVariant::P2016}, Case{6, 9, BeamformerVariant::Generic}}) {
        EXPECT_EQ(cuda::beamformerVariant(c.pairs, c.s), c.variant) << c.pairs << "/" << c.s;
    }
    // Six pairs: one group of four and a tail of two, all added.
    const int pairs = 6, s = 5, points = 3;
    // Cross-correlation runs are stored pair after pair, S lags each. Values are whole numbers
    // below 100, so float sums are exact and EXPECT_EQ can compare them.
    std::vector<float> ccf(size_t(pairs * s));
    std::mt19937 random(3);
    for (float& v : ccf) {
        v = float(random() % 100);
    }
    std::vector<unsigned short> lookup(size_t(points * pairs));
    for (size_t i = 0; i < lookup.size(); ++i) {
        lookup[i] = static_cast<unsigned short>(random() % s);
    }
    std::vector<float> map(points);
    // Two items beyond the point count also run, so the map stays correct only if those items
    // write nothing.
    for (int i = 0; i < points + 2; ++i) {
        cuda::beamformerItem(i, ccf.data(), map.data(), lookup.data(), pairs, s, points);
    }
    for (int i = 0; i < points; ++i) {
        float sum = 0.0f;
        for (int p = 0; p < pairs; ++p) {
            // Point i reads, for pair p, the lag lookup[i * pairs + p] within that pair's run of S
            // values.
            sum += ccf[size_t(lookup[size_t(i * pairs + p)] + p * s)];
        }
        EXPECT_EQ(map[size_t(i)], sum);
    }
}

// A launch beyond the block limit is refused with the launch error.
TEST(CudaKernels, OversizedBlockIsALaunchError) {
    const gpu::CudaRuntimeTable& table = gpu::cudaHostEmulation();
    // 9 is the same status the fault table injects for failed launches.
    EXPECT_EQ(table.beamformer(1, 2048, 0, 0, 0, 4, 1, 1), 9);
}

// A hole at either end of the window is clamped to the run.
TEST(CudaKernels, HoleHalfWidthIsClampedToTheRun) {
    const int s = 6, pairs = 2;
    struct Case {
        unsigned short lag;
        int halfWidth;
        std::vector<int> zeroed;
    };
    // Lag 0 with half-width 2 zeroes lags 0..2, lag 5 zeroes 3..5 against the run's end at s - 1 =
    // 5, and half-width 0 zeroes only the lag itself. Both pairs share the lag, so both runs are
    // zeroed alike.
    for (const Case& c : {Case{0, 2, {0, 1, 2}}, Case{5, 2, {3, 4, 5}}, Case{3, 0, {3}}}) {
        std::vector<float> ccf(size_t(s * pairs), 1.0f);
        const std::vector<unsigned short> lookup = {c.lag, c.lag};
        // Aggregate initialisation sets every entry after the listed ones to zero.
        int info[5 + 2 * 66] = {s - 1, s, pairs, 1, pairs, 0, c.halfWidth};
        for (int t = 0; t < 4; ++t) {
            cuda::blackHoleItem(t, ccf.data(), lookup.data(), info);
        }
        for (int p = 0; p < pairs; ++p) {
            for (int k = 0; k < s; ++k) {
                const bool zero = std::find(c.zeroed.begin(), c.zeroed.end(), k) != c.zeroed.end();
                EXPECT_EQ(ccf[size_t(p * s + k)], zero ? 0.0f : 1.0f) << p << "," << k;
            }
        }
    }
}

} // namespace
} // namespace sonavirex::app
