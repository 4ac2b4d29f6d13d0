#pragma once

// Per-bin matrix arithmetic on ComplexMatrix values, spread over the worker
// pool one output row per hand-out (jobs 3 to 7). Every product clamps each
// component to ±1e9, so a diverging update saturates instead of overflowing.
// Without a pool, or with fewer than two rows, the caller does the work.

#include "engine/listening/complex_matrix.h"

namespace sonavirex::engine {

class WorkerPool;

inline constexpr float kMatrixClamp = 1e9f;

enum class Operand { AsIs, Transposed };

// How a product's elements are summed; both give the same bits.
enum class MatrixProductForm {
    OneElement, // one element at a time (the previous form, kept for the benches)
    SharedRows, // up to four elements of a row at once, sharing the row's terms
};
// Process-wide; the products started afterwards follow it.
void setMatrixProductForm(MatrixProductForm form);
MatrixProductForm matrixProductForm();

// out += a · op(b) per bin (job 3); op(b) is b or its transpose. out must
// have a.rows() rows and op(b).columns() columns.
void matrixMultiplyAccumulate(WorkerPool* pool, const ComplexMatrix& a, const ComplexMatrix& b,
                              Operand bOperand, ComplexMatrix& out);
// out = a · op(b): the bits of zeroing out and then accumulating, without the
// pass that zeroes it.
void matrixMultiply(WorkerPool* pool, const ComplexMatrix& a, const ComplexMatrix& b,
                    Operand bOperand, ComplexMatrix& out);
// m *= value (job 4).
void matrixScale(WorkerPool* pool, ComplexMatrix& m, float value);
// m = m ∘ factor element-wise per bin (job 5); a 1 x 1 factor multiplies
// every element.
void matrixElementProduct(WorkerPool* pool, ComplexMatrix& m, const ComplexMatrix& factor);
// m += addend (job 6).
void matrixSum(WorkerPool* pool, ComplexMatrix& m, const ComplexMatrix& addend);
// m = m · value + addend (job 6): the bits of matrixScale, then matrixSum, in
// one pass over m.
void matrixScaleSum(WorkerPool* pool, ComplexMatrix& m, float value, const ComplexMatrix& addend);
// m[i][i] += value in every bin (job 7).
void matrixAddDiagonal(WorkerPool* pool, ComplexMatrix& m, float value);

// The same operations on bins [first, first + count) only, on the calling
// thread, with the bits the whole-matrix forms give those bins: a caller
// that shares the bins among workers itself runs a whole chain of them on
// one stretch while it stays cached. first must be a multiple of 4.
struct BinSpan {
    int first = 0;
    int count = 0;
};
// The stretches the whole-matrix products split the bins into (the last
// takes the remainder): pieces of a multiple of 64 bins.
int matrixBinPieces(int bins);
BinSpan matrixBinPiece(int bins, int piece);

// out = a · op(b), or out += a · op(b) when accumulate.
void matrixMultiplyBins(const ComplexMatrix& a, const ComplexMatrix& b, Operand bOperand,
                        ComplexMatrix& out, bool accumulate, BinSpan span);
void matrixScaleBins(ComplexMatrix& m, float value, BinSpan span);
void matrixElementProductBins(ComplexMatrix& m, const ComplexMatrix& factor, BinSpan span);
void matrixScaleSumBins(ComplexMatrix& m, float value, const ComplexMatrix& addend, BinSpan span);
void matrixAddDiagonalBins(ComplexMatrix& m, float value, BinSpan span);

} // namespace sonavirex::engine
