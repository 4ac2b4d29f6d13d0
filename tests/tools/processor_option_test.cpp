// sonavirex-cli scene and devices with the math processors, run as child
// processes: OpenCL maps on PoCL's CPU device and finds the source where the
// CPU finds it; every processor that cannot run says why and the CPU maps.

#include "cli_test_support.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

// Shared scene command line; its trailing space lets processor options be appended directly.
const std::string kScene = "scene --mics 16 --frame 1024 --grid 96x54 --distance 2 --threads 2 "
                           "--source 0.8,-0.45,2 ";

// "map peak at column C row R": the cell, without the levels.
std::string peakCell(const std::string& output) {
    // Returns the text from "map peak at column" up to " (x", or empty when the run printed no
    // peak, so two runs compare only the cell and not the levels.
    const size_t at = output.find("map peak at column");
    if (at == std::string::npos) {
        return {};
    }
    return output.substr(at, output.find(" (x", at) - at);
}

struct ProcessorRun {
    const char* name;
    const char* environment; // prefixed to the command
    const char* options;
    const char* said;   // a line the run prints
    const char* mapped; // "mapped on ..." start
};

class SceneProcessor : public ::testing::TestWithParam<ProcessorRun> {};

TEST_P(SceneProcessor, MapsTheSourceAndSaysWhichProcessorMapped) {
    const ProcessorRun& c = GetParam();
    test::TempFolder folder;
    // A folder with no drivers; it replaces the word EMPTY in the environment prefix.
    const std::string empty = folder.path() + "/no-drivers";
    std::filesystem::create_directories(empty);
    std::string environment = c.environment;
    if (const size_t at = environment.find("EMPTY"); at != std::string::npos) {
        // 5 is the length of "EMPTY".
        environment.replace(at, 5, empty);
    }
    // The CPU reference run gives the peak cell that every processor's map must match.
    const CliRun cpu = runCli(kScene + "--out " + folder.file("cpu.png"));
    ASSERT_EQ(cpu.status, 0) << cpu.output;
    // The run goes through popen with the case's environment prefixed. 2>&1 merges stderr into the
    // captured text, so "not available" reasons are read too.
    const std::string command = std::string(SONAVIREX_CLI_TOOL) + " " + kScene + c.options +
                                " --out " + folder.file("gpu.png") + " 2>&1";
    FILE* pipe = popen((environment + " " + command).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    // Exit status 0 is required even for processors that cannot run, because the CPU then maps
    // instead.
    ASSERT_EQ(pclose(pipe), 0) << output;
    EXPECT_NE(output.find(c.said), std::string::npos) << output;
    EXPECT_NE(output.find(c.mapped), std::string::npos) << output;
    EXPECT_FALSE(peakCell(cpu.output).empty()) << cpu.output;
    // Every processor, including each fallback, must put the peak in the same cell as the CPU run.
    EXPECT_EQ(peakCell(output), peakCell(cpu.output));
}

// Each case fixes which processor is asked for, a line explaining the outcome, and which processor
// actually mapped; a processor that is unavailable reports why and then maps on the CPU.
const ProcessorRun kRuns[] = {
    {"cpu", "", "--processor cpu", "mapped on CPU", "mapped on CPU"},
    {"opencl_on_pocl", "", "--processor opencl --opencl-device cpu",
     "processor: OpenCL on 'pthread", "mapped on GPU: OpenCL #1 'pthread"},
    {"opencl_gpu_type_absent", "", "--processor opencl --opencl-device gpu",
     "OpenCL not available (no OpenCL device of type 4", "mapped on CPU"},
    {"opencl_empty_icd_folder", "OCL_ICD_VENDORS=EMPTY", "--processor opencl",
     "OpenCL not available (no OpenCL platform", "mapped on CPU"},
    {"cuda_without_a_driver", "", "--processor cuda", "CUDA not available", "mapped on CPU"},
};

// The parameter name gives each instance its readable test name.
INSTANTIATE_TEST_SUITE_P(Cli, SceneProcessor, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadProcessor {
    const char* options;
    const char* complaint;
};

TEST(SceneProcessorOptions, BadValuesAreRefusedByName) {
    const BadProcessor cases[] = {
        {"--processor gpu", "--processor: 'gpu' is not cpu, opencl or cuda"},
        {"--processor opencl --opencl-device dsp", "--opencl-device: 'dsp'"},
        {"--processor opencl --opencl-device cpu:x", "--opencl-device: 'cpu:x'"},
        {"--processor opencl --opencl-device cpu:0:99", "--opencl-device: 'cpu:0:99'"},
    };
    for (const BadProcessor& c : cases) {
        // The output path cannot be written, so a non-zero status alone proves nothing; the
        // complaint naming the option and value shows the refusal came from parsing.
        const CliRun run = runCli(kScene + c.options + " --out /nonexistent/never.png");
        EXPECT_NE(run.status, 0) << c.options;
        EXPECT_NE(run.output.find(c.complaint), std::string::npos) << run.output;
    }
}

TEST(DevicesProcessors, OpenClDevicesAreListedWithTheirOption) {
    const CliRun run = runCli("devices");
    ASSERT_EQ(run.status, 0) << run.output;
    // The listing shows each OpenCL device with the exact option that selects it. The JSON form
    // reports the same device under "opencl".
    EXPECT_NE(run.output.find("opencl device cpu:0:0: pthread"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("--processor opencl --opencl-device cpu:0:0"), std::string::npos);
    const CliRun json = runCli("devices --json");
    EXPECT_NE(json.output.find("\"opencl\":{\"platforms\":1,\"devices\":[{\"type\":\"cpu\""),
              std::string::npos)
        << json.output;
}

} // namespace
} // namespace sonavirex

namespace sonavirex {
namespace {

// The live command also honours --processor; its summary must report the OpenCL device that
// mapped.
TEST(LiveProcessor, OpenClMapsTheLiveStreamAndTheSummarySaysSo) {
    test::TempFolder folder;
    const CliRun run = runCli("live --seconds 6 --mics 16 --annotated none --snapshot-every 100 "
                              "--processor opencl --opencl-device cpu --out " +
                              folder.path());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("mapped on GPU: OpenCL #1 'pthread"), std::string::npos)
        << run.output;
}

} // namespace
} // namespace sonavirex
