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
    uint64_t frames = 0;     // whole frames checked
    uint64_t gap_frames = 0; // of which some stream was zeros (allow_gaps only)
    std::string problem;     // why not ok
};

// allow_gaps: a stream of zeros is taken for what it is, the receive path's
// (or the recorder's) fill for audio lost while the array streamed, which
// keeps the time base; such frames are counted, every other sample is
// still checked in its place.
CounterRecordCheck checkCounterRecord(const std::string& path, bool allow_gaps = false);

} // namespace sonavirex::cli
