#pragma once

// The virtual microphones in a settings file (a project's ".SXProj" or any
// INI file): section "VirtualMics", "VMics" = count, and per entry i
// "VM%i.ID", "VM%i.X", "VM%i.Y", "VM%i.Z" with the coordinates divided by
// the base distance.

#include "engine/listening/virtual_mic_list.h"

#include <span>
#include <string>
#include <vector>

namespace sonavirex::engine {

inline constexpr int kMaxStoredVirtualMics = 32;

// Writes every entry (at most 32) in one read-modify-write cycle and removes
// entries left behind by a longer earlier list. Other sections and keys stay.
// False when distance_m is not positive or the file could not be written.
bool writeVirtualMicFile(const std::string& path, std::span<const VirtualMic> mics,
                         float distance_m);

// The entries in order, coordinates multiplied by distance_m. Reading stops
// after "VMics" entries (when the key is there) and at the first entry whose
// id is negative or missing or whose X, Y or Z is missing or has a magnitude
// of 99999 or more; the entries before it are kept.
std::vector<VirtualMic> readVirtualMicFile(const std::string& path, float distance_m);

} // namespace sonavirex::engine
