#pragma once

// Which array and camera a recording came from, kept in its project file
// under a section of our own ([Sources]) that the project readers pass by,
// so that a take made with the emulated array or the synthetic camera can
// never pass for a measurement.

#include <optional>
#include <string>
#include <string_view>

namespace sonavirex::app {

inline constexpr const char* kSourcesSection = "Sources";
inline constexpr const char* kSourcesKey = "Devices";
inline constexpr const char* kSimulatedKey = "Simulated";

// Adds the label ("emulated array, synthetic camera") and whether any part
// of it was a stand-in to the project file. False when it cannot be written.
bool writeProjectSources(const std::string& project_file, const std::string& label, bool simulated);

// The label a project file carries; nullopt when it has none (older files).
std::optional<std::string> readProjectSources(const std::string& project_file);

// The level calibration the meters read dB SPL with during the take
// ([Sources] "LevelCalibration[dB]"), so its levels can be read the same later.
inline constexpr const char* kLevelCalibrationKey = "LevelCalibration[dB]";
bool writeProjectLevelCalibration(const std::string& project_file, double offset_db);
// nullopt when the file has none (older files, or not a number).
std::optional<double> readProjectLevelCalibration(const std::string& project_file);
// The stored text as a calibration: a whole finite decimal number, else nullopt.
std::optional<double> parseLevelCalibration(std::string_view text);

} // namespace sonavirex::app
