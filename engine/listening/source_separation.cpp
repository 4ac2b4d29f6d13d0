/*
 * Holds the per-bin matrices of a steered source separation: the microphone spectra X and X^H,
 * demixing W, steering A and A^H, the outputs Y and the temporaries of the update, plus the list
 * of sources. build fixes every shape for up to maxSources sources, reserve allocates their rows,
 * and addSource and removeSource resize every source-sized matrix, each new row of W starting as
 * delay-and-sum. run refreshes the steering of sources that moved, copies the microphone spectra
 * in, optionally applies the gradient update to W and forms Y = W·X, either whole-matrix or in bin
 * stretches spread over the pool. separatedSpectrum expands a row of Y into a full
 * conjugate-symmetric spectrum.
 */
#include "engine/listening/source_separation.h"

#include "engine/listening/complex_matrix_ops.h"
#include "engine/pool/worker_pool.h"
#include "engine/simd/complex_kernels.h"
#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace sonavirex::engine {
namespace {

// Delays beyond this many samples are absurd positions; the clamp only keeps
// the integer conversion defined (the steering table wraps modulo N anyway).
constexpr double kDelayLimit = 1e12;

} // namespace

bool SourceSeparation::build(const MicArrayGeometry& geometry, const SeparationSetup& setup,
                             WorkerPool* pool) {
    release();
    const int mics = geometry.micCount();
    const int bins = setup.fftLength / 2 + 1;
    // A negative maximum becomes zero sources.
    const int sources = std::max(setup.maxSources, 0);
    // The negated comparison also rejects a NaN speed of sound.
    if (mics < 1 || setup.sampleRate_hz <= 0 || !(setup.soundSpeed_mps > 0.0f) ||
        !geometry_.build(geometry.positions()) || !table_.build(setup.fftLength, pool)) {
        release();
        return false;
    }
    // Only x_, xh_, yh_ and q_ get rows here; the source-sized matrices get theirs from reserve.
    x_.setup(mics, 1, bins);
    xh_.setup(1, mics, bins);
    yh_.setup(1, sources, bins);
    q_.setup(1, 1, bins);
    for (ComplexMatrix* m : {&w_, &a_, &ah_, &gradient_}) {
        m->setup(sources, mics, bins);
    }
    for (ComplexMatrix* m : {&y_, &wx_, &ewx_}) {
        m->setup(sources, 1, bins);
    }
    for (ComplexMatrix* m : {&e_, &wa_}) {
        m->setup(sources, sources, bins);
    }
    if (!x_.reserveRows(mics) || !xh_.reserveRows(1) || !yh_.reserveRows(1) || !q_.reserveRows(1)) {
        release();
        return false;
    }
    // These shapes never change; the source-sized ones are sized by addSource and removeSource.
    x_.setSize(mics, 1);
    xh_.setSize(1, mics);
    q_.setSize(1, 1);
    mics_ = mics;
    fft_length_ = setup.fftLength;
    bins_ = bins;
    max_sources_ = sources;
    min_delay_ = setup.minDelay;
    // E.g. 48000 Hz over 343 m/s is about 139.9 samples per metre.
    samples_per_metre_ = double(setup.sampleRate_hz) / double(setup.soundSpeed_mps);
    sources_.clear();
    sources_.reserve(size_t(sources));
    return true;
}

void SourceSeparation::release() {
    for (ComplexMatrix* m :
         {&x_, &xh_, &w_, &a_, &ah_, &y_, &yh_, &e_, &wx_, &ewx_, &wa_, &gradient_, &q_}) {
        m->release();
    }
    table_.release();
    sources_.clear();
    mics_ = fft_length_ = bins_ = max_sources_ = 0;
}

bool SourceSeparation::reserve(int sources) {
    // Clamped to the maximum, so asking for more reserves only max_sources_ rows.
    sources = std::min(sources, max_sources_);
    bool ok = true;
    // Stops at the first failing matrix; rows reserved before it stay reserved.
    for (ComplexMatrix* m : {&w_, &a_, &ah_, &gradient_, &y_, &wx_, &ewx_, &e_, &wa_}) {
        ok = ok && m->reserveRows(sources);
    }
    if (!ok) {
        log("SourceSeparation: no memory for %i sources\n", sources);
    }
    return ok;
}

int SourceSeparation::indexOf(int32_t id) const {
    for (size_t s = 0; s < sources_.size(); ++s) {
        if (sources_[s].id == id) {
            return static_cast<int>(s);
        }
    }
    return -1;
}

// The distance in samples rounded to the nearest integer, modulo N: 0.5 m at 139.9 samples per
// metre gives 69.96, so 70, and with N = 512 stays 70.
int SourceSeparation::delayOf(const array::MicPosition& q, int mic) const {
    const array::MicPosition& m = geometry_.position(mic);
    const double dx = double(q.x) - m.x;
    const double dy = double(q.y) - m.y;
    const double dz = double(q.z) - m.z;
    const double samples = std::sqrt(dx * dx + dy * dy + dz * dz) * samples_per_metre_;
    return static_cast<int>(
        std::fmod(std::floor(std::min(samples, kDelayLimit) + 0.5), double(fft_length_)));
}

bool SourceSeparation::addSource(int32_t id, const array::MicPosition& position, int slot) {
    const int s = sourceCount();
    // Fails on a full list, on rows not yet reserved for the new index, and on an id already
    // present.
    if (s >= max_sources_ || w_.reservedRows() <= s || indexOf(id) >= 0) {
        return false;
    }
    const int64_t start = platform::steadyTicks();
    // steeredAt starts at the position, but steered is false, so steer still fills the row.
    sources_.push_back(SeparationSource{id, position, slot, position, false});
    const int count = s + 1;
    for (ComplexMatrix* m : {&w_, &a_, &ah_, &gradient_}) {
        m->setSize(count, mics_);
    }
    for (ComplexMatrix* m : {&y_, &wx_, &ewx_}) {
        m->setSize(count, 1);
    }
    yh_.setSize(1, count);
    for (ComplexMatrix* m : {&e_, &wa_}) {
        m->setSize(count, count);
    }
    // Every source-sized matrix but W is cleared after the resize; existing rows of W keep their
    // adapted values.
    for (ComplexMatrix* m : {&a_, &ah_, &gradient_, &y_, &wx_, &ewx_, &e_, &wa_, &yh_}) {
        m->zero();
    }
    // A and A^H were cleared, so every source must be steered again at the next run.
    for (SeparationSource& source : sources_) {
        source.steered = false;
    }
    w_.zeroRow(s);
    initialiseRow(s);
    log("ADD_SOURCE %i: %.3f ms\n", static_cast<int>(id),
        double(platform::steadyTicks() - start) / double(platform::kTicksPerMs));
    return true;
}

// Later sources and their matrix rows shift down by one, so indices past s change.
void SourceSeparation::removeSource(int s) {
    if (s < 0 || s >= sourceCount()) {
        return;
    }
    sources_.erase(sources_.begin() + s);
    const int count = sourceCount();
    for (ComplexMatrix* m : {&w_, &a_, &ah_, &gradient_, &y_, &wx_, &ewx_, &e_, &wa_}) {
        m->dropRow(s);
    }
    for (ComplexMatrix* m : {&w_, &a_, &ah_, &gradient_}) {
        m->setSize(count, mics_);
    }
    for (ComplexMatrix* m : {&y_, &wx_, &ewx_}) {
        m->setSize(count, 1);
    }
    yh_.setSize(1, count);
    for (ComplexMatrix* m : {&e_, &wa_}) {
        m->setSize(count, count);
    }
}

void SourceSeparation::removeAll() {
    // Removing from the end means no later rows are shifted.
    while (sourceCount() > 0) {
        removeSource(sourceCount() - 1);
    }
}

// s must be a valid index. The new steering takes effect at the next run, because steer compares
// position with steeredAt; reinitialise also restarts row s of W as delay-and-sum.
void SourceSeparation::setPosition(int s, const array::MicPosition& position, bool reinitialise) {
    SeparationSource& source = sources_[size_t(s)];
    source.position = position;
    if (reinitialise) {
        w_.zeroRow(s);
        initialiseRow(s);
    }
}

// W is cleared and every row rebuilt as delay-and-sum, and steering is forced again.
void SourceSeparation::resetState() {
    for (ComplexMatrix* m :
         {&x_, &xh_, &w_, &a_, &ah_, &y_, &yh_, &e_, &wx_, &ewx_, &wa_, &gradient_, &q_}) {
        m->zero();
    }
    for (int s = 0; s < sourceCount(); ++s) {
        sources_[size_t(s)].steered = false;
        initialiseRow(s);
    }
}

void SourceSeparation::initialiseRow(int s) {
    // A delay-and-sum row: 1/M times the conjugate steering vector, so that
    // the new source starts with W·A = 1 on its own direction.
    const array::MicPosition& q = sources_[size_t(s)].position;
    const float scale = 1.0f / float(mics_);
    for (int i = 0; i < mics_; ++i) {
        float* re = w_.re(s, i);
        float* im = w_.im(s, i);
        // The delay is taken relative to min_delay_; the scale below divides the row by M.
        table_.fill(int64_t(delayOf(q, i)) - min_delay_, bins_, true, re, im);
        for (int k = 0; k < bins_; ++k) {
            re[k] *= scale;
            im[k] *= scale;
        }
    }
}

void SourceSeparation::steer(int s) {
    SeparationSource& source = sources_[size_t(s)];
    const array::MicPosition& q = source.position;
    // Exact comparison: any change in a coordinate refills the steering.
    if (source.steered && q.x == source.steeredAt.x && q.y == source.steeredAt.y &&
        q.z == source.steeredAt.z) {
        return;
    }
    for (int i = 0; i < mics_; ++i) {
        const int64_t f = int64_t(delayOf(q, i)) - min_delay_;
        // A gets the plain steering and A^H the conjugate one, both stored as S x M.
        table_.fill(f, bins_, false, a_.re(s, i), a_.im(s, i));
        table_.fill(f, bins_, true, ah_.re(s, i), ah_.im(s, i));
    }
    source.steeredAt = q;
    source.steered = true;
}

// Copies bins [first, first + count) of each microphone into X and conjugated into X^H.
void SourceSeparation::copyInput(const MicInput& input, int first, int count) {
    for (int i = 0; i < mics_; ++i) {
        const MicChannel& ch = input.channel(i);
        const float* re = ch.spectrumRe.data();
        const float* im = ch.spectrumIm.data();
        float* xRe = x_.re(i, 0);
        float* xIm = x_.im(i, 0);
        float* hRe = xh_.re(0, i);
        float* hIm = xh_.im(0, i);
        for (int k = first; k < first + count; ++k) {
            xRe[k] = re[k];
            xIm[k] = im[k];
            hRe[k] = re[k];
            hIm[k] = -im[k];
        }
    }
}

namespace {

struct StretchJob {
    SourceSeparation* separation;
    const MicInput* input;
    const SeparationParameters* parameters;
    bool updateW;
};

} // namespace

// Each claimed stretch copies and updates its own bins only; every step is per bin, so stretches
// do not depend on one another.
void SourceSeparation::stretchLoop(WorkerPool& pool, const JobOperands& operands, int) {
    const auto& job = *static_cast<const StretchJob*>(operands.first);
    SourceSeparation& self = *job.separation;
    int32_t piece = 0;
    int32_t end = 0;
    while (pool.claimDown(1, piece, end)) {
        const BinSpan span = matrixBinPiece(self.bins_, piece);
        self.copyInput(*job.input, span.first, span.count);
        self.runStretch(*job.parameters, job.updateW, span.first, span.count);
    }
}

void SourceSeparation::run(const MicInput& input, const SeparationParameters& parameters,
                           bool updateW, WorkerPool* pool) {
    const int count = sourceCount();
    // With no sources nothing runs and y_ keeps its last contents.
    if (count == 0) {
        return;
    }
    for (int s = 0; s < count; ++s) {
        steer(s);
    }
    if (bin_stretches_) {
        StretchJob job{this, &input, &parameters, updateW};
        const int pieces = matrixBinPieces(bins_);
        JobOperands operands;
        operands.first = &job;
        if (pool == nullptr ||
            !pool->run(WorkerJob::MatrixMultiplyAccumulate, &stretchLoop, operands, pieces)) {
            for (int p = 0; p < pieces; ++p) {
                const BinSpan span = matrixBinPiece(bins_, p);
                copyInput(input, span.first, span.count);
                runStretch(parameters, updateW, span.first, span.count);
            }
        }
        return;
    }
    // The whole-matrix path: all bins are copied before the update reads X.
    copyInput(input, 0, bins_);
    if (updateW) {
        updateDemixing(parameters, pool);
    }
    matrixMultiply(pool, w_, x_, Operand::AsIs, y_);
}

void SourceSeparation::updateDemixing(const SeparationParameters& parameters, WorkerPool* pool) {
    const int count = sourceCount();
    const float mu = parameters.mu;
    // E: the cross-correlation of this frame's outputs under the current W,
    // without the diagonal (the decorrelation term drives it to zero). It
    // must come from the same X as the normalisation below: the previous
    // frame's outputs against this frame's 1/(X^H·X)² give a bin whose energy
    // drops between frames a step of |Y_prev|²/|X|² times W, and the
    // demixing diverges within a few frames of a moving tone.
    matrixMultiply(pool, w_, x_, Operand::AsIs, wx_);
    for (int s = 0; s < count; ++s) {
        const float* re = wx_.re(s, 0);
        const float* im = wx_.im(s, 0);
        float* hRe = yh_.re(0, s);
        float* hIm = yh_.im(0, s);
        for (int k = 0; k < bins_; ++k) {
            hRe[k] = re[k];
            hIm[k] = -im[k];
        }
    }
    // The outer product of W·X with its conjugate, one S x S matrix per bin.
    matrixMultiply(pool, wx_, yh_, Operand::AsIs, e_);
    for (int s = 0; s < count; ++s) {
        std::fill(e_.re(s, s), e_.re(s, s) + bins_, 0.0f);
        std::fill(e_.im(s, s), e_.im(s, s) + bins_, 0.0f);
    }
    // The normalisation 1/(X^H·X)²; a silent bin keeps a finite step.
    float* qRe = q_.re(0, 0);
    float* qIm = q_.im(0, 0);
    std::fill(qRe, qRe + bins_, 0.0f);
    for (int i = 0; i < mics_; ++i) {
        const float* re = x_.re(i, 0);
        const float* im = x_.im(i, 0);
        for (int k = 0; k < bins_; ++k) {
            qRe[k] += re[k] * re[k] + im[k] * im[k];
        }
    }
    // Squares below kPowerFloor are raised to it before the inversion.
    for (int k = 0; k < bins_; ++k) {
        const float squared = qRe[k] * qRe[k];
        qRe[k] = squared < kPowerFloor ? kPowerFloor : squared;
    }
    const Asm_x64::InvRealBlock invert{qRe, qIm, qRe};
    const Asm_x64::Vec4f one = Asm_x64::splat4(1.0f);
    Asm_x64::VectorInvReal64(&invert, &one, bins_);

    // G1 = -4·S·μ · E·W·X·X^H / (X^H·X)², evaluated as E·(W·X) first.
    matrixMultiply(pool, e_, wx_, Operand::AsIs, ewx_);
    matrixMultiply(pool, ewx_, xh_, Operand::AsIs, gradient_);
    matrixElementProduct(pool, gradient_, q_);
    matrixScale(pool, gradient_, -4.0f * float(count) * mu);

    // G2 = -2·μ/S · (W·A - I)·A^H, accumulated onto G1.
    matrixMultiply(pool, w_, a_, Operand::Transposed, wa_);
    matrixAddDiagonal(pool, wa_, -1.0f);
    matrixScale(pool, wa_, -2.0f * mu / float(count));
    // Adds the G2 term onto the G1 already in gradient_.
    matrixMultiplyAccumulate(pool, wa_, ah_, Operand::AsIs, gradient_);

    // W ← (1 - λμ)·W + gradient.
    matrixScaleSum(pool, w_, 1.0f - parameters.lambda * mu, gradient_);
}

// updateDemixing and the product Y = W·X on bins [first, first + count),
// step for step.
void SourceSeparation::runStretch(const SeparationParameters& parameters, bool updateW, int first,
                                  int count) {
    // The last argument of matrixMultiplyBins is false where the step overwrites its result and
    // true where it adds onto it, as in the G2 step.
    const BinSpan span{first, count};
    if (updateW) {
        const int sources = sourceCount();
        const float mu = parameters.mu;
        matrixMultiplyBins(w_, x_, Operand::AsIs, wx_, false, span);
        for (int s = 0; s < sources; ++s) {
            const float* re = wx_.re(s, 0);
            const float* im = wx_.im(s, 0);
            float* hRe = yh_.re(0, s);
            float* hIm = yh_.im(0, s);
            for (int k = first; k < first + count; ++k) {
                hRe[k] = re[k];
                hIm[k] = -im[k];
            }
        }
        matrixMultiplyBins(wx_, yh_, Operand::AsIs, e_, false, span);
        for (int s = 0; s < sources; ++s) {
            std::fill(e_.re(s, s) + first, e_.re(s, s) + first + count, 0.0f);
            std::fill(e_.im(s, s) + first, e_.im(s, s) + first + count, 0.0f);
        }
        float* qRe = q_.re(0, 0);
        float* qIm = q_.im(0, 0);
        std::fill(qRe + first, qRe + first + count, 0.0f);
        for (int i = 0; i < mics_; ++i) {
            const float* re = x_.re(i, 0);
            const float* im = x_.im(i, 0);
            for (int k = first; k < first + count; ++k) {
                qRe[k] += re[k] * re[k] + im[k] * im[k];
            }
        }
        for (int k = first; k < first + count; ++k) {
            const float squared = qRe[k] * qRe[k];
            qRe[k] = squared < kPowerFloor ? kPowerFloor : squared;
        }
        // The inversion is offset to this stretch's first bin.
        const Asm_x64::InvRealBlock invert{qRe + first, qIm + first, qRe + first};
        const Asm_x64::Vec4f one = Asm_x64::splat4(1.0f);
        Asm_x64::VectorInvReal64(&invert, &one, count);

        matrixMultiplyBins(e_, wx_, Operand::AsIs, ewx_, false, span);
        matrixMultiplyBins(ewx_, xh_, Operand::AsIs, gradient_, false, span);
        matrixElementProductBins(gradient_, q_, span);
        matrixScaleBins(gradient_, -4.0f * float(sources) * mu, span);

        matrixMultiplyBins(w_, a_, Operand::Transposed, wa_, false, span);
        matrixAddDiagonalBins(wa_, -1.0f, span);
        matrixScaleBins(wa_, -2.0f * mu / float(sources), span);
        matrixMultiplyBins(wa_, ah_, Operand::AsIs, gradient_, true, span);

        matrixScaleSumBins(w_, 1.0f - parameters.lambda * mu, gradient_, span);
    }
    matrixMultiplyBins(w_, x_, Operand::AsIs, y_, false, span);
}

// re and im must hold N floats each. Bins 1 .. N/2 - 1 are copied and mirrored conjugated into
// N-k, e.g. for N = 512 bins 1..255 fill 511..257.
void SourceSeparation::separatedSpectrum(int s, float* re, float* im) const {
    const int n = fft_length_;
    const int half = n / 2;
    const float* yRe = y_.re(s, 0);
    const float* yIm = y_.im(s, 0);
    for (int k = 1; k < half; ++k) {
        re[k] = yRe[k];
        im[k] = yIm[k];
        re[n - k] = yRe[k];
        im[n - k] = -yIm[k];
    }
    // DC and bin N/2 are zeroed, not copied from Y.
    re[0] = im[0] = re[half] = im[half] = 0.0f;
}

size_t SourceSeparation::bytes() const {
    size_t total = 0;
    for (const ComplexMatrix* m :
         {&x_, &xh_, &w_, &a_, &ah_, &y_, &yh_, &e_, &wx_, &ewx_, &wa_, &gradient_, &q_}) {
        total += m->bytes();
    }
    return total + size_t(fft_length_) * 2 * sizeof(float);
}

} // namespace sonavirex::engine
