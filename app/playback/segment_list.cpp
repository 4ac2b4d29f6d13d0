/*
 * Keeps the marked segments as whole-millisecond start and length pairs in a fixed array whose
 * first count_ slots are live and whose other slots stay zeroed. addStart records a pending start
 * in seconds. addEnd pairs that start with a second position, appends the segment and normalises,
 * so the live entries stay sorted and free of overlaps. indexAt and removeAt find and remove by
 * position. removeAll also drops the pending start and the preview flag. The caption helpers build
 * the menu text from the same state.
 */
#include "app/playback/segment_list.h"

#include "infra/log/diagnostic_log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sonavirex::app {
namespace {

uint32_t toMs(double seconds) {
    // Zero and negative times give 0, and the clamp to 4e9 ms stays below the uint32_t limit so
    // the cast cannot overflow; fractions are truncated, so 2.9999 s gives 2999 ms.
    return seconds <= 0.0 ? 0u : uint32_t(std::min(seconds * 1000.0, 4.0e9));
}

} // namespace

bool SegmentList::addStart(double position_s) {
    if (full()) {
        return false;
    }
    pending_start_s_ = std::max(0.0, position_s);
    return true;
}

bool SegmentList::canAddEnd(double position_s) const {
    // Distance is taken both ways, so an end before the start is allowed: a start of 10 s with a
    // position of 7.5 s gives 2.5 s, which is below 3 s, so the end is refused.
    return hasPendingStart() && !full() &&
           std::fabs(position_s - pending_start_s_) >= kMinSegment_s;
}

bool SegmentList::addEnd(double position_s) {
    if (!canAddEnd(position_s)) {
        return false;
    }
    double start = pending_start_s_;
    double end = std::max(0.0, position_s);
    if (end < start) {
        std::swap(start, end);
    }
    // The length is taken from the two already-converted values, so end_ms() equals toMs(end)
    // exactly: 1.0004 s and 4.0009 s give start 1000 and length 3000.
    appendRaw(Segment{toMs(start), toMs(end) - toMs(start)});
    // Normalising may merge the new segment into its neighbours, so count() can stay the same or
    // even drop after a successful addEnd.
    normalise();
    pending_start_s_ = kNoPendingStart;
    return true;
}

int SegmentList::indexAt(double position_s) const {
    const uint32_t ms = toMs(position_s);
    for (int i = 0; i < count_; ++i) {
        // The interval is half-open: a position exactly at a segment's end does not select it.
        if (ms >= entries_[size_t(i)].start_ms && ms < entries_[size_t(i)].end_ms()) {
            return i;
        }
    }
    return -1;
}

bool SegmentList::removeAt(double position_s) {
    const int i = indexAt(position_s);
    if (i < 0) {
        return false;
    }
    // Shifts the later live entries down by one so that their order is kept, and the freed last
    // slot is zeroed next.
    std::copy(entries_.begin() + i + 1, entries_.begin() + count_, entries_.begin() + i);
    --count_;
    entries_[size_t(count_)] = Segment{};
    if (count_ == 0) {
        // Preview mode only makes sense with segments present, which is the same rule
        // setPreviewOnly applies.
        preview_only_ = false;
    }
    return true;
}

void SegmentList::removeAll() {
    entries_.fill(Segment{});
    count_ = 0;
    pending_start_s_ = kNoPendingStart;
    preview_only_ = false;
}

std::string SegmentList::startCaption(double position_s, bool known) {
    if (!known) {
        return "Add Segment Start";
    }
    char text[64];
    std::snprintf(text, sizeof text, "Add Segment Start (%.3f sec)", position_s);
    return text;
}

std::string SegmentList::endCaption(double position_s) const {
    const double distance = std::fabs(position_s - pending_start_s_);
    char text[80];
    if (distance >= kMinSegment_s) {
        std::snprintf(text, sizeof text, "Add Segment End (\xCE\x94%.3f sec)", distance);
    } else {
        std::snprintf(text, sizeof text, "Add Segment End (\xCE\x94%.3f < %.3f sec)", distance,
                      kMinSegment_s);
    }
    return text;
}

std::string SegmentList::fullTip() {
    return "The segment list is full (" + std::to_string(kMaxSegments) +
           " segments): remove one before marking another";
}

double SegmentList::total_s() const {
    double total = 0.0;
    for (int i = 0; i < count_; ++i) {
        total += entries_[size_t(i)].length_ms / 1000.0;
    }
    return total;
}

bool SegmentList::appendRaw(const Segment& segment) {
    if (full()) {
        return false;
    }
    entries_[size_t(count_++)] = segment;
    return true;
}

void SegmentList::normalise() {
    std::sort(entries_.begin(), entries_.begin() + count_,
              [](const Segment& a, const Segment& b) { return a.start_ms < b.start_ms; });
    int kept = 0;
    for (int i = 0; i < count_; ++i) {
        const Segment& next = entries_[size_t(i)];
        // The test uses <=, so touching segments merge too; for example, 1000..3000 followed by
        // 2500..4000 becomes one entry with start 1000 and length 3000.
        if (kept > 0 && next.start_ms <= entries_[size_t(kept - 1)].end_ms()) {
            Segment& last = entries_[size_t(kept - 1)];
            last.length_ms = std::max(last.end_ms(), next.end_ms()) - last.start_ms;
            continue;
        }
        entries_[size_t(kept++)] = next;
    }
    // Zeroes the slots freed by merging so that everything past count_ stays empty.
    std::fill(entries_.begin() + kept, entries_.begin() + count_, Segment{});
    count_ = kept;
    log("Clip {\n");
    for (int i = 0; i < count_; ++i) {
        log("[%i] %fs...%fs\n", i, entries_[size_t(i)].start_ms / 1000.0,
            entries_[size_t(i)].end_ms() / 1000.0);
    }
    log("}\n");
}

} // namespace sonavirex::app
