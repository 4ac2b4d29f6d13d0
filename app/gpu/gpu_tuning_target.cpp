/*
 * Implements the tuning dialog's target over whichever GPU back-end of one kind is attached. The
 * constructor records the attached engine's identity and its tuning subject through with_. Every
 * later call goes through use(), which looks the engine up again under with_ and acts only if it
 * is still the same, non-failed object.
 */
#include "app/gpu/gpu_tuning_target.h"

#include "app/gpu/gpu_backends.h"

namespace sonavirex::app {

EngineTuningTarget::EngineTuningTarget(WithEngine with, engine::GpuKind kind)
    : with_(std::move(with)), kind_(kind) {
    // If with_ does not run the callback, or no back-end of that kind is attached, bound_ stays
    // null and every later call reports the target as gone.
    with_([this](engine::AcousticEngine& engine) {
        if (kind_ == engine::GpuKind::OpenCl) {
            if (gpu::COpenCLEngine* opencl = attachedOpenCl(engine)) {
                bound_ = opencl;
                subject_ = opencl->tuningSubject();
            }
        } else if (gpu::CCudaEngine* cuda = attachedCuda(engine)) {
            bound_ = cuda;
            subject_ = cuda->tuningSubject();
        }
    });
}

bool EngineTuningTarget::use(
    const std::function<void(gpu::COpenCLEngine*, gpu::CCudaEngine*)>& use) const {
    // A target that never bound does not take the engine lock at all.
    if (bound_ == nullptr) {
        return false;
    }
    bool used = false;
    with_([&](engine::AcousticEngine& engine) {
        gpu::COpenCLEngine* opencl =
            kind_ == engine::GpuKind::OpenCl ? attachedOpenCl(engine) : nullptr;
        gpu::CCudaEngine* cuda = kind_ == engine::GpuKind::Cuda ? attachedCuda(engine) : nullptr;
        const void* now =
            opencl != nullptr ? static_cast<const void*>(opencl) : static_cast<const void*>(cuda);
        // Identity is compared by address. A null lookup never equals a non-null bound_, so the
        // failed() call, which short-circuit evaluation skips in that case, never dereferences
        // null.
        if (now == bound_ && !(opencl != nullptr ? opencl->failed() : cuda->failed())) {
            use(opencl, cuda);
            used = true;
        }
    });
    return used;
}

bool EngineTuningTarget::present() const {
    return use([](gpu::COpenCLEngine*, gpu::CCudaEngine*) {});
}

gpu::TuningSet EngineTuningTarget::tuning() const {
    gpu::TuningSet set;
    // When the back-end is gone, a default TuningSet is returned.
    use([&](gpu::COpenCLEngine* opencl, gpu::CCudaEngine* cuda) {
        set = opencl != nullptr ? opencl->tuning() : cuda->tuning();
    });
    return set;
}

void EngineTuningTarget::editTuning(const std::function<void(gpu::TuningSet&)>& edit) {
    use([&](gpu::COpenCLEngine* opencl, gpu::CCudaEngine* cuda) {
        if (opencl != nullptr) {
            opencl->editTuning(edit);
        } else {
            cuda->editTuning(edit);
        }
    });
}

std::array<int, gpu::kTunedKernels> EngineTuningTarget::currentSizes() const {
    // All zeros when the back-end is gone. OpenCL reports local sizes and CUDA block sizes.
    std::array<int, gpu::kTunedKernels> sizes{};
    use([&](gpu::COpenCLEngine* opencl, gpu::CCudaEngine* cuda) {
        sizes = opencl != nullptr ? opencl->localSizes() : cuda->blockSizes();
    });
    return sizes;
}

bool EngineTuningTarget::saveKernelSizes(int k1, int k2, int k3) {
    // Stays false when the back-end is gone or the engine's save fails.
    bool saved = false;
    use([&](gpu::COpenCLEngine* opencl, gpu::CCudaEngine* cuda) {
        saved = opencl != nullptr ? opencl->saveKernelSizes(k1, k2, k3)
                                  : cuda->saveKernelSizes(k1, k2, k3);
    });
    return saved;
}

} // namespace sonavirex::app
