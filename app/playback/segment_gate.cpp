/*
 * Decides whether a playing position lies in a marked segment by rounding it to whole milliseconds
 * and walking the start-sorted segments, and segmentsOf copies a SegmentList into the vector that
 * this walk reads.
 */
#include "app/playback/segment_gate.h"

#include <cmath>

namespace sonavirex::app {

SegmentGate segmentGateAt(const std::vector<Segment>& segments, double position_s,
                          int64_t lead_ms) {
    // Rounds half up: 1.2345 s gives floor(1234.5 + 0.5) = 1235 ms.
    const int64_t p = int64_t(std::floor(position_s * 1000.0 + 0.5));
    SegmentGate gate;
    for (const Segment& segment : segments) {
        const int64_t start = segment.start_ms;
        const int64_t end = segment.end_ms();
        if (p >= start - lead_ms && p <= end) {
            gate.inside = true;
            return gate;
        }
        // The segments are sorted, so the first start past p is the next one and every earlier
        // segment ended before p; for example, at p = 5000 with segments 1000..3000 and
        // 8000..9000, next_start_ms becomes 8000.
        if (start > p) {
            gate.next_start_ms = start;
            return gate;
        }
    }
    return gate;
}

std::vector<Segment> segmentsOf(const SegmentList& list) {
    std::vector<Segment> segments;
    segments.reserve(size_t(list.count()));
    for (int i = 0; i < list.count(); ++i) {
        segments.push_back(list.at(i));
    }
    return segments;
}

} // namespace sonavirex::app
