#pragma once

// Unit phasors for integer propagation delays: the steering vector of a
// delay of f samples is e^(-j·2π·k·f/N) over the bins k. Since that value
// depends only on k·f modulo N, one period of N phasors serves every delay
// exactly, whatever the grid's delay range (a row per delay would need
// range · K values: gigabytes for a far grid at 192 kHz and large frames).
//
// Built once at install (job 10, counting up over chunks of phasors), then
// read-only.

#include "platform/aligned_memory.h"

namespace sonavirex::engine {

class WorkerPool;
struct JobOperands;

class SteeringTable {
public:
    // N a power of two. Logs "COSSIN_MP %ims".
    bool build(int fftLength, WorkerPool* pool);
    void release();
    bool built() const { return fft_length_ > 0; }

    // e^(sign·j·2π·k·f/N) for k = 0..bins-1 into re/im; sign -1 gives the
    // steering vector, +1 its conjugate. f >= 0.
    void fill(int64_t f, int bins, bool conjugate, float* re, float* im) const;

    float cosAt(int m) const { return cos_[size_t(m)]; }
    float sinAt(int m) const { return sin_[size_t(m)]; } // of -2πm/N

private:
    static void buildLoop(WorkerPool& pool, const JobOperands& operands, int slot);

    int fft_length_ = 0;
    platform::AlignedArray<float> cos_;
    platform::AlignedArray<float> sin_;
};

} // namespace sonavirex::engine
