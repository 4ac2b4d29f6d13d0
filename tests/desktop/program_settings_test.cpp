// The program builds its engine from the INI file it finds in its own
// settings folder.
#include "infra/ini/ini_file.h"
#include "support/temp_folder.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

std::string runAndCollect(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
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

// The window (on Qt's offscreen platform) builds its engine from the INI of
// its own settings folder.
TEST(LiveSettings, TheProgramBuildsTheEngineFromItsIniFile) {
    test::TempFolder folder;
    const std::string config = folder.file("config");
    std::filesystem::create_directories(config);
    ASSERT_TRUE(iniWriteInt(config + "/Sonavirex.INI", "BF.RealTime", "FRS", 1024));
    ASSERT_TRUE(iniWriteInt(config + "/Sonavirex.INI", "BEAMFORM", "SizeX", 96));
    ASSERT_TRUE(iniWriteInt(config + "/Sonavirex.INI", "BEAMFORM", "SizeY", 54));
    ASSERT_TRUE(iniWriteInt(config + "/Sonavirex.INI", "BEAMFORM", "WeightingBF", 1));
    const std::string output = runAndCollect(
        "SONAVIREX_CONFIG_DIR=" + config +
        " QT_QPA_PLATFORM=offscreen SONAVIREX_LOG_STDERR=1 " SONAVIREX_PROGRAM " --run-for=3 2>&1");
    EXPECT_NE(output.find("Engine built for KV64.D: grid 96x54, frame 1024, overlap 1/1, "
                          "48000 Hz, weighting 1"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("[exit status"), std::string::npos) << output;
}

} // namespace
} // namespace sonavirex
