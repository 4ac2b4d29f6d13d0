#include "engine/correlation/lag_window_transform.h"

#include "engine/correlation/fft_worker.h"
#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

#include <algorithm>
#include <cmath>
#include <fftw3.h>
#include <memory>
#include <vector>

namespace sonavirex::engine {
namespace {

// Same planning budget as the whole-row plans.
constexpr double kPlanningLimit_s = 0.1;
// Sub-lengths tried: short enough to batch well, long enough that the
// twiddled sums (R per kept lag) stay small.
constexpr int kCandidates[] = {32, 64, 128};
constexpr int kTimedRuns = 8;
// Rows are read up to 15 values past their end (the last vector of a run).
constexpr int32_t kRowSlack = 16;

} // namespace

size_t LagWindowTransform::bytes() const {
    return (w_re_.size() + w_im_.size() + y_.size()) * sizeof(float);
}

bool LagWindowTransform::prepare(int correlationLength, int32_t firstLag, int32_t lagCount,
                                 int slots, int length) {
    release();
    const int batches = correlationLength / length;
    row_stride_ = (length + kRowSlack + 15) & ~15;
    // A run's last vector reads up to 15 twiddles past the window.
    lag_stride_ = ((lagCount + 15) & ~15) + 16;
    slots_ = std::max(slots, 1);
    const size_t rowFloats = size_t(batches) * size_t(row_stride_);
    if (!w_re_.allocate(size_t(batches) * size_t(lag_stride_)) ||
        !w_im_.allocate(size_t(batches) * size_t(lag_stride_)) ||
        !y_.allocate(2 * rowFloats * size_t(slots_))) {
        release();
        return false;
    }
    platform::AlignedArray<float> inRe;
    platform::AlignedArray<float> inIm;
    if (!inRe.allocate(size_t(correlationLength)) || !inIm.allocate(size_t(correlationLength))) {
        release();
        return false;
    }
    // Transform a reads bins a, a + R, a + 2R ... and writes row a.
    fftwf_iodim dim{length, batches, 1};
    fftwf_iodim batch{batches, 1, row_stride_};
    {
        std::lock_guard lock(fftwPlannerLock());
        fftwf_set_timelimit(kPlanningLimit_s);
        plan_ =
            fftwf_plan_guru_split_dft(1, &dim, 1, &batch, inRe.data(), inIm.data(), y_.data(),
                                      y_.data() + rowFloats, FFTW_MEASURE | FFTW_PRESERVE_INPUT);
    }
    if (plan_ == nullptr) {
        log("LagWindowTransform: no plan for %i x %i\n", batches, length);
        release();
        return false;
    }
    // w(a, τ) = e^(-2πi·a·τ/c); a·τ reduced mod c in integers keeps the angle exact.
    const int64_t c = correlationLength;
    for (int a = 0; a < batches; ++a) {
        for (int32_t t = 0; t < lagCount; ++t) {
            const int64_t tau = ((int64_t(firstLag) + t) % c + c) % c;
            const double angle = -2.0 * M_PI * double((int64_t(a) * tau) % c) / double(c);
            w_re_[size_t(a) * size_t(lag_stride_) + size_t(t)] = float(std::cos(angle));
            w_im_[size_t(a) * size_t(lag_stride_) + size_t(t)] = float(std::sin(angle));
        }
    }
    length_ = length;
    batches_ = batches;
    first_lag_ = firstLag;
    lag_count_ = lagCount;
    routine_ = Asm_x64::selectLagWindow();
    return true;
}

bool LagWindowTransform::build(int correlationLength, int32_t firstLag, int32_t lagCount, int slots,
                               double wholeRowSeconds, int forcedLength) {
    release();
    const int c = correlationLength;
    if (lagCount <= 0 || lagCount >= c) {
        return false;
    }
    std::vector<int> candidates;
    for (int length : kCandidates) {
        if ((forcedLength == 0 || length == forcedLength) && 2 * length <= c) {
            candidates.push_back(length);
        }
    }
    if (forcedLength > 0 && candidates.empty() && 2 * forcedLength <= c && forcedLength >= 2) {
        candidates.push_back(forcedLength);
    }
    if (candidates.empty()) {
        return false;
    }
    if (wholeRowSeconds <= 0.0 || candidates.size() == 1) {
        return prepare(c, firstLag, lagCount, slots, candidates.back());
    }
    platform::AlignedArray<float> packedRe;
    platform::AlignedArray<float> packedIm;
    platform::AlignedArray<float> out;
    if (!packedRe.allocate(size_t(c)) || !packedIm.allocate(size_t(c)) ||
        !out.allocate(2 * size_t(lagCount))) {
        return false;
    }
    for (int k = 0; k < c; ++k) {
        packedRe[size_t(k)] = std::cos(0.37f * float(k));
        packedIm[size_t(k)] = std::sin(0.11f * float(k));
    }
    // Every candidate planned at once and timed in turns, so that a burst of
    // load from elsewhere falls on all of them alike (timed one after the
    // other, a busy moment could make the quickest look the slowest).
    std::vector<std::unique_ptr<LagWindowTransform>> trials;
    for (int length : candidates) {
        auto trial = std::make_unique<LagWindowTransform>();
        if (trial->prepare(c, firstLag, lagCount, 1, length)) {
            trials.push_back(std::move(trial));
        }
    }
    std::vector<double> fastest(trials.size(), 1e30);
    for (int run = 0; run < kTimedRuns; ++run) {
        for (size_t i = 0; i < trials.size(); ++i) {
            const int64_t start = platform::steadyTicks();
            trials[i]->rows(packedRe.data(), packedIm.data(), 0, out.data(), out.data() + lagCount);
            fastest[i] = std::min(fastest[i], double(platform::steadyTicks() - start) /
                                                  double(platform::kTicksPerSecond));
        }
    }
    int best = 0;
    double bestSeconds = wholeRowSeconds;
    for (size_t i = 0; i < trials.size(); ++i) {
        if (fastest[i] < bestSeconds) {
            bestSeconds = fastest[i];
            best = trials[i]->subLength();
        }
    }
    trials.clear();
    release();
    return best > 0 && prepare(c, firstLag, lagCount, slots, best);
}

void LagWindowTransform::release() {
    if (plan_ != nullptr) {
        std::lock_guard lock(fftwPlannerLock());
        fftwf_destroy_plan(plan_);
        plan_ = nullptr;
    }
    w_re_.reset();
    w_im_.reset();
    y_.reset();
    length_ = batches_ = 0;
    row_stride_ = first_lag_ = lag_count_ = lag_stride_ = 0;
    slots_ = 0;
    routine_ = nullptr;
}

void LagWindowTransform::rows(const float* packedRe, const float* packedIm, int slot, float* first,
                              float* second) const {
    const size_t rowFloats = size_t(batches_) * size_t(row_stride_);
    float* yRe = y_.data() + 2 * rowFloats * size_t(std::min(slot, slots_ - 1));
    float* yIm = yRe + rowFloats;
    // The plan preserves its input; new-array execution takes non-const pointers only.
    fftwf_execute_split_dft(plan_, const_cast<float*>(packedRe), const_cast<float*>(packedIm), yRe,
                            yIm);
    // The lags in runs whose residues do not wrap past L.
    int32_t t = 0;
    while (t < lag_count_) {
        int32_t u = (first_lag_ + t) % length_;
        u += u < 0 ? length_ : 0;
        const int32_t count = std::min(lag_count_ - t, length_ - u);
        const Asm_x64::LagWindowBlock block{yRe,
                                            yIm,
                                            row_stride_,
                                            u,
                                            w_re_.data() + t,
                                            w_im_.data() + t,
                                            lag_stride_,
                                            batches_,
                                            count,
                                            first + t,
                                            second != nullptr ? second + t : nullptr};
        routine_(&block);
        t += count;
    }
}

} // namespace sonavirex::engine
