#pragma once

// The CUDA back-end of the pair stage, eraser and map: the counterpart of
// COpenCLEngine through the CUDA runtime, cuFFT and the kernel library, all
// reached through a CudaRuntimeTable (the real one loaded at run time, or a
// host emulation). Every device step is followed by a full synchronisation;
// a failed call counts with its location code and stops the frames.
//
// Threads: install, runFrame and destroy on the engine thread; "CudaThread"
// owns the device work. As in the OpenCL back-end everything the thread
// touches lives in a shared core.

#include "gpu/common/black_hole_info.h"
#include "gpu/common/frame_handover.h"
#include "gpu/common/gpu_errors.h"
#include "gpu/common/gpu_frame_config.h"
#include "gpu/common/kernel_tuning.h"
#include "gpu/cuda/cuda_runtime_table.h"
#include "platform/named_thread.h"

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace sonavirex::gpu {

struct CudaOptions {
    int deviceIndex = 0; // beyond the count: device 0
    std::chrono::milliseconds timeout{3000};
    std::function<void(int)> progress;
    // Block sizes of the cross-spectrum, extraction and map kernels, used
    // while neither a tuning run nor valid stored sizes say otherwise.
    std::array<int, 3> blockSizes{64, 4, 32};
    std::string iniPath; // the kernel sizes' INI file; "" none
};

class CCudaEngine {
public:
    CCudaEngine();
    ~CCudaEngine();
    CCudaEngine(const CCudaEngine&) = delete;
    CCudaEngine& operator=(const CCudaEngine&) = delete;

    // table must outlive the engine. False (failed() set) on any error,
    // including a driver or cuFFT older than required ("Invalid CUDA
    // versions" logged) and no device.
    bool install(const CudaRuntimeTable& table, const GpuFrameConfig& config,
                 const CudaOptions& options);
    bool failed() const;

    FrameStatus runFrame(const float* re, const float* im, std::span<const GpuHole> holes,
                         float* map);
    void destroy();

    std::string deviceName() const;
    int driverVersion() const;
    int cufftVersion() const;
    const GpuErrors& errors() const;
    std::string failureText() const;
    double gflops() const;
    double lastFrameMs() const;
    // The block sizes the last frame ran with.
    std::array<int, kTunedKernels> blockSizes() const;

    // Tuning (the optimisation dialog); any thread.
    TuningSet tuning() const;
    void editTuning(const std::function<void(TuningSet&)>& edit);
    TuningSubject tuningSubject() const;
    bool loadKernelSizes();
    // Valid tuned sizes are stored for this device and configuration.
    bool kernelSizesStored() const;
    bool saveKernelSizes(int k1, int k2, int k3);

    struct Core;

private:
    std::shared_ptr<Core> core_;
    std::unique_ptr<platform::NamedThread> thread_;
    bool destroyed_ = true;
};

// One line per device for the device list, or why there is none.
struct CudaDeviceReport {
    int index = 0;
    std::string name;
    std::string text; // "Device name: ...\r\nCuda cores: ..." lines
};
struct CudaListing {
    bool runtime = false; // the table was loaded
    int driverVersion = 0;
    int cufftVersion = 0;
    std::string state; // "no CUDA runtime (...)", "Invalid CUDA versions ...", "2 devices"
    std::vector<CudaDeviceReport> devices;
};
CudaListing listCudaDevices(const CudaRuntimeTable* table, const std::string& missing);

} // namespace sonavirex::gpu
