#pragma once

// The engine's GpuBackend over COpenCLEngine.

#include "app/gpu/staged_gpu_backend.h"
#include "gpu/opencl/opencl_engine.h"

namespace sonavirex::app {

using OpenClBackend = StagedGpuBackend<gpu::COpenCLEngine, engine::GpuKind::OpenCl>;

} // namespace sonavirex::app
