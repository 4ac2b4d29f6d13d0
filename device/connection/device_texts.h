#pragma once

// The texts the user sees about the array's connection, and how long the
// window shows them.

#include <cstdint>
#include <string>
#include <string_view>

namespace sonavirex::device {

inline constexpr int kDisconnectedShowMs = 2500;
inline constexpr int kReadyShowMs = 3300;
inline constexpr int kWarningShowMs = 3000;

inline constexpr const char* kCpuOverloadedText = "CPU Overloaded!";
inline constexpr const char* kRestartInProgressText = "Restart in progress!";

// " Microphone Array '<model>' - Disconnected! "
std::string disconnectedText(std::string_view model_name);
// " Microphone Array '<model>' - Ready! "
std::string readyText(std::string_view model_name);
// The device's fault flags, as the warning tip shows them.
std::string faultFlagsText(uint16_t flags);

} // namespace sonavirex::device
