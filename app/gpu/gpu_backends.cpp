/*
 * Builds, installs and attaches the OpenCL and CUDA back-ends beside an installed engine, each
 * reporting success or the reason for failure. A back-end is attached only after its install
 * succeeds; otherwise it is destroyed and the engine is left as it was. The other functions find
 * the attached back-ends by kind and type. Through them the status bar reads the figures of the
 * processor that made the last map and its label, and the caller selects which back-end maps.
 */
#include "app/gpu/gpu_backends.h"

#include "app/gpu/cuda_backend.h"
#include "app/gpu/gpu_frame_setup.h"
#include "app/gpu/opencl_backend.h"
#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

#include <cstdio>

namespace sonavirex::app {
namespace {

// Converts the elapsed steady-clock ticks to milliseconds, using platform::kTicksPerMs.
double msSince(int64_t start) {
    return double(platform::steadyTicks() - start) / double(platform::kTicksPerMs);
}

GpuBackendState installOpenCl(engine::AcousticEngine& engine, const GpuInstallChoice& choice) {
    GpuBackendState state;
    const int64_t start = platform::steadyTicks();
    const double period_ms =
        engine.frame().mapRate_hz > 0.0 ? 1000.0 / engine.frame().mapRate_hz : 0.0;
    auto backend =
        std::make_unique<OpenClBackend>(engine.beamformer().delays().pointCount(), period_ms);
    const bool ok = backend->engine().install(gpuFrameConfigOf(engine.beamformer()), choice.opencl);
    log("Install_RijProcessOpenCL %.3f ms\n", msSince(start));
    if (!ok) {
        state.failure = backend->engine().failureText();
        log("OpenCL back-end not installed: %s\n", state.failure.c_str());
        // Returning here destroys the back-end, so nothing is attached and installed stays false.
        return state;
    }
    state.installed = true;
    state.device = backend->engine().deviceName();
    // For OpenCL the index reported is the one asked for. For CUDA it is taken from the installed
    // engine's tuning subject.
    state.deviceIndex = choice.opencl.deviceIndex;
    // The hook is set before attaching, so it is in place for the back-end's first frame.
    backend->setFailureHook(choice.onFrameFailure);
    engine.attachGpuBackend(engine::GpuKind::OpenCl, std::move(backend));
    return state;
}

GpuBackendState installCuda(engine::AcousticEngine& engine, const GpuInstallChoice& choice) {
    GpuBackendState state;
    const gpu::CudaRuntimeTable* table = choice.cudaTable;
    // A table in the choice is used as given. Otherwise the runtime is loaded from
    // cudaLibraryFolder, and its missing text becomes the failure reason.
    if (table == nullptr) {
        const gpu::LoadedCudaRuntime loaded = gpu::loadCudaRuntime(choice.cudaLibraryFolder);
        if (loaded.table == nullptr) {
            state.failure = loaded.missing;
            log("CUDA back-end not installed: %s\n", state.failure.c_str());
            return state;
        }
        table = loaded.table;
    }
    const int64_t start = platform::steadyTicks();
    const double period_ms =
        engine.frame().mapRate_hz > 0.0 ? 1000.0 / engine.frame().mapRate_hz : 0.0;
    auto backend =
        std::make_unique<CudaBackend>(engine.beamformer().delays().pointCount(), period_ms);
    gpu::CudaOptions options;
    options.deviceIndex = choice.cudaDevice;
    options.timeout = choice.cudaTimeout;
    options.iniPath = choice.cudaIniPath;
    const bool ok =
        backend->engine().install(*table, gpuFrameConfigOf(engine.beamformer()), options);
    log("Install_RijProcessCuda %.3f ms\n", msSince(start));
    if (!ok) {
        state.failure = backend->engine().failureText();
        log("CUDA back-end not installed: %s\n", state.failure.c_str());
        return state;
    }
    state.installed = true;
    state.device = backend->engine().deviceName();
    state.deviceIndex = backend->engine().tuningSubject().deviceIndex;
    backend->setFailureHook(choice.onFrameFailure);
    engine.attachGpuBackend(engine::GpuKind::Cuda, std::move(backend));
    return state;
}

} // namespace

gpu::CCudaEngine* attachedCuda(engine::AcousticEngine& engine) {
    // Null both when no CUDA back-end is attached and when the attached one is not a CudaBackend.
    auto* backend = dynamic_cast<CudaBackend*>(engine.gpuBackend(engine::GpuKind::Cuda));
    return backend != nullptr ? &backend->engine() : nullptr;
}

GpuInstallReport installGpuBackends(engine::AcousticEngine& engine,
                                    const GpuInstallChoice& choice) {
    GpuInstallReport report;
    // Without an installed engine the report keeps its defaults: neither back-end is installed and
    // both failure texts are empty.
    if (!engine.installed()) {
        return report;
    }
    // OpenCL is installed first. Both back-ends can end up attached, and selectMappingGpu decides
    // which one maps.
    if (choice.enableOpenCl) {
        report.opencl = installOpenCl(engine, choice);
    }
    if (choice.enableCuda) {
        report.cuda = installCuda(engine, choice);
    }
    return report;
}

gpu::CudaListing listCudaDevicesOf(const GpuInstallChoice& choice) {
    if (choice.cudaTable != nullptr) {
        // An empty missing text is passed because no runtime load took place.
        return gpu::listCudaDevices(choice.cudaTable, "");
    }
    const gpu::LoadedCudaRuntime loaded = gpu::loadCudaRuntime(choice.cudaLibraryFolder);
    return gpu::listCudaDevices(loaded.table, loaded.missing);
}

gpu::COpenCLEngine* attachedOpenCl(engine::AcousticEngine& engine) {
    auto* backend = dynamic_cast<OpenClBackend*>(engine.gpuBackend(engine::GpuKind::OpenCl));
    return backend != nullptr ? &backend->engine() : nullptr;
}

bool readOpenClLocalSizes(engine::AcousticEngine& engine, std::array<int, 3>& sizes) {
    gpu::COpenCLEngine* opencl = attachedOpenCl(engine);
    if (opencl == nullptr) {
        return false;
    }
    // These are the sizes the attached OpenCL engine reports through localSizes().
    sizes = opencl->localSizes();
    return true;
}

MapperFigures mapperFigures(engine::AcousticEngine& engine) {
    MapperFigures figures;
    // Figures follow the processor that made the last map. For the CPU, gpuRatio stays 0 and
    // gflops comes from the engine itself.
    switch (engine.lastMapProcessor()) {
    case engine::AcousticEngine::kOpenClMapped:
        if (const gpu::COpenCLEngine* opencl = attachedOpenCl(engine)) {
            figures.gflops = opencl->gflops();
        }
        if (const engine::GpuBackend* gpu = engine.gpuBackend(engine::GpuKind::OpenCl)) {
            figures.gpuRatio = gpu->realTimeRatio();
        }
        break;
    case engine::AcousticEngine::kCudaMapped:
        if (const gpu::CCudaEngine* cuda = attachedCuda(engine)) {
            figures.gflops = cuda->gflops();
        }
        if (const engine::GpuBackend* gpu = engine.gpuBackend(engine::GpuKind::Cuda)) {
            figures.gpuRatio = gpu->realTimeRatio();
        }
        break;
    default:
        figures.gflops = engine.gflops();
        break;
    }
    return figures;
}

void selectMappingGpu(engine::AcousticEngine& engine, std::optional<engine::GpuKind> selected) {
    // Each kind is switched on or off explicitly, so std::nullopt turns both off and the CPU maps.
    engine.selectGpu(engine::GpuKind::OpenCl, selected == engine::GpuKind::OpenCl);
    engine.selectGpu(engine::GpuKind::Cuda, selected == engine::GpuKind::Cuda);
}

std::string mappingProcessorText(const engine::AcousticEngine& engine,
                                 const GpuInstallReport& report) {
    char text[400];
    switch (engine.lastMapProcessor()) {
    case engine::AcousticEngine::kOpenClMapped:
        // The device number shown is one-based (deviceIndex + 1). snprintf truncates a long device
        // name to fit the 400-byte buffer.
        std::snprintf(text, sizeof text, "GPU: OpenCL #%i '%s'", report.opencl.deviceIndex + 1,
                      report.opencl.device.c_str());
        return text;
    case engine::AcousticEngine::kCudaMapped:
        std::snprintf(text, sizeof text, "GPU: Cuda #%i '%s'", report.cuda.deviceIndex + 1,
                      report.cuda.device.c_str());
        return text;
    default:
        return "CPU";
    }
}

} // namespace sonavirex::app
