/*
 * Performs one demixing update of W and the output product Y = W·X in pieces of 64 bins. build
 * sizes one scratch region per thread slot; run packs the matrices and step sizes into a Job and
 * either loops over the pieces on the caller's thread or lets pool workers claim pieces, each
 * worker using the scratch at slot·slotFloats. piece works in a fixed order: W·X and its
 * conjugate, E without its diagonal, the normalisation q, E·W·X, then for each source row the row
 * of W·A^T and the gradient row, updating that row of W, and last Y under the new W. run does
 * nothing until build has succeeded for at least as many sources and microphones.
 */
#include "engine/listening/separation_pieces.h"

#include "engine/listening/complex_matrix_ops.h"
#include "engine/listening/source_separation.h"
#include "engine/pool/worker_pool.h"
#include "engine/simd/complex_dot.h"
#include "engine/simd/complex_kernels.h"

#include <algorithm>

namespace sonavirex::engine {
namespace {

constexpr int kP = SeparationPieces::kBins;
// The dot kernel takes its terms' pointers from the stack.
constexpr int kMaxTerms = 128;

// A piece's elements in a thread's scratch: element e's real part at
// 2·kP·e, its imaginary part kP floats later (every start 64-byte aligned).
struct Local {
    float* base;
    // With kP = 64, element 3's real part starts at 384 floats and its imaginary part at 448; each
    // element spans 512 bytes, so a 64-byte aligned base keeps every start aligned.
    float* re(int e) const { return base + size_t(e) * 2 * kP; }
    float* im(int e) const { return re(e) + kP; }
};

} // namespace

// Shared read-only by every worker; only the scratch region each worker derives from it is
// written.
struct SeparationPieces::Job {
    const SeparationMatrices* m = nullptr;
    float mu = 0.0f;
    float lambda = 0.0f;
    Asm_x64::ComplexDotRoutine dot = nullptr;
    float* scratch = nullptr;
    size_t slotFloats = 0;
};

bool SeparationPieces::build(int maxSources, int mics, int slots) {
    release();
    if (maxSources < 1 || maxSources > kMaxTerms || mics < 1 || mics > kMaxTerms || slots < 1) {
        return false;
    }
    // wx, yh, E·W·X and the W·A^T row (S each), E (S·S), q (1), a gradient
    // row (M).
    const size_t elements = size_t(maxSources) * size_t(maxSources + 4) + size_t(mics) + 1;
    slot_floats_ = elements * 2 * kP;
    if (!scratch_.allocate(slot_floats_ * size_t(slots))) {
        release();
        return false;
    }
    max_sources_ = maxSources;
    mics_ = mics;
    slots_ = slots;
    return true;
}

void SeparationPieces::release() {
    scratch_.reset();
    max_sources_ = mics_ = slots_ = 0;
    slot_floats_ = 0;
}

void SeparationPieces::piece(const Job& job, float* scratch, int first, int count) {
    const SeparationMatrices& m = *job.m;
    const int sources = m.w.rows();
    const int mics = m.w.columns();
    const Asm_x64::ClampBounds bounds = Asm_x64::clampBounds(-kMatrixClamp, kMatrixClamp);
    // The blocks follow each other in scratch: wx, yh, ewx and wa hold S elements, e holds S·S, q
    // one and g M.
    const Local wx{scratch};
    const Local yh{wx.re(sources)};
    const Local ewx{yh.re(sources)};
    const Local wa{ewx.re(sources)};
    const Local e{wa.re(sources)};
    const Local q{e.re(sources * sources)};
    const Local g{q.re(1)};
    const float* aRe[kMaxTerms];
    const float* aIm[kMaxTerms];
    const float* bRe[kMaxTerms];
    const float* bIm[kMaxTerms];
    // The dot kernel adds onto its outputs, so each output is zeroed first unless a sum is meant
    // to continue.
    auto zero = [count](float* re, float* im) {
        std::fill(re, re + count, 0.0f);
        std::fill(im, im + count, 0.0f);
    };
    auto dot = [&](int terms, float* outRe, float* outIm) {
        const Asm_x64::ComplexDotBlock block{aRe, aIm, bRe, bIm, terms, outRe, outIm};
        job.dot(&block, count, &bounds);
    };
    auto scale = [count](float* re, float* im, float value) {
        for (int k = 0; k < count; ++k) {
            re[k] *= value;
            im[k] *= value;
        }
    };
    // W·X under the current W, its conjugate, and E = (W·X)(W·X)^H without
    // the diagonal.
    for (int j = 0; j < mics; ++j) {
        // Column X is the same for every row, so its pointers are set once.
        bRe[j] = m.x.re(j, 0) + first;
        bIm[j] = m.x.im(j, 0) + first;
    }
    for (int s = 0; s < sources; ++s) {
        for (int j = 0; j < mics; ++j) {
            aRe[j] = m.w.re(s, j) + first;
            aIm[j] = m.w.im(s, j) + first;
        }
        zero(wx.re(s), wx.im(s));
        dot(mics, wx.re(s), wx.im(s));
        // yh keeps the conjugate of W·X so that E[s][t] = (W·X)_s·conj((W·X)_t).
        for (int k = 0; k < count; ++k) {
            yh.re(s)[k] = wx.re(s)[k];
            yh.im(s)[k] = -wx.im(s)[k];
        }
    }
    for (int s = 0; s < sources; ++s) {
        aRe[0] = wx.re(s);
        aIm[0] = wx.im(s);
        for (int t = 0; t < sources; ++t) {
            float* re = e.re(s * sources + t);
            float* im = e.im(s * sources + t);
            bRe[0] = yh.re(t);
            bIm[0] = yh.im(t);
            zero(re, im);
            // The diagonal stays zero, as in the step-by-step update.
            if (s != t) {
                dot(1, re, im);
            }
        }
    }
    // 1 / (X^H·X)², a silent bin floored.
    float* qRe = q.re(0);
    float* qIm = q.im(0);
    std::fill(qRe, qRe + count, 0.0f);
    for (int i = 0; i < mics; ++i) {
        const float* re = m.x.re(i, 0) + first;
        const float* im = m.x.im(i, 0) + first;
        for (int k = 0; k < count; ++k) {
            qRe[k] += re[k] * re[k] + im[k] * im[k];
        }
    }
    for (int k = 0; k < count; ++k) {
        const float squared = qRe[k] * qRe[k];
        // Squares below kPowerFloor are raised to it, so the inverse taken next stays finite in a
        // silent bin.
        qRe[k] = squared < SourceSeparation::kPowerFloor ? SourceSeparation::kPowerFloor : squared;
    }
    const Asm_x64::InvRealBlock invert{qRe, qIm, qRe};
    const Asm_x64::Vec4f one = Asm_x64::splat4(1.0f);
    Asm_x64::VectorInvReal64(&invert, &one, count);
    // E·W·X.
    for (int s = 0; s < sources; ++s) {
        for (int t = 0; t < sources; ++t) {
            aRe[t] = e.re(s * sources + t);
            aIm[t] = e.im(s * sources + t);
            bRe[t] = wx.re(t);
            bIm[t] = wx.im(t);
        }
        zero(ewx.re(s), ewx.im(s));
        dot(sources, ewx.re(s), ewx.im(s));
    }
    // The scalars of G1, G2 and the decay of W, computed once per piece.
    const float g1Scale = -4.0f * float(sources) * job.mu;
    const float g2Scale = -2.0f * job.mu / float(sources);
    const float keep = 1.0f - job.lambda * job.mu;
    // Rows are updated in place one by one; this is possible because G1 uses ewx, computed before
    // any row changed, and the W·A^T row below reads only row s.
    for (int s = 0; s < sources; ++s) {
        // Row s of -2μ/S·(W·A^T - I): it needs only row s of W, which is
        // still the frame's W here.
        for (int j = 0; j < mics; ++j) {
            aRe[j] = m.w.re(s, j) + first;
            aIm[j] = m.w.im(s, j) + first;
        }
        // Element t of the row is Σ_j W[s][j]·A[t][j]; the W pointers stay fixed across t.
        for (int t = 0; t < sources; ++t) {
            for (int j = 0; j < mics; ++j) {
                bRe[j] = m.a.re(t, j) + first;
                bIm[j] = m.a.im(t, j) + first;
            }
            zero(wa.re(t), wa.im(t));
            dot(mics, wa.re(t), wa.im(t));
        }
        // Subtracts the identity, which touches element s only.
        for (int k = 0; k < count; ++k) {
            wa.re(s)[k] += -1.0f;
        }
        for (int t = 0; t < sources; ++t) {
            scale(wa.re(t), wa.im(t), g2Scale);
        }
        // The gradient row: G1 = -4·S·μ·(E·W·X)·X^H·q, then G2's terms.
        for (int c = 0; c < mics; ++c) {
            float* re = g.re(c);
            float* im = g.im(c);
            aRe[0] = ewx.re(s);
            aIm[0] = ewx.im(s);
            bRe[0] = m.xh.re(0, c) + first;
            bIm[0] = m.xh.im(0, c) + first;
            zero(re, im);
            dot(1, re, im);
            const Asm_x64::ComplexProductBlock product{re, im, qRe, qIm, re, im};
            Asm_x64::VectorComplexMultSimple64(&product, count);
            scale(re, im, g1Scale);
            for (int t = 0; t < sources; ++t) {
                aRe[t] = wa.re(t);
                aIm[t] = wa.im(t);
                bRe[t] = m.ah.re(t, c) + first;
                bIm[t] = m.ah.im(t, c) + first;
            }
            // Not zeroed first: the sum continues onto G1.
            dot(sources, re, im);
        }
        // W[s][c] = keep·W[s][c] + g[c], e.g. λ = 0.1 and μ = 0.01 give keep = 0.999.
        for (int c = 0; c < mics; ++c) {
            float* wRe = m.w.re(s, c) + first;
            float* wIm = m.w.im(s, c) + first;
            scale(wRe, wIm, keep);
            const float* gRe = g.re(c);
            const float* gIm = g.im(c);
            for (int k = 0; k < count; ++k) {
                wRe[k] += gRe[k];
                wIm[k] += gIm[k];
            }
        }
    }
    // Y = W·X under the new W.
    for (int j = 0; j < mics; ++j) {
        bRe[j] = m.x.re(j, 0) + first;
        bIm[j] = m.x.im(j, 0) + first;
    }
    for (int s = 0; s < sources; ++s) {
        for (int j = 0; j < mics; ++j) {
            aRe[j] = m.w.re(s, j) + first;
            aIm[j] = m.w.im(s, j) + first;
        }
        float* re = m.y.re(s, 0) + first;
        float* im = m.y.im(s, 0) + first;
        zero(re, im);
        dot(mics, re, im);
    }
}

// claimDown hands out piece indices; the last piece can be short, e.g. 257 bins give 5 pieces, the
// last one bin wide.
void SeparationPieces::pieceLoop(WorkerPool& pool, const JobOperands& operands, int slot) {
    const auto& job = *static_cast<const Job*>(operands.first);
    float* scratch = job.scratch + size_t(slot) * job.slotFloats;
    const int bins = job.m->w.bins();
    int32_t first = 0;
    int32_t end = 0;
    while (pool.claimDown(1, first, end)) {
        const int bin = first * kP;
        piece(job, scratch, bin, std::min(kP, bins - bin));
    }
}

void SeparationPieces::run(const SeparationMatrices& m, float mu, float lambda, WorkerPool* pool) {
    const int sources = m.w.rows();
    // A size beyond what build reserved returns with W and Y untouched.
    if (sources < 1 || sources > max_sources_ || m.w.columns() > mics_) {
        return;
    }
    Job job;
    job.m = &m;
    job.mu = mu;
    job.lambda = lambda;
    job.dot = Asm_x64::selectComplexDot();
    job.scratch = scratch_.data();
    job.slotFloats = slot_floats_;
    const int bins = m.w.bins();
    // Rounds up so a partial last piece is included.
    const int pieces = (bins + kP - 1) / kP;
    const int threads = pool != nullptr ? pool->threadCount() : 0;
    // One thread, or more threads than scratch slots, runs every piece on the caller's thread in
    // slot 0's scratch.
    if (threads <= 1 || threads > slots_) {
        for (int p = 0; p < pieces; ++p) {
            piece(job, job.scratch, p * kP, std::min(kP, bins - p * kP));
        }
        return;
    }
    JobOperands operands;
    operands.first = &job;
    pool->run(WorkerJob::MatrixMultiplyAccumulate, &SeparationPieces::pieceLoop, operands, pieces);
}

} // namespace sonavirex::engine
