#pragma once

// The map summed row by row from each pair's lag changes. Along a grid row a
// pair's delay changes at only a few points (about one in sixteen on the
// reference grid), so every pair contributes a step function to the row: its
// correlation at the row's first delay, then at each change the difference
// between the new lag's value and the old. The changes are worked out at
// install with the delay table's own arithmetic and kept as one byte each
// (the distance from the previous change, and up or down); run() adds the
// first values and scatters the differences into the row, then sums the row
// from its left end. Plain scalar code: on processors without AVX-512 it is
// quicker than deriving every delay as the direct map does.
//
// The sums are kept in double precision, where the difference of two floats
// is exact: each map value is the exact sum to double rounding, rounded once
// to float (the table walk's float sums round at every pair). run() first
// takes every pair's differences between neighbouring lags (exact in double),
// so a change costs one read and one add.

#include "platform/aligned_memory.h"

#include <cstdint>

namespace sonavirex::engine {

class DelayTable;
class WorkerPool;
struct JobOperands;

class RowChangeMap {
public:
    // Works every grid point's delays out (job 11 over the pool) and keeps
    // their changes along the rows. False (and released) for an empty table,
    // a lag window wider than 16 bits, or when memory runs out.
    bool build(const DelayTable& delays, WorkerPool* pool);
    void release();
    bool built() const { return height_ > 0; }

    // map[p] = Σ_n ccf[n·S + delay(p, n) - minDelay] for every point; ccf is
    // the correlator's (P runs of S). Rows over the pool (job 2).
    void run(const float* ccf, float* map, WorkerPool* pool) const;

    // Lag changes per point-pair step along the rows, from every step-th
    // row (at least one); 0 for an empty table or rows of one point.
    static double changeDensity(const DelayTable& delays, int step);

    // Lag changes kept, and the bytes that only move along a row (a
    // stretch of 127 points without a change).
    int64_t changes() const { return changes_; }
    int64_t skips() const { return skips_; }
    size_t bytes() const;

private:
    struct BuildJob;
    struct RunJob;
    static void buildLoop(WorkerPool& pool, const JobOperands& operands, int slot);
    static void runLoop(WorkerPool& pool, const JobOperands& operands, int slot);
    void sumRow(int row, const float* ccf, float* map, double* scratch) const;
    void takeSteps(const float* ccf) const;

    int width_ = 0;
    int height_ = 0;
    int pairs_ = 0;
    int32_t lag_window_ = 0;
    int slots_ = 0;
    int64_t changes_ = 0;
    int64_t skips_ = 0;
    platform::AlignedArray<int16_t> starts_; // per row and pair: the first lag - minDelay
    platform::AlignedArray<uint32_t> ends_;  // per row and pair: end of its bytes in the row
    platform::AlignedArray<uint32_t> rows_;  // per row: start of its bytes; one more at the end
    platform::AlignedArray<uint8_t> events_; // every row's bytes, pair after pair
    // Per pool slot: one row of differences (written by run(), on the engine
    // thread and its pool).
    mutable platform::AlignedArray<double> scratch_;
    // ccf[i + 1] - ccf[i] over all of ccf (written by run() before the rows).
    mutable platform::AlignedArray<double> steps_;
};

} // namespace sonavirex::engine
