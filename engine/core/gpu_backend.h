#pragma once

// A GPU back-end runs the pair correlation, the eraser and the map sum on a
// graphics processor from the spectra the CPU computed. The engine holds at
// most one of each kind; a null handle means "not installed".

#include "engine/eraser/black_hole_list.h"

namespace sonavirex::engine {

class MicInput;

enum class GpuKind { OpenCl, Cuda };

class GpuBackend {
public:
    virtual ~GpuBackend() = default;

    // One block: correlate the whitened spectra, erase the holes (null when
    // none is active) and write the map (X · Y floats). False on failure.
    virtual bool runStages(const MicInput& spectra, const BlackHoleRecords* holes, float* map) = 0;

    // The back-end's own real-time ratio (map period over its processing time).
    virtual double realTimeRatio() const = 0;
};

} // namespace sonavirex::engine
