#include "tools/cli/device_options.h"

#include "tools/cli/option_forms.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <filesystem>

namespace sonavirex::cli {
namespace {

bool isVideoNode(const std::string& path) {
    constexpr std::string_view kPrefix = "/dev/video";
    if (path.size() <= kPrefix.size() || path.compare(0, kPrefix.size(), kPrefix) != 0) {
        return false;
    }
    return std::all_of(path.begin() + std::ptrdiff_t(kPrefix.size()), path.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

} // namespace

void addDeviceOptions(CLI::App& verb, app::ArrayRequest& array, app::CameraRequest& camera) {
    verb.add_option_function<std::string>(
            "--array",
            [&array](const std::string& text) {
                std::string error;
                const auto request = app::parseArrayRequest(text, error);
                if (!request) {
                    refuseOption("--array", error);
                }
                array = *request;
            },
            "the microphone array: auto (the attached array, else the emulated one), "
            "emulated, or the serial number of an attached array (no stand-in then) "
            "(default auto)")
        ->type_name("auto|emulated|SERIAL");
    verb.add_option_function<std::string>(
            "--camera",
            [&camera](const std::string& text) {
                std::string error;
                const auto request = app::parseCameraRequest(text, error);
                if (!request) {
                    refuseOption("--camera", error);
                }
                if (request->kind == app::CameraRequest::Kind::Device &&
                    !isVideoNode(request->path)) {
                    refuseOption("--camera", "'" + text + "' is not a /dev/videoN node");
                }
                std::error_code ec;
                if (request->kind == app::CameraRequest::Kind::File &&
                    !std::filesystem::is_regular_file(request->path, ec)) {
                    refuseOption("--camera", "'" + text +
                                                 "' is neither auto, synthetic, /dev/videoN "
                                                 "nor an existing video file");
                }
                camera = *request;
            },
            "the camera: auto (the first camera found, else the synthetic one), synthetic, "
            "a V4L2 node /dev/videoN or a video file played as the camera (default auto)")
        ->type_name("auto|synthetic|/dev/videoN|FILE");
}

} // namespace sonavirex::cli
