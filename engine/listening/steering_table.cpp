/*
 * Fills one period of N unit phasors, cos and sin of -2πm/N, in chunks of 256 that pool workers
 * claim upward from 0. fill then reads any integer delay's steering vector by stepping through
 * that period.
 */
#include "engine/listening/steering_table.h"

#include "engine/pool/worker_pool.h"
#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sonavirex::engine {
namespace {

constexpr int kChunk = 256;

struct BuildJob {
    SteeringTable* table;
    float* cosines;
    float* sines;
    int length;
};

// Each phasor is computed in double and rounded to float, so chunks filled by different threads
// match a serial fill.
void fillChunk(const BuildJob& job, int chunk) {
    const int first = chunk * kChunk;
    const int end = std::min(first + kChunk, job.length);
    for (int m = first; m < end; ++m) {
        const double phase = -2.0 * std::numbers::pi * double(m) / double(job.length);
        job.cosines[m] = float(std::cos(phase));
        job.sines[m] = float(std::sin(phase));
    }
}

} // namespace

void SteeringTable::buildLoop(WorkerPool& pool, const JobOperands& operands, int) {
    const auto& job = *static_cast<const BuildJob*>(operands.first);
    const int chunks = (job.length + kChunk - 1) / kChunk;
    int32_t chunk = 0;
    while (pool.claimUp(chunks, chunk)) {
        fillChunk(job, chunk);
    }
}

bool SteeringTable::build(int fftLength, WorkerPool* pool) {
    release();
    // The power-of-two rule lets fft_length_ - 1 serve as the modulo mask in fill; N below 4 is
    // refused.
    if (fftLength < 4 || (fftLength & (fftLength - 1)) != 0 || !cos_.allocate(size_t(fftLength)) ||
        !sin_.allocate(size_t(fftLength))) {
        release();
        return false;
    }
    const int64_t start = platform::steadyTicks();
    BuildJob job{this, cos_.data(), sin_.data(), fftLength};
    const int chunks = (fftLength + kChunk - 1) / kChunk;
    // A table of one chunk (N up to 256), or a build without a pool, is filled on the calling
    // thread.
    if (pool != nullptr && chunks > 1) {
        JobOperands operands;
        operands.first = &job;
        pool->run(WorkerJob::SteeringTables, &SteeringTable::buildLoop, operands, 0);
    } else {
        for (int c = 0; c < chunks; ++c) {
            fillChunk(job, c);
        }
    }
    fft_length_ = fftLength;
    log("COSSIN_MP %ims\n",
        static_cast<int>(platform::msFromTicks(platform::steadyTicks() - start)));
    return true;
}

void SteeringTable::release() {
    cos_.reset();
    sin_.reset();
    fft_length_ = 0;
}

void SteeringTable::fill(int64_t f, int bins, bool conjugate, float* re, float* im) const {
    // m tracks k·f modulo N by adding f modulo N per bin, never multiplying: N = 8, f = 3 gives m
    // = 0, 3, 6, 1, 4, 7, ... so large delays cannot overflow the index.
    const int64_t mask = fft_length_ - 1;
    // The sign flips only the sine, so conjugate gives e^(+j·2π·k·f/N).
    const float sign = conjugate ? -1.0f : 1.0f;
    const int64_t step = f & mask;
    int64_t m = 0;
    for (int k = 0; k < bins; ++k) {
        re[k] = cos_[size_t(m)];
        im[k] = sign * sin_[size_t(m)];
        m = (m + step) & mask;
    }
}

} // namespace sonavirex::engine
