#pragma once

// The engine's GpuBackend over CCudaEngine.

#include "app/gpu/staged_gpu_backend.h"
#include "gpu/cuda/cuda_engine.h"

namespace sonavirex::app {

using CudaBackend = StagedGpuBackend<gpu::CCudaEngine, engine::GpuKind::Cuda>;

} // namespace sonavirex::app
