#pragma once

// Installs the GPU back-ends beside a built engine and attaches them: the
// engine hands them each block while selected, and falls back to the CPU
// (engineGpuFailed) when one fails or times out. Engine thread, between
// blocks.

#include "engine/core/acoustic_engine.h"
#include "gpu/cuda/cuda_engine.h"
#include "gpu/opencl/opencl_engine.h"

#include <functional>
#include <optional>
#include <string>

namespace sonavirex::app {

struct GpuInstallChoice {
    bool enableOpenCl = true;
    bool enableCuda = true;
    gpu::OpenClOptions opencl;
    int cudaDevice = 0;
    std::string cudaIniPath;       // the CUDA kernel sizes' INI file; "" none
    std::string cudaLibraryFolder; // where the kernel library lies; "" the executable's
    // The CUDA entry points; null: the runtime loaded from this machine.
    const gpu::CudaRuntimeTable* cudaTable = nullptr;
    std::chrono::milliseconds cudaTimeout{3000};
    // Told (engine thread) why a back-end gave up on a frame, before the
    // engine drops it: the reason with the first failure's code and status.
    std::function<void(engine::GpuKind, const std::string&)> onFrameFailure;
};

struct GpuBackendState {
    bool installed = false;
    std::string device;  // device name when installed
    int deviceIndex = 0; // the device installed (an index beyond the count gives 0)
    std::string failure; // why not, when asked for and not installed
};

struct GpuInstallReport {
    GpuBackendState opencl;
    GpuBackendState cuda;
};

GpuInstallReport installGpuBackends(engine::AcousticEngine& engine, const GpuInstallChoice& choice);

// The CUDA devices the choice's runtime (its table, else the one on this
// machine) lists, for Setup's CUDA page.
gpu::CudaListing listCudaDevicesOf(const GpuInstallChoice& choice);

// The local sizes the attached OpenCL back-end's last frame ran with.
bool readOpenClLocalSizes(engine::AcousticEngine& engine, std::array<int, 3>& sizes);

// The attached CUDA engine (null when none).
gpu::CCudaEngine* attachedCuda(engine::AcousticEngine& engine);

// The attached OpenCL engine (null when none).
gpu::COpenCLEngine* attachedOpenCl(engine::AcousticEngine& engine);

// What the status bar shows of the processor that made the engine's last
// map: the GPU's real-time ratio (0 when the CPU mapped) and the FFT
// throughput in GFLOPS. On the thread that runs the engine, or under its lock.
struct MapperFigures {
    double gpuRatio = 0.0;
    double gflops = 0.0;
};
MapperFigures mapperFigures(engine::AcousticEngine& engine);

// Makes the back-end of that kind map from the next frame on (none: the CPU),
// the other one not.
void selectMappingGpu(engine::AcousticEngine& engine, std::optional<engine::GpuKind> selected);

// "CPU", "GPU: OpenCL #1 'name'" or "GPU: Cuda #1 'name'" for what mapped last.
std::string mappingProcessorText(const engine::AcousticEngine& engine,
                                 const GpuInstallReport& report);

} // namespace sonavirex::app
