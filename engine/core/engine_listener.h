#pragma once

// How the engine tells its owner what happened. Called on the thread that
// runs install() or processBlock(); an implementation only posts to its own
// queue and never calls back into the engine.

#include "engine/core/gpu_backend.h"

namespace sonavirex::engine {

class EngineListener {
public:
    virtual ~EngineListener() = default;

    // install() progress in percent (0..100).
    virtual void engineInstallProgress(int percent) { (void)percent; }
    // processBlock() left a new map.
    virtual void engineMapReady() {}
    // Processing does not keep up with the input (at most one per 4 s).
    virtual void engineOverload() {}
    // A GPU back-end failed during processing and was released; the CPU path
    // carries on.
    virtual void engineGpuFailed(GpuKind kind) { (void)kind; }
};

} // namespace sonavirex::engine
