#pragma once

// The engine's GpuBackend over one of the GPU engines (COpenCLEngine,
// CCudaEngine): both take the correlator's weighted input and the holes, run
// the pair stage, eraser and map, and say how a frame ended.

#include "engine/core/gpu_backend.h"
#include "gpu/common/black_hole_info.h"

#include <functional>
#include <string>
#include <vector>

namespace sonavirex::app {

template <class GpuEngine, engine::GpuKind Kind>
class StagedGpuBackend final : public engine::GpuBackend {
public:
    StagedGpuBackend(int points, double framePeriod_ms)
        : points_(points), period_ms_(framePeriod_ms) {
        holes_.reserve(gpu::kGpuMaxHoles);
    }
    void setFailureHook(std::function<void(engine::GpuKind, const std::string&)> hook) {
        on_failure_ = std::move(hook);
    }
    GpuEngine& engine() { return engine_; }

    bool runStages(const engine::CrossCorrelator& correlator, const engine::BlackHoleRecords* holes,
                   float* map) override;
    double realTimeRatio() const override;

private:
    GpuEngine engine_;
    std::vector<gpu::GpuHole> holes_;
    std::function<void(engine::GpuKind, const std::string&)> on_failure_;
    int points_;
    double period_ms_;
};

} // namespace sonavirex::app
