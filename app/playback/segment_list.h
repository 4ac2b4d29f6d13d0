#pragma once

// The time segments marked on an open project, as the exporters take them:
// a count, the pending start, and room for 128 entries of start and length
// in whole milliseconds, sorted by start without overlaps.
//
// The list stores at most 127 segments. A start is not offered once the list
// is full (the caller shows the tip), so no segment is ever marked and then
// silently dropped.

#include <array>
#include <cstdint>
#include <string>

namespace sonavirex::app {

struct Segment {
    uint32_t start_ms = 0;
    uint32_t length_ms = 0;
    uint32_t end_ms() const { return start_ms + length_ms; }
};

inline constexpr int kSegmentRoom = 128;
inline constexpr int kMaxSegments = 127;
inline constexpr double kNoPendingStart = -100000.0;
inline constexpr double kMinSegment_s = 3.0;

class SegmentList {
public:
    int count() const { return count_; }
    bool full() const { return count_ >= kMaxSegments; }
    const Segment& at(int i) const { return entries_[size_t(i)]; }
    bool hasPendingStart() const { return pending_start_s_ != kNoPendingStart; }
    double pendingStart_s() const { return pending_start_s_; }
    bool previewOnly() const { return preview_only_; }

    // False (nothing changes) while the list is full.
    bool addStart(double position_s);
    // Offered while a start is pending, enabled when it lies at least 3 s
    // away. Ends before the start are swapped. False when not enabled.
    bool canAddEnd(double position_s) const;
    bool addEnd(double position_s);
    // The segment holding position (ms, truncated); false when none.
    bool removeAt(double position_s);
    int indexAt(double position_s) const;
    void removeAll();
    void setPreviewOnly(bool on) { preview_only_ = on && count_ > 0; }

    // The menu captions.
    static std::string startCaption(double position_s, bool known);
    std::string endCaption(double position_s) const;
    // The tip when the list is full.
    static std::string fullTip();

    // Total selected length in s.
    double total_s() const;

    // Sorts by start and merges overlapping or touching entries; logs the
    // list ("Clip {", "[%i] %fs...%fs", "}").
    void normalise();
    // For tests and the exporters: appends without the rules (false when full).
    bool appendRaw(const Segment& segment);

private:
    int count_ = 0;
    double pending_start_s_ = kNoPendingStart;
    std::array<Segment, kSegmentRoom> entries_{};
    bool preview_only_ = false;
};

} // namespace sonavirex::app
