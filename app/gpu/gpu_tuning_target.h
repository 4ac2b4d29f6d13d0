#pragma once

// The optimisation dialog's view of a GPU back-end attached to an engine.
// Every call reaches the engine through its owner's lock (withEngine), so an
// engine rebuilt meanwhile is never touched through a stale pointer; a
// back-end that is no longer the one the dialog opened on counts as gone.

#include "app/gpu/gpu_backends.h"
#include "engine/core/acoustic_engine.h"
#include "gpu/selection/gpu_optimization.h"

#include <functional>

namespace sonavirex::app {

using WithEngine = std::function<bool(const std::function<void(engine::AcousticEngine&)>&)>;

class EngineTuningTarget final : public gpu::TuningTarget {
public:
    // Binds to the back-end of kind attached right now (present() false
    // when there is none).
    EngineTuningTarget(WithEngine with, engine::GpuKind kind);

    bool present() const override;
    gpu::TuningSet tuning() const override;
    void editTuning(const std::function<void(gpu::TuningSet&)>& edit) override;
    std::array<int, gpu::kTunedKernels> currentSizes() const override;
    bool saveKernelSizes(int k1, int k2, int k3) override;

    // The device and configuration of the bound back-end.
    const gpu::TuningSubject& subject() const { return subject_; }

private:
    // Runs use on the bound back-end; false when it is gone.
    bool use(const std::function<void(gpu::COpenCLEngine*, gpu::CCudaEngine*)>& use) const;

    WithEngine with_;
    engine::GpuKind kind_;
    const void* bound_ = nullptr; // the back-end at binding, compared only
    gpu::TuningSubject subject_;
};

} // namespace sonavirex::app
