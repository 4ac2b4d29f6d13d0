#pragma once

// Segment playback's check of a playing position: inside one of the marked
// segments it goes on; outside it stops and says where the next segment
// starts (or that none follows), so the window continues there or stops.

#include "app/playback/segment_list.h"

#include <cstdint>
#include <vector>

namespace sonavirex::app {

inline constexpr int64_t kNoNextSegment_ms = -100;

struct SegmentGate {
    bool inside = false;
    int64_t next_start_ms = kNoNextSegment_ms; // when outside
};

// position p = the time in whole ms (rounded); a segment holds p when
// start - lead_ms <= p <= end. lead_ms lets the first map after a jump to a
// segment's start count as inside although it falls on the hop grid a little
// before it. The segments are sorted by start (a normalised list).
SegmentGate segmentGateAt(const std::vector<Segment>& segments, double position_s, int64_t lead_ms);

// The list's segments in order.
std::vector<Segment> segmentsOf(const SegmentList& list);

} // namespace sonavirex::app
