#include "engine/correlation/fft_worker.h"

#include "infra/log/diagnostic_log.h"

#include <fftw3.h>
#include <mutex>

namespace sonavirex::engine {
namespace {

// The planner keeps global state: one plan at a time in the process.
std::mutex& plannerLock() {
    static std::mutex lock;
    return lock;
}

// Measuring picks faster algorithms than estimating; the limit keeps an
// install quick. A size planned once is remembered, so later workers of the
// same length plan at once.
constexpr double kPlanningLimit_s = 0.1;

} // namespace

bool FftWorker::create(int length) {
    release();
    if (length < 4 || (length & (length - 1)) != 0) {
        return false;
    }
    if (!scratch_re_.allocate(size_t(length)) || !scratch_im_.allocate(size_t(length))) {
        release();
        return false;
    }
    platform::AlignedArray<float> outRe;
    platform::AlignedArray<float> outIm;
    if (!outRe.allocate(size_t(length)) || !outIm.allocate(size_t(length))) {
        release();
        return false;
    }
    fftwf_iodim dim{length, 1, 1};
    {
        std::lock_guard lock(plannerLock());
        fftwf_set_timelimit(kPlanningLimit_s);
        // Planning overwrites the arrays it measures with: plan on scratch.
        plan_ = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, scratch_re_.data(),
                                          scratch_im_.data(), outRe.data(), outIm.data(),
                                          FFTW_MEASURE | FFTW_PRESERVE_INPUT);
    }
    if (plan_ == nullptr) {
        log("FftWorker: no plan for length %i\n", length);
        release();
        return false;
    }
    length_ = length;
    return true;
}

void FftWorker::release() {
    if (plan_ != nullptr) {
        std::lock_guard lock(plannerLock());
        fftwf_destroy_plan(plan_);
        plan_ = nullptr;
    }
    scratch_re_.reset();
    scratch_im_.reset();
    length_ = 0;
}

void FftWorker::forward(const float* inRe, const float* inIm, float* outRe, float* outIm) const {
    // The new-array execute is thread-safe and leaves an out-of-place input
    // untouched (the plan preserves input); it takes non-const pointers only.
    fftwf_execute_split_dft(plan_, const_cast<float*>(inRe), const_cast<float*>(inIm), outRe,
                            outIm);
}

} // namespace sonavirex::engine
