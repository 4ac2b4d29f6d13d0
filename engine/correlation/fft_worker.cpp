#include "engine/correlation/fft_worker.h"

#include "infra/log/diagnostic_log.h"

#include <fftw3.h>
#include <map>
#include <mutex>

namespace sonavirex::engine {

std::mutex& fftwPlannerLock() {
    static std::mutex lock;
    return lock;
}

namespace {

// Measuring picks faster algorithms than estimating; the limit keeps an
// install quick.
constexpr double kPlanningLimit_s = 0.1;

} // namespace

// One plan per length for the whole process: measured planning may pick a
// different algorithm each time it runs, and two workers of one length must
// give the same bits (channels are handed to whichever thread is free).
struct FftWorker::SharedPlan {
    fftwf_plan plan = nullptr;
    ~SharedPlan() {
        std::lock_guard lock(fftwPlannerLock());
        fftwf_destroy_plan(plan);
    }
};

std::shared_ptr<const FftWorker::SharedPlan> FftWorker::planFor(int length, float* inRe,
                                                                float* inIm) {
    static std::map<int, std::weak_ptr<const SharedPlan>> plans; // guarded by the planner lock
    std::lock_guard lock(fftwPlannerLock());
    if (auto existing = plans[length].lock()) {
        return existing;
    }
    platform::AlignedArray<float> outRe;
    platform::AlignedArray<float> outIm;
    if (!outRe.allocate(size_t(length)) || !outIm.allocate(size_t(length))) {
        return nullptr;
    }
    fftwf_iodim dim{length, 1, 1};
    fftwf_set_timelimit(kPlanningLimit_s);
    // Planning overwrites the arrays it measures with: plan on scratch.
    fftwf_plan plan = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, inRe, inIm, outRe.data(),
                                                outIm.data(), FFTW_MEASURE | FFTW_PRESERVE_INPUT);
    if (plan == nullptr) {
        return nullptr;
    }
    // The last owner destroys the plan under the planner lock, so no owner
    // may be dropped while the lock is held (none is here: the map holds weak
    // references only).
    std::shared_ptr<const SharedPlan> shared(new SharedPlan{plan});
    plans[length] = shared;
    return shared;
}

bool FftWorker::create(int length) {
    release();
    if (length < 4 || (length & (length - 1)) != 0) {
        return false;
    }
    if (!scratch_re_.allocate(size_t(length)) || !scratch_im_.allocate(size_t(length))) {
        release();
        return false;
    }
    plan_ = planFor(length, scratch_re_.data(), scratch_im_.data());
    if (plan_ == nullptr) {
        log("FftWorker: no plan for length %i\n", length);
        release();
        return false;
    }
    length_ = length;
    return true;
}

void FftWorker::release() {
    plan_.reset();
    scratch_re_.reset();
    scratch_im_.reset();
    length_ = 0;
}

void FftWorker::forward(const float* inRe, const float* inIm, float* outRe, float* outIm) const {
    // The new-array execute is thread-safe and leaves an out-of-place input
    // untouched (the plan preserves input); it takes non-const pointers only.
    fftwf_execute_split_dft(plan_->plan, const_cast<float*>(inRe), const_cast<float*>(inIm), outRe,
                            outIm);
}

} // namespace sonavirex::engine
