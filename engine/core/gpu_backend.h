#pragma once

// A GPU back-end runs the pair correlation, the eraser and the map sum on a
// graphics processor from the spectra the CPU computed. The engine holds at
// most one of each kind; a null handle means "not installed".

#include "engine/eraser/black_hole_list.h"

namespace sonavirex::engine {

class CrossCorrelator;

enum class GpuKind { OpenCl, Cuda };

class GpuBackend {
public:
    virtual ~GpuBackend() = default;

    // One block: correlate the correlator's weighted inputs (length c, so
    // HiRes and weighting apply as on the CPU), erase the holes (null when
    // none is active) and write the map (X · Y floats). False on failure,
    // a skipped frame or a time-out; the map is then left alone.
    virtual bool runStages(const CrossCorrelator& correlator, const BlackHoleRecords* holes,
                           float* map) = 0;

    // The back-end's own real-time ratio (map period over its processing time).
    virtual double realTimeRatio() const = 0;
};

} // namespace sonavirex::engine
