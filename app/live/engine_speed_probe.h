#pragma once

// How fast this machine runs the engine: the real-time ratio (frame time /
// processing time) of a few maps of noise for these settings and the array
// layout. The first map pays for cold caches and is not counted.

#include "array/layouts/array_layouts.h"
#include "engine/settings/engine_settings.h"

namespace sonavirex::engine {
class WorkerPool;
}

namespace sonavirex::app {

// <= 0 when the engine cannot be built. pool: null for the calling thread only.
double measureRealTimeRatio(const engine::EngineSettings& settings,
                            const array::ArrayLayout& layout, engine::WorkerPool* pool,
                            int maps = 3);

} // namespace sonavirex::app
