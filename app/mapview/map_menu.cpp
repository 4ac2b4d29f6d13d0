/*
 * Builds the map's context menu for the pointer's popup point and carries out a chosen item.
 * buildMapMenu asks the MapTargets and MapPointer for state (engine installed, free id, nearby
 * microphone and hole, hole count, eraser state, zoom) to set each item's caption, enabled,
 * visible and checked flags. runMapMenuItem acts on the same popup point, so the pointer must not
 * move its popup between building and running. Without an engine, items are shown disabled and
 * running does nothing.
 */
#include "app/mapview/map_menu.h"

#include "app/session/format_text.h"
#include "infra/log/diagnostic_log.h"

#include <cmath>

namespace sonavirex::app {
namespace {

MapMenuItem item(MapMenuAction action, std::string caption, bool enabled = true) {
    MapMenuItem entry{action, std::move(caption)};
    entry.enabled = enabled;
    return entry;
}

NearestMic micToDelete(const MapTargets& targets, const PlanePoint& at) {
    const NearestMic nearest = targets.nearestVirtualMic(float(at.x), float(at.y));
    // The delete radius scales with the distance D carried in z: at D = 10 m a microphone within
    // 0.4 m is offered.
    if (nearest.id >= 0 && nearest.distance_m < MapPointer::kDeleteRadius * at.z) {
        return nearest;
    }
    return {};
}

} // namespace

std::vector<MapMenuItem> buildMapMenu(const MapTargets& targets, const MapPointer& pointer,
                                      const ViewZoom& zoom) {
    std::vector<MapMenuItem> menu;
    const bool installed = targets.engineInstalled();
    const PlanePoint& at = pointer.popupPoint();
    // The free id is read once so the caption and the enabled flag agree.
    const int32_t next_id = installed ? targets.nextFreeVirtualMicId() : -1;
    if (installed) {
        menu.push_back(item(MapMenuAction::AddVirtualMic,
                            formatText("Add %s#%i", kVirtualMicName, int(next_id)),
                            next_id >= 0 && pointer.popupOnMap()));
    } else {
        menu.push_back(
            item(MapMenuAction::AddVirtualMic, formatText("Add %s", kVirtualMicName), false));
    }
    // The item keeps the microphone's id in micId, so running it deletes that one even if the
    // pointer has moved meanwhile.
    const NearestMic doomed = installed ? micToDelete(targets, at) : NearestMic{};
    MapMenuItem del =
        item(MapMenuAction::DeleteVirtualMic,
             doomed.id >= 0 ? formatText("Delete %s#%i", kVirtualMicName, int(doomed.id))
                            : formatText("Delete %s", kVirtualMicName),
             doomed.id >= 0);
    del.micId = doomed.id;
    menu.push_back(del);
    const int mics = installed ? int(targets.virtualMics().size()) : 0;
    menu.push_back(item(MapMenuAction::DeleteAllVirtualMics,
                        installed ? formatText("Delete All (%i) %ss", mics, kVirtualMicName)
                                  : formatText("Delete All %ss", kVirtualMicName),
                        mics > 0));

    const int holes = installed ? targets.placedHoleCount() : 0;
    // findHole is 1-based, so any hit gives a positive index and -1 gives none.
    const bool hole_here = installed && targets.findHole(float(at.x), float(at.y)) > 0;
    // One list slot goes to the cursor hole, so with a limit of 65: 63 placed holes still leave
    // room, and 64 do not. A hole already under the point also blocks adding.
    const bool room = installed && holes + 1 < kHoleListLimit && !hole_here;
    const char* sizes[] = {"Add Black Hole (Small)", "Add Black Hole (Menium)",
                           "Add Black Hole (Large)"};
    const MapMenuAction adds[] = {MapMenuAction::AddHoleSmall, MapMenuAction::AddHoleMedium,
                                  MapMenuAction::AddHoleLarge};
    for (int i = 0; i < 3; ++i) {
        MapMenuItem add = item(adds[i], sizes[i], room);
        add.separatorBefore = i == 0;
        menu.push_back(add);
    }
    menu.push_back(item(MapMenuAction::DeleteHole, "Delete Black Hole", hole_here));
    menu.push_back(item(MapMenuAction::DeleteAllHoles,
                        holes > 0 ? formatText("Delete All Black Holes (%i)", holes)
                                  : std::string("Delete All Black Holes"),
                        holes > 0));

    const char* cursor_sizes[] = {"Small Size", "Medium Size", "Large Size"};
    const MapMenuAction cursors[] = {MapMenuAction::CursorSmall, MapMenuAction::CursorMedium,
                                     MapMenuAction::CursorLarge};
    for (int i = 0; i < 3; ++i) {
        MapMenuItem size = item(cursors[i], cursor_sizes[i]);
        // Cursor sizes are listed but hidden while the eraser is disarmed.
        size.visible = pointer.eraserArmed();
        size.checkable = true;
        // Item i is checked when the size's enum value equals i + 1, so the enum's values and the
        // item order must match.
        size.checked = static_cast<int>(pointer.cursorHoleSize()) == i + 1;
        size.separatorBefore = i == 0;
        menu.push_back(size);
    }
    MapMenuItem enable = item(MapMenuAction::EraserEnable, "Enable", installed);
    enable.checkable = true;
    enable.checked = pointer.eraserArmed();
    menu.push_back(enable);

    MapMenuItem audio = item(MapMenuAction::ZoomAudio, "Panorame (audio)");
    audio.separatorBefore = true;
    audio.checkable = true;
    // The audio item is checked exactly when no box zoom step is.
    audio.checked = !zoom.on();
    menu.push_back(audio);
    for (const double step : ViewZoom::kSteps) {
        MapMenuItem entry = item(MapMenuAction::ZoomStep, ViewZoom::stepCaption(step));
        entry.value = step;
        entry.checkable = true;
        // Steps are matched with a small tolerance instead of exact double equality.
        entry.checked = zoom.on() && std::fabs(zoom.boxZoom() - step) < 1e-9;
        menu.push_back(entry);
    }
    return menu;
}

bool runMapMenuItem(const MapMenuItem& entry, MapTargets& targets, MapPointer& pointer) {
    // Disabled items and a missing engine are refused with no repaint.
    if (!entry.enabled || !targets.engineInstalled()) {
        return false;
    }
    const PlanePoint& at = pointer.popupPoint();
    const float x = float(at.x);
    const float y = float(at.y);
    switch (entry.action) {
    case MapMenuAction::AddVirtualMic: {
        const int32_t id = targets.nextFreeVirtualMicId();
        // When no id is free or the add fails, nothing changes but true still asks for a repaint.
        if (id < 0 || !targets.addVirtualMic(id, x, y)) {
            return true; // the list is shown again as it is
        }
        // The new microphone becomes the one listened to.
        targets.listenToVirtualMic(id);
        log("Set %s#%i at (%.3f,%.3f,%.3f)\n", kVirtualMicName, int(id), at.x, at.y, at.z);
        return true;
    }
    case MapMenuAction::DeleteVirtualMic:
        if (entry.micId >= 0 && targets.deleteVirtualMic(entry.micId)) {
            log("Del %s%i\n", kVirtualMicName, int(entry.micId));
        }
        return true;
    case MapMenuAction::DeleteAllVirtualMics:
        targets.deleteAllVirtualMics();
        return true;
    case MapMenuAction::AddHoleSmall:
        // The hole items repaint only when placeHole reports a positive result.
        return targets.placeHole(x, y, false, engine::BlackHoleSize::Small) > 0;
    case MapMenuAction::AddHoleMedium:
        return targets.placeHole(x, y, false, engine::BlackHoleSize::Medium) > 0;
    case MapMenuAction::AddHoleLarge:
        return targets.placeHole(x, y, false, engine::BlackHoleSize::Large) > 0;
    case MapMenuAction::DeleteHole:
        return targets.removeHole(x, y);
    case MapMenuAction::DeleteAllHoles:
        targets.clearHoles();
        if (pointer.eraserArmed()) {
            // Arming again places the cursor hole afresh at the popup point, so an armed eraser
            // still shows its cursor hole after the clear.
            pointer.armEraser(true, at);
        }
        return true;
    case MapMenuAction::CursorSmall:
        pointer.setCursorHoleSize(engine::BlackHoleSize::Small);
        return true;
    case MapMenuAction::CursorMedium:
        pointer.setCursorHoleSize(engine::BlackHoleSize::Medium);
        return true;
    case MapMenuAction::CursorLarge:
        pointer.setCursorHoleSize(engine::BlackHoleSize::Large);
        return true;
    case MapMenuAction::EraserEnable:
        pointer.armEraser(!pointer.eraserArmed(), at);
        return true;
    case MapMenuAction::ZoomAudio:
    case MapMenuAction::ZoomStep:
        // Zoom items change nothing here; the caller applies item.value.
        return true; // the view sets its zoom
    }
    return false;
}

} // namespace sonavirex::app
