#pragma once

// The pair correlation computed only over the grid's lag window: of a row of
// c lags the map, the eraser and the GPU stages keep S, far fewer. The
// transform of length c = R · L is split into R transforms of length L (one
// batched plan, SIMD across the batch), and each kept lag is a twiddled sum
// over the R results (engine/simd/lag_window.h). L is chosen at install by
// timing the candidates against the whole-row transform; the window is used
// only when it is quicker.
//
// Built at install; rows() is called by any pool thread with its own slot
// (executing a plan with new arrays is thread-safe).

#include "engine/simd/lag_window.h"
#include "platform/aligned_memory.h"

#include <cstdint>
#include <functional>

typedef struct fftwf_plan_s* fftwf_plan;

namespace sonavirex::engine {

class LagWindowTransform {
public:
    LagWindowTransform() = default;
    ~LagWindowTransform() { release(); }
    LagWindowTransform(const LagWindowTransform&) = delete;
    LagWindowTransform& operator=(const LagWindowTransform&) = delete;

    // For rows of c lags, keeping lags firstLag .. firstLag + lagCount - 1:
    // plans and times each candidate sub-length and keeps the quickest if it
    // beats wholeRowSeconds (the time of one whole-row unit; 0: no timing, the
    // largest candidate serves, for tests). forcedLength > 0 takes that
    // sub-length. False (and released) when the window does not pay or on
    // failure.
    bool build(int correlationLength, int32_t firstLag, int32_t lagCount, int slots,
               double wholeRowSeconds, int forcedLength = 0);
    void release();
    bool active() const { return plan_ != nullptr; }
    int subLength() const { return length_; }
    int batches() const { return batches_; }

    // From the packed spectrum of two pairs (c bins, split, 64-byte aligned)
    // to their lag windows: first gets the real rows, second (if not null) the
    // negated imaginary ones, lagCount values each.
    void rows(const float* packedRe, const float* packedIm, int slot, float* first,
              float* second) const;

    size_t bytes() const;

private:
    bool prepare(int correlationLength, int32_t firstLag, int32_t lagCount, int slots, int length);

    fftwf_plan plan_ = nullptr;
    int length_ = 0;
    int batches_ = 0;
    int32_t row_stride_ = 0;
    int32_t first_lag_ = 0;
    int32_t lag_count_ = 0;
    int32_t lag_stride_ = 0;
    int slots_ = 0;
    Asm_x64::LagWindowRoutine routine_ = nullptr;
    platform::AlignedArray<float> w_re_; // R rows of lag_stride_ twiddles
    platform::AlignedArray<float> w_im_;
    // Per slot: R rows of row_stride_, real then imaginary; each thread writes its own.
    mutable platform::AlignedArray<float> y_;
};

} // namespace sonavirex::engine
