// The map's render controls and its calibration outlive a restart: the
// program (its window on Qt's offscreen platform) starts from the values in
// its INI file, limited by the key table's rules, and writes the same values
// back when it closes, so the next start shows the same controls.
#include "infra/ini/ini_file.h"
#include "support/temp_folder.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

// The program's output; "[exit status]" added when it did not end with 0.
std::string runProgram(const std::string& config) {
    const std::string command = "SONAVIREX_CONFIG_DIR=" + config +
                                " QT_QPA_PLATFORM=offscreen " SONAVIREX_PROGRAM " --run-for=2 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "[no program]";
    }
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        output.append(buffer.data(), n);
    }
    const int status = ::pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        output += "\n[exit status " + std::to_string(status) + "]";
    }
    return output;
}

struct IntKey {
    const char* section;
    const char* key;
    int stored;   // written before the first start
    int expected; // in the file after each close
};

struct RealKey {
    const char* section;
    const char* key;
    double value; // kept exactly
};

TEST(RenderSettingsRestart, ControlsAndCalibrationSurviveTwoRestarts) {
    struct Case {
        const char* name;
        std::vector<IntKey> ints;
        std::vector<RealKey> reals;
    };
    // 1280x800 is no camera mode of the table: the stored calibration is used.
    const Case cases[] = {
        {"low transparency, violet, C weighting, zoom and microphones shown",
         {{"BEAMFORM", "Transparency", 10, 25},
          {"MATH", "ColorMode", 1, 1},
          {"BEAMFORM", "WeightingBF", 2, 2},
          {"Settings", "BtnZoom", 1, 1},
          {"BEAMFORM", "DisplayMicArray", 1, 1},
          {"VIDEO", "SizeX", 1280, 1280},
          {"VIDEO", "SizeY", 800, 800}},
         {{"VIDEO", "VZCX", 1.1},
          {"VIDEO", "VZCY", 0.9},
          {"VIDEO", "VOX", 0.02},
          {"VIDEO", "VOY", -0.01}}},
        {"opaque, normal colours, A weighting, no zoom",
         {{"BEAMFORM", "Transparency", 200, 200},
          {"MATH", "ColorMode", 0, 0},
          {"BEAMFORM", "WeightingBF", 1, 1},
          {"Settings", "BtnZoom", 0, 0},
          {"VIDEO", "SizeX", 1280, 1280},
          {"VIDEO", "SizeY", 800, 800}},
         {{"VIDEO", "VZCX", 0.95}, {"VIDEO", "VOX", -0.03}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const std::string config = folder.file("config");
        std::filesystem::create_directories(config);
        const std::string ini = config + "/Sonavirex.INI";
        for (const IntKey& k : c.ints) {
            ASSERT_TRUE(iniWriteInt(ini, k.section, k.key, k.stored));
        }
        for (const RealKey& k : c.reals) {
            ASSERT_TRUE(iniWriteReal(ini, k.section, k.key, k.value));
        }
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE(start);
            const std::string output = runProgram(config);
            ASSERT_EQ(output.find("[exit status"), std::string::npos) << output;
            for (const IntKey& k : c.ints) {
                EXPECT_EQ(iniReadInt(ini, k.section, k.key, -12345), k.expected) << k.key;
            }
            for (const RealKey& k : c.reals) {
                // Kept as 32-bit floats, as the calibration is stored.
                EXPECT_NEAR(iniReadReal(ini, k.section, k.key, -12345.0), k.value, 1e-6) << k.key;
            }
        }
    }
}

} // namespace
} // namespace sonavirex
