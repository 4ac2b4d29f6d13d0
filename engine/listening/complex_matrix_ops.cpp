/*
 * Carries out per-bin operations on ComplexMatrix: products out (+)= a · op(b), scaling,
 * element-wise products, sums and additions to the diagonal. Each whole-matrix operation packs its
 * operands into a MatrixJob and hands runRows a per-index routine, which either loops inline or
 * lets pool workers claim indices one at a time. Products are split by pieces of bins, so workers
 * write disjoint bins of every element; the other operations split by row. The Bins variants do
 * one span on the calling thread, using the piece layout matrixBinPiece reports.
 */
#include "engine/listening/complex_matrix_ops.h"

#include "engine/pool/worker_pool.h"
#include "engine/simd/complex_dot.h"
#include "engine/simd/complex_kernels.h"

#include <algorithm>
#include <atomic>

namespace sonavirex::engine {
namespace {

// Everything one operation needs, read by every worker; only the fields its routine uses are set,
// the rest stay null or zero.
struct MatrixJob {
    const ComplexMatrix* a = nullptr;
    const ComplexMatrix* b = nullptr;
    ComplexMatrix* out = nullptr;
    Operand operand = Operand::AsIs;
    float value = 0.0f;
    Asm_x64::ComplexDotRoutine dot = nullptr;
    Asm_x64::ComplexDotSharedRoutine shared = nullptr; // null: one element at a time
    bool overwrite = false;                            // out = a · op(b) (shared only)
};

// Relaxed order is enough: the value only picks which routine a later call uses and guards no
// other data.
std::atomic<MatrixProductForm> g_product_form{MatrixProductForm::SharedRows};

bool sharedRowsChosen() {
    return g_product_form.load(std::memory_order_relaxed) == MatrixProductForm::SharedRows;
}

// out (+)= a · op(b), with the row-sharing routine where `shared` asks for it.
MatrixJob productJob(const ComplexMatrix& a, const ComplexMatrix& b, Operand bOperand,
                     ComplexMatrix& out, bool shared) {
    // The element-at-a-time routine is always selected; the row-sharing one only when asked, and a
    // null one sends multiplyBins down the per-element path.
    return MatrixJob{&a,
                     &b,
                     &out,
                     bOperand,
                     0.0f,
                     Asm_x64::selectComplexDot(),
                     shared ? Asm_x64::selectComplexDotShared() : nullptr};
}

using RowWork = void (*)(const MatrixJob& job, int row);

// Terms of one product element gathered on the stack (the matrices hold at
// most 64 microphones or 31 sources a side).
constexpr int kMaxTerms = 128;

// Bins per piece of a product: every row and column of a piece is worked
// through before the next, so each operand's stretch of bins is read from
// memory once (a product by rows would stream the whole right-hand matrix
// once per row). A multiple of 64 floats keeps every piece's start aligned.
constexpr int kBinPiece = 64;

// The last piece takes what is left over (the 4097th bin of N = 8192 joins
// the piece before it instead of paying a whole piece's set-up alone).
int binPieces(int bins) {
    // Example: 4097 bins give 64 pieces, the last of 65 bins; 30 bins give one piece of 30.
    return std::max(bins / kBinPiece, 1);
}

// Bins [first, first + count) of every element of the product.
void multiplyBins(const MatrixJob& job, int first, int count) {
    const ComplexMatrix& a = *job.a;
    const ComplexMatrix& b = *job.b;
    ComplexMatrix& out = *job.out;
    // inner is a's column count, which must match b's row count, or b's column count when
    // transposed.
    const int inner = a.columns();
    const Asm_x64::ClampBounds bounds = Asm_x64::clampBounds(-kMatrixClamp, kMatrixClamp);
    // Transposed reads b's element (c, j) in place of (j, c); b itself is not rearranged.
    const bool transposed = job.operand == Operand::Transposed;
    // The dot routine adds into out, which is why the non-sharing callers clear out before a plain
    // product.
    if (inner <= kMaxTerms && job.shared == nullptr) {
        // Every term of an element at once: its sums stay in registers.
        const float* aRe[kMaxTerms];
        const float* aIm[kMaxTerms];
        const float* bRe[kMaxTerms];
        const float* bIm[kMaxTerms];
        for (int r = 0; r < out.rows(); ++r) {
            for (int j = 0; j < inner; ++j) {
                aRe[j] = a.re(r, j) + first;
                aIm[j] = a.im(r, j) + first;
            }
            for (int c = 0; c < out.columns(); ++c) {
                for (int j = 0; j < inner; ++j) {
                    const int br = transposed ? c : j;
                    const int bc = transposed ? j : c;
                    bRe[j] = b.re(br, bc) + first;
                    bIm[j] = b.im(br, bc) + first;
                }
                const Asm_x64::ComplexDotBlock block{
                    aRe, aIm, bRe, bIm, inner, out.re(r, c) + first, out.im(r, c) + first};
                job.dot(&block, count, &bounds);
            }
        }
        return;
    }
    if (inner <= kMaxTerms) {
        // Every term of an element at once, its sums in registers, and up to
        // four elements of a row at once sharing the row's terms of a (the
        // bits of one element at a time). Blocks of columns outside, rows
        // inside: a block's terms of b stay cached while every row of a
        // passes, instead of all of b streaming through once per row.
        constexpr int kOut = Asm_x64::kDotSharedOutputs;
        constexpr int kBlock = 4 * kOut; // 16 columns: 512 KB of b in a 64-bin piece
        const float* aRe[kMaxTerms];
        const float* aIm[kMaxTerms];
        const float* bRe[kBlock][kMaxTerms];
        const float* bIm[kBlock][kMaxTerms];
        Asm_x64::ComplexDotSharedBlock block{};
        block.sharedRe = aRe;
        block.sharedIm = aIm;
        block.terms = inner;
        // fromZero makes the routine write rather than add, which is how overwrite is honoured
        // without clearing out first.
        block.fromZero = job.overwrite ? 1 : 0;
        // b's term pointers for a block of kBlock columns are gathered once and reused by every
        // row of a.
        for (int first0 = 0; first0 < out.columns(); first0 += kBlock) {
            const int blockEnd = std::min(first0 + kBlock, out.columns());
            for (int c = first0; c < blockEnd; ++c) {
                for (int j = 0; j < inner; ++j) {
                    const int br = transposed ? c : j;
                    const int bc = transposed ? j : c;
                    bRe[c - first0][j] = b.re(br, bc) + first;
                    bIm[c - first0][j] = b.im(br, bc) + first;
                }
            }
            for (int r = 0; r < out.rows(); ++r) {
                for (int j = 0; j < inner; ++j) {
                    aRe[j] = a.re(r, j) + first;
                    aIm[j] = a.im(r, j) + first;
                }
                for (int c0 = first0; c0 < blockEnd; c0 += kOut) {
                    // The last group of a block may hold fewer than kOut columns.
                    block.outputs = std::min(kOut, blockEnd - c0);
                    for (int o = 0; o < block.outputs; ++o) {
                        block.eachRe[o] = bRe[c0 - first0 + o];
                        block.eachIm[o] = bIm[c0 - first0 + o];
                        block.outRe[o] = out.re(r, c0 + o) + first;
                        block.outIm[o] = out.im(r, c0 + o) + first;
                    }
                    job.shared(&block, count, &bounds);
                }
            }
        }
        return;
    }
    // More than kMaxTerms terms: one complex multiply-add per term; out is cleared first for
    // overwrite because this routine only adds.
    for (int r = 0; r < out.rows(); ++r) {
        for (int c = 0; c < out.columns(); ++c) {
            if (job.overwrite) {
                std::fill(out.re(r, c) + first, out.re(r, c) + first + count, 0.0f);
                std::fill(out.im(r, c) + first, out.im(r, c) + first + count, 0.0f);
            }
            for (int j = 0; j < inner; ++j) {
                const int br = transposed ? c : j;
                const int bc = transposed ? j : c;
                const Asm_x64::ComplexProductBlock block{
                    a.re(r, j) + first,   a.im(r, j) + first,   b.re(br, bc) + first,
                    b.im(br, bc) + first, out.re(r, c) + first, out.im(r, c) + first};
                Asm_x64::VectorComplexMult64_Ex(&block, count, &bounds);
            }
        }
    }
}

// Piece p of the product.
void multiplyPiece(const MatrixJob& job, int p) {
    const int first = p * kBinPiece;
    // The last piece runs to the end of the bins, taking the remainder past the last whole piece.
    const bool last = p + 1 == binPieces(job.out->bins());
    multiplyBins(job, first, last ? job.out->bins() - first : kBinPiece);
}

// Scales the bins of every current column; the stride padding is left alone.
void scaleRow(const MatrixJob& job, int r) {
    ComplexMatrix& m = *job.out;
    const int bins = m.bins();
    for (int c = 0; c < m.columns(); ++c) {
        float* re = m.re(r, c);
        float* im = m.im(r, c);
        for (int k = 0; k < bins; ++k) {
            re[k] *= job.value;
            im[k] *= job.value;
        }
    }
}

void productRow(const MatrixJob& job, int r) {
    ComplexMatrix& m = *job.out;
    const ComplexMatrix& f = *job.b;
    // A 1 × 1 factor is applied to every element; otherwise factor must have at least m's rows and
    // columns.
    const bool broadcast = f.rows() == 1 && f.columns() == 1;
    for (int c = 0; c < m.columns(); ++c) {
        const int fr = broadcast ? 0 : r;
        const int fc = broadcast ? 0 : c;
        // m is both the left operand and the output, so the product is made in place.
        const Asm_x64::ComplexProductBlock block{m.re(r, c),   m.im(r, c), f.re(fr, fc),
                                                 f.im(fr, fc), m.re(r, c), m.im(r, c)};
        Asm_x64::VectorComplexMultSimple64(&block, m.bins());
    }
}

void sumRow(const MatrixJob& job, int r) {
    ComplexMatrix& m = *job.out;
    const ComplexMatrix& addend = *job.b;
    const int bins = m.bins();
    for (int c = 0; c < m.columns(); ++c) {
        float* re = m.re(r, c);
        float* im = m.im(r, c);
        const float* aRe = addend.re(r, c);
        const float* aIm = addend.im(r, c);
        for (int k = 0; k < bins; ++k) {
            re[k] += aRe[k];
            im[k] += aIm[k];
        }
    }
}

// m = m · value + addend in one pass (the bits of scaling, then adding).
void scaleSumRow(const MatrixJob& job, int r) {
    ComplexMatrix& m = *job.out;
    const ComplexMatrix& addend = *job.b;
    const int bins = m.bins();
    for (int c = 0; c < m.columns(); ++c) {
        float* re = m.re(r, c);
        float* im = m.im(r, c);
        const float* aRe = addend.re(r, c);
        const float* aIm = addend.im(r, c);
        for (int k = 0; k < bins; ++k) {
            const float scaledRe = re[k] * job.value;
            const float scaledIm = im[k] * job.value;
            re[k] = scaledRe + aRe[k];
            im[k] = scaledIm + aIm[k];
        }
    }
}

// Adds value to the real part of element (r, r) only; rows past the last column have no diagonal
// element.
void diagonalRow(const MatrixJob& job, int r) {
    ComplexMatrix& m = *job.out;
    if (r >= m.columns()) {
        return;
    }
    float* re = m.re(r, r);
    for (int k = 0; k < m.bins(); ++k) {
        re[k] += job.value;
    }
}

template <RowWork work>
void rowLoop(WorkerPool& pool, const JobOperands& operands, int) {
    const auto& job = *static_cast<const MatrixJob*>(operands.first);
    int32_t first = 0;
    int32_t end = 0;
    while (pool.claimDown(1, first, end)) {
        work(job, first);
    }
}

template <RowWork work>
void runRows(WorkerPool* pool, WorkerJob code, const MatrixJob& job, int rows) {
    // Without a pool, or with a single index, the work runs on the calling thread.
    if (pool == nullptr || rows < 2) {
        for (int r = 0; r < rows; ++r) {
            work(job, r);
        }
        return;
    }
    JobOperands operands;
    // The job is only read by the routines; the cast fits operands.first, which is not const.
    operands.first = const_cast<MatrixJob*>(&job);
    operands.value = job.value;
    pool->run(code, &rowLoop<work>, operands, rows);
}

} // namespace

void matrixMultiplyAccumulate(WorkerPool* pool, const ComplexMatrix& a, const ComplexMatrix& b,
                              Operand bOperand, ComplexMatrix& out) {
    // Pieces, not rows, are handed out: each piece writes only its own bins of every output
    // element, so workers never touch the same floats.
    const MatrixJob job = productJob(a, b, bOperand, out, sharedRowsChosen());
    runRows<multiplyPiece>(pool, WorkerJob::MatrixMultiplyAccumulate, job, binPieces(out.bins()));
}

void matrixMultiply(WorkerPool* pool, const ComplexMatrix& a, const ComplexMatrix& b,
                    Operand bOperand, ComplexMatrix& out) {
    // The per-element routines only add, so out is cleared first and the product accumulated into
    // it.
    if (!sharedRowsChosen()) {
        out.zero();
        matrixMultiplyAccumulate(pool, a, b, bOperand, out);
        return;
    }
    MatrixJob job = productJob(a, b, bOperand, out, true);
    // The row-sharing form writes its first result instead of adding, which saves the pass that
    // clears out.
    job.overwrite = true;
    runRows<multiplyPiece>(pool, WorkerJob::MatrixMultiplyAccumulate, job, binPieces(out.bins()));
}

void setMatrixProductForm(MatrixProductForm form) {
    g_product_form.store(form, std::memory_order_relaxed);
}

MatrixProductForm matrixProductForm() {
    return g_product_form.load(std::memory_order_relaxed);
}

void matrixScale(WorkerPool* pool, ComplexMatrix& m, float value) {
    // Only out and value are used; both product routines stay null.
    const MatrixJob job{nullptr, nullptr, &m, Operand::AsIs, value};
    runRows<scaleRow>(pool, WorkerJob::MatrixScale, job, m.rows());
}

void matrixElementProduct(WorkerPool* pool, ComplexMatrix& m, const ComplexMatrix& factor) {
    const MatrixJob job{nullptr, &factor, &m, Operand::AsIs, 0.0f};
    runRows<productRow>(pool, WorkerJob::MatrixProduct, job, m.rows());
}

void matrixSum(WorkerPool* pool, ComplexMatrix& m, const ComplexMatrix& addend) {
    const MatrixJob job{nullptr, &addend, &m, Operand::AsIs, 0.0f};
    runRows<sumRow>(pool, WorkerJob::MatrixSum, job, m.rows());
}

void matrixScaleSum(WorkerPool* pool, ComplexMatrix& m, float value, const ComplexMatrix& addend) {
    const MatrixJob job{nullptr, &addend, &m, Operand::AsIs, value};
    // Shares the MatrixSum job code with matrixSum.
    runRows<scaleSumRow>(pool, WorkerJob::MatrixSum, job, m.rows());
}

void matrixAddDiagonal(WorkerPool* pool, ComplexMatrix& m, float value) {
    const MatrixJob job{nullptr, nullptr, &m, Operand::AsIs, value};
    runRows<diagonalRow>(pool, WorkerJob::DiagonalAdd, job, m.rows());
}

int matrixBinPieces(int bins) {
    return binPieces(bins);
}

// Same split as multiplyPiece, so pieces 0 .. matrixBinPieces(bins) - 1 cover each bin exactly
// once; with 4097 bins piece 63 is bins 4032 .. 4096.
BinSpan matrixBinPiece(int bins, int piece) {
    const int first = piece * kBinPiece;
    return BinSpan{first, piece + 1 == binPieces(bins) ? bins - first : kBinPiece};
}

void matrixMultiplyBins(const ComplexMatrix& a, const ComplexMatrix& b, Operand bOperand,
                        ComplexMatrix& out, bool accumulate, BinSpan span) {
    // The form is read once so the clearing below and the routine chosen agree.
    const bool shared = sharedRowsChosen();
    MatrixJob job = productJob(a, b, bOperand, out, shared);
    if (!accumulate) {
        if (shared) {
            job.overwrite = true;
        } else {
            // Only the span's bins are cleared; the rest of out is left as it is.
            for (int r = 0; r < out.rows(); ++r) {
                for (int c = 0; c < out.columns(); ++c) {
                    std::fill(out.re(r, c) + span.first, out.re(r, c) + span.first + span.count,
                              0.0f);
                    std::fill(out.im(r, c) + span.first, out.im(r, c) + span.first + span.count,
                              0.0f);
                }
            }
        }
    }
    // Runs on the calling thread and writes only the span's bins of out.
    multiplyBins(job, span.first, span.count);
}

void matrixScaleBins(ComplexMatrix& m, float value, BinSpan span) {
    for (int r = 0; r < m.rows(); ++r) {
        for (int c = 0; c < m.columns(); ++c) {
            float* re = m.re(r, c) + span.first;
            float* im = m.im(r, c) + span.first;
            for (int k = 0; k < span.count; ++k) {
                re[k] *= value;
                im[k] *= value;
            }
        }
    }
}

void matrixElementProductBins(ComplexMatrix& m, const ComplexMatrix& factor, BinSpan span) {
    // A 1 × 1 factor is applied to every element, as in productRow.
    const bool broadcast = factor.rows() == 1 && factor.columns() == 1;
    for (int r = 0; r < m.rows(); ++r) {
        for (int c = 0; c < m.columns(); ++c) {
            const int fr = broadcast ? 0 : r;
            const int fc = broadcast ? 0 : c;
            const int k = span.first;
            const Asm_x64::ComplexProductBlock block{m.re(r, c) + k,        m.im(r, c) + k,
                                                     factor.re(fr, fc) + k, factor.im(fr, fc) + k,
                                                     m.re(r, c) + k,        m.im(r, c) + k};
            Asm_x64::VectorComplexMultSimple64(&block, span.count);
        }
    }
}

void matrixScaleSumBins(ComplexMatrix& m, float value, const ComplexMatrix& addend, BinSpan span) {
    for (int r = 0; r < m.rows(); ++r) {
        for (int c = 0; c < m.columns(); ++c) {
            float* re = m.re(r, c) + span.first;
            float* im = m.im(r, c) + span.first;
            const float* aRe = addend.re(r, c) + span.first;
            const float* aIm = addend.im(r, c) + span.first;
            for (int k = 0; k < span.count; ++k) {
                const float scaledRe = re[k] * value;
                const float scaledIm = im[k] * value;
                re[k] = scaledRe + aRe[k];
                im[k] = scaledIm + aIm[k];
            }
        }
    }
}

void matrixAddDiagonalBins(ComplexMatrix& m, float value, BinSpan span) {
    // Limited to min(rows, columns), the same elements diagonalRow reaches.
    const int diagonal = std::min(m.rows(), m.columns());
    for (int r = 0; r < diagonal; ++r) {
        float* re = m.re(r, r) + span.first;
        for (int k = 0; k < span.count; ++k) {
            re[k] += value;
        }
    }
}

} // namespace sonavirex::engine
