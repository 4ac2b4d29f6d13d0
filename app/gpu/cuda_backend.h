#pragma once

// The engine's GpuBackend over CCudaEngine.

#include "engine/core/gpu_backend.h"
#include "gpu/cuda/cuda_engine.h"

#include <functional>
#include <string>
#include <vector>

namespace sonavirex::app {

class CudaBackend final : public engine::GpuBackend {
public:
    CudaBackend(int points, double framePeriod_ms) : points_(points), period_ms_(framePeriod_ms) {
        holes_.reserve(gpu::kGpuMaxHoles);
    }
    void setFailureHook(std::function<void(engine::GpuKind, const std::string&)> hook) {
        on_failure_ = std::move(hook);
    }
    gpu::CCudaEngine& engine() { return engine_; }

    bool runStages(const engine::CrossCorrelator& correlator, const engine::BlackHoleRecords* holes,
                   float* map) override;
    double realTimeRatio() const override;

private:
    gpu::CCudaEngine engine_;
    std::vector<gpu::GpuHole> holes_;
    std::function<void(engine::GpuKind, const std::string&)> on_failure_;
    int points_;
    double period_ms_;
};

} // namespace sonavirex::app
