#pragma once

// One thread's complex FFT of a fixed length: a plan made at install, no
// normalisation in either direction, split real and imaginary arrays, and two
// scratch arrays of the transform's length. The plan is executed on the
// caller's arrays, so every thread needs its own worker only for the scratch.

#include "platform/aligned_memory.h"

#include <memory>
#include <mutex>

typedef struct fftwf_plan_s* fftwf_plan;

namespace sonavirex::engine {

// The FFTW planner keeps global state: every plan is made and destroyed
// under this lock (executing a plan needs no lock).
std::mutex& fftwPlannerLock();

class FftWorker {
public:
    FftWorker() = default;
    ~FftWorker() { release(); }
    FftWorker(const FftWorker&) = delete;
    FftWorker& operator=(const FftWorker&) = delete;

    // Plans a forward transform of length (a power of two, at least 4), or
    // shares the plan another worker of this length already made. Plans only
    // under the process-wide planner lock, with a bounded planning time.
    // False (and released) on failure.
    bool create(int length);
    void release();

    int length() const { return length_; }

    // out = FFT(inRe + j·inIm), out[k] = Σ x[t]·e^(-2πi·kt/L), no scaling. Every
    // array is 64-byte aligned (install-time buffers at offsets that are
    // multiples of 16 floats), as the plan was made with such arrays. Safe to
    // call from any thread; the input is not changed.
    void forward(const float* inRe, const float* inIm, float* outRe, float* outIm) const;

    float* scratchRe() { return scratch_re_.data(); }
    float* scratchIm() { return scratch_im_.data(); }

private:
    struct SharedPlan;
    static std::shared_ptr<const SharedPlan> planFor(int length, float* inRe, float* inIm);

    std::shared_ptr<const SharedPlan> plan_; // shared by every worker of this length
    int length_ = 0;
    platform::AlignedArray<float> scratch_re_;
    platform::AlignedArray<float> scratch_im_;
};

} // namespace sonavirex::engine
