#pragma once

// The demixing update and the outputs Y = W·X done bin piece by bin piece:
// every quantity of one 64-bin piece (W·X, E, the normalisation, E·W·X, the
// row of W·A^T, the gradient row) is worked out and used while it is in the
// cache, and W is updated row by row in place, instead of streaming each
// source-by-microphone matrix through memory once per step of the update.
// Pieces are spread over the pool, each thread with its own scratch. Every
// element is computed by the same kernels in the same order as the
// step-by-step update, so both give the same bits (tested).

#include "engine/listening/complex_matrix.h"

#include <cstddef>

namespace sonavirex::engine {

class WorkerPool;
struct JobOperands;

struct SeparationMatrices {
    const ComplexMatrix& x;  // M x 1
    const ComplexMatrix& xh; // 1 x M
    ComplexMatrix& w;        // S x M, updated
    const ComplexMatrix& a;  // S x M (row s: steering of source s)
    const ComplexMatrix& ah; // S x M
    ComplexMatrix& y;        // S x 1, written
};

class SeparationPieces {
public:
    static constexpr int kBins = 64;

    // Scratch for up to maxSources sources and mics microphones on slots
    // threads. False when memory runs out.
    bool build(int maxSources, int mics, int slots);
    void release();
    bool built() const { return slots_ > 0; }
    size_t bytes() const { return scratch_.size() * sizeof(float); }

    // W ← (1 - λμ)·W + G1 + G2 (the gradient of source_separation.cpp) and
    // then Y = W·X, in every bin.
    void run(const SeparationMatrices& m, float mu, float lambda, WorkerPool* pool);

private:
    struct Job;
    static void pieceLoop(WorkerPool& pool, const JobOperands& operands, int slot);
    static void piece(const Job& job, float* scratch, int first, int count);

    int max_sources_ = 0;
    int mics_ = 0;
    int slots_ = 0;
    size_t slot_floats_ = 0;
    platform::AlignedArray<float> scratch_;
};

} // namespace sonavirex::engine
