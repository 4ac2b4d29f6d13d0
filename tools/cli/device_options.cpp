/*
 * Registers the --array, --camera and --emulated-firmware options on a verb. Each one parses its
 * text in a callback while the command line is parsed, refuses the option when the text is not
 * valid, and writes the caller's variable only after a successful parse.
 */
#include "tools/cli/device_options.h"

#include "tools/cli/option_forms.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <string>

namespace sonavirex::cli {

void addDeviceOptions(CLI::App& verb, app::ArrayRequest& array, app::CameraRequest& camera) {
    addArrayOption(verb, array);
    addCameraOption(verb, camera);
}

void addArrayOption(CLI::App& verb, app::ArrayRequest& array) {
    verb.add_option_function<std::string>(
            "--array",
            [&array](const std::string& text) {
                std::string error;
                const auto request = app::parseArrayOption(text, error);
                // An empty result comes with the parser's reason, which is passed on as the
                // refusal text.
                if (!request) {
                    refuseOption("--array", error);
                }
                array = *request;
            },
            "the microphone array: auto (the attached array, else the emulated one), "
            "emulated, or the serial number of an attached array (no stand-in then) "
            "(default auto)")
        ->type_name("auto|emulated|SERIAL");
}

void addCameraOption(CLI::App& verb, app::CameraRequest& camera) {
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

void addEmulatedFirmwareOption(CLI::App& verb, int& version) {
    verb.add_option_function<std::string>(
            "--emulated-firmware",
            [&version](const std::string& text) {
                size_t used = 0;
                unsigned long value = 0;
                try {
                    // Base 0 accepts decimal, 0x hex and leading-zero octal, so 2735, 0xAAF and
                    // 05257 give the same word.
                    value = std::stoul(text, &used, 0);
                } catch (const std::exception&) {
                    used = 0;
                }
                // Trailing characters ('0xAAFz') are refused, as is anything stoul throws on; '-1'
                // converts to the largest unsigned long and fails the 0xFFFF bound.
                if (used == 0 || used != text.size() || value > 0xFFFF) {
                    refuseOption("--emulated-firmware",
                                 "'" + text + "' is not a version word (0 to 0xFFFF)");
                }
                version = int(value);
            },
            "the version word the emulated array reports (default the supported 0xAAF)")
        ->type_name("WORD");
}

} // namespace sonavirex::cli
