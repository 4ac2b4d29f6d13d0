#pragma once

// The OpenCL back-end of the pair stage: from the weighted spectra of every
// microphone it forms the pair cross-spectra, transforms them with clFFT
// (two pairs per complex transform), cuts every pair's lag window, erases
// the black holes and sums the map, all on one OpenCL device. The arithmetic
// runs on its own thread ("OpenCLThread"); the engine thread hands a frame
// over and waits for it with a limit.
//
// Threads: install, runFrame and destroy on the engine thread; the compute
// thread owns the device work. Everything the compute thread touches lives
// in a shared core, so a thread abandoned after a stuck frame never outlives
// what it uses.

#include "gpu/common/black_hole_info.h"
#include "gpu/common/frame_handover.h"
#include "gpu/common/gpu_errors.h"
#include "gpu/common/gpu_frame_config.h"
#include "gpu/common/kernel_tuning.h"
#include "gpu/opencl/beamformer_source.h"
#include "platform/named_thread.h"

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace sonavirex::gpu {

// OpenCL device types as the settings store them.
inline constexpr int kOpenClTypeCpu = 2;
inline constexpr int kOpenClTypeGpu = 4;
inline constexpr int kOpenClTypeAccelerator = 8;

struct OpenClOptions {
    int deviceType = kOpenClTypeGpu;            // bit mask
    int platformIndex = 0;                      // beyond the count: the last platform
    int deviceIndex = 0;                        // beyond the count: the last device
    BeamformerForm form = BeamformerForm::Auto; // Auto: vector on NVIDIA
    std::chrono::milliseconds timeout{3000};
    std::string kernelFolder;          // where "RijProcess.CL" may override the text; "" none
    std::string iniPath;               // the kernel sizes' INI file; "" none
    std::function<void(int)> progress; // install progress 75..99
};

class COpenCLEngine {
public:
    COpenCLEngine();
    ~COpenCLEngine();
    COpenCLEngine(const COpenCLEngine&) = delete;
    COpenCLEngine& operator=(const COpenCLEngine&) = delete;

    // Builds device, program, buffers, FFT plan and thread. False (failed()
    // set, reason in failureText()) on any error.
    bool install(const GpuFrameConfig& config, const OpenClOptions& options);
    bool failed() const;

    // One frame: spectra (mics · N floats each, mic m at m · N), the active
    // holes, the map out (Q floats; written only on success).
    FrameStatus runFrame(const float* re, const float* im, std::span<const GpuHole> holes,
                         float* map);

    // Stops the thread (waits about 2 s, then abandons it and disables
    // OpenCL for the rest of the run) and releases everything. Idempotent.
    void destroy();

    std::string deviceName() const;
    std::string vendorName() const;
    std::string kernelSource() const; // "embedded" or the override file
    bool vectorForm() const;
    const GpuErrors& errors() const;
    std::string failureText() const;
    double gflops() const;
    double lastFrameMs() const;
    std::array<int, kTunedKernels> localSizes() const;

    // Tuning (the optimisation dialog); any thread.
    TuningSet tuning() const;
    void setTuning(const TuningSet& set);
    // Runs edit under the statistics lock the compute thread stores its
    // measurements under.
    void editTuning(const std::function<void(TuningSet&)>& edit);
    // The device and configuration the sizes are tuned for.
    TuningSubject tuningSubject() const;
    bool loadKernelSizes();
    // Valid tuned sizes are stored for this device and configuration.
    bool kernelSizesStored() const;
    bool saveKernelSizes(int k1, int k2, int k3);

    // True once a stuck thread was abandoned: no OpenCL until the program restarts.
    static bool disabledForRun();

    struct Core;

private:
    std::shared_ptr<Core> core_;
    std::unique_ptr<platform::NamedThread> thread_;
    bool destroyed_ = true;
};

} // namespace sonavirex::gpu
