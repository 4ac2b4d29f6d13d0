/*
 * Loads the CUDA runtime, cuFFT and the kernel library with dlopen and binds each entry point the
 * back-end calls into one function table. The three libraries are tried in that order, and the
 * first one not found ends the load with the list of names tried. A symbol that cannot be resolved
 * is gathered with the others into one message. The outcome of the first call is cached for the
 * whole process behind a mutex, so later calls get the same table or the same reason.
 */
#include "gpu/cuda/cuda_runtime_table.h"

#include "gpu/opencl/opencl_kernel_text.h"
#include "infra/log/diagnostic_log.h"

#include <dlfcn.h>
#include <mutex>

namespace sonavirex::gpu {
namespace {

// Returns the first library that opens and skips empty names, so callers can pass "" for a
// location that does not apply. Each name that fails is added to tried, comma-separated. RTLD_NOW
// resolves every symbol at open time, and RTLD_GLOBAL makes the library's symbols available to
// libraries loaded after it.
void* openFirst(std::initializer_list<std::string> names, std::string& tried) {
    for (const std::string& name : names) {
        if (name.empty()) {
            continue;
        }
        if (void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_GLOBAL)) {
            return handle;
        }
        tried += (tried.empty() ? "" : ", ") + name;
    }
    return nullptr;
}

// Stores the symbol in slot, or null if it is absent. When it is absent, the name is appended to
// missing, so one pass reports every gap at once. The return value lets a caller try another name
// instead.
template <typename F>
bool bind(void* handle, const char* name, F& slot, std::string& missing) {
    slot = reinterpret_cast<F>(::dlsym(handle, name));
    if (slot == nullptr) {
        missing += (missing.empty() ? "" : ", ") + std::string(name);
    }
    return slot != nullptr;
}

// The table is static because callers keep a pointer to it for the life of the process. It is
// published through loaded.table only when every bind succeeds.
LoadedCudaRuntime load(const std::string& folder) {
    static CudaRuntimeTable table;
    LoadedCudaRuntime loaded;
    std::string tried;
    const std::string cudaLib = "/usr/local/cuda/lib64/";
    void* runtime = openFirst({"libcudart.so", "libcudart.so.13", "libcudart.so.12",
                               "libcudart.so.11.0", cudaLib + "libcudart.so"},
                              tried);
    if (runtime == nullptr) {
        loaded.missing = "no CUDA runtime (" + tried + ")";
        return loaded;
    }
    tried.clear();
    void* fft = openFirst({"libcufft.so", "libcufft.so.12", "libcufft.so.11", "libcufft.so.10",
                           cudaLib + "libcufft.so"},
                          tried);
    if (fft == nullptr) {
        loaded.missing = "no cuFFT (" + tried + ")";
        return loaded;
    }
    tried.clear();
    const std::string name = "libSonavirexCuda64.so";
    const std::string self = executableFolder();
#ifdef SONAVIREX_CUDA_LIBRARY_DIR
    const std::string built = std::string(SONAVIREX_CUDA_LIBRARY_DIR) + "/" + name;
#else
    const std::string built;
#endif
    // The kernel library is searched in the given folder, the executable's folder, its
    // ../lib/sonavirex, the build's library folder, and then the bare name on the loader's search
    // path.
    void* kernels =
        openFirst({folder.empty() ? std::string() : folder + "/" + name,
                   self.empty() ? std::string() : self + "/" + name,
                   self.empty() ? std::string() : self + "/../lib/sonavirex/" + name, built, name},
                  tried);
    if (kernels == nullptr) {
        loaded.missing = "no CUDA kernel library (" + tried + ")";
        return loaded;
    }
    std::string missing;
    bind(runtime, "cudaDriverGetVersion", table.driverGetVersion, missing);
    bind(runtime, "cudaGetDeviceCount", table.getDeviceCount, missing);
    bind(runtime, "cudaSetDevice", table.setDevice, missing);
    std::string older;
    // The _v2 name is tried first, and its failure goes into a separate string that is never
    // reported. Only when both names are missing does the error list show it.
    if (!bind(runtime, "cudaGetDeviceProperties_v2", table.getDeviceProperties, older)) {
        bind(runtime, "cudaGetDeviceProperties", table.getDeviceProperties, missing);
    }
    bind(runtime, "cudaDeviceGetAttribute", table.deviceGetAttribute, missing);
    bind(runtime, "cudaDeviceReset", table.deviceReset, missing);
    bind(runtime, "cudaDeviceSynchronize", table.deviceSynchronize, missing);
    bind(runtime, "cudaDeviceSetCacheConfig", table.deviceSetCacheConfig, missing);
    bind(runtime, "cudaMalloc", table.malloc, missing);
    bind(runtime, "cudaFree", table.free, missing);
    bind(runtime, "cudaMemcpy", table.memcpy, missing);
    bind(fft, "cufftGetVersion", table.cufftGetVersion, missing);
    bind(fft, "cufftPlan1d", table.cufftPlan1d, missing);
    bind(fft, "cufftExecC2C", table.cufftExecC2C, missing);
    bind(fft, "cufftDestroy", table.cufftDestroy, missing);
    bind(kernels, "Exp_RijProcess_CL", table.rijProcess, missing);
    bind(kernels, "Exp_CrossCorrProcess_CL", table.crossCorrProcess, missing);
    bind(kernels, "Exp_BlackHoles_CL", table.blackHoles, missing);
    bind(kernels, "Exp_Beamformer_CL", table.beamformer, missing);
    if (!missing.empty()) {
        loaded.missing = "entry points missing: " + missing;
        return loaded;
    }
    loaded.table = &table;
    return loaded;
}

} // namespace

bool CudaRuntimeTable::complete() const {
    return driverGetVersion && getDeviceCount && setDevice && getDeviceProperties &&
           deviceGetAttribute && deviceReset && deviceSynchronize && deviceSetCacheConfig &&
           malloc && free && memcpy && cufftGetVersion && cufftPlan1d && cufftExecC2C &&
           cufftDestroy && rijProcess && crossCorrProcess && blackHoles && beamformer;
}

// Only the first call's libraryFolder is used. Later calls return the cached result, whatever
// folder they pass, and a failed load is logged once and never retried.
LoadedCudaRuntime loadCudaRuntime(const std::string& libraryFolder) {
    static std::mutex mutex;
    static bool tried = false;
    static LoadedCudaRuntime loaded;
    std::lock_guard lock(mutex);
    if (!tried) {
        tried = true;
        loaded = load(libraryFolder);
        if (loaded.table == nullptr) {
            log("CUDA: %s\n", loaded.missing.c_str());
        }
    }
    return loaded;
}

// For example, major 6 with minor 0 gives 64 and with minor 1 gives 128. Majors 4 and anything
// above 8 fall to the default of 0.
int coresPerMultiprocessor(int major, int minor) {
    switch (major) {
    case 1:
        return 8;
    case 2:
        return minor == 0 ? 32 : 48;
    case 3:
        return 192;
    case 5:
        return 128;
    case 6:
        return minor == 0 ? 64 : 128;
    case 7:
        return 64;
    case 8:
        return 128;
    default:
        return 0;
    }
}

} // namespace sonavirex::gpu
