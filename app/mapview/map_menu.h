#pragma once

// The map's context menu as data: captions built when it opens, which items
// are enabled, visible and checked, and what choosing one does. The window
// turns the items into a menu; tests read them as a table.

#include "app/mapview/map_pointer.h"
#include "app/mapview/view_zoom.h"

#include <string>
#include <vector>

namespace sonavirex::app {

inline constexpr const char* kVirtualMicName = "Virtual HDR Mic";
inline constexpr int kHoleListLimit = 65; // placed holes plus the cursor hole

enum class MapMenuAction {
    AddVirtualMic,
    DeleteVirtualMic,
    DeleteAllVirtualMics,
    AddHoleSmall,
    AddHoleMedium,
    AddHoleLarge,
    DeleteHole,
    DeleteAllHoles,
    CursorSmall,
    CursorMedium,
    CursorLarge,
    EraserEnable,
    ZoomAudio, // "Panorame (audio)": zoom off
    ZoomStep,  // a box zoom step (value)
};

struct MapMenuItem {
    MapMenuAction action;
    std::string caption;
    bool enabled = true;
    bool visible = true;
    bool checkable = false;
    bool checked = false;
    double value = 0.0; // the zoom step
    int32_t micId = -1; // the microphone the delete item acts on
    bool separatorBefore = false;
};

// The menu for the pointer's popup point.
std::vector<MapMenuItem> buildMapMenu(const MapTargets& targets, const MapPointer& pointer,
                                      const ViewZoom& zoom);

// Does what the item says. The log lines are written here. Returns true when
// the view should repaint.
bool runMapMenuItem(const MapMenuItem& item, MapTargets& targets, MapPointer& pointer);

} // namespace sonavirex::app
