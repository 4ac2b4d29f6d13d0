/*
 * Lists V4L2 nodes under sys_root/class/video4linux, keeping each videoN directory whose index
 * attribute is 0 or absent. A display name joins the sysfs name (or the directory name), a USB
 * vendor and product tag found by walking up the device's parents, and the path under dev_root.
 * The list is sorted by N and the time taken is logged.
 */
#include "video/capture/v4l2_device_list.h"

#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace sonavirex::video {
namespace {

namespace fs = std::filesystem;

// First line of a small sysfs attribute, without the line end; empty when unreadable.
std::string readAttribute(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return {};
    }
    // getline already drops the newline; this also strips trailing carriage returns and spaces, so
    // "1a2b \r" becomes "1a2b".
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

bool isHex4(const std::string& text) {
    return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Walks up from the node's device (a USB interface) to the USB device that
// carries idVendor and idProduct; at most a few levels, never above sys_root.
std::string usbIdentity(const fs::path& node, const fs::path& sys_root) {
    std::error_code error;
    // Resolves the device link to its real directory; a missing link gives an empty identity.
    fs::path dir = fs::canonical(node / "device", error);
    if (error) {
        return {};
    }
    const fs::path root = fs::canonical(sys_root, error);
    // Stops after six levels, at sys_root, or at the filesystem root; if sys_root cannot be
    // resolved, only the other two limits apply.
    for (int level = 0; level < 6 && !dir.empty() && dir != root && dir != dir.root_path();
         ++level) {
        const std::string vendor = readAttribute(dir / "idVendor");
        const std::string product = readAttribute(dir / "idProduct");
        if (isHex4(vendor) && isHex4(product)) {
            // "1a2b" and "00ff" give "VID_1A2B&PID_00FF"; values that are not four hex digits send
            // the walk on upward.
            return "VID_" + upper(vendor) + "&PID_" + upper(product);
        }
        dir = dir.parent_path();
    }
    return {};
}

int nodeNumber(const std::string& name) {
    int number = -1;
    // "video12" gives 12; other names are skipped.
    if (std::sscanf(name.c_str(), "video%d", &number) != 1) {
        return -1;
    }
    return number;
}

} // namespace

std::vector<VideoDeviceInfo> enumerateVideoDevices(const std::string& sys_root,
                                                   const std::string& dev_root) {
    const int64_t start = platform::steadyTicks();
    std::vector<std::pair<int, VideoDeviceInfo>> found;
    std::error_code error;
    const fs::path class_dir = fs::path(sys_root) / "class" / "video4linux";
    // An error opening or advancing the directory ends the loop with what was found; a missing
    // directory gives an empty list.
    for (fs::directory_iterator it(class_dir, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        const int number = nodeNumber(name);
        if (number < 0) {
            continue;
        }
        const std::string index = readAttribute(it->path() / "index");
        if (!index.empty() && index != "0") {
            continue;
        }
        VideoDeviceInfo info;
        info.path = dev_root + "/" + name;
        std::string display = readAttribute(it->path() / "name");
        if (display.empty()) {
            display = name;
        }
        const std::string identity = usbIdentity(it->path(), sys_root);
        if (!identity.empty()) {
            display += " (" + identity + ")";
        }
        // E.g. "Cam (VID_1A2B&PID_00FF) /dev/video0".
        info.display_name = display + " " + info.path;
        found.emplace_back(number, std::move(info));
    }
    // Directory order is unspecified; sorting by N puts video2 before video10.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<VideoDeviceInfo> devices;
    for (auto& entry : found) {
        devices.push_back(std::move(entry.second));
    }
    log("EnumVideoDevices = %i ms\n",
        static_cast<int>(platform::msFromTicks(platform::steadyTicks() - start)));
    return devices;
}

} // namespace sonavirex::video
