#pragma once

// What the playback pop-up menu offers for the open project's segments and
// the time counter, with the captions, in menu order. The segment commands
// are offered only while a project is open and paused; otherwise only the
// preview switch (when segments exist) and the time counter items. A full
// segment list does not offer a new start: the window shows the list's tip
// instead, so no segment is ever marked and then dropped.

#include "app/playback/playback_transport.h"
#include "app/playback/segment_list.h"

#include <string>
#include <vector>

namespace sonavirex::app {

enum class SegmentCommand {
    AddStart,
    AddEnd,
    RemoveCurrent,
    RemoveAll,
    Preview,
    Export,
    CounterReset,
    CounterHide,
};

struct SegmentMenuItem {
    SegmentCommand command;
    std::string caption;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    bool separatorBefore = false;
};

struct SegmentMenuContext {
    PlaybackState state = PlaybackState::NoRecord;
    double position_s = 0.0;
    // The export can run in this build.
    bool exportAvailable = false;
};

std::vector<SegmentMenuItem> segmentMenuItems(const SegmentList& segments,
                                              const SegmentMenuContext& context);

// "Save selected as Sonavirex file (%.3f sec)".
std::string exportCaption(double selected_s);

} // namespace sonavirex::app
