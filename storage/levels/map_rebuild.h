#pragma once

#include "platform/tick_clock.h"

#include <cstdint>
#include <functional>
#include <string>

namespace sonavirex::storage {

// Progress in percent; returning false cancels.
using RebuildProgress = std::function<bool(int percent)>;

struct RebuildResult {
    bool ok = false;
    uint32_t written = 0;  // levels in the new track
    uint32_t expected = 0; // whole level blocks in the record
};

// Builds the level track of a record from its audio: microphone 0 of every
// frame, block by block, as the live recorder does. The record is a loose
// ".SXA" or lies at [offset, offset + size) inside a larger file (size 0:
// to the end). Succeeds when the levels written and the levels the record
// holds differ by less than 3. A cancelled or failed rebuild leaves no map
// file behind. Logs "Start RebuildMapRMS ..." (or "..._SX64 ..." for the
// 32-channel packing), "RESULT: %i == %i (%i ms)" and the end line.
RebuildResult rebuildMap(const std::string& audioPath, uint64_t offset, uint64_t size,
                         const std::string& mapPath, const RebuildProgress& progress = {},
                         const platform::TickSource& clock = platform::steadyTickSource());

} // namespace sonavirex::storage
