/*
 * Builds the playback pop-up menu for segments and the time counter as a list of SegmentMenuItem
 * values that the window turns into entries. segmentMenuItems reads the SegmentList's state
 * together with the context's playback state, position and export availability, and exportCaption
 * formats the export entry with the selected total.
 */
#include "app/playback/segment_menu.h"

#include <cstdio>

namespace sonavirex::app {

std::string exportCaption(double selected_s) {
    char text[80];
    std::snprintf(text, sizeof text, "Save selected as Sonavirex file (%.3f sec)", selected_s);
    return text;
}

std::vector<SegmentMenuItem> segmentMenuItems(const SegmentList& segments,
                                              const SegmentMenuContext& context) {
    std::vector<SegmentMenuItem> items;
    const bool have = segments.count() > 0;
    const double at = context.position_s;
    if (context.state == PlaybackState::Paused) {
        if (!segments.full()) {
            items.push_back({SegmentCommand::AddStart, SegmentList::startCaption(at, true)});
        }
        if (segments.hasPendingStart()) {
            // End is listed whenever a start is pending, but it is enabled only at a distance of
            // at least 3 s; the caption shows the distance either way.
            items.push_back(
                {SegmentCommand::AddEnd, segments.endCaption(at), segments.canAddEnd(at)});
        }
        if (segments.indexAt(at) >= 0) {
            items.push_back({SegmentCommand::RemoveCurrent, "Remove Current Segment"});
        }
        // Remove All is listed whenever playback is paused, and it is greyed out while the list is
        // empty.
        items.push_back({SegmentCommand::RemoveAll, "Remove All Segments", have});
    }
    if (have) {
        items.push_back(
            {SegmentCommand::Preview, "Segments Preview Mode", true, true, segments.previewOnly()});
    }
    if (context.state == PlaybackState::Paused && context.exportAvailable) {
        items.push_back({SegmentCommand::Export, exportCaption(segments.total_s()), have});
    }
    // The separator appears only when segment items precede it, so an otherwise empty menu does
    // not start with a separator.
    items.push_back({SegmentCommand::CounterReset, "Reset Time Counter\tF3", true, false, false,
                     !items.empty()});
    items.push_back({SegmentCommand::CounterHide, "Hide Time Counter\tF4"});
    return items;
}

} // namespace sonavirex::app
