#pragma once

// The screen recorder's rules: its frame rate, the rectangle it captures,
// and the name of the file it writes.

#include <string>

namespace sonavirex::app {

// The four things an export can capture ("VideoExportSource" 0-3).
enum class ExportSource { Desktop = 0, Window = 1, VideoWindow = 2, Picture = 3 };
const char* exportSourceName(ExportSource source);

// What runs after an export ("ExportPostProcess" 0-3).
const char* postProcessName(int action);

// The setting clamped to 15 .. 30; 0 is automatic: the engine's result rate
// (maps a second) plus one, whole, clamped the same way.
int exportFrameRate(int setting, double result_rate_hz);

struct CaptureRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A window's rectangle (logical pixels) as captured: in physical pixels
// (times the monitor's scale, rounded), a side longer than the screen's cut
// to it and centred, then both sides made even: rounded up, but down where
// rounding up would reach past the screen's edge.
CaptureRect captureRect(const CaptureRect& window, int screen_width, int screen_height,
                        double scale);

// export folder "/" (project name + "-Exp", or "EXPORT" with no project) ".AVI".
std::string exportFileName(const std::string& export_folder, const std::string& project_path);

} // namespace sonavirex::app
