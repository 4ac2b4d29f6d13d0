#pragma once

// The engine's tables as the GPU back-ends take them: pairs, correlation
// length, delay window and the 16-bit lookup of every grid point; and the
// hole list's snapshot as GPU hole slots.

#include "engine/beamformer/beamformer.h"
#include "engine/eraser/black_hole_list.h"
#include "gpu/common/black_hole_info.h"
#include "gpu/common/gpu_frame_config.h"

#include <vector>

namespace sonavirex::app {

// From a built engine's beamformer (engine thread, between blocks).
gpu::GpuFrameConfig gpuFrameConfigOf(const engine::Beamformer& beamformer);

// The active holes of one snapshot in list order (the cursor hole first when
// active), the walk ending where the CPU eraser's ends; points outside the
// grid are skipped. Fills out (cleared first; reserve kGpuMaxHoles).
void gpuHolesOf(const engine::BlackHoleRecords& records, int points,
                std::vector<gpu::GpuHole>& out);

} // namespace sonavirex::app
