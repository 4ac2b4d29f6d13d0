/*
 * Stateless helpers for the screen export: display names for the source and post-process settings,
 * the frame rate, the captured rectangle and the output file name.
 */
#include "app/export/export_rules.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace sonavirex::app {
namespace {

// Bounds applied by exportFrameRate to both a set rate and the automatic one.
constexpr int kLowestRate = 15;
constexpr int kHighestRate = 30;

// One side: scaled, cut to the screen and centred on where it was, made even.
void fitSide(int& position, int& length, int screen, double scale) {
    // Example: position 101, length 801, screen 1920, scale 1.25 gives start 126 and size 1001.
    // The size is odd and 126 + 1001 + 1 fits, so it becomes 1002.
    int start = int(std::lround(position * scale));
    int size = int(std::lround(length * scale));
    if (size > screen) {
        // Moves the start by half the excess so the cut stays centred on the scaled side.
        start += (size - screen) / 2;
        size = screen;
    }
    // The max keeps the upper bound at least 0, so std::clamp always gets lo <= hi.
    start = std::clamp(start, 0, std::max(0, screen - size));
    if (size % 2 != 0) {
        size += start + size + 1 <= screen ? 1 : -1;
    }
    position = start;
    length = std::max(0, size);
}

} // namespace

const char* exportSourceName(ExportSource source) {
    switch (source) {
    case ExportSource::Desktop:
        return "Desktop";
    case ExportSource::Window:
        return "Sonavirex Window";
    case ExportSource::VideoWindow:
        return "Sonavirex Video Window";
    case ExportSource::Picture:
        return "Sonavirex Video";
    }
    return "";
}

const char* postProcessName(int action) {
    switch (action) {
    case 1:
        return "Open Export Folder";
    case 2:
        return "Open Exported Video";
    case 3:
        return "Upload to a Video Site";
    default:
        return "None";
    }
}

int exportFrameRate(int setting, double result_rate_hz) {
    if (setting == 0) {
        // Automatic: a result rate of 20.4 Hz gives floor(21.4) = 21, and 40 Hz gives 41, clamped
        // to 30.
        return std::clamp(int(std::floor(result_rate_hz + 1.0)), kLowestRate, kHighestRate);
    }
    return std::clamp(setting, kLowestRate, kHighestRate);
}

CaptureRect captureRect(const CaptureRect& window, int screen_width, int screen_height,
                        double scale) {
    CaptureRect rect = window;
    // A zero or negative scale is taken as 1, leaving the rectangle unscaled.
    const double factor = scale > 0.0 ? scale : 1.0;
    fitSide(rect.x, rect.width, screen_width, factor);
    fitSide(rect.y, rect.height, screen_height, factor);
    return rect;
}

std::string exportFileName(const std::string& export_folder, const std::string& project_path) {
    const std::string name = project_path.empty()
                                 ? std::string("EXPORT")
                                 : std::filesystem::path(project_path).stem().string() + "-Exp";
    return export_folder + "/" + name + ".AVI";
}

} // namespace sonavirex::app
