/*
 * Advances one kernel's size tuning by one measured time, and checks which trial sizes a kernel
 * can accept.
 */
#include "gpu/common/kernel_tuning.h"

#include <bit>

namespace sonavirex::gpu {

void tuningStep(TuningSet& set, int k, int size, int64_t time, bool cudaStep) {
    KernelTuning& kernel = set.kernels[size_t(k)];
    // lastTime is recorded even when tuning is off.
    kernel.lastTime = time;
    if (!kernel.tuning) {
        return;
    }
    // An equal or slower time only counts a trial, while the first trial or a strictly faster time
    // becomes the best; with best 100, a CUDA time of 201 ends tuning at once, but 200 does not.
    if (kernel.trials != 0 && time >= kernel.bestTime) {
        ++kernel.trials;
        if (cudaStep && kernel.bestTime * 2 < time) {
            kernel.trials = set.trialLimit;
        }
    } else {
        kernel.bestTime = time;
        kernel.bestSize = size;
        ++kernel.trials;
    }
    if (kernel.trials >= set.trialLimit) {
        kernel.tuning = false;
    }
}

bool trialSizeValid(TuningBackend backend, int k, int a, int n, int p, int q, bool divisibility) {
    // a must be a power of two from 1 to 256.
    if (a < 1 || a > kMaxTrialSize || !std::has_single_bit(unsigned(a))) {
        return false;
    }
    // For CUDA, a completed device query skips the divisibility checks below.
    if (backend == TuningBackend::Cuda && !divisibility) {
        return true;
    }
    switch (k) {
    case 0:
        // OpenCL's kernel 0 needs a to divide (N/16) · (P/2): N 1024 and P 6 give 192, so 64
        // passes and 128 fails. CUDA's kernel 0 and kernel 1 need a to divide P/2, kernel 2 needs
        // it to divide Q, and any other k fails.
        return backend == TuningBackend::OpenCl ? int64_t(n / 16) * (p / 2) % a == 0
                                                : (p / 2) % a == 0;
    case 1:
        return (p / 2) % a == 0;
    case 2:
        return q % a == 0;
    default:
        return false;
    }
}

} // namespace sonavirex::gpu
