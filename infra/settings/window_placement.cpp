/*
 * Stores, reads and settles a window's rectangle. storeWindowPlacement and readWindowPlacement
 * move the four values through the INI file. decideWindowPlacement then grows the rectangle to the
 * minimum size, rejects sizes of 256 or less, and recentres a rectangle that overlaps no screen,
 * using meets as the overlap test.
 */
#include "window_placement.h"

#include "infra/ini/ini_file.h"

#include <algorithm>
#include <cstdint>

namespace sonavirex {

namespace {

// Overlap with a positive area; 64-bit so that stored extremes cannot wrap.
bool meets(const WindowRect& a, const WindowRect& b) {
    const int64_t left = std::max<int64_t>(a.left, b.left);
    const int64_t top = std::max<int64_t>(a.top, b.top);
    const int64_t right = std::min<int64_t>(int64_t{a.left} + a.width, int64_t{b.left} + b.width);
    const int64_t bottom = std::min<int64_t>(int64_t{a.top} + a.height, int64_t{b.top} + b.height);
    // Edges that only touch do not count: a at 0 with width 100 and b starting at 100 give right
    // 100 and left 100, so no overlap.
    return right > left && bottom > top;
}

} // namespace

bool storeWindowPlacement(const std::string& ini_path, std::string_view section,
                          const WindowRect& rect) {
    return editIniFile(ini_path, [&](IniDocument& document) {
        // The && chain stops at the first failed write, leaving later keys unwritten and making
        // the edit's result false.
        return iniSetInt(document, section, "Left", rect.left) &&
               iniSetInt(document, section, "Top", rect.top) &&
               iniSetInt(document, section, "Width", rect.width) &&
               iniSetInt(document, section, "Height", rect.height);
    });
}

WindowRect readWindowPlacement(const std::string& ini_path, std::string_view section,
                               const WindowRect& work_area) {
    const IniSnapshot snapshot = readIniFile(ini_path);
    WindowRect rect;
    rect.left = iniInt(snapshot.document, section, "Left", 0);
    rect.top = iniInt(snapshot.document, section, "Top", 0);
    // Missing position keys fall back to 0 and missing size keys to the work area's size.
    rect.width = iniInt(snapshot.document, section, "Width", work_area.width);
    rect.height = iniInt(snapshot.document, section, "Height", work_area.height);
    return rect;
}

std::optional<WindowRect> decideWindowPlacement(WindowRect rect, int minimum_width,
                                                int minimum_height, const WindowRect& work_area,
                                                const std::vector<WindowRect>& screens) {
    rect.width = std::max(rect.width, minimum_width);
    rect.height = std::max(rect.height, minimum_height);
    // Checked after the minimum is applied, so a small stored size with a large minimum still
    // passes.
    if (rect.width <= 256 || rect.height <= 256) {
        return std::nullopt;
    }
    const std::vector<WindowRect> known =
        screens.empty() ? std::vector<WindowRect>{work_area} : screens;
    const bool visible = std::any_of(known.begin(), known.end(),
                                     [&](const WindowRect& s) { return meets(rect, s); });
    if (!visible) {
        // Computed in 64 bits; a window wider than the work area gets a negative offset, e.g. 2400
        // wide on a 1920-wide work area at 0 gives left -240, which the test below moves to 0.
        rect.left = static_cast<int>(work_area.left + (int64_t{work_area.width} - rect.width) / 2);
        rect.top = static_cast<int>(work_area.top + (int64_t{work_area.height} - rect.height) / 2);
        if (rect.left < work_area.left - 10) {
            rect.left = work_area.left;
        }
        if (rect.top < work_area.top - 10) {
            rect.top = work_area.top;
        }
    }
    return rect;
}

} // namespace sonavirex
