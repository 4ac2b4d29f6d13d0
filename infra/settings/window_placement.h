#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonavirex {

// Plain rectangles in desktop pixels; the window code converts to and from
// its toolkit's types.
struct WindowRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    bool operator==(const WindowRect&) const = default;
};

// Window placement under a section named after the window ("Window" for the
// main window, "Calculator" for the calculator): keys "Left", "Top",
// "Width", "Height".

// Writes each value only when it differs from the file (so an unchanged
// placement does not touch the file). The true result.
bool storeWindowPlacement(const std::string& ini_path, std::string_view section,
                          const WindowRect& rect);

// The stored rectangle; defaults 0, 0 and the work area's size.
WindowRect readWindowPlacement(const std::string& ini_path, std::string_view section,
                               const WindowRect& work_area);

// Where to put the window: the size grows to at least the minimum; a
// rectangle that meets any screen is kept where it is (on a second monitor
// left of or above the first, coordinates are negative); one that meets none
// is centred on the work area, and a position more than 10 pixels before
// the work area's origin then moves to the origin. Nothing is applied
// (nullopt) unless both width and height exceed 256. Without screens the
// work area counts as the only screen.
std::optional<WindowRect> decideWindowPlacement(WindowRect stored, int minimum_width,
                                                int minimum_height, const WindowRect& work_area,
                                                const std::vector<WindowRect>& screens);

} // namespace sonavirex
