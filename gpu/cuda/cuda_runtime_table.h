#pragma once

// The CUDA runtime, cuFFT and kernel-library entry points the CUDA back-end
// uses, as a table of plain function pointers filled at run time with
// dlopen/dlsym: the program has no link-time dependency on CUDA, starts
// everywhere and offers CUDA only where the runtime, the driver and a device
// are there. Enumerations and handles travel as ints, pointers as void* or
// 64-bit device addresses, as the C interfaces define them.

#include <memory>
#include <string>

namespace sonavirex::gpu {

// cudaMemcpy kinds, cudaFuncCachePreferL1, CUFFT_C2C, CUFFT_FORWARD and the
// device attributes used (values of the runtime's enumerations).
inline constexpr int kCudaMemcpyHostToDevice = 1;
inline constexpr int kCudaMemcpyDeviceToHost = 2;
inline constexpr int kCudaFuncCachePreferL1 = 2;
inline constexpr int kCufftC2C = 0x29;
inline constexpr int kCufftForward = -1;
inline constexpr int kCudaAttrMaxThreadsPerBlock = 1;
inline constexpr int kCudaAttrWarpSize = 10;
inline constexpr int kCudaAttrClockRate = 13;
inline constexpr int kCudaAttrMultiProcessorCount = 16;
inline constexpr int kCudaAttrMemoryClockRate = 36;
inline constexpr int kCudaAttrGlobalMemoryBusWidth = 37;
inline constexpr int kCudaAttrComputeCapabilityMajor = 75;
inline constexpr int kCudaAttrComputeCapabilityMinor = 76;

// The oldest driver API and cuFFT the back-end runs with.
inline constexpr int kMinCudaDriverVersion = 10010;
inline constexpr int kMinCufftVersion = 10101;

struct CudaRuntimeTable {
    // CUDA runtime
    int (*driverGetVersion)(int* version) = nullptr;
    int (*getDeviceCount)(int* count) = nullptr;
    int (*setDevice)(int device) = nullptr;
    // The device's name is the first 256 bytes of the property record; the
    // record is read into a buffer of kCudaPropertyBytes.
    int (*getDeviceProperties)(void* properties, int device) = nullptr;
    int (*deviceGetAttribute)(int* value, int attribute, int device) = nullptr;
    int (*deviceReset)() = nullptr;
    int (*deviceSynchronize)() = nullptr;
    int (*deviceSetCacheConfig)(int config) = nullptr;
    int (*malloc)(void** pointer, size_t bytes) = nullptr;
    int (*free)(void* pointer) = nullptr;
    // On the legacy default stream: complete on return.
    int (*memcpy)(void* to, const void* from, size_t bytes, int kind) = nullptr;
    // cuFFT
    int (*cufftGetVersion)(int* version) = nullptr;
    int (*cufftPlan1d)(int* plan, int length, int type, int batch) = nullptr;
    int (*cufftExecC2C)(int plan, void* in, void* out, int direction) = nullptr;
    int (*cufftDestroy)(int plan) = nullptr;
    // The kernel library's launchers: 0 or the launch error.
    int (*rijProcess)(int grid, int block, unsigned long long pairs, unsigned long long fft,
                      unsigned long long re, unsigned long long im, int n) = nullptr;
    int (*crossCorrProcess)(int grid, int block, unsigned long long ccf, unsigned long long fft,
                            int dMin, int dMax, int n, int s, int pairPairs) = nullptr;
    int (*blackHoles)(int grid, int block, unsigned long long ccf, unsigned long long lookup,
                      unsigned long long info) = nullptr;
    int (*beamformer)(int grid, int block, unsigned long long ccf, unsigned long long spectrum,
                      unsigned long long lookup, int pairs, int s, int points) = nullptr;

    // Every entry set.
    bool complete() const;
};

inline constexpr size_t kCudaPropertyBytes = 4096;
inline constexpr size_t kCudaNameBytes = 256;

// The runtime, cuFFT and kernel library found on this machine, loaded once
// per process and kept: the table (null when a part is missing) and why not.
struct LoadedCudaRuntime {
    const CudaRuntimeTable* table = nullptr;
    std::string missing; // what could not be loaded, when table is null
};

// libraryFolder: where libSonavirexCuda64.so lies ("" : the executable's
// folder, then the build's library folder, then the loader's search path).
LoadedCudaRuntime loadCudaRuntime(const std::string& libraryFolder);

// Cores per multiprocessor by compute capability; 0 for an unknown major
// (so no figure is made up for a device this table does not know).
int coresPerMultiprocessor(int major, int minor);

} // namespace sonavirex::gpu
