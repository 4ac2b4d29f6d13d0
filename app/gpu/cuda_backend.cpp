/*
 * Runs one frame of the CUDA back-end: it converts the hole snapshot, hands the correlator's input
 * to the GPU engine and reports any frame that did not finish.
 */
#include "app/gpu/cuda_backend.h"

#include "app/gpu/gpu_frame_setup.h"
#include "engine/correlation/cross_correlator.h"
#include "infra/log/diagnostic_log.h"

namespace sonavirex::app {

bool CudaBackend::runStages(const engine::CrossCorrelator& correlator,
                            const engine::BlackHoleRecords* holes, float* map) {
    // Cleared even when holes is null, so a frame without a snapshot runs with no holes.
    holes_.clear();
    if (holes != nullptr) {
        gpuHolesOf(*holes, points_, holes_);
    }
    // The correlator keeps one length-c run per microphone at a stride of c.
    const float* re = correlator.inputRe(0);
    const float* im = correlator.inputIm(0);
    const gpu::FrameStatus status = engine_.runFrame(re, im, holes_, map);
    if (status == gpu::FrameStatus::Done) {
        return true;
    }
    log("CUDA: frame %s: %s\n",
        status == gpu::FrameStatus::TimedOut  ? "timed out"
        : status == gpu::FrameStatus::Skipped ? "skipped"
                                              : "failed",
        engine_.failureText().c_str());
    if (on_failure_) {
        on_failure_(engine::GpuKind::Cuda, engine_.failureText());
    }
    return false;
}

double CudaBackend::realTimeRatio() const {
    const double used = engine_.lastFrameMs();
    // The frame period divided by the GPU time, e.g. 40 ms / 10 ms = 4. Before any timed frame,
    // 1000 is returned.
    return used > 0.0 ? period_ms_ / used : 1000.0;
}

} // namespace sonavirex::app
