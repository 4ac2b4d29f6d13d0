/*
 * Defines the frame run and the real-time ratio shared by both GPU back-ends. It explicitly
 * instantiates the template for the OpenCL and CUDA engines, because the member definitions live
 * only here. Each frame converts the snapshot to hole slots, runs the engine and either reports
 * Done or logs and forwards the failure.
 */
#include "app/gpu/staged_gpu_backend.h"

#include "app/gpu/gpu_frame_setup.h"
#include "engine/correlation/cross_correlator.h"
#include "gpu/cuda/cuda_engine.h"
#include "gpu/opencl/opencl_engine.h"
#include "infra/log/diagnostic_log.h"

namespace sonavirex::app {

template <class GpuEngine, engine::GpuKind Kind>
bool StagedGpuBackend<GpuEngine, Kind>::runStages(const engine::CrossCorrelator& correlator,
                                                  const engine::BlackHoleRecords* holes,
                                                  float* map) {
    holes_.clear();
    if (holes != nullptr) {
        // points_ is the grid size from construction, used to skip holes outside the grid.
        gpuHolesOf(*holes, points_, holes_);
    }
    // The correlator keeps one length-c run per microphone at a stride of c.
    const float* re = correlator.inputRe(0);
    const float* im = correlator.inputIm(0);
    const gpu::FrameStatus status = engine_.runFrame(re, im, holes_, map);
    if (status == gpu::FrameStatus::Done) {
        return true;
    }
    // The same log line is used for every status other than Done, labelled by Kind.
    log("%s: frame %s: %s\n", Kind == engine::GpuKind::Cuda ? "CUDA" : "OpenCL",
        status == gpu::FrameStatus::TimedOut  ? "timed out"
        : status == gpu::FrameStatus::Skipped ? "skipped"
                                              : "failed",
        engine_.failureText().c_str());
    // The hook runs on the engine thread before false tells the engine to drop this back-end.
    if (on_failure_) {
        on_failure_(Kind, engine_.failureText());
    }
    return false;
}

template <class GpuEngine, engine::GpuKind Kind>
double StagedGpuBackend<GpuEngine, Kind>::realTimeRatio() const {
    const double used = engine_.lastFrameMs();
    // For example, 40 ms / 10 ms gives 4. Before any timed frame, 1000 is returned.
    return used > 0.0 ? period_ms_ / used : 1000.0;
}

template class StagedGpuBackend<gpu::COpenCLEngine, engine::GpuKind::OpenCl>;
template class StagedGpuBackend<gpu::CCudaEngine, engine::GpuKind::Cuda>;

} // namespace sonavirex::app
