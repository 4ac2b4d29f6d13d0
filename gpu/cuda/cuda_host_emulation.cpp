#include "gpu/cuda/cuda_host_emulation.h"

#include "cuda_kernels/kernel_bodies.h"

#include <cstdlib>
#include <cstring>
#include <fftw3.h>
#include <map>
#include <mutex>
#include <set>

namespace sonavirex::gpu {
namespace {

constexpr int kInvalidConfiguration = 9; // cudaErrorInvalidConfiguration
constexpr int kInvalidValue = 1;         // cudaErrorInvalidValue
constexpr int kCufftInvalidPlan = 1;
// Same block limit as the engine's, so launches the engine can make are accepted.
constexpr int kMaxBlock = 1024;

struct Plan {
    fftwf_plan plan = nullptr;
};

// One mutex guards every field; the kernel and FFT work itself runs outside it.
struct State {
    std::mutex mutex;
    CudaEmulationSetup setup;
    std::map<std::string, int> calls;
    std::string fault_entry;
    int fault_nth = 0;
    int fault_status = 0;
    std::set<void*> allocations;
    std::map<int, Plan> plans;
    int next_plan = 1;
};

State& state() {
    static State s;
    return s;
}

// The status an entry returns on this call: the fault's, or 0.
int called(const char* entry) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const int count = ++s.calls[entry];
    // The fault fires on every call from the nth on, not only on the nth: with nth 2, the first
    // call returns 0 and the second and later ones return fault_status. A fault_status of 0 never
    // fires.
    return entry == s.fault_entry && count >= s.fault_nth ? s.fault_status : 0;
}

// Turns a kernel argument's integer back into a host pointer.
template <typename T>
T* at(unsigned long long address) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

// A grid of 0 is accepted and runs nothing; a block outside 1..kMaxBlock is rejected.
bool badLaunch(int grid, int block) {
    return grid < 0 || block < 1 || block > kMaxBlock;
}

int driverGetVersion(int* version) {
    if (const int fault = called("driverGetVersion")) {
        return fault;
    }
    *version = state().setup.driverVersion;
    return 0;
}

int getDeviceCount(int* count) {
    if (const int fault = called("getDeviceCount")) {
        return fault;
    }
    *count = state().setup.devices;
    return 0;
}

// An index outside the configured device count returns kInvalidValue.
int setDevice(int device) {
    if (const int fault = called("setDevice")) {
        return fault;
    }
    return device >= 0 && device < state().setup.devices ? 0 : kInvalidValue;
}

int getDeviceProperties(void* properties, int device) {
    if (const int fault = called("getDeviceProperties")) {
        return fault;
    }
    if (device < 0 || device >= state().setup.devices) {
        return kInvalidValue;
    }
    // The whole property block is zeroed and at most kCudaNameBytes - 1 name bytes are copied, so
    // the name stays terminated inside its field.
    std::memset(properties, 0, kCudaPropertyBytes);
    const CudaEmulationSetup& setup = state().setup;
    const std::string& name = size_t(device) < setup.deviceNames.size()
                                  ? setup.deviceNames[size_t(device)]
                                  : setup.deviceName;
    std::strncpy(static_cast<char*>(properties), name.c_str(), kCudaNameBytes - 1);
    return 0;
}

// The same values for every device; an attribute not listed reads as 0, so the listing shows 0 MHz
// memory and 0 GB/s.
int deviceGetAttribute(int* value, int attribute, int device) {
    if (const int fault = called("deviceGetAttribute")) {
        return fault;
    }
    (void)device;
    switch (attribute) {
    case kCudaAttrMultiProcessorCount:
        *value = 2;
        break;
    case kCudaAttrComputeCapabilityMajor:
        *value = 7;
        break;
    case kCudaAttrComputeCapabilityMinor:
        *value = 5;
        break;
    case kCudaAttrClockRate:
        *value = 1000000;
        break;
    case kCudaAttrMaxThreadsPerBlock:
        *value = kMaxBlock;
        break;
    case kCudaAttrWarpSize:
        *value = 32;
        break;
    default:
        *value = 0;
    }
    return 0;
}

int deviceReset() {
    return called("deviceReset");
}

int deviceSynchronize() {
    return called("deviceSynchronize");
}

int deviceSetCacheConfig(int) {
    return called("deviceSetCacheConfig");
}

// aligned_alloc needs a size that is a multiple of the alignment, so 100 bytes are rounded up to
// 128.
int allocate(void** pointer, size_t bytes) {
    if (const int fault = called("malloc")) {
        return fault;
    }
    *pointer = std::aligned_alloc(64, (bytes + 63) / 64 * 64);
    if (*pointer == nullptr) {
        return 2; // cudaErrorMemoryAllocation
    }
    std::lock_guard lock(state().mutex);
    state().allocations.insert(*pointer);
    return 0;
}

// A pointer not in the set returns kInvalidValue without being freed, so a second free of the same
// block is reported.
int release(void* pointer) {
    if (const int fault = called("free")) {
        return fault;
    }
    std::lock_guard lock(state().mutex);
    if (state().allocations.erase(pointer) == 0) {
        return kInvalidValue;
    }
    std::free(pointer);
    return 0;
}

// Host and "device" memory are the same address space here, so both allowed directions are a plain
// memcpy.
int copy(void* to, const void* from, size_t bytes, int kind) {
    if (const int fault = called("memcpy")) {
        return fault;
    }
    if (kind != kCudaMemcpyHostToDevice && kind != kCudaMemcpyDeviceToHost) {
        return 21; // cudaErrorInvalidMemcpyDirection
    }
    std::memcpy(to, from, bytes);
    return 0;
}

int cufftGetVersion(int* version) {
    if (const int fault = called("cufftGetVersion")) {
        return fault;
    }
    *version = state().setup.cufftVersion;
    return 0;
}

// The scratch buffer exists only for planning; FFTW_UNALIGNED lets the plan run later on the
// engine's buffer. Handles count up from 1.
int cufftPlan1d(int* plan, int length, int type, int batch) {
    if (const int fault = called("cufftPlan1d")) {
        return fault;
    }
    if (type != kCufftC2C || length < 2 || batch < 1) {
        return 4; // CUFFT_INVALID_VALUE
    }
    fftwf_complex* scratch = fftwf_alloc_complex(size_t(length) * size_t(batch));
    const fftwf_plan made =
        fftwf_plan_many_dft(1, &length, batch, scratch, nullptr, 1, length, scratch, nullptr, 1,
                            length, FFTW_FORWARD, FFTW_ESTIMATE | FFTW_UNALIGNED);
    fftwf_free(scratch);
    if (made == nullptr) {
        return 2; // CUFFT_ALLOC_FAILED
    }
    std::lock_guard lock(state().mutex);
    *plan = state().next_plan++;
    state().plans[*plan].plan = made;
    return 0;
}

// Only in-place forward transforms on a known plan run; any other call returns kCufftInvalidPlan.
int cufftExecC2C(int plan, void* in, void* out, int direction) {
    if (const int fault = called("cufftExecC2C")) {
        return fault;
    }
    fftwf_plan made = nullptr;
    {
        std::lock_guard lock(state().mutex);
        const auto found = state().plans.find(plan);
        if (found == state().plans.end() || in != out || direction != kCufftForward) {
            return kCufftInvalidPlan;
        }
        made = found->second.plan;
    }
    // Runs outside the mutex so that the transform does not block the counting in other entries.
    fftwf_execute_dft(made, static_cast<fftwf_complex*>(in), static_cast<fftwf_complex*>(out));
    return 0;
}

int cufftDestroy(int plan) {
    if (const int fault = called("cufftDestroy")) {
        return fault;
    }
    std::lock_guard lock(state().mutex);
    const auto found = state().plans.find(plan);
    if (found == state().plans.end()) {
        return kCufftInvalidPlan;
    }
    fftwf_destroy_plan(found->second.plan);
    state().plans.erase(found);
    return 0;
}

// For each block, the boundary step runs before that block's threads, which then run in order from
// 0 to block - 1.
int rijProcess(int grid, int block, unsigned long long pairs, unsigned long long fft,
               unsigned long long re, unsigned long long im, int n) {
    if (const int fault = called("rijProcess")) {
        return fault;
    }
    if (badLaunch(grid, block)) {
        return kInvalidConfiguration;
    }
    for (int b = 0; b < grid; ++b) {
        cuda::rijBoundary(b, at<const cuda::SxPair>(pairs), at<cuda::SxComplex>(fft),
                          at<const float>(re), at<const float>(im), n);
        for (int t = 0; t < block; ++t) {
            cuda::rijBins(b, t, block, at<const cuda::SxPair>(pairs), at<cuda::SxComplex>(fft),
                          at<const float>(re), at<const float>(im), n);
        }
    }
    return 0;
}

int crossCorrProcess(int grid, int block, unsigned long long ccf, unsigned long long fft, int dMin,
                     int dMax, int n, int s, int pairPairs) {
    if (const int fault = called("crossCorrProcess")) {
        return fault;
    }
    if (badLaunch(grid, block)) {
        return kInvalidConfiguration;
    }
    // Every global index from 0 to grid * block - 1 is passed, including those beyond the work
    // count, as on a device launch.
    for (int g = 0; g < grid * block; ++g) {
        cuda::crossCorrItem(g, at<float>(ccf), at<const cuda::SxComplex>(fft), dMin, dMax, n, s,
                            pairPairs);
    }
    return 0;
}

int blackHoles(int grid, int block, unsigned long long ccf, unsigned long long lookup,
               unsigned long long info) {
    if (const int fault = called("blackHoles")) {
        return fault;
    }
    if (badLaunch(grid, block)) {
        return kInvalidConfiguration;
    }
    for (int t = 0; t < grid * block; ++t) {
        cuda::blackHoleItem(t, at<float>(ccf), at<const unsigned short>(lookup),
                            at<const int>(info));
    }
    return 0;
}

int beamformer(int grid, int block, unsigned long long ccf, unsigned long long spectrum,
               unsigned long long lookup, int pairs, int s, int points) {
    if (const int fault = called("beamformer")) {
        return fault;
    }
    if (badLaunch(grid, block)) {
        return kInvalidConfiguration;
    }
    for (int i = 0; i < grid * block; ++i) {
        cuda::beamformerItem(i, at<const float>(ccf), at<float>(spectrum),
                             at<const unsigned short>(lookup), pairs, s, points);
    }
    return 0;
}

CudaRuntimeTable makeTable() {
    CudaRuntimeTable t;
    t.driverGetVersion = driverGetVersion;
    t.getDeviceCount = getDeviceCount;
    t.setDevice = setDevice;
    t.getDeviceProperties = getDeviceProperties;
    t.deviceGetAttribute = deviceGetAttribute;
    t.deviceReset = deviceReset;
    t.deviceSynchronize = deviceSynchronize;
    t.deviceSetCacheConfig = deviceSetCacheConfig;
    t.malloc = allocate;
    t.free = release;
    t.memcpy = copy;
    t.cufftGetVersion = cufftGetVersion;
    t.cufftPlan1d = cufftPlan1d;
    t.cufftExecC2C = cufftExecC2C;
    t.cufftDestroy = cufftDestroy;
    t.rijProcess = rijProcess;
    t.crossCorrProcess = crossCorrProcess;
    t.blackHoles = blackHoles;
    t.beamformer = beamformer;
    return t;
}

} // namespace

const CudaRuntimeTable& cudaHostEmulation(const CudaEmulationSetup& setup) {
    // The table is built once; each call replaces the setup and clears the call counts and any
    // armed fault.
    static const CudaRuntimeTable table = makeTable();
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.setup = setup;
    s.calls.clear();
    s.fault_entry.clear();
    s.fault_nth = 0;
    s.fault_status = 0;
    return table;
}

// The entry's count restarts at 0, so nth counts calls made after arming.
void failCudaEmulationCall(const std::string& entry, int nth, int status) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.fault_entry = entry;
    s.fault_nth = nth;
    s.fault_status = status;
    s.calls[entry] = 0;
}

// Blocks allocated and not yet freed; nonzero after a release means some buffer was never freed.
int cudaEmulationLiveAllocations() {
    std::lock_guard lock(state().mutex);
    return int(state().allocations.size());
}

} // namespace sonavirex::gpu
