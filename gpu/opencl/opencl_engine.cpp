/*
 * Runs the correlation and beamforming pipeline on one OpenCL device. install() picks the device,
 * compiles the kernel text with the frame sizes written in, allocates buffers, binds fixed kernel
 * arguments and bakes a batched clFFT plan. It then starts a compute thread that waits on the
 * frame hand-over. Each frame is uploaded, then runs the cross-spectra kernel, the in-place FFT,
 * the extraction kernel, the optional black-hole kernel and the map kernel, and the map is read
 * back. The Core is shared between the engine and that thread. Its figures are guarded by
 * stats_mutex, and clFFT's global setup is reference-counted across engines. The call order is
 * install, then runFrame any number of times, then destroy.
 */
#include "gpu/opencl/opencl_engine.h"

#include "gpu/common/staged_frame.h"
#include "gpu/opencl/opencl_kernel_text.h"
#include "infra/ini/ini_file.h"
#include "infra/log/diagnostic_log.h"
#include "platform/named_thread.h"
#include "platform/tick_clock.h"

#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <clFFT.h>
#include <cstring>
#include <mutex>
#include <vector>

namespace sonavirex::gpu {
namespace {

constexpr const char* kBuildOptions = "-cl-single-precision-constant -cl-mad-enable "
                                      "-cl-unsafe-math-optimizations -cl-fast-relaxed-math ";
constexpr auto kTeardownWait = std::chrono::milliseconds(2000);
constexpr auto kIdlePoll = std::chrono::milliseconds(200);

// Set once a compute thread fails to stop. From then on every install in this process refuses at
// once.
std::atomic<bool> g_disabled{false};

// clFFT keeps process-wide state: one setup for every engine alive.
std::mutex g_fft_mutex;
// Number of Cores holding the clFFT setup. It is guarded by g_fft_mutex, so the first user runs
// clfftSetup and the last one tears it down.
int g_fft_users = 0;

// Only the first user does the setup. If it fails, the count stays at zero and status carries the
// clFFT error, so the next caller tries again.
bool fftAcquire(cl_int& status) {
    std::lock_guard lock(g_fft_mutex);
    if (g_fft_users == 0) {
        clfftSetupData setup;
        status = clfftInitSetupData(&setup);
        if (status == CLFFT_SUCCESS) {
            status = clfftSetup(&setup);
        }
        if (status != CLFFT_SUCCESS) {
            return false;
        }
    }
    ++g_fft_users;
    return true;
}

// clFFT's plan repository and its kernel-code store each have a lock, and
// baking a plan takes them in one order while destroying a plan takes them in
// the other: an engine built on one thread while another engine goes on
// another could deadlock inside the library. Our lock keeps those calls apart.
template <typename Call>
clfftStatus serialisedFft(Call&& call) {
    std::lock_guard lock(g_fft_mutex);
    return call();
}

void fftRelease() {
    std::lock_guard lock(g_fft_mutex);
    // The count never goes below zero, and teardown happens only when it reaches zero.
    if (g_fft_users > 0 && --g_fft_users == 0) {
        clfftTeardown();
    }
}

// The text is upper-cased, so needle must already be in upper case.
bool containsNoCase(const std::string& text, const char* needle) {
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return upper.find(needle) != std::string::npos;
}

// The search resumes after the inserted text, so a replacement that contains from is not expanded
// again.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

// For example, roundUp(10, 4) = (10 + 3) / 4 · 4 = 12. multiple must be non-zero.
size_t roundUp(size_t value, size_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

int64_t ticksSince(int64_t start) {
    return platform::steadyTicks() - start;
}

} // namespace

struct COpenCLEngine::Core {
    // Because of this, a Core kept alive only by a stuck compute thread still releases its
    // resources when that last reference goes.
    ~Core() { release(); }

    GpuFrameConfig config;
    OpenClOptions options;
    GpuErrors errors;
    FrameHandover handover;
    // Set by the stage that failed. failureText shows it, together with the first recorded code
    // and status.
    std::string failure;       // engine thread
    std::string device_name;   // set at install
    std::string vendor_name;   // set at install
    std::string kernel_source; // set at install
    bool nvidia = false;
    bool vector_form = false;
    bool fft_acquired = false;
    // The device's work-group limit and, after the build, each kernel's limit, in the order rij,
    // extract, beam, holes. localSize clamps to the smaller of the two.
    size_t max_work_group = 1;
    int device_index = 0; // within the platform's devices of the type asked for
    std::array<size_t, 4> kernel_limits{1, 1, 1, 1};

    cl_context context = nullptr;
    cl_command_queue queue = nullptr;
    cl_device_id device = nullptr;
    cl_program program = nullptr;
    cl_kernel k_rij = nullptr;
    cl_kernel k_extract = nullptr;
    cl_kernel k_beam = nullptr;
    cl_kernel k_holes = nullptr;
    cl_mem pairs = nullptr, packed_re = nullptr, packed_im = nullptr, ccf = nullptr;
    cl_mem spec_re = nullptr, spec_im = nullptr, lookup = nullptr, map = nullptr;
    cl_mem holes = nullptr, temp = nullptr;
    clfftPlanHandle plan = 0;
    bool plan_made = false;

    // Staging copies, written by the engine thread before a kick and read by
    // the compute thread during the frame (the hand-over orders them).
    std::vector<float> in_re, in_im, out_map;
    BlackHoleInfo hole_info{};
    bool with_holes = false;

    // Figures read by any thread.
    mutable std::mutex stats_mutex;
    double gflops = 0.0;        // guarded by stats_mutex
    double frame_ms = 0.0;      // guarded by stats_mutex
    TuningSet tuning;           // guarded by stats_mutex
    KernelSizes ini_sizes;      // guarded by stats_mutex
    std::array<int, 3> sizes{}; // guarded by stats_mutex: the last local sizes

    bool check(cl_int status, int code) {
        if (status == CL_SUCCESS) {
            return true;
        }
        errors.record(code, status);
        log("OpenCL Error[%i]: %i\r\n", code, status);
        return false;
    }
    bool checkFft(clfftStatus status, int code) {
        if (status == CLFFT_SUCCESS) {
            return true;
        }
        errors.record(code, status);
        log("OpenCL FFT Error[%i]: %i\r\n", code, int(status));
        return false;
    }
    void progress(int p) const {
        if (options.progress) {
            options.progress(p);
        }
    }
    void releaseMem(cl_mem& mem, int code) {
        if (mem != nullptr) {
            check(clReleaseMemObject(mem), code);
            mem = nullptr;
        }
    }
    void releaseKernel(cl_kernel& kernel, int code) {
        if (kernel != nullptr) {
            check(clReleaseKernel(kernel), code);
            kernel = nullptr;
        }
    }
    void release();

    bool install();
    bool chooseDevice();
    bool buildProgram();
    bool makeBuffers();
    bool makePlan();
    int localSize(int k, int fallbackOther, int fallbackNvidia);
    void processFrame();
    bool launch(cl_kernel kernel, size_t global, size_t local, int code, int finishCode);
};

// Waits for queued work first, then releases buffers, kernels and program. The clFFT plan goes
// before the queue and context it was baked for, and the clFFT user count is dropped last. Each
// handle is nulled, so a second call does nothing.
void COpenCLEngine::Core::release() {
    if (queue != nullptr) {
        clFinish(queue);
    }
    releaseMem(pairs, 500);
    releaseMem(packed_re, 510);
    releaseMem(packed_im, 520);
    releaseMem(ccf, 530);
    releaseMem(spec_re, 540);
    releaseMem(spec_im, 550);
    releaseMem(lookup, 560);
    releaseMem(map, 570);
    releaseMem(temp, 580);
    releaseKernel(k_rij, 590);
    releaseKernel(k_extract, 600);
    releaseKernel(k_beam, 610);
    releaseMem(holes, 611);
    releaseKernel(k_holes, 612);
    if (program != nullptr) {
        check(clReleaseProgram(program), 620);
        program = nullptr;
    }
    if (plan_made) {
        checkFft(serialisedFft([this] { return clfftDestroyPlan(&plan); }), 700);
        plan_made = false;
    }
    if (queue != nullptr) {
        check(clReleaseCommandQueue(queue), 710);
        queue = nullptr;
    }
    if (context != nullptr) {
        check(clReleaseContext(context), 720);
        context = nullptr;
    }
    if (fft_acquired) {
        fftRelease();
        fft_acquired = false;
    }
}

bool COpenCLEngine::Core::chooseDevice() {
    cl_uint platforms = 0;
    cl_int status = clGetPlatformIDs(0, nullptr, &platforms);
    if (status != CL_SUCCESS || platforms == 0) {
        log("Error: Getting platforms!\r\n");
        check(status != CL_SUCCESS ? status : CL_INVALID_PLATFORM, 10);
        failure = "no OpenCL platform";
        return false;
    }
    log("numPlatforms %i\n", int(platforms));
    progress(80);
    std::vector<cl_platform_id> list(platforms);
    if (!check(clGetPlatformIDs(platforms, list.data(), nullptr), 20)) {
        failure = "the platform list could not be read";
        return false;
    }
    progress(82);
    // Out-of-range indices are clamped instead of rejected. For example, deviceIndex 5 on a
    // platform with 2 devices of the type selects device 1.
    const cl_platform_id platform =
        list[size_t(std::clamp<int>(options.platformIndex, 0, int(platforms) - 1))];
    cl_uint devices = 0;
    status = clGetDeviceIDs(platform, cl_device_type(options.deviceType), 0, nullptr, &devices);
    log("numDevices %i\n", int(devices));
    if (status != CL_SUCCESS || devices == 0) {
        check(status != CL_SUCCESS ? status : CL_DEVICE_NOT_FOUND, 30);
        char text[96];
        std::snprintf(text, sizeof text, "no OpenCL device of type %i", options.deviceType);
        failure = text;
        return false;
    }
    std::vector<cl_device_id> ids(devices);
    if (!check(clGetDeviceIDs(platform, cl_device_type(options.deviceType), devices, ids.data(),
                              nullptr),
               40)) {
        failure = "the device list could not be read";
        return false;
    }
    device_index = std::clamp<int>(options.deviceIndex, 0, int(devices) - 1);
    device = ids[size_t(device_index)];
    char text[256] = {};
    clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof text - 1, text, nullptr);
    device_name = text;
    std::memset(text, 0, sizeof text);
    clGetDeviceInfo(device, CL_DEVICE_VENDOR, sizeof text - 1, text, nullptr);
    vendor_name = text;
    // The vendor decides the default local sizes and whether Auto chooses the vector map kernel.
    nvidia = containsNoCase(vendor_name, "NVIDIA");
    cl_uint units = 0;
    cl_ulong memory = 0;
    size_t group = 0;
    // Info failures are recorded under 0x10000 plus the parameter value. They do not stop this
    // step, but any recorded error makes buildProgram and install report failure.
    check(clGetDeviceInfo(device, CL_DEVICE_GLOBAL_MEM_SIZE, sizeof memory, &memory, nullptr),
          0x10000 + CL_DEVICE_GLOBAL_MEM_SIZE);
    check(clGetDeviceInfo(device, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof units, &units, nullptr),
          0x10000 + CL_DEVICE_MAX_COMPUTE_UNITS);
    check(clGetDeviceInfo(device, CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof group, &group, nullptr),
          0x10000 + CL_DEVICE_MAX_WORK_GROUP_SIZE);
    max_work_group = std::max<size_t>(group, 1);
    log("clUnits=%i, clWorkgroupSize=%i L_CHUNK=%i\n", int(units), int(group),
        config.fftLength / 16);
    log("clGlobalMem=%i MB\n", int(memory >> 20));
    context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
    if (!check(status, 59)) {
        failure = "no OpenCL context";
        return false;
    }
    queue = clCreateCommandQueue(context, device, 0, &status);
    if (!check(status, 60)) {
        failure = "no OpenCL command queue";
        return false;
    }
    progress(85);
    return true;
}

bool COpenCLEngine::Core::buildProgram() {
    // The tokens are replaced in order. The generated map kernel is appended before nPairs, lookup
    // and L_CHUNK are replaced, so those replacements also apply to its text, and lookup becomes
    // lok there too.
    std::string text = loadKernelText(options.kernelFolder, kernel_source);
    const int n = config.fftLength;
    replaceAll(text, "NMICS", std::to_string(config.mics));
    replaceAll(text, "FFT_SIZE", std::to_string(n));
    replaceAll(text, "myRijdelayMin", std::to_string(config.minDelay));
    replaceAll(text, "myRijdelayMax", std::to_string(config.maxDelay));
    replaceAll(text, "CROSS_CORR_FILTERED_SIZE", std::to_string(config.runLength()));
    // Auto picks the vector form only for an NVIDIA vendor with a pair count divisible by 8. A
    // forced Vector with another count fails just below.
    vector_form = options.form == BeamformerForm::Vector ||
                  (options.form == BeamformerForm::Auto && nvidia && config.pairCount() % 8 == 0);
    const std::string beam =
        beamformerSource(config.points, config.pairCount(), config.runLength(), vector_form);
    if (beam.empty()) {
        failure = "the vector map kernel needs a multiple of 8 pairs";
        errors.record(50, CL_INVALID_VALUE);
        return false;
    }
    text += beam;
    replaceAll(text, "nPairs", std::to_string(config.pairCount()));
    replaceAll(text, "indexPoint", "ip");
    replaceAll(text, "lookup", "lok");
    replaceAll(text, "L_CHUNK", std::to_string(n / 16));
    cl_int status = CL_SUCCESS;
    const char* source = text.c_str();
    const size_t length = text.size();
    program = clCreateProgramWithSource(context, 1, &source, &length, &status);
    log("errcode_ret=%i program=%p\n", int(status), static_cast<void*>(program));
    if (!check(status, 49)) {
        failure = "the kernel text was refused";
        return false;
    }
    status = clBuildProgram(program, 1, &device, kBuildOptions, nullptr, nullptr);
    // On a compile failure, the full substituted text and the build log are written to the log for
    // diagnosis.
    if (status != CL_SUCCESS) {
        check(status, 50);
        log("OpenCL: Failed to compile program!\r\n");
        size_t size = 0;
        clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
        std::string buildLog(size + 16, '\0');
        clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, buildLog.size(),
                              buildLog.data(), nullptr);
        logRaw(text.data(), text.size());
        logRaw("\r\n", 2);
        logRaw(buildLog.c_str(), std::strlen(buildLog.c_str()));
        logRaw("\r\n", 2);
        failure = "the kernel text (" + kernel_source + ") did not compile";
        return false;
    }
    progress(95);
    const char* names[4] = {"RijProcess8Ax_CL", "CrossCorrProcess_CL", "Beamformer_CL",
                            "BlackHoles_CL"};
    cl_kernel* kernels[4] = {&k_rij, &k_extract, &k_beam, &k_holes};
    // Kernel k is created, and its work-group limit goes into kernel_limits[k]. The order of names
    // here sets the indices localSize and processFrame use: 0 rij, 1 extract, 2 beam, 3 holes.
    for (int k = 0; k < 4; ++k) {
        *kernels[k] = clCreateKernel(program, names[k], &status);
        if (!check(status, 45 + k)) {
            failure = std::string("no kernel ") + names[k];
            return false;
        }
        size_t group = 0;
        cl_ulong local = 0;
        check(clGetKernelWorkGroupInfo(*kernels[k], device, CL_KERNEL_WORK_GROUP_SIZE, sizeof group,
                                       &group, nullptr),
              51 + k);
        check(clGetKernelWorkGroupInfo(*kernels[k], device, CL_KERNEL_LOCAL_MEM_SIZE, sizeof local,
                                       &local, nullptr),
              55 + k);
        kernel_limits[size_t(k)] = std::max<size_t>(group, 1);
        if (k < 3) {
            log("workgroup_size_k%i=%i\n", k + 1, int(group));
        }
        log("local_mem_size_k%i=%i\n", k + 1, int(local));
    }
    // A failed info query (codes 51 to 58) also fails the build, through the error count.
    return errors.total() == 0;
}

// Byte sizes: 2 bytes per pair entry and per lookup entry, and 4 bytes per float. The packed
// planes hold p/2 rows of n, one row per FFT batch. The ccf buffer holds s values per pair, and
// the map holds one float per point.
bool COpenCLEngine::Core::makeBuffers() {
    const size_t n = size_t(config.fftLength);
    const size_t p = size_t(config.pairCount());
    const size_t s = size_t(config.runLength());
    const size_t m = size_t(config.mics);
    const size_t q = size_t(config.points);
    cl_int status = CL_SUCCESS;
    auto make = [&](cl_mem& mem, cl_mem_flags flags, size_t bytes, void* host, int code) {
        mem = clCreateBuffer(context, flags, bytes, host, &status);
        return check(status, code);
    };
    bool ok = make(pairs, CL_MEM_READ_ONLY, 2 * p, nullptr, 62) &&
              make(packed_re, CL_MEM_READ_WRITE, 4 * n * (p / 2), nullptr, 63) &&
              make(packed_im, CL_MEM_READ_WRITE, 4 * n * (p / 2), nullptr, 64) &&
              make(ccf, CL_MEM_READ_WRITE, 4 * s * p, nullptr, 65) &&
              make(spec_re, CL_MEM_READ_ONLY, 4 * n * m, nullptr, 66) &&
              make(spec_im, CL_MEM_READ_ONLY, 4 * n * m, nullptr, 67);
    if (!ok) {
        failure = "device memory for the pair stage could not be allocated";
        return false;
    }
    // Kernel arguments are bound once here. This is valid because the buffers live until release
    // and frames only rewrite their contents.
    ok = check(clSetKernelArg(k_rij, 0, sizeof(cl_mem), &pairs), 91) &&
         check(clSetKernelArg(k_rij, 1, sizeof(cl_mem), &ccf), 92) &&
         check(clSetKernelArg(k_rij, 2, sizeof(cl_mem), &packed_re), 93) &&
         check(clSetKernelArg(k_rij, 3, sizeof(cl_mem), &packed_im), 94) &&
         check(clSetKernelArg(k_rij, 4, sizeof(cl_mem), &spec_re), 95) &&
         check(clSetKernelArg(k_rij, 5, sizeof(cl_mem), &spec_im), 96) &&
         check(clSetKernelArg(k_extract, 0, sizeof(cl_mem), &ccf), 97) &&
         check(clSetKernelArg(k_extract, 1, sizeof(cl_mem), &packed_re), 98) &&
         check(clSetKernelArg(k_extract, 2, sizeof(cl_mem), &packed_im), 99) &&
         check(clEnqueueWriteBuffer(queue, pairs, CL_TRUE, 0, 2 * p, config.pairs.data(), 0,
                                    nullptr, nullptr),
               61) &&
         check(clFinish(queue), 61);
    if (!ok) {
        failure = "the pair table could not be set up";
        return false;
    }
    // The host lookup was made by the caller; the device copy is made from it.
    ok = make(lookup, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, 2 * q * p,
              const_cast<uint16_t*>(config.lookup.data()), 80) &&
         make(map, CL_MEM_READ_WRITE, 4 * q, nullptr, 90) &&
         check(clSetKernelArg(k_beam, 0, sizeof(cl_mem), &ccf), 100) &&
         check(clSetKernelArg(k_beam, 1, sizeof(cl_mem), &map), 110) &&
         check(clSetKernelArg(k_beam, 2, sizeof(cl_mem), &lookup), 120) &&
         make(holes, CL_MEM_READ_WRITE, sizeof(BlackHoleInfo), nullptr, 125) &&
         check(clSetKernelArg(k_holes, 0, sizeof(cl_mem), &ccf), 126) &&
         check(clSetKernelArg(k_holes, 1, sizeof(cl_mem), &lookup), 127) &&
         check(clSetKernelArg(k_holes, 2, sizeof(cl_mem), &holes), 128) &&
         check(clFinish(queue), 131);
    if (!ok) {
        failure = "device memory for the map could not be allocated";
        return false;
    }
    // The host lookup is freed once the device holds its copy. From here on, config.lookup is
    // empty in this Core.
    config.lookup.clear();
    config.lookup.shrink_to_fit();
    in_re.assign(n * m, 0.0f);
    in_im.assign(n * m, 0.0f);
    out_map.assign(q, 0.0f);
    return true;
}

// The plan transforms pairCount/2 batches of length fftLength. It works in place on the two planar
// buffers, with rows fftLength apart and no forward scaling. Baking compiles the plan for this
// queue.
bool COpenCLEngine::Core::makePlan() {
    cl_int setup = CL_SUCCESS;
    if (!fftAcquire(setup)) {
        return checkFft(clfftStatus(setup), 1010);
    }
    fft_acquired = true;
    const size_t lengths[1] = {size_t(config.fftLength)};
    if (!checkFft(serialisedFft(
                      [&] { return clfftCreateDefaultPlan(&plan, context, CLFFT_1D, lengths); }),
                  1020)) {
        return false;
    }
    plan_made = true;
    const size_t distance = size_t(config.fftLength);
    bool ok = checkFft(clfftSetPlanPrecision(plan, CLFFT_SINGLE), 1030) &&
              checkFft(clfftSetLayout(plan, CLFFT_COMPLEX_PLANAR, CLFFT_COMPLEX_PLANAR), 1040) &&
              checkFft(clfftSetResultLocation(plan, CLFFT_INPLACE), 1050) &&
              checkFft(clfftSetPlanDistance(plan, distance, distance), 1060) &&
              checkFft(clfftSetPlanBatchSize(plan, size_t(config.pairCount() / 2)), 1070) &&
              checkFft(clfftSetPlanScale(plan, CLFFT_FORWARD, 1.0f), 1075);
    progress(96);
    ok =
        ok &&
        checkFft(serialisedFft([this] { return clfftBakePlan(plan, 1, &queue, nullptr, nullptr); }),
                 1080);
    size_t scratch = 0;
    ok = ok && checkFft(clfftGetTmpBufSize(plan, &scratch), 1090);
    // When the plan needs scratch space and the buffer cannot be made, it is only logged. temp
    // stays null and is passed as null to the transform.
    if (ok && scratch != 0) {
        log("tempBuffer: %i bytes\n", int(scratch));
        cl_int status = CL_SUCCESS;
        temp = clCreateBuffer(context, CL_MEM_READ_WRITE | CL_MEM_ALLOC_HOST_PTR, scratch, nullptr,
                              &status);
        if (status != CL_SUCCESS) {
            log("Error with tmpBuffer clCreateBuffer\n");
            temp = nullptr;
        }
    }
    ok = ok && check(clFinish(queue), 71);
    progress(98);
    return ok;
}

bool COpenCLEngine::Core::install() {
    errors.clear();
    progress(75);
    const std::string problem = configProblem(config);
    if (!problem.empty()) {
        failure = problem;
        errors.record(1, CL_INVALID_VALUE);
        log("OpenCL: %s\n", problem.c_str());
        return false;
    }
    // These stages run in order and stop at the first failure, each setting failure itself. The
    // caller's release() undoes whatever part was made.
    if (!chooseDevice() || !buildProgram() || !makeBuffers()) {
        return false;
    }
    if (!makePlan()) {
        failure = "the FFT plan could not be made";
        return false;
    }
    log("clTotalErrors: %X\n", unsigned(errors.total()));
    return errors.total() == 0;
}

// The size is chosen in priority order: the trial size of a kernel being tuned, then the sizes
// stored in the ini, then the vendor default. For example, an NVIDIA default of 16 with a device
// limit of 1024 and a kernel limit of 256 stays 16. The chosen size is remembered for
// localSizes().
int COpenCLEngine::Core::localSize(int k, int fallbackOther, int fallbackNvidia) {
    std::lock_guard lock(stats_mutex);
    int size = nvidia ? fallbackNvidia : fallbackOther;
    const KernelTuning& kernel = tuning.kernels[size_t(k)];
    if (kernel.tuning && kernel.trialSize > 0) {
        size = kernel.trialSize;
    } else if (ini_sizes.valid()) {
        size = ini_sizes.sizes[size_t(k)];
    }
    // Never above what the device and the kernel allow.
    size = std::clamp<int>(size, 1, int(std::min(max_work_group, kernel_limits[size_t(k)])));
    sizes[size_t(k)] = size;
    return size;
}

// Each launch is followed by clFinish, so the timings taken around it cover the kernel's
// execution.
bool COpenCLEngine::Core::launch(cl_kernel kernel, size_t global, size_t local, int code,
                                 int finishCode) {
    return check(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, &local, 0, nullptr,
                                        nullptr),
                 code) &&
           check(clFinish(queue), finishCode);
}

void COpenCLEngine::Core::processFrame() {
    // Once any error has been recorded, every later frame is skipped without touching the device.
    if (errors.total() != 0) {
        handover.complete(FrameStatus::Skipped);
        return;
    }
    const size_t n = size_t(config.fftLength);
    const size_t m = size_t(config.mics);
    const size_t p = size_t(config.pairCount());
    const size_t q = size_t(config.points);
    bool ok = check(clFinish(queue), 201);
    const int64_t start = platform::steadyTicks();
    ok = ok &&
         check(clEnqueueWriteBuffer(queue, spec_re, CL_FALSE, 0, 4 * n * m, in_re.data(), 0,
                                    nullptr, nullptr),
               210) &&
         check(clFinish(queue), 213) &&
         check(clEnqueueWriteBuffer(queue, spec_im, CL_FALSE, 0, 4 * n * m, in_im.data(), 0,
                                    nullptr, nullptr),
               214) &&
         check(clFinish(queue), 217);

    // The cross-spectra: global L_CHUNK · P/2; the local size must divide it.
    const size_t global1 = n / 16 * (p / 2);
    // The size is halved until it divides the global size, and 1 always does. For example,
    // fftLength 1024 and 28 pairs give global1 = 64 · 14 = 896. A size of 256 leaves a remainder
    // of 128, so it halves to 128, which divides 896.
    size_t k1 = size_t(localSize(0, 8, 16));
    while (global1 % k1 != 0) {
        k1 /= 2;
    }
    int64_t t = platform::steadyTicks();
    ok = ok && launch(k_rij, global1, k1, 220, 231);
    const int64_t time1 = ticksSince(t);

    t = platform::steadyTicks();
    cl_mem planes[2] = {packed_re, packed_im};
    ok = ok &&
         checkFft(clfftEnqueueTransform(plan, CLFFT_FORWARD, 1, &queue, 0, nullptr, nullptr, planes,
                                        nullptr, temp),
                  240) &&
         check(clFinish(queue), 251);
    const double fftSeconds = double(ticksSince(t)) / double(platform::kTicksPerSecond);

    const size_t k2 = size_t(localSize(1, 4, 8));
    t = platform::steadyTicks();
    // Unlike the first kernel, this one pads its global size up to a multiple of the local size
    // instead of shrinking the local size.
    ok = ok && launch(k_extract, roundUp(p / 2, k2), k2, 260, 271);
    const int64_t time2 = ticksSince(t);

    if (ok && with_holes) {
        // The black-hole kernel is not tuned. Its local size is 32 on NVIDIA or 16 otherwise,
        // capped by the kernel's limit, and the record is uploaded blocking before the launch.
        const size_t local = std::min<size_t>(nvidia ? 32 : 16, kernel_limits[3]);
        ok = check(clEnqueueWriteBuffer(queue, holes, CL_TRUE, 0, sizeof hole_info, &hole_info, 0,
                                        nullptr, nullptr),
                   271) &&
             check(clFinish(queue), 273) &&
             launch(k_holes, roundUp(size_t(hole_info.workItems), local), local, 273, 275);
    }

    const size_t k3 = size_t(localSize(2, 16, 32));
    t = platform::steadyTicks();
    ok = ok && launch(k_beam, roundUp(q, k3), k3, 280, 291) &&
         check(clEnqueueReadBuffer(queue, map, CL_TRUE, 0, 4 * q, out_map.data(), 0, nullptr,
                                   nullptr),
               300) &&
         check(clFinish(queue), 311);
    const int64_t time3 = ticksSince(t);
    {
        // Timings and tuning steps are recorded even when a step failed, and gflops changes only
        // when the FFT took a measurable time.
        std::lock_guard lock(stats_mutex);
        if (fftSeconds > 1e-12) {
            gflops = fftGflopPerFrame(config) / fftSeconds;
        }
        frame_ms = double(ticksSince(start)) / double(platform::kTicksPerMs);
        tuningStep(tuning, 0, int(k1), time1, false);
        tuningStep(tuning, 1, int(k2), time2, false);
        tuningStep(tuning, 2, int(k3), time3, false);
    }
    handover.complete(ok ? FrameStatus::Done : FrameStatus::Failed);
}

COpenCLEngine::COpenCLEngine() = default;

COpenCLEngine::~COpenCLEngine() {
    destroy();
}

// An existing installation is torn down first. On failure, the new Core stays in place so that
// errors() and failureText() can report why.
bool COpenCLEngine::install(const GpuFrameConfig& config, const OpenClOptions& options) {
    destroy();
    core_ = std::make_shared<Core>();
    destroyed_ = false;
    core_->config = config;
    core_->options = options;
    if (g_disabled.load()) {
        core_->failure = "OpenCL was disabled for this run after a stuck frame";
        core_->errors.record(2, CL_INVALID_OPERATION);
        return false;
    }
    if (!core_->install()) {
        log("OpenCL: installation failed: %s\n", core_->failure.c_str());
        core_->release();
        return false;
    }
    loadKernelSizes();
    thread_ = std::make_unique<platform::NamedThread>();
    // The thread holds its own reference to the Core, so the Core outlives this engine if the
    // thread cannot be stopped.
    std::shared_ptr<Core> core = core_;
    const bool started = thread_->start(
        platform::ThreadSpec{"OpenCLThread", platform::ThreadRole::EngineWorker, {}, {}}, [core] {
            log("Start OpenCLThread ...\n");
            while (!core->handover.quitting()) {
                if (core->handover.takeFrame(kIdlePoll)) {
                    core->processFrame();
                }
            }
            log("End OpenCLThread ...\n");
        });
    if (!started) {
        core_->failure = "the compute thread could not start";
        core_->errors.record(3, CL_OUT_OF_HOST_MEMORY);
        core_->release();
        thread_.reset();
        return false;
    }
    core_->progress(99);
    // The ini records the indices as requested in options, not as clamped by chooseDevice.
    if (!options.iniPath.empty()) {
        editIniFile(options.iniPath, [&](IniDocument& ini) {
            iniSetInt(ini, "OpenCL", "DevTypeID", options.deviceType);
            iniSetInt(ini, "OpenCL", "PlatformID", options.platformIndex);
            iniSetInt(ini, "OpenCL", "DevID", options.deviceIndex);
            return true;
        });
    }
    return true;
}

bool COpenCLEngine::failed() const {
    // This is also true when no Core exists, when destroy has run, or when any OpenCL call
    // recorded an error.
    return core_ == nullptr || destroyed_ || core_->errors.total() != 0;
}

FrameStatus COpenCLEngine::runFrame(const float* re, const float* im,
                                    std::span<const GpuHole> holes, float* map) {
    if (failed() || thread_ == nullptr) {
        return FrameStatus::Skipped;
    }
    return runStagedFrame(*core_, "RijProcess", re, im, holes, map);
}

// destroyed_ is set before anything else, so a repeated call returns at once.
void COpenCLEngine::destroy() {
    if (destroyed_ || core_ == nullptr) {
        destroyed_ = true;
        return;
    }
    destroyed_ = true;
    if (thread_ != nullptr) {
        core_->handover.quit();
        // On timeout, core_ is dropped without release(). The stuck thread's reference keeps the
        // Core, and its device objects, alive.
        if (!thread_->joinWithin(kTeardownWait)) {
            // The device does not come back: leave the thread the core and
            // offer no OpenCL until the program restarts.
            g_disabled.store(true);
            log("OpenCL: the compute thread did not end within %i ms; OpenCL is disabled "
                "until the program restarts\n",
                int(kTeardownWait.count()));
            thread_.reset();
            core_.reset();
            return;
        }
        thread_.reset();
    }
    core_->release();
}

std::string COpenCLEngine::deviceName() const {
    return core_ ? core_->device_name : std::string();
}

std::string COpenCLEngine::vendorName() const {
    return core_ ? core_->vendor_name : std::string();
}

std::string COpenCLEngine::kernelSource() const {
    return core_ ? core_->kernel_source : std::string();
}

bool COpenCLEngine::vectorForm() const {
    return core_ && core_->vector_form;
}

const GpuErrors& COpenCLEngine::errors() const {
    // Engines with no Core return the same static empty record.
    static const GpuErrors none;
    return core_ ? core_->errors : none;
}

std::string COpenCLEngine::failureText() const {
    if (core_ == nullptr) {
        return "not installed";
    }
    char text[320];
    // A failure text longer than the buffer is cut off by snprintf.
    std::snprintf(text, sizeof text, "%s (code %i, status %i)",
                  core_->failure.empty() ? "a call failed" : core_->failure.c_str(),
                  core_->errors.firstCode(), core_->errors.firstStatus());
    return text;
}

double COpenCLEngine::gflops() const {
    if (!core_) {
        return 0.0;
    }
    std::lock_guard lock(core_->stats_mutex);
    return core_->gflops;
}

double COpenCLEngine::lastFrameMs() const {
    if (!core_) {
        return 0.0;
    }
    std::lock_guard lock(core_->stats_mutex);
    return core_->frame_ms;
}

std::array<int, kTunedKernels> COpenCLEngine::localSizes() const {
    if (!core_) {
        return {};
    }
    std::lock_guard lock(core_->stats_mutex);
    return core_->sizes;
}

TuningSet COpenCLEngine::tuning() const {
    if (!core_) {
        return {};
    }
    std::lock_guard lock(core_->stats_mutex);
    return core_->tuning;
}

void COpenCLEngine::setTuning(const TuningSet& set) {
    if (core_) {
        std::lock_guard lock(core_->stats_mutex);
        core_->tuning = set;
    }
}

void COpenCLEngine::editTuning(const std::function<void(TuningSet&)>& edit) {
    if (core_) {
        std::lock_guard lock(core_->stats_mutex);
        edit(core_->tuning);
    }
}

TuningSubject COpenCLEngine::tuningSubject() const {
    TuningSubject subject;
    subject.backend = TuningBackend::OpenCl;
    if (core_) {
        subject.deviceIndex = core_->device_index;
        subject.deviceName = core_->device_name;
        subject.pairs = core_->config.pairCount();
        subject.points = core_->config.points;
        subject.ccfLength = int(core_->config.runLength());
        subject.fftSize = core_->config.fftLength;
    }
    return subject;
}

namespace {

// Stored sizes are keyed by device name and frame shape. For example, a device named X with 28
// pairs, 4096 points, run length 64 and fftLength 1024 uses the section
// "OpenCL(X)(28)(4096)(64)(1024)".
std::string sizesSection(const std::string& device, const GpuFrameConfig& config) {
    char text[400];
    std::snprintf(text, sizeof text, "OpenCL(%s)(%i)(%i)(%i)(%i)", device.c_str(),
                  config.pairCount(), config.points, int(config.runLength()), config.fftLength);
    return text;
}

} // namespace

bool COpenCLEngine::kernelSizesStored() const {
    if (!core_) {
        return false;
    }
    std::lock_guard lock(core_->stats_mutex);
    return core_->ini_sizes.valid();
}

// Each stored value outside 1 to kMaxTrialSize is read as 0. Unless the resulting set passes
// valid(), the Core's stored sizes are cleared to an empty set.
bool COpenCLEngine::loadKernelSizes() {
    if (!core_ || core_->options.iniPath.empty()) {
        return false;
    }
    const std::string section = sizesSection(core_->device_name, core_->config);
    KernelSizes sizes;
    for (int k = 0; k < kTunedKernels; ++k) {
        const std::string key = "Kernel" + std::to_string(k + 1);
        const int value = iniReadInt(core_->options.iniPath, section, key, 0);
        // A size the kernels cannot take is as good as none.
        sizes.sizes[size_t(k)] = value > 0 && value <= kMaxTrialSize ? value : 0;
    }
    std::lock_guard lock(core_->stats_mutex);
    core_->ini_sizes = sizes.valid() ? sizes : KernelSizes{};
    return sizes.valid();
}

bool COpenCLEngine::saveKernelSizes(int k1, int k2, int k3) {
    if (!core_ || core_->options.iniPath.empty()) {
        return false;
    }
    const std::string section = sizesSection(core_->device_name, core_->config);
    const bool saved = editIniFile(core_->options.iniPath, [&](IniDocument& ini) {
        iniSetInt(ini, section, "Kernel1", k1);
        iniSetInt(ini, section, "Kernel2", k2);
        iniSetInt(ini, section, "Kernel3", k3);
        return true;
    });
    // The sizes are read back so that ini_sizes takes effect for the next frame. The result is
    // true only if both the write and the reload succeeded.
    return loadKernelSizes() && saved;
}

bool COpenCLEngine::disabledForRun() {
    return g_disabled.load();
}

} // namespace sonavirex::gpu
