// The segment list: normalising (sort, merge overlapping and touching), the
// 3 s minimum with its captions, swapped ends, removal at a position, and the
// full list that offers no further start instead of dropping the segment.

#include "app/playback/segment_list.h"

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

// Holds one segment's ends in milliseconds so that a whole list can be compared with a single
// EXPECT_EQ; the defaulted == compares both fields.
struct Span {
    uint32_t start_ms;
    uint32_t end_ms;
    friend bool operator==(const Span&, const Span&) = default;
};

// Reads the list back through count() and at(), turning each segment into its start and end_ms(),
// so the tests check ends rather than stored lengths.
std::vector<Span> spans(const SegmentList& list) {
    std::vector<Span> out;
    for (int i = 0; i < list.count(); ++i) {
        out.push_back({list.at(i).start_ms, list.at(i).end_ms()});
    }
    return out;
}

// The chain case, traced: 0-10 and 10-20 touch and give 0-20, 19-31 overlaps that and gives 0-31,
// and 30-40 overlaps again and gives 0-40.
TEST(SegmentList, NormalisingSortsAndMerges) {
    struct Case {
        const char* name;
        std::vector<Span> given;
        std::vector<Span> expected;
    };
    const std::vector<Case> cases{
        {"10-20 and 15-30 merge", {{10000, 20000}, {15000, 30000}}, {{10000, 30000}}},
        {"out of order, apart", {{40000, 45000}, {1000, 5000}}, {{1000, 5000}, {40000, 45000}}},
        {"touching ends merge", {{0, 5000}, {5000, 9000}}, {{0, 9000}}},
        {"one inside another", {{0, 50000}, {10000, 20000}}, {{0, 50000}}},
        {"a chain", {{30, 40}, {0, 10}, {10, 20}, {19, 31}}, {{0, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentList list;
        for (const Span& s : c.given) {
            // appendRaw takes a start and a length, hence the subtraction, and leaves the list
            // unsorted until normalise().
            ASSERT_TRUE(list.appendRaw(Segment{s.start_ms, s.end_ms - s.start_ms}));
        }
        list.normalise();
        EXPECT_EQ(spans(list), c.expected);
    }
}

TEST(SegmentList, EndsNeedThreeSecondsAndMaySwap) {
    SegmentList list;
    EXPECT_EQ(SegmentList::startCaption(0.0, false), "Add Segment Start");
    EXPECT_EQ(SegmentList::startCaption(12.25, true), "Add Segment Start (12.250 sec)");
    ASSERT_TRUE(list.addStart(20.0));
    EXPECT_FALSE(list.canAddEnd(22.5));
    // The string literal is split right after the hex escape because a hex escape keeps consuming
    // hex digits, so the following "2" would otherwise become part of it.
    EXPECT_EQ(list.endCaption(22.5), "Add Segment End (\xCE\x94"
                                     "2.500 < 3.000 sec)");
    EXPECT_FALSE(list.addEnd(22.5));
    EXPECT_EQ(list.endCaption(10.0), "Add Segment End (\xCE\x94"
                                     "10.000 sec)");
    // The end lies 10 s before the pending start, which is at least 3 s away, so it is accepted
    // and the ends are swapped, giving 10000-20000.
    ASSERT_TRUE(list.addEnd(10.0)); // before the start: swapped
    EXPECT_EQ(spans(list), (std::vector<Span>{{10000, 20000}}));
    EXPECT_FALSE(list.hasPendingStart());
    EXPECT_DOUBLE_EQ(list.total_s(), 10.0);

    EXPECT_EQ(list.indexAt(15.0), 0);
    // A position exactly at the segment's end is not found by indexAt.
    EXPECT_EQ(list.indexAt(20.0), -1);
    list.setPreviewOnly(true);
    EXPECT_TRUE(list.previewOnly());
    EXPECT_TRUE(list.removeAt(15.0));
    EXPECT_EQ(list.count(), 0);
    // Removing the last segment also clears preview mode, and setting it again on an empty list
    // has no effect.
    EXPECT_FALSE(list.previewOnly()) << "no preview of nothing";
    list.setPreviewOnly(true);
    EXPECT_FALSE(list.previewOnly());
}

TEST(SegmentList, AFullListOffersNoStartRatherThanDroppingTheSegment) {
    SegmentList list;
    // Each segment is 4 s long and starts 10 s after the previous one, so no two merge and each
    // one adds to the count.
    for (int i = 0; i < kMaxSegments; ++i) {
        ASSERT_TRUE(list.addStart(i * 10.0));
        ASSERT_TRUE(list.addEnd(i * 10.0 + 4.0));
    }
    EXPECT_EQ(list.count(), kMaxSegments);
    EXPECT_TRUE(list.full());
    EXPECT_FALSE(list.addStart(5000.0));
    // The refused start leaves nothing pending, so the following end is refused too and the count
    // stays at the limit.
    EXPECT_FALSE(list.hasPendingStart());
    EXPECT_FALSE(list.addEnd(5004.0));
    EXPECT_EQ(list.count(), kMaxSegments);
    EXPECT_NE(SegmentList::fullTip().find("127"), std::string::npos);
    list.removeAll();
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(list.addStart(1.0));
}

} // namespace
} // namespace sonavirex::app
