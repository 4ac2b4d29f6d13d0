#pragma once

// The strongest local maxima of a map, for placing virtual microphones on
// what the map shows: each source's peak, strongest first.

#include "app/mapview/engine_map_targets.h"

#include <cstddef>
#include <vector>

namespace sonavirex::app {

struct MapMaximum {
    int column = 0;
    int row = 0;
    float value = 0.0f;
};

// The points not below any of their eight neighbours and above at least one
// (a flat map has none); of a plateau only its first point in row order
// counts. At most count, strongest first (ties in row order).
std::vector<MapMaximum> strongestMapMaxima(const float* values, int width, int height,
                                           size_t count);

// The most virtual microphones placed on maxima at once.
inline constexpr int kMaximaMicLimit = 8;

// Removes every virtual microphone, then places one on each of the engine's
// last map's strongest maxima (at most kMaximaMicLimit, and no more than the
// engine takes), strongest first. The number placed.
int placeVirtualMicsOnMaxima(EngineMapTargets& targets);

} // namespace sonavirex::app
