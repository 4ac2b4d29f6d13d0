#include "tools/cli/device_options.h"

#include "tools/cli/option_forms.h"

#include <CLI/CLI.hpp>

namespace sonavirex::cli {

void addDeviceOptions(CLI::App& verb, app::ArrayRequest& array, app::CameraRequest& camera) {
    verb.add_option_function<std::string>(
            "--array",
            [&array](const std::string& text) {
                std::string error;
                const auto request = app::parseArrayOption(text, error);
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
                const auto request = app::parseCameraOption(text, error);
                if (!request) {
                    refuseOption("--camera", error);
                }
                camera = *request;
            },
            "the camera: auto (the first camera found, else the synthetic one), synthetic, "
            "a V4L2 node /dev/videoN or a video file played as the camera (default auto)")
        ->type_name("auto|synthetic|/dev/videoN|FILE");
}

} // namespace sonavirex::cli
