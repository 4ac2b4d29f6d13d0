#pragma once

// The markers over the map, drawn into the composed picture itself so that
// the window and the headless tool's snapshots and video show the same
// pixels: each virtual microphone as a numbered ring (its id), the one
// listened to hidden on alternate blink phases; each active black hole as a
// dark disc whose size follows the hole's icon; the array's microphones as
// grey dots when wanted.

#include "app/mapview/map_view_geometry.h"
#include "engine/eraser/black_hole_list.h"
#include "engine/render/overlay_blend.h"

#include <cstdint>
#include <vector>

namespace sonavirex::app {

struct MarkerMic {
    int32_t id = 0;
    float x_m = 0.0f;
    float y_m = 0.0f;
};

struct MapMarkers {
    std::vector<MarkerMic> virtualMics;
    int32_t listened = -1;                // the virtual microphone listened to, or -1
    bool blinkHidden = false;             // the listened one is in its hidden phase
    std::vector<engine::BlackHole> holes; // active records only (the cursor hole too)
    std::vector<MarkerMic> arrayMics;     // shown when not empty (ids unused)

    bool empty() const { return virtualMics.empty() && holes.empty() && arrayMics.empty(); }
};

// The active records of a hole list (record 0 when active, then the placed
// ones).
std::vector<engine::BlackHole> activeHoles(const engine::BlackHoleRecords& records);

// Draws the markers onto target; geometry maps plane points to target's
// pixels (its box is the target's size).
void paintMapMarkers(const MapMarkers& markers, const MapViewGeometry& geometry,
                     const engine::PixelSurface& target);

// The radius in pixels of a hole's marker for its icon (0, 1, 2).
int holeMarkerRadius(int32_t icon);

} // namespace sonavirex::app
