#pragma once

// The values that tie the acoustic map to the camera picture: the map zoom
// FBS (the view zoom is 1 / FBS while the zoom button is up), the half-field
// tangents of the steering plane and the size and offset of the map's
// rectangle relative to the view. Kept per camera mode; 32-bit floats, as
// they are stored.

#include "engine/render/overlay_blend.h"
#include "engine/settings/engine_settings.h"

namespace sonavirex::app {

struct MapCalibration {
    float fbs = 1.0f;                                 // FBS
    float halfFieldX = engine::kDefaultHalfFieldTanX; // VGSX
    float halfFieldY = engine::kDefaultHalfFieldTanY; // VGSY
    float scaleX = 1.0f;                              // VZCX
    float scaleY = 1.0f;                              // VZCY
    float offsetX = 0.0f;                             // VOX, a fraction of the view width
    float offsetY = 0.0f;                             // VOY

    engine::OverlayCalibration overlay() const { return {scaleX, scaleY, offsetX, offsetY}; }
    bool operator==(const MapCalibration&) const = default;
};

} // namespace sonavirex::app
