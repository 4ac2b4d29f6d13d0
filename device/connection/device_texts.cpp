/*
 * Builds the user-facing connection texts from the model name or from fault flags.
 */
#include "device/connection/device_texts.h"

#include <cstdio>

namespace sonavirex::device {
namespace {

std::string arrayText(std::string_view model_name, const char* state) {
    return " Microphone Array '" + std::string(model_name) + "' - " + state + "! ";
}

} // namespace

std::string disconnectedText(std::string_view model_name) {
    return arrayText(model_name, "Disconnected");
}

std::string readyText(std::string_view model_name) {
    return arrayText(model_name, "Ready");
}

std::string faultFlagsText(uint16_t flags) {
    // Formats into a fixed 96-byte buffer, so snprintf truncates any longer text; flags 0x1A print
    // as 0x1a.
    char text[96];
    std::snprintf(text, sizeof text, "Sonavirex controller's GUI Overflow!\nError code: 0x%x",
                  static_cast<unsigned>(flags));
    return text;
}

} // namespace sonavirex::device
