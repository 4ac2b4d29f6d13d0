#pragma once

// The processor chosen on the program's first start, after the first engine
// installation: CUDA when it is enabled, installed and has recorded no error
// (cudaHealthy); OpenCL is then disabled, so later installations leave it
// out. Otherwise the selection stays as loaded. True when CUDA was chosen.

#include "gpu/selection/math_processor.h"

namespace sonavirex::gpu {

bool chooseAtFirstStart(ProcessorSelection& selection, bool cudaHealthy);

} // namespace sonavirex::gpu
