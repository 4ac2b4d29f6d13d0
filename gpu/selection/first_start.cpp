/*
 * Picks CUDA at first start only when it is healthy and accepted, then disables OpenCL.
 */
#include "gpu/selection/first_start.h"

namespace sonavirex::gpu {

bool chooseAtFirstStart(ProcessorSelection& selection, bool cudaHealthy) {
    // Short-circuiting means chooseCuda is never attempted for unhealthy CUDA.
    if (!cudaHealthy || !selection.chooseCuda()) {
        return false;
    }
    selection.enableOpenCl = false;
    return true;
}

} // namespace sonavirex::gpu
