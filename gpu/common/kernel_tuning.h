#pragma once

// Work-group size tuning of the three GPU kernels (cross-spectrum, lag
// extraction, map): while a kernel's flag is set the back-end runs it at the
// trial size and keeps the fastest size; the optimisation dialog advances
// the trial sizes. Times in 100-ns units.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace sonavirex::gpu {

inline constexpr int kTunedKernels = 3;
inline constexpr int kMaxTrialSize = 256;

struct KernelTuning {
    bool tuning = false;
    int trialSize = 0;
    int64_t bestTime = 0;
    int bestSize = 0;
    int trials = 0;
    int64_t lastTime = 0;
};

struct TuningSet {
    std::array<KernelTuning, kTunedKernels> kernels{};
    int trialLimit = 0;
};

// The measured time of kernel k at size: the OpenCL step (a first trial or
// a new best is kept; the flag drops when the counter reaches the limit).
// With cudaStep the CUDA variant: a time more than twice the best ends the
// kernel's trials at once.
void tuningStep(TuningSet& set, int k, int size, int64_t time, bool cudaStep);

enum class TuningBackend { OpenCl, Cuda };

// Whether size a (1..256) may be tried for kernel k (0..2) with FFT size N,
// pairs P and points Q. divisibility: the CUDA check when the device query
// did not complete.
bool trialSizeValid(TuningBackend backend, int k, int a, int n, int p, int q,
                    bool divisibility = false);

// The three kernel sizes stored per device and configuration, in the INI
// section "OpenCL(...)" or "Cuda(...)".
struct KernelSizes {
    std::array<int, kTunedKernels> sizes{};
    bool valid() const { return sizes[0] > 0 && sizes[1] > 0 && sizes[2] > 0; }
};

// What is tuned: the back-end, its device and the configuration.
struct TuningSubject {
    TuningBackend backend = TuningBackend::OpenCl;
    bool divisibility = false; // CUDA: its device query did not complete
    int deviceIndex = 0;       // 0-based
    std::string deviceName;
    int pairs = 0;     // P
    int points = 0;    // Q
    int ccfLength = 0; // S
    int fftSize = 0;   // N
};

} // namespace sonavirex::gpu
