/*
 * Matches system video devices against camera-mode records by looking for each record's identity
 * text, ignoring case, inside a device's display name. searchPass walks the devices in order and,
 * for each one, the records in table order, and returns the first hit, so device order outranks
 * record order. matchCamera first runs it limited to a chosen path, then with no limit.
 */
#include "video/capture/camera_matching.h"

#include <algorithm>
#include <cctype>

namespace sonavirex::video {
namespace {

bool containsIgnoringCase(std::string_view text, std::string_view needle) {
    const auto same = [](char a, char b) {
        // Characters go through unsigned char because std::tolower is undefined for negative
        // values other than EOF.
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    };
    return std::search(text.begin(), text.end(), needle.begin(), needle.end(), same) != text.end();
}

std::optional<CameraMatch> searchPass(const std::vector<VideoDeviceInfo>& devices,
                                      const CameraModeTable& table, std::string_view only_path) {
    for (size_t d = 0; d < devices.size(); ++d) {
        if (!only_path.empty() && devices[d].path != only_path) {
            continue;
        }
        for (int r = 0; r < table.count(); ++r) {
            const std::string_view identity = table.slots[r].identityText();
            if (!identity.empty() && containsIgnoringCase(devices[d].display_name, identity)) {
                return CameraMatch{static_cast<int>(d), r};
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<CameraMatch> matchCamera(const std::vector<VideoDeviceInfo>& devices,
                                       const CameraModeTable& table, std::string_view chosen_path) {
    if (!chosen_path.empty()) {
        if (auto match = searchPass(devices, table, chosen_path)) {
            return match;
        }
    }
    // The fallback pass meets the chosen device again, but nothing matched it before, so only
    // other devices can match here.
    return searchPass(devices, table, {});
}

} // namespace sonavirex::video
