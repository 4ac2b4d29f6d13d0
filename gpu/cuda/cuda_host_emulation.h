#pragma once

// The CUDA runtime table emulated on the host: device memory is host memory,
// copies are memcpy, the FFT plans are FFTW batched plans, and the launchers
// run the kernel library's own kernel bodies item by item. It runs
// CCudaEngine end to end where no device exists, and can make any entry
// point fail on its n-th call to drive the failure paths. Process-wide.

#include "gpu/cuda/cuda_runtime_table.h"

#include <string>
#include <vector>

namespace sonavirex::gpu {

struct CudaEmulationSetup {
    int driverVersion = 12040;
    int cufftVersion = 11200;
    int devices = 1;
    std::string deviceName = "Host emulation";
    // Names of the first devices, when they should differ; the others are deviceName.
    std::vector<std::string> deviceNames = {};
};

// The table, with its state reset to setup (no faults, no allocations).
const CudaRuntimeTable& cudaHostEmulation(const CudaEmulationSetup& setup = {});

// The entry point named as in the table ("malloc", "memcpy", "beamformer",
// "cufftPlan1d", ...) returns status on its nth call (1-based) from now on.
void failCudaEmulationCall(const std::string& entry, int nth, int status);

// Device allocations not freed.
int cudaEmulationLiveAllocations();

} // namespace sonavirex::gpu
