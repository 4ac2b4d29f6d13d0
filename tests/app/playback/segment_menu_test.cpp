// The playback pop-up menu's segment and counter items in each state, with
// their captions, enabled states and the preview check mark; and segment
// playback's gate: inside a segment it goes on, outside it names the next
// segment's start or that none follows.

#include "app/playback/segment_gate.h"
#include "app/playback/segment_menu.h"

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

// One menu item as seen: its caption, whether it can be chosen, and whether it carries a check
// mark.
struct Shown {
    std::string caption;
    bool enabled;
    bool checked;
    friend bool operator==(const Shown&, const Shown&) = default;
};

// Builds the menu from the list and the state, position and export flag, and reduces each item to
// what is seen, so that whole menus compare in one EXPECT_EQ.
std::vector<Shown> shown(const SegmentList& list, PlaybackState state, double at,
                         bool with_export = true) {
    std::vector<Shown> out;
    for (const SegmentMenuItem& item : segmentMenuItems(list, {state, at, with_export})) {
        out.push_back({item.caption, item.enabled, item.checked});
    }
    return out;
}

// GoogleTest prints Shown values in failure messages through this overload, marking disabled items
// and checked ones.
void PrintTo(const Shown& s, std::ostream* os) {
    *os << "{" << s.caption << (s.enabled ? "" : " (disabled)") << (s.checked ? " [x]" : "") << "}";
}

// The two counter items end every menu in this test, enabled and unchecked, even when no record is
// loaded.
const Shown kReset{"Reset Time Counter\tF3", true, false};
const Shown kHide{"Hide Time Counter\tF4", true, false};

TEST(SegmentMenu, OffersWhatTheStateAndTheListAllow) {
    SegmentList empty;
    SegmentList pending;
    pending.addStart(10.0);
    // appendRaw takes a start and a length in milliseconds: 10000 and 10000 give 10-20 s, and
    // 40000 and 5000 give 40-45 s.
    SegmentList two; // 10-20 s and 40-45 s, preview on
    two.appendRaw({10000, 10000});
    two.appendRaw({40000, 5000});
    two.setPreviewOnly(true);
    SegmentList full;
    // Each segment is 5 s long and starts 10 s after the previous one, so the full list totals 635
    // s, which the save caption shows.
    for (uint32_t i = 0; i < kMaxSegments; ++i) {
        full.appendRaw({i * 10000, 5000});
    }
    struct Case {
        const char* name;
        const SegmentList* list;
        PlaybackState state;
        double at;
        std::vector<Shown> expected;
    };
    // The end item is enabled only when the position is at least 3 s from the pending start, on
    // either side: 2.5 s is refused and 4 s is accepted. Remove Current appears only inside a
    // segment. The preview switch appears only when the list has segments, and its check mark
    // follows setPreviewOnly. The save caption shows the list's total length: 15.000 for 10 s plus
    // 5 s. While playing, only the preview switch and the counter remain. The full list, whose
    // first segment covers 3 s, gets no start item.
    const std::vector<Case> cases{
        {"paused, nothing marked",
         &empty,
         PlaybackState::Paused,
         1.5,
         {{"Add Segment Start (1.500 sec)", true, false},
          {"Remove All Segments", false, false},
          {"Save selected as Sonavirex file (0.000 sec)", false, false},
          kReset,
          kHide}},
        {"a start pending 2.5 s away: end disabled",
         &pending,
         PlaybackState::Paused,
         12.5,
         {{"Add Segment Start (12.500 sec)", true, false},
          {"Add Segment End (\xCE\x94"
           "2.500 < 3.000 sec)",
           false, false},
          {"Remove All Segments", false, false},
          {"Save selected as Sonavirex file (0.000 sec)", false, false},
          kReset,
          kHide}},
        {"a start pending 4 s before: end enabled",
         &pending,
         PlaybackState::Paused,
         6.0,
         {{"Add Segment Start (6.000 sec)", true, false},
          {"Add Segment End (\xCE\x94"
           "4.000 sec)",
           true, false},
          {"Remove All Segments", false, false},
          {"Save selected as Sonavirex file (0.000 sec)", false, false},
          kReset,
          kHide}},
        {"inside a segment, preview on",
         &two,
         PlaybackState::Paused,
         15.0,
         {{"Add Segment Start (15.000 sec)", true, false},
          {"Remove Current Segment", true, false},
          {"Remove All Segments", true, false},
          {"Segments Preview Mode", true, true},
          {"Save selected as Sonavirex file (15.000 sec)", true, false},
          kReset,
          kHide}},
        {"playing: the preview switch and the counter only",
         &two,
         PlaybackState::Playing,
         15.0,
         {{"Segments Preview Mode", true, true}, kReset, kHide}},
        {"playing without segments: the counter only",
         &pending,
         PlaybackState::Playing,
         15.0,
         {kReset, kHide}},
        {"no record", &empty, PlaybackState::NoRecord, 0.0, {kReset, kHide}},
        {"full list: no new start",
         &full,
         PlaybackState::Paused,
         3.0,
         {{"Remove Current Segment", true, false},
          {"Remove All Segments", true, false},
          {"Segments Preview Mode", true, false},
          {"Save selected as Sonavirex file (635.000 sec)", true, false},
          kReset,
          kHide}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(*c.list, c.state, c.at), c.expected);
    }
    // Without the export in the build its item is not offered.
    const std::vector<Shown> no_export = shown(two, PlaybackState::Paused, 15.0, false);
    EXPECT_EQ(no_export.size(), 6u);
    for (const Shown& item : no_export) {
        EXPECT_EQ(item.caption.find("Save selected"), std::string::npos);
    }
}

TEST(SegmentGate, GoesOnInsideAndNamesTheNextStartOutside) {
    // The segments are given as start and length in milliseconds: 0-5 s and 20-25 s.
    const std::vector<Segment> segments{{0, 5000}, {20000, 5000}};
    struct Case {
        double at_s;
        int64_t lead_ms;
        bool inside;
        int64_t next_ms;
    };
    // Both ends of a segment count as inside (5.0 s and 25.0 s), while 5.0006 s and 25.001 s are
    // outside. A lead of 20 ms turns 19.99 s into inside, since 19990 plus 20 reaches the start at
    // 20000. Past the last segment, no next start is named.
    const Case cases[] = {
        {0.0, 0, true, kNoNextSegment_ms},
        {4.9994, 0, true, kNoNextSegment_ms},
        {5.0, 0, true, kNoNextSegment_ms},
        {5.0006, 0, false, 20000},
        {12.0, 0, false, 20000},
        {19.99, 0, false, 20000},
        {19.99, 20, true, kNoNextSegment_ms},
        {25.0, 0, true, kNoNextSegment_ms},
        {25.001, 0, false, kNoNextSegment_ms},
        {60.0, 0, false, kNoNextSegment_ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at_s);
        const SegmentGate gate = segmentGateAt(segments, c.at_s, c.lead_ms);
        EXPECT_EQ(gate.inside, c.inside);
        // The next start is checked only for positions outside a segment.
        if (!c.inside) {
            EXPECT_EQ(gate.next_start_ms, c.next_ms);
        }
    }
    // With no segments, playback is never inside one and is never sent to a next start.
    EXPECT_FALSE(segmentGateAt({}, 1.0, 0).inside) << "an empty list stops";
    EXPECT_EQ(segmentGateAt({}, 1.0, 0).next_start_ms, kNoNextSegment_ms);
}

} // namespace
} // namespace sonavirex::app
