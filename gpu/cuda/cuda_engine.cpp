/*
 * Runs the pair stage, eraser and map on a CUDA device through a CudaRuntimeTable.
 * CCudaEngine::install builds a shared Core, checks the configuration, driver and cuFFT versions
 * and the device, uploads the pair and lookup tables, makes a batched cuFFT plan, and starts
 * "CudaThread", which loops on the handover and calls processFrame for each frame. runFrame hands
 * the inputs over through runStagedFrame; processFrame uploads the spectra, runs rijProcess, the
 * FFT, crossCorrProcess, the optional black-hole eraser and the beamformer, then copies the map
 * back, syncing after every step. stats_mutex guards the timings, tuning and block sizes that
 * other threads read. If the thread does not join in time, destroy disables CUDA for the rest of
 * the process.
 */
#include "gpu/cuda/cuda_engine.h"

#include "gpu/common/staged_frame.h"
#include "infra/ini/ini_file.h"
#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace sonavirex::gpu {
namespace {

// How long destroy waits for CudaThread to join before it gives up and sets g_disabled.
constexpr auto kTeardownWait = std::chrono::milliseconds(2000);
// The wait passed to takeFrame on each loop turn, so between waits the thread gets back to its
// quitting() check.
constexpr auto kIdlePoll = std::chrono::milliseconds(200);
// OR'd into cuFFT statuses by checkFft so that they are recorded apart from runtime statuses;
// cuFFT status 4 is recorded as 1004.
constexpr int kCufftStatusBase = 1000;

// Process-wide and set only by destroy after a stuck thread; while it is set, every later install
// fails at once.
std::atomic<bool> g_disabled{false};

// Kernel entries take device pointers as 64-bit integers; this is the conversion.
unsigned long long address(const void* pointer) {
    return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer));
}

// Grid size rounded up: 100 items in blocks of 32 give (100 + 31) / 32 = 4 blocks. by must be
// positive.
int ceilDiv(int64_t value, int64_t by) {
    return int((value + by - 1) / by);
}

constexpr int kMaxBlock = 1024; // the kernels' block limit

int64_t ticksSince(int64_t start) {
    return platform::steadyTicks() - start;
}

} // namespace

// Held by shared_ptr both by the engine and by the thread's lambda, so a thread that never joins
// still has a live Core; whichever owner drops it last runs ~Core.
struct CCudaEngine::Core {
    // release() returns at once when rt is null, so destroying a Core that was already released
    // frees nothing twice.
    ~Core() { release(); }

    // Null before install and after release; release tests it to decide whether there is anything
    // to free.
    const CudaRuntimeTable* rt = nullptr;
    GpuFrameConfig config;
    CudaOptions options;
    GpuErrors errors;
    FrameHandover handover;
    std::string failure;
    std::string device_name;
    int device = 0;
    int driver_version = 0;
    int cufft_version = 0;

    // Device buffers sized in install; a non-null pointer is one that release still has to free.
    void* pairs = nullptr;
    void* fft = nullptr;
    void* ccf = nullptr;
    void* spec_re = nullptr;
    void* spec_im = nullptr;
    void* holes = nullptr;
    void* lookup = nullptr;
    void* map = nullptr;
    // A valid handle only while plan_made is true; release destroys it only in that case.
    int plan = 0;
    bool plan_made = false;

    // Staging, handed over with the frame.
    std::vector<float> in_re, in_im, out_map;
    // Written by runStagedFrame on the engine thread before handover.start() and read by
    // processFrame on CudaThread.
    BlackHoleInfo hole_info{};
    bool with_holes = false;

    // Until the device's properties are read, the tuning also demands sizes
    // that divide the work.
    bool query_done = false;

    // Mutable so that the const getters can lock it.
    mutable std::mutex stats_mutex;
    double gflops = 0.0;        // guarded by stats_mutex
    double frame_ms = 0.0;      // guarded by stats_mutex
    TuningSet tuning;           // guarded by stats_mutex
    KernelSizes ini_sizes;      // guarded by stats_mutex
    std::array<int, 3> sizes{}; // guarded by stats_mutex: the last block sizes

    // Chosen afresh for each frame, so a tuning change applies to the next frame. A trial size
    // from an active tuning run wins, then valid stored INI sizes, then the options; the result is
    // clamped to 1..kMaxBlock and kept in sizes. With option 64, no tuning and a stored 128, the
    // result is 128; a trial size of 2000 becomes 1024.
    int blockSize(int k) {
        std::lock_guard lock(stats_mutex);
        int size = options.blockSizes[size_t(k)];
        const KernelTuning& kernel = tuning.kernels[size_t(k)];
        if (kernel.tuning && kernel.trialSize > 0) {
            size = kernel.trialSize;
        } else if (ini_sizes.valid()) {
            size = ini_sizes.sizes[size_t(k)];
        }
        size = std::clamp(size, 1, kMaxBlock);
        sizes[size_t(k)] = size;
        return size;
    }

    // Returns true on status 0. Otherwise it records the location code with the status;
    // processFrame and failed() test errors.total(), so one failed call stops all later frames.
    bool check(int status, int code) {
        if (status == 0) {
            return true;
        }
        errors.record(code, status);
        log("CUDA ERR:%i (%i)\n", status, code);
        return false;
    }
    // Same as check for cuFFT calls, with kCufftStatusBase OR'd into the status and the FFT length
    // logged.
    bool checkFft(int status, int code) {
        if (status == 0) {
            return true;
        }
        errors.record(code, kCufftStatusBase | status);
        log("CUDAFFT ERR:%i (%i) size:%i\n", status, code, config.fftLength);
        return false;
    }
    // Each device step is followed by a full synchronise, so a fault is reported at the code of
    // the step that raised it rather than at a later one.
    bool sync(int code) { return check(rt->deviceSynchronize(), code); }
    void progress(int p) const {
        if (options.progress) {
            options.progress(p);
        }
    }
    bool alloc(void*& pointer, size_t bytes, int code) {
        return check(rt->malloc(&pointer, bytes), code);
    }
    // Nulls the pointer even when the free fails, so a second release does not free it again; the
    // failure is still recorded.
    void freeOne(void*& pointer, int code) {
        if (pointer != nullptr) {
            check(rt->free(pointer), code);
            pointer = nullptr;
        }
    }
    // Frees every buffer and the plan, then nulls rt so that later calls do nothing; it is safe
    // after a partial install because freeOne skips null pointers.
    void release() {
        if (rt == nullptr) {
            return;
        }
        freeOne(pairs, 390);
        freeOne(fft, 400);
        freeOne(ccf, 410);
        freeOne(spec_re, 420);
        freeOne(spec_im, 430);
        freeOne(lookup, 440);
        freeOne(map, 450);
        freeOne(holes, 451);
        if (plan_made) {
            checkFft(rt->cufftDestroy(plan), 460);
            plan_made = false;
        }
        rt = nullptr;
    }
    bool install();
    void processFrame();
};

// Ordered setup with progress from 75 to 99: validate the configuration, reset the device, read
// and check the versions, choose the device, allocate the pair-stage buffers, upload the pairs,
// make the plan, upload the lookup, then size the host staging. Each failure sets failure text for
// failureText.
bool CCudaEngine::Core::install() {
    errors.clear();
    progress(75);
    const std::string problem = configProblem(config);
    if (!problem.empty()) {
        failure = problem;
        errors.record(1, 1);
        log("CUDA: %s\n", problem.c_str());
        return false;
    }
    // Neither result stops install here, but check records any error, and the errors.total() test
    // further down then fails the install.
    check(rt->deviceReset(), 98);
    sync(99);
    if (!check(rt->driverGetVersion(&driver_version), 100)) {
        failure = "the driver version could not be read";
        return false;
    }
    log("CUDA ver=%i\n", driver_version);
    if (!checkFft(rt->cufftGetVersion(&cufft_version), 110)) {
        failure = "the cuFFT version could not be read";
        return false;
    }
    log("cuFFT ver=%i\n", cufft_version);
    if (driver_version < kMinCudaDriverVersion || cufft_version < kMinCufftVersion) {
        log("Invalid CUDA versions: %i<%i || %i<%i\n", driver_version, kMinCudaDriverVersion,
            cufft_version, kMinCufftVersion);
        // Records the driver version as the status, so it shows in failureText.
        errors.record(100, driver_version);
        char text[128];
        std::snprintf(text, sizeof text, "no CUDA driver (driver %i, cuFFT %i)", driver_version,
                      cufft_version);
        failure = text;
        return false;
    }
    int count = 0;
    if (!check(rt->getDeviceCount(&count), 120) || count <= 0) {
        log("devices=%i\n", count);
        errors.record(120, 100);
        failure = "no CUDA device";
        return false;
    }
    log("devices=%i\n", count);
    // An index outside 0..count-1 falls back to device 0; with 2 devices, index 3 selects 0.
    device = options.deviceIndex >= 0 && options.deviceIndex < count ? options.deviceIndex : 0;
    // Zero-filled, and the name is read with strnlen capped at kCudaNameBytes, so a name without a
    // terminator stays inside the field.
    std::vector<char> properties(kCudaPropertyBytes, '\0');
    if (!check(rt->setDevice(device), 130) ||
        !check(rt->getDeviceProperties(properties.data(), device), 135)) {
        failure = "the CUDA device could not be chosen";
        return false;
    }
    device_name.assign(properties.data(), strnlen(properties.data(), kCudaNameBytes));
    log("Cuda Device: '%s'\n", device_name.c_str());
    // From here on tuningSubject reports divisibility as false.
    query_done = true;
    sync(150);
    // Byte sizes: pairs 2 per pair, fft 8 per complex bin for each of p/2 rows, ccf and the
    // spectra 4 per float. With n = 1024 and p = 120, fft is 8 * 1024 * 60 = 491520 bytes.
    const size_t n = size_t(config.fftLength);
    const size_t p = size_t(config.pairCount());
    const size_t s = size_t(config.runLength());
    const size_t m = size_t(config.mics);
    const size_t q = size_t(config.points);
    // The && chain stops at the first failed allocation; buffers allocated before it stay set and
    // are freed by release.
    bool ok = alloc(pairs, 2 * p, 160) && alloc(fft, 8 * n * (p / 2), 170) &&
              alloc(ccf, 4 * s * p, 180) && alloc(spec_re, 4 * n * m, 190) &&
              alloc(spec_im, 4 * n * m, 200) && alloc(holes, sizeof(BlackHoleInfo), 195);
    progress(80);
    if (!ok) {
        failure = "device memory for the pair stage could not be allocated";
        return false;
    }
    progress(96);
    log("cu_MIC_PAIRS/2: %i\n", int(p / 2));
    log("cu_m_FFT_SIZE: %i\n", int(n));
    // The plan batches p/2 transforms of length n, which matches the rows of the fft buffer.
    ok = check(rt->memcpy(pairs, config.pairs.data(), 2 * p, kCudaMemcpyHostToDevice), 210) &&
         sync(215);
    if (ok) {
        ok = checkFft(rt->cufftPlan1d(&plan, int(n), kCufftC2C, int(p / 2)), 205);
        // Set only when the plan was made, so release destroys it only then.
        plan_made = ok;
    }
    progress(98);
    // lookup holds 2 bytes per point and pair; map holds one float per point.
    ok = ok && alloc(lookup, 2 * q * p, 220) && alloc(map, 4 * q, 230) &&
         check(rt->memcpy(lookup, config.lookup.data(), 2 * q * p, kCudaMemcpyHostToDevice), 240) &&
         sync(245);
    log("cu_TotalErrors: %X\n", unsigned(errors.total()));
    // A failure text set by an earlier step is kept; the generic one is used only when none was
    // set.
    if (!ok || errors.total() != 0) {
        if (failure.empty()) {
            failure = "the device could not be set up";
        }
        return false;
    }
    // Its result is not in ok, but a recorded error still makes the return below false.
    check(rt->deviceSetCacheConfig(kCudaFuncCachePreferL1), 249);
    // The host copy of the lookup is no longer needed once uploaded, so its memory is returned.
    config.lookup.clear();
    config.lookup.shrink_to_fit();
    // runStagedFrame copies in_re.size() floats from the caller, so each caller input must hold n
    // * m floats and the map q floats.
    in_re.assign(n * m, 0.0f);
    in_im.assign(n * m, 0.0f);
    out_map.assign(q, 0.0f);
    progress(99);
    return errors.total() == 0;
}

// Runs on CudaThread for each frame taken. Once any error is recorded, every frame completes as
// Skipped until a new install clears the errors.
void CCudaEngine::Core::processFrame() {
    if (errors.total() != 0) {
        handover.complete(FrameStatus::Skipped);
        return;
    }
    const int64_t start = platform::steadyTicks();
    const int n = config.fftLength;
    const int p = config.pairCount();
    const int s = int(config.runLength());
    const int q = config.points;
    // Bytes in one spectrum plane set: 4 per float times n bins times mics.
    const size_t planes = size_t(4) * size_t(n) * size_t(config.mics);
    const int b1 = blockSize(0);
    bool ok = check(rt->memcpy(spec_re, in_re.data(), planes, kCudaMemcpyHostToDevice), 250) &&
              check(rt->memcpy(spec_im, in_im.data(), planes, kCudaMemcpyHostToDevice), 260) &&
              sync(270);
    int64_t t = platform::steadyTicks();
    // One block of b1 threads for each of the p/2 FFT rows.
    ok = ok &&
         check(rt->rijProcess(p / 2, b1, address(pairs), address(fft), address(spec_re),
                              address(spec_im), n),
               280) &&
         sync(290);
    // Measured after sync, so the time covers the kernel itself and not only its launch.
    const int64_t time1 = ticksSince(t);
    const int64_t fftStart = platform::steadyTicks();
    ok = ok && checkFft(rt->cufftExecC2C(plan, fft, fft, kCufftForward), 300) && sync(310);
    // Only the FFT's time feeds the GFLOP figure.
    const double fftSeconds = double(ticksSince(fftStart)) / double(platform::kTicksPerSecond);
    const int b2 = blockSize(1);
    t = platform::steadyTicks();
    // ceilDiv(p / 2, b2) blocks, so at least p/2 threads run.
    ok = ok &&
         check(rt->crossCorrProcess(ceilDiv(p / 2, b2), b2, address(ccf), address(fft),
                                    config.minDelay, config.maxDelay, n, s, p / 2),
               320) &&
         sync(330);
    const int64_t time2 = ticksSince(t);
    // The eraser runs only when the frame carried holes; its info is uploaded each frame and
    // launched in 32-wide blocks over workItems.
    if (ok && with_holes) {
        ok = check(rt->memcpy(holes, &hole_info, sizeof hole_info, kCudaMemcpyHostToDevice), 331) &&
             sync(332) &&
             check(rt->blackHoles(ceilDiv(hole_info.workItems, 32), 32, address(ccf),
                                  address(lookup), address(holes)),
                   333) &&
             sync(334);
    }
    const int b3 = blockSize(2);
    t = platform::steadyTicks();
    // One thread per map point: q = 5000 with b3 = 32 gives 157 blocks.
    ok = ok &&
         check(rt->beamformer(ceilDiv(q, b3), b3, address(ccf), address(map), address(lookup), p, s,
                              q),
               340) &&
         sync(350);
    const int64_t time3 = ticksSince(t);
    ok = ok &&
         check(rt->memcpy(out_map.data(), map, size_t(4) * size_t(q), kCudaMemcpyDeviceToHost),
               360) &&
         sync(370);
    {
        std::lock_guard lock(stats_mutex);
        // When the measured FFT time is effectively zero, the previous gflops value is kept, which
        // avoids dividing by zero.
        if (fftSeconds > 1e-12) {
            gflops = fftGflopPerFrame(config) / fftSeconds;
        }
        frame_ms = double(ticksSince(start)) / double(platform::kTicksPerMs);
        // Only successful frames feed the tuning, so times from a failed frame never count toward
        // a block size.
        if (ok) {
            tuningStep(tuning, 0, b1, time1, true);
            tuningStep(tuning, 1, b2, time2, true);
            tuningStep(tuning, 2, b3, time3, true);
        }
    }
    // Wakes runStagedFrame's waitFrame with the outcome.
    handover.complete(ok ? FrameStatus::Done : FrameStatus::Failed);
}

CCudaEngine::CCudaEngine() = default;

CCudaEngine::~CCudaEngine() {
    destroy();
}

// Starts with destroy, so a second install tears down the first. Options block sizes are clamped
// to 1..kMaxBlock before use.
bool CCudaEngine::install(const CudaRuntimeTable& table, const GpuFrameConfig& config,
                          const CudaOptions& options) {
    destroy();
    core_ = std::make_shared<Core>();
    destroyed_ = false;
    core_->rt = &table;
    core_->config = config;
    core_->options = options;
    for (int& size : core_->options.blockSizes) {
        size = std::clamp(size, 1, kMaxBlock);
    }
    // Tested after core_ is made, so failureText and errors report why the install failed.
    if (g_disabled.load()) {
        core_->failure = "CUDA was disabled for this run after a stuck frame";
        core_->errors.record(2, 1);
        return false;
    }
    // rt is nulled because nothing was allocated, so release has nothing to do.
    if (!table.complete()) {
        core_->failure = "the CUDA entry points are incomplete";
        core_->errors.record(3, 1);
        core_->rt = nullptr;
        return false;
    }
    // release frees whatever the partial install allocated.
    if (!core_->install()) {
        log("CUDA: installation failed: %s\n", core_->failure.c_str());
        core_->release();
        return false;
    }
    // Stored sizes are read before the thread starts, so the first frame can use them.
    loadKernelSizes();
    thread_ = std::make_unique<platform::NamedThread>();
    // The lambda keeps its own copy, so Core stays alive while the thread runs even if destroy
    // resets core_.
    std::shared_ptr<Core> core = core_;
    const bool started = thread_->start(
        platform::ThreadSpec{"CudaThread", platform::ThreadRole::EngineWorker, {}, {}}, [core] {
            log("Start CudaThread ...\n");
            // The current device is per thread.
            core->check(core->rt->setDevice(core->device), 131);
            // processFrame runs only on a frame taken here, one at a time, until quit() is seen.
            while (!core->handover.quitting()) {
                if (core->handover.takeFrame(kIdlePoll)) {
                    core->processFrame();
                }
            }
            log("End CudaThread ...\n");
        });
    // The device memory from Core::install is freed here because no thread will use it.
    if (!started) {
        core_->failure = "the compute thread could not start";
        core_->errors.record(4, 1);
        core_->release();
        thread_.reset();
        return false;
    }
    return true;
}

// True before install, after destroy, or once any error is recorded.
bool CCudaEngine::failed() const {
    return core_ == nullptr || destroyed_ || core_->errors.total() != 0;
}

FrameStatus CCudaEngine::runFrame(const float* re, const float* im, std::span<const GpuHole> holes,
                                  float* map) {
    // No thread means no frame can be processed, so the call returns without touching the staging
    // buffers.
    if (failed() || thread_ == nullptr) {
        return FrameStatus::Skipped;
    }
    return runStagedFrame(*core_, "RijProcessCuda", re, im, holes, map);
}

// Repeated calls do nothing. The order is quit, bounded join, then release, so device memory is
// never freed while the thread may still be using it.
void CCudaEngine::destroy() {
    if (destroyed_ || core_ == nullptr) {
        destroyed_ = true;
        return;
    }
    destroyed_ = true;
    if (thread_ != nullptr) {
        core_->handover.quit();
        // On a stuck thread only the engine's references are dropped; the thread's copy keeps Core
        // alive, and device memory is released by ~Core if the thread ever ends.
        if (!thread_->joinWithin(kTeardownWait)) {
            g_disabled.store(true);
            log("CUDA: the compute thread did not end within %i ms; CUDA is disabled until "
                "the program restarts\n",
                int(kTeardownWait.count()));
            thread_.reset();
            core_.reset();
            return;
        }
        thread_.reset();
    }
    core_->release();
}

std::string CCudaEngine::deviceName() const {
    return core_ ? core_->device_name : std::string();
}

int CCudaEngine::driverVersion() const {
    return core_ ? core_->driver_version : 0;
}

int CCudaEngine::cufftVersion() const {
    return core_ ? core_->cufft_version : 0;
}

// A static empty GpuErrors lets the reference stay valid before install.
const GpuErrors& CCudaEngine::errors() const {
    static const GpuErrors none;
    return core_ ? core_->errors : none;
}

// Combines the stored failure text with the first recorded code and status, or "a call failed"
// when no text was set.
std::string CCudaEngine::failureText() const {
    if (core_ == nullptr) {
        return "not installed";
    }
    char text[320];
    std::snprintf(text, sizeof text, "%s (code %i, status %i)",
                  core_->failure.empty() ? "a call failed" : core_->failure.c_str(),
                  core_->errors.firstCode(), core_->errors.firstStatus());
    return text;
}

double CCudaEngine::gflops() const {
    if (!core_) {
        return 0.0;
    }
    std::lock_guard lock(core_->stats_mutex);
    return core_->gflops;
}

double CCudaEngine::lastFrameMs() const {
    if (!core_) {
        return 0.0;
    }
    std::lock_guard lock(core_->stats_mutex);
    return core_->frame_ms;
}

// Reads the versions and the device count without installing anything. The version test comes
// first, so a version that could not be read (left at 0) is reported as "Invalid CUDA versions".
CudaListing listCudaDevices(const CudaRuntimeTable* table, const std::string& missing) {
    CudaListing listing;
    if (table == nullptr) {
        listing.state = missing;
        return listing;
    }
    listing.runtime = true;
    const int driver = table->driverGetVersion(&listing.driverVersion);
    const int fft = table->cufftGetVersion(&listing.cufftVersion);
    int count = 0;
    const int devices = table->getDeviceCount(&count);
    log("CUDA ver=%i\n", listing.driverVersion);
    log("cuFFT ver=%i\n", listing.cufftVersion);
    log("devices=%i\n", count);
    char text[200];
    if (listing.driverVersion < kMinCudaDriverVersion || listing.cufftVersion < kMinCufftVersion) {
        std::snprintf(text, sizeof text, "Invalid CUDA versions: %i<%i || %i<%i",
                      listing.driverVersion, kMinCudaDriverVersion, listing.cufftVersion,
                      kMinCufftVersion);
        listing.state = text;
        return listing;
    }
    if (driver != 0 || fft != 0 || devices != 0 || count <= 0) {
        listing.state = "no CUDA device";
        return listing;
    }
    std::vector<char> properties(kCudaPropertyBytes);
    // Stops at the first device whose properties cannot be read; state then counts only the
    // devices listed.
    for (int d = 0; d < count; ++d) {
        std::fill(properties.begin(), properties.end(), '\0');
        if (table->getDeviceProperties(properties.data(), d) != 0) {
            break;
        }
        CudaDeviceReport report;
        report.index = d;
        report.name.assign(properties.data(), strnlen(properties.data(), kCudaNameBytes));
        int sms = 0, major = 0, minor = 0, clock = 0, memClock = 0, bus = 0;
        table->deviceGetAttribute(&sms, kCudaAttrMultiProcessorCount, d);
        table->deviceGetAttribute(&major, kCudaAttrComputeCapabilityMajor, d);
        table->deviceGetAttribute(&minor, kCudaAttrComputeCapabilityMinor, d);
        table->deviceGetAttribute(&clock, kCudaAttrClockRate, d);
        table->deviceGetAttribute(&memClock, kCudaAttrMemoryClockRate, d);
        table->deviceGetAttribute(&bus, kCudaAttrGlobalMemoryBusWidth, d);
        const int perSm = coresPerMultiprocessor(major, minor);
        // The clock attribute is taken as kHz. TFLOPS is MHz * SMs * cores per SM * 2 / 1e6; 1000
        // MHz, 2 SMs and 64 cores per SM give 0.26.
        const int mhz = clock / 1000;
        std::snprintf(text, sizeof text, "Device name: %s\r\n", report.name.c_str());
        report.text = text;
        if (perSm > 0) {
            std::snprintf(text, sizeof text, "Cuda cores: %i (%ix%i) @ %i MHz (%.2f TFLOPS)\r\n",
                          sms * perSm, sms, perSm, mhz, double(mhz) * sms * perSm * 2 / 1e6);
        } else {
            std::snprintf(text, sizeof text, "Cuda cores: unknown (%i x ?) @ %i MHz\r\n", sms, mhz);
        }
        report.text += text;
        // Bandwidth is bus bytes times the memory clock times 2 / 1e6: a 256-bit bus at 7000000
        // gives 32 * 7e6 * 2 / 1e6 = 448 GB/s.
        std::snprintf(text, sizeof text, "%d MHz, %d bits, %.1fGB/s\r\n", memClock / 1000, bus,
                      double(bus) / 8 * memClock * 2 / 1e6);
        report.text += std::string("Memory: ") + text;
        std::snprintf(text, sizeof text, "Compute Capability: SM%d.%d\r\n", major, minor);
        report.text += text;
        std::snprintf(text, sizeof text, "Processor count: %d CU\r\n", sms);
        report.text += text;
        listing.devices.push_back(std::move(report));
    }
    std::snprintf(text, sizeof text, "%i devices", int(listing.devices.size()));
    listing.state = text;
    return listing;
}

// Returns the sizes that blockSize recorded, which are all zero before the first frame.
std::array<int, kTunedKernels> CCudaEngine::blockSizes() const {
    if (!core_) {
        return {};
    }
    std::lock_guard lock(core_->stats_mutex);
    return core_->sizes;
}

TuningSet CCudaEngine::tuning() const {
    if (!core_) {
        return {};
    }
    std::lock_guard lock(core_->stats_mutex);
    return core_->tuning;
}

// The edit runs under stats_mutex, so it must not call back into members that lock it.
void CCudaEngine::editTuning(const std::function<void(TuningSet&)>& edit) {
    if (core_) {
        std::lock_guard lock(core_->stats_mutex);
        edit(core_->tuning);
    }
}

// divisibility stays true until install has read the device properties.
TuningSubject CCudaEngine::tuningSubject() const {
    TuningSubject subject;
    subject.backend = TuningBackend::Cuda;
    if (core_) {
        subject.divisibility = !core_->query_done;
        subject.deviceIndex = core_->device;
        subject.deviceName = core_->device_name;
        subject.pairs = core_->config.pairCount();
        subject.points = core_->config.points;
        subject.ccfLength = int(core_->config.runLength());
        subject.fftSize = core_->config.fftLength;
    }
    return subject;
}

namespace {

// Stored sizes are keyed by device name, pair count, points, run length and FFT length, so they
// are used only for the same device and shape.
std::string cudaSizesSection(const std::string& device, const GpuFrameConfig& config) {
    char text[400];
    std::snprintf(text, sizeof text, "Cuda(%s)(%i)(%i)(%i)(%i)", device.c_str(), config.pairCount(),
                  config.points, int(config.runLength()), config.fftLength);
    return text;
}

} // namespace

bool CCudaEngine::kernelSizesStored() const {
    if (!core_) {
        return false;
    }
    std::lock_guard lock(core_->stats_mutex);
    return core_->ini_sizes.valid();
}

// A value outside 1..kMaxTrialSize reads as 0; when the set is not valid, ini_sizes is cleared, so
// blockSize falls back to the options.
bool CCudaEngine::loadKernelSizes() {
    if (!core_ || core_->options.iniPath.empty()) {
        return false;
    }
    const std::string section = cudaSizesSection(core_->device_name, core_->config);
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

// Writes the three sizes and reloads them; true only when the write succeeded and the reloaded set
// is valid.
bool CCudaEngine::saveKernelSizes(int k1, int k2, int k3) {
    if (!core_ || core_->options.iniPath.empty()) {
        return false;
    }
    const std::string section = cudaSizesSection(core_->device_name, core_->config);
    const bool saved = editIniFile(core_->options.iniPath, [&](IniDocument& ini) {
        iniSetInt(ini, section, "Kernel1", k1);
        iniSetInt(ini, section, "Kernel2", k2);
        iniSetInt(ini, section, "Kernel3", k3);
        return true;
    });
    return loadKernelSizes() && saved;
}

} // namespace sonavirex::gpu
