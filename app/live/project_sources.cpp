/*
 * Keeps a project's source label, simulated flag and level calibration in the Sources section of
 * its INI file. Writers edit the file through editIniFile and log when that fails; readers look up
 * the key and return nullopt when it is absent.
 */
#include "app/live/project_sources.h"

#include "infra/ini/ini_file.h"
#include "infra/ini/ini_number.h"
#include "infra/log/diagnostic_log.h"

#include <charconv>
#include <cmath>

namespace sonavirex::app {

bool writeProjectSources(const std::string& project_file, const std::string& label,
                         bool simulated) {
    const bool written = editIniFile(project_file, [&](IniDocument& document) {
        // The edit succeeds only when both keys are set; the flag is stored as "1" or "0".
        return document.set(kSourcesSection, kSourcesKey, label) &&
               document.set(kSourcesSection, kSimulatedKey, simulated ? "1" : "0");
    });
    if (!written) {
        log("Project sources not written to %s\n", project_file.c_str());
    }
    return written;
}

std::optional<std::string> readProjectSources(const std::string& project_file) {
    return readIniFile(project_file).document.find(kSourcesSection, kSourcesKey);
}

bool writeProjectLevelCalibration(const std::string& project_file, double offset_db) {
    const bool written = editIniFile(project_file, [&](IniDocument& document) {
        return document.set(kSourcesSection, kLevelCalibrationKey, formatIniReal(offset_db));
    });
    if (!written) {
        log("Level calibration not written to %s\n", project_file.c_str());
    }
    return written;
}

std::optional<double> parseLevelCalibration(std::string_view text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Rejects empty text, text from_chars cannot read, trailing characters, and infinities or NaN:
    // "-3.5" gives -3.5, while "3.5dB" and "+2" give nullopt.
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> readProjectLevelCalibration(const std::string& project_file) {
    const std::optional<std::string> text =
        readIniFile(project_file).document.find(kSourcesSection, kLevelCalibrationKey);
    // A value that is present but malformed reads as nullopt, the same as no value.
    return text ? parseLevelCalibration(*text) : std::nullopt;
}

} // namespace sonavirex::app
