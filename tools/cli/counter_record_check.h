#pragma once

// Reads a raw audio record back, independently of the writer, and checks it
// against the emulated array's counter pattern: the header is valid and
// every sample of every whole frame names its channel and the frame that
// follows the one before, so no sample was lost, doubled or misplaced.

#include <cstdint>
#include <string>

namespace sonavirex::cli {

struct CounterRecordCheck {
    bool ok = false;
    uint64_t frames = 0; // whole frames checked
    std::string problem; // why not ok
};

CounterRecordCheck checkCounterRecord(const std::string& path);

} // namespace sonavirex::cli
