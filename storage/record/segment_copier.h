#pragma once

#include "platform/tick_clock.h"
#include "storage/record/record_stream.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace sonavirex::storage {

// A selected time segment of a record, in ms (the playback transport's list).
struct RecordSegment {
    uint32_t start_ms = 0;
    uint32_t length_ms = 0;
};

// Progress in percent; returning false cancels the copy.
using CopyProgress = std::function<bool(int percent)>;

// Writes a new ".SXA" from segments of an open record: the source's header
// unchanged, then each segment's whole frames back to back, each clipped to
// the stream at both ends. The copy goes to a temporary file that replaces
// destination only when complete, so a failed or cancelled copy leaves
// nothing behind, and a destination that is the source itself is refused
// (result 2) instead of destroying it. Progress is reported at most every
// 0.25 s. Returns a SegmentCopyResult; logs "Export Audio %s%s", each
// segment and "Err=%i".
int copySegments(const RecordStream& source, std::span<const RecordSegment> segments,
                 const std::string& destination, const CopyProgress& progress = {},
                 const platform::TickSource& clock = platform::steadyTickSource());

} // namespace sonavirex::storage
