// Every way the OpenCL back-end can fail leaves the engine mapping on the CPU,
// with the reason in the report and the log, and never hangs.
#include "app/gpu/gpu_backends.h"
#include "app/gpu/gpu_frame_setup.h"
#include "engine/acoustic/scene_fixture.h"
#include "gpu/opencl/opencl_kernel_text.h"
#include "infra/ini/ini_file.h"
#include "support/temp_folder.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

using engine::AcousticEngine;

// Drives the OpenCL back-end on a CPU-type device into install failures, a frame timeout,
// out-of-range device choices and bad stored kernel sizes, and each time has the engine find a
// single noise source. Install failures come from a table whose cases either edit the choice or
// write a kernel override file into the temporary folder before installGpuBackends runs. The
// report must then carry the expected reason and the map must come from the CPU. The timeout test
// splices a spinning loop into the kernel and sets a 30 ms limit. It expects one OpenCL failure
// event, the frame-failure callback's text and the back-end gone. The size tests install once to
// learn the INI section name, store three sizes there, reinstall and read back the local sizes the
// last frame used.
struct RecordingListener final : engine::EngineListener {
    void engineInstallProgress(int) override {}
    void engineMapReady() override {}
    void engineOverload() override {}
    // Counts only OpenCL failures, so a CUDA event cannot change the count the timeout test
    // checks.
    void engineGpuFailed(engine::GpuKind kind) override {
        failures += kind == engine::GpuKind::OpenCl ? 1 : 0;
    }
    int failures = 0;
};

// Replaces only the first occurrence; when the text is absent, the assertion records a failure
// naming it and returns before any replace.
void replaceFirst(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// The embedded kernel text with one edit, written where the back-end looks
// for its override.
void writeOverride(const test::TempFolder& folder, const std::string& from, const std::string& to) {
    // Starts from the embedded source so that each case differs from the working kernel by exactly
    // one edit.
    std::string text = gpu::embeddedKernelText();
    replaceFirst(text, from, to);
    // Binary mode writes the text byte for byte, with no newline translation.
    std::ofstream(folder.file(gpu::kKernelFileName), std::ios::binary) << text;
}

// OpenCL alone on a CPU-type device, with the override folder and the INI both inside the
// temporary folder and a sixty-second timeout; cases change fields afterwards.
GpuInstallChoice pocl(const test::TempFolder& folder) {
    GpuInstallChoice choice;
    choice.enableCuda = false;
    choice.opencl.deviceType = gpu::kOpenClTypeCpu;
    choice.opencl.kernelFolder = folder.path();
    choice.opencl.iniPath = folder.file("Sonavirex.ini");
    choice.opencl.timeout = std::chrono::milliseconds(60000);
    return choice;
}

// The engine finds a single source in its own cell, whatever processor maps.
void expectSourceFound(AcousticEngine& engine) {
    // The source cell is a quarter across and a third down, away from the centre, so a map that
    // ignores the source would not pass by chance.
    const engine::test::GridCell cell{engine.mapWidth() / 4, engine.mapHeight() / 3};
    scene::SceneBlocks blocks(
        engine::test::sceneFor(engine,
                               {{engine::test::positionOf(engine, cell), scene::noiseSignal(3)}}),
        engine.frame().hop);
    engine::test::feed(engine, blocks);
    // The strongest map point is turned back into a grid cell and must lie within one cell of
    // where the source was placed.
    const engine::test::GridCell found =
        engine::test::cellOf(engine, engine::test::mapPeak(engine));
    EXPECT_TRUE(engine::test::withinOneCell(found, cell))
        << found.column << "," << found.row << " instead of " << cell.column << "," << cell.row;
}

// One install-failure case: arrange runs before installation to edit the choice or write files,
// and reason is text the report's failure must contain.
struct InstallFailure {
    const char* name;
    std::function<void(GpuInstallChoice&, const test::TempFolder&)> arrange;
    const char* reason; // in the report, with the code and status
};

class OpenClInstallFailure : public ::testing::TestWithParam<InstallFailure> {};

TEST_P(OpenClInstallFailure, LeavesTheCpuMappingWithTheReason) {
    const InstallFailure& c = GetParam();
    test::TempFolder folder;
    GpuInstallChoice choice = pocl(folder);
    // Runs before installGpuBackends, so any override file already exists when the back-end builds
    // its kernels.
    c.arrange(choice, folder);
    RecordingListener listener;
    // The listener goes in through the hooks so that GPU failure events are counted.
    AcousticEngine engine(engine::EngineHooks{nullptr, &listener});
    ASSERT_TRUE(engine.install(engine::test::smallSettings(), engine::test::micsOf(16)));
    const GpuInstallReport report = installGpuBackends(engine, choice);
    EXPECT_FALSE(report.opencl.installed);
    // Matched as a substring, so the report may carry more text around the reason.
    EXPECT_NE(report.opencl.failure.find(c.reason), std::string::npos) << report.opencl.failure;
    EXPECT_FALSE(engine.hasGpuBackend(engine::GpuKind::OpenCl));
    engine.selectGpu(engine::GpuKind::OpenCl, true); // nothing to select: cleared
    expectSourceFound(engine);
    EXPECT_EQ(engine.lastMapProcessor(), AcousticEngine::kCpuMapped);
    // Asking for a back-end that is not there does not leave it marked as selected.
    EXPECT_FALSE(engine.gpuSelected(engine::GpuKind::OpenCl));
    // The processor text shown for this engine and report is plain CPU.
    EXPECT_EQ(mappingProcessorText(engine, report), "CPU");
}

// Two cases ask for device types the CPU platform lacks, 4 and 8 being OpenCL's GPU and
// accelerator types. Four replace the kernel source, and -11 and -46 are OpenCL's build-failure
// and invalid-kernel-name statuses.
const InstallFailure kInstallFailures[] = {
    {"gpu_type_on_pocl",
     [](GpuInstallChoice& choice, const test::TempFolder&) {
         choice.opencl.deviceType = gpu::kOpenClTypeGpu;
     },
     "no OpenCL device of type 4 (code 30, status -1)"},
    {"accelerator_type_on_pocl",
     [](GpuInstallChoice& choice, const test::TempFolder&) {
         choice.opencl.deviceType = gpu::kOpenClTypeAccelerator;
     },
     "no OpenCL device of type 8 (code 30, status -1)"},
    {"override_with_a_syntax_error",
     [](GpuInstallChoice&, const test::TempFolder& folder) {
         // Drops a single semicolon, leaving the rest of the source intact.
         writeOverride(folder, "const int b = gid / L_CHUNK;", "const int b = gid / L_CHUNK");
     },
     "did not compile (code 50, status -11)"},
    {"override_cut_in_half",
     [](GpuInstallChoice&, const test::TempFolder& folder) {
         // The source ends partway through, so the build fails even though every line before the
         // cut is valid.
         const std::string text = gpu::embeddedKernelText();
         std::ofstream(folder.file(gpu::kKernelFileName), std::ios::binary)
             << text.substr(0, text.size() / 2);
     },
     "did not compile (code 50, status -11)"},
    {"override_of_binary_bytes",
     [](GpuInstallChoice&, const test::TempFolder& folder) {
         // 4096 bytes from a fixed formula, so the case is the same on every run and contains no
         // source text.
         std::string bytes;
         for (int i = 0; i < 4096; ++i) {
             bytes += char((i * 97 + 13) % 256);
         }
         std::ofstream(folder.file(gpu::kKernelFileName), std::ios::binary) << bytes;
     },
     "did not compile (code 50, status -11)"},
    {"override_without_the_eraser_kernel",
     [](GpuInstallChoice&, const test::TempFolder& folder) {
         // Renaming the kernel keeps the source buildable; the failure comes only when the
         // back-end looks the kernel up by name.
         writeOverride(folder, "__kernel void BlackHoles_CL", "__kernel void Holes_CL");
     },
     "no kernel BlackHoles_CL (code 48, status -46)"},
};

// Each case's name becomes its test name, so a failing case is identifiable in the output.
INSTANTIATE_TEST_SUITE_P(Pocl, OpenClInstallFailure, ::testing::ValuesIn(kInstallFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OpenClFailure, SlowKernelTimesOutAndTheEngineCarriesOnOnTheCpu) {
    test::TempFolder folder;
    // The extraction kernel's first work item spins long past the limit.
    writeOverride(
        folder, "    const int base = g * FFT_SIZE;\n    __global float *first",
        "    const int base = g * FFT_SIZE;\n"
        "    float spin = packedRe[base];\n"
        "    if (g == 0) for (int i = 0; i < 60000000; ++i) spin = spin * 0.999f + 1.0f;\n"
        "    if (spin == 12345.0f) ccf[0] = spin;\n"
        "    __global float *first");
    GpuInstallChoice choice = pocl(folder);
    // A 30 ms limit against a work item looping sixty million times, so the first OpenCL frame
    // exceeds it.
    choice.opencl.timeout = std::chrono::milliseconds(30);
    std::string frameFailure;
    // Keeps the last frame-failure text for the code and status check below.
    choice.onFrameFailure = [&frameFailure](engine::GpuKind, const std::string& why) {
        frameFailure = why;
    };
    RecordingListener listener;
    AcousticEngine engine(engine::EngineHooks{nullptr, &listener});
    ASSERT_TRUE(engine.install(engine::test::smallSettings(), engine::test::micsOf(16)));
    const GpuInstallReport report = installGpuBackends(engine, choice);
    ASSERT_TRUE(report.opencl.installed) << report.opencl.failure;
    engine.selectGpu(engine::GpuKind::OpenCl, true);
    // The frame that times out still ends in a map, and the source is found from the CPU map.
    expectSourceFound(engine);
    // Exactly one event: once the back-end is dropped, later frames have no OpenCL to fail.
    EXPECT_EQ(listener.failures, 1);
    EXPECT_NE(frameFailure.find("(code 9876, status 9876)"), std::string::npos) << frameFailure;
    EXPECT_FALSE(engine.hasGpuBackend(engine::GpuKind::OpenCl));
    EXPECT_EQ(engine.lastMapProcessor(), AcousticEngine::kCpuMapped);
}

TEST(OpenClChoice, DeviceIndexBeyondTheCountTakesTheLastDevice) {
    test::TempFolder folder;
    GpuInstallChoice choice = pocl(folder);
    // Device 7 and platform 3 are indices past the available counts, yet installation still
    // succeeds.
    choice.opencl.deviceIndex = 7;
    choice.opencl.platformIndex = 3;
    AcousticEngine engine;
    ASSERT_TRUE(engine.install(engine::test::smallSettings(), engine::test::micsOf(16)));
    const GpuInstallReport report = installGpuBackends(engine, choice);
    ASSERT_TRUE(report.opencl.installed) << report.opencl.failure;
    engine.selectGpu(engine::GpuKind::OpenCl, true);
    expectSourceFound(engine);
    EXPECT_EQ(engine.lastMapProcessor(), AcousticEngine::kOpenClMapped);
    // The choice as given is what the settings keep.
    EXPECT_EQ(iniReadInt(choice.opencl.iniPath, "OpenCL", "DevID", -1), 7);
    // 2 is OpenCL's CPU device type, the one pocl() asks for.
    EXPECT_EQ(iniReadInt(choice.opencl.iniPath, "OpenCL", "DevTypeID", -1), 2);
}

struct IniSizes {
    const char* name;
    const char* k1;
    const char* k2;
    const char* k3;
    std::array<int, 3> used; // on PoCL (not NVIDIA): defaults 8, 4, 16
};

class OpenClKernelSizes : public ::testing::TestWithParam<IniSizes> {};

TEST_P(OpenClKernelSizes, OnlyACompleteValidSetReplacesTheDefaults) {
    const IniSizes& c = GetParam();
    test::TempFolder folder;
    GpuInstallChoice choice = pocl(folder);
    AcousticEngine engine;
    ASSERT_TRUE(engine.install(engine::test::smallSettings(), engine::test::micsOf(16)));
    // The section is named after the device and the configuration: install
    // once to learn the name, then store the sizes and install again.
    GpuInstallReport report = installGpuBackends(engine, choice);
    ASSERT_TRUE(report.opencl.installed) << report.opencl.failure;
    // The frame configuration supplies the pair count, points, run length and FFT length that name
    // the section.
    const gpu::GpuFrameConfig config = gpuFrameConfigOf(engine.beamformer());
    char section[400];
    std::snprintf(section, sizeof section, "OpenCL(%s)(%i)(%i)(%i)(%i)",
                  report.opencl.device.c_str(), config.pairCount(), config.points,
                  int(config.runLength()), config.fftLength);
    // Values are written as raw strings, so zero, negative, oversized and non-numeric text reach
    // the loader unchanged.
    ASSERT_TRUE(iniWriteString(choice.opencl.iniPath, section, "Kernel1", c.k1));
    ASSERT_TRUE(iniWriteString(choice.opencl.iniPath, section, "Kernel2", c.k2));
    ASSERT_TRUE(iniWriteString(choice.opencl.iniPath, section, "Kernel3", c.k3));
    // The first back-end is released, so the second install builds a new one that reads the stored
    // section.
    engine.releaseGpuBackend(engine::GpuKind::OpenCl);
    report = installGpuBackends(engine, choice);
    ASSERT_TRUE(report.opencl.installed) << report.opencl.failure;
    engine.selectGpu(engine::GpuKind::OpenCl, true);
    expectSourceFound(engine);
    EXPECT_EQ(engine.lastMapProcessor(), AcousticEngine::kOpenClMapped);
    // The sizes the last frame ran with.
    std::array<int, 3> used{};
    ASSERT_TRUE(readOpenClLocalSizes(engine, used));
    EXPECT_EQ(used, c.used);
}

// Any single bad value rejects the whole set: the other two, though valid, are not used either.
const IniSizes kIniSizes[] = {
    {"valid_set", "4", "2", "8", {4, 2, 8}},
    {"one_zero", "32", "0", "64", {8, 4, 16}},
    {"beyond_the_limit", "100000", "2", "8", {8, 4, 16}},
    {"negative", "-4", "2", "8", {8, 4, 16}},
    {"not_a_number", "big", "2", "8", {8, 4, 16}},
};

INSTANTIATE_TEST_SUITE_P(Pocl, OpenClKernelSizes, ::testing::ValuesIn(kIniSizes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace sonavirex::app
