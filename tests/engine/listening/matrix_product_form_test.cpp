// The matrix product four elements of a row at a time against one element at
// a time: the same bits for shapes around the four shared outputs (rows,
// columns and terms of 1 to 64, the separation's 31 sources), bin counts
// around the vector widths and the 64-bin pieces, either operand form, with
// and without the pool, on every kernel set the processor runs; values large
// enough to reach the clamp; accumulating and overwriting.

#include "engine/listening/complex_matrix_ops.h"
#include "engine/pool/worker_pool.h"
#include "engine/simd/asm_module.h"
#include "matrix_test_support.h"

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

// Sizes of one product: a is rows x inner and the output rows x columns. b is stored inner x
// columns for Operand::AsIs, and columns x inner for Operand::Transposed, so either operand form
// sums inner terms into each output element.
struct Shape {
    int rows;
    int inner;
    int columns;
};

// Writes every bin of the first rows x columns elements with values uniform in [-magnitude,
// magnitude), real then imaginary per bin. The generator is shared, so the order of fill calls
// fixes the data, but both products always read the same a and b.
void fill(ComplexMatrix& m, int rows, int columns, std::mt19937& random, float magnitude) {
    std::uniform_real_distribution<float> value(-magnitude, magnitude);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            for (int k = 0; k < m.bins(); ++k) {
                m.re(r, c)[k] = value(random);
                m.im(r, c)[k] = value(random);
            }
        }
    }
}

// The order is capacity first, then row storage, then the used size. The tests write elements only
// after all three steps.
void setUp(ComplexMatrix& m, int rows, int columns, int bins) {
    m.setup(rows, columns, bins);
    ASSERT_TRUE(m.reserveRows(rows));
    m.setSize(rows, columns);
}

TEST(MatrixProductForm, SharedRowsGiveTheBitsOfOneElementAtATime) {
    // Row and column counts fall below, at and above the four outputs a row shares: 5 rows is one
    // group of four plus one, 9 columns is two groups plus one. 64 terms and 31 sources stand for
    // the separation's sizes.
    const Shape shapes[] = {{1, 1, 1},  {2, 3, 4},   {3, 5, 5},   {1, 64, 7},
                            {5, 64, 9}, {31, 64, 1}, {31, 1, 31}, {3, 31, 64}};
    // 1 and 7 bins stay under a vector width, 63, 64 and 65 sit on each side of one 64-bin piece,
    // and 130 is two pieces plus 2.
    const int binCounts[] = {1, 7, 17, 63, 64, 65, 130};
    // Puts the kernel set and product form back when the test leaves, including through a failed
    // ASSERT, since both loops below force process-wide choices.
    const test::KeptKernelChoice kept;
    WorkerPool pool;
    pool.create(2);
    // A fixed seed makes a failure repeat. The stream is never reset, so each case's data depends
    // on every case run before it.
    std::mt19937 random(9);
    for (const Asm_x64::SimdLevel level : test::runnableSimdLevels()) {
        Asm_x64::forceSimdLevel(level);
        for (const Shape& s : shapes) {
            for (const int bins : binCounts) {
                for (const Operand operand : {Operand::AsIs, Operand::Transposed}) {
                    for (WorkerPool* p : {static_cast<WorkerPool*>(nullptr), &pool}) {
                        // 1e5: products of 1e10 reach the clamp.
                        const float magnitude = bins % 2 == 0 ? 1e5f : 1.0f;
                        // one holds the OneElement result and shared the SharedRows result. The
                        // copy below gives both the same starting bits.
                        ComplexMatrix a, b, one, shared;
                        setUp(a, s.rows, s.inner, bins);
                        if (operand == Operand::AsIs) {
                            setUp(b, s.inner, s.columns, bins);
                            fill(b, s.inner, s.columns, random, magnitude);
                        } else {
                            setUp(b, s.columns, s.inner, bins);
                            fill(b, s.columns, s.inner, random, magnitude);
                        }
                        setUp(one, s.rows, s.columns, bins);
                        setUp(shared, s.rows, s.columns, bins);
                        fill(a, s.rows, s.inner, random, magnitude);
                        // out starts with random values, so the accumulating calls add onto
                        // non-zero contents.
                        fill(one, s.rows, s.columns, random, magnitude);
                        for (int r = 0; r < s.rows; ++r) {
                            for (int c = 0; c < s.columns; ++c) {
                                std::memcpy(shared.re(r, c), one.re(r, c), sizeof(float) * bins);
                                std::memcpy(shared.im(r, c), one.im(r, c), sizeof(float) * bins);
                            }
                        }
                        // Accumulating onto what out holds, or (odd bin
                        // counts) out = a · b over whatever it held.
                        const bool overwrite = bins % 2 != 0;
                        // The form is a process-wide setting and has to be set before each product
                        // it should govern.
                        setMatrixProductForm(MatrixProductForm::OneElement);
                        if (overwrite) {
                            // Zeroing and then accumulating gives a reference for out = a · b.
                            // shared keeps its random values, so matrixMultiply must overwrite
                            // them fully to match. For example, 7 bins take this path, while 64
                            // bins accumulate.
                            one.zero();
                        }
                        matrixMultiplyAccumulate(p, a, b, operand, one);
                        setMatrixProductForm(MatrixProductForm::SharedRows);
                        if (overwrite) {
                            matrixMultiply(p, a, b, operand, shared);
                        } else {
                            matrixMultiplyAccumulate(p, a, b, operand, shared);
                        }
                        std::string where;
                        // memcmp compares bytes, so even +0 against -0 counts as a difference.
                        ASSERT_TRUE(test::sameBits(one, shared, s.rows, s.columns, where))
                            << Asm_x64::simdLevelName(level) << " " << s.rows << "x" << s.inner
                            << "x" << s.columns << ", " << bins << " bins, " << where;
                    }
                }
            }
        }
    }
}

// The fused scale-and-add must give the same bits as matrixScale followed by matrixSum. 4097 bins
// is 64 x 64 + 1, which ends in a one-bin tail.
TEST(MatrixScaleSum, GivesTheBitsOfScalingThenAdding) {
    std::mt19937 random(4);
    WorkerPool pool;
    pool.create(2);
    for (const int bins : {1, 5, 64, 4097}) {
        for (WorkerPool* p : {static_cast<WorkerPool*>(nullptr), &pool}) {
            ComplexMatrix m, twoSteps, addend;
            setUp(m, 3, 5, bins);
            setUp(twoSteps, 3, 5, bins);
            setUp(addend, 3, 5, bins);
            fill(m, 3, 5, random, 1e3f);
            fill(addend, 3, 5, random, 1.0f);
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 5; ++c) {
                    std::memcpy(twoSteps.re(r, c), m.re(r, c), sizeof(float) * bins);
                    std::memcpy(twoSteps.im(r, c), m.im(r, c), sizeof(float) * bins);
                }
            }
            // This is the two-call path on the copy; the fused call below works on m in place.
            matrixScale(p, twoSteps, 0.9975f);
            matrixSum(p, twoSteps, addend);
            matrixScaleSum(p, m, 0.9975f, addend);
            std::string where;
            ASSERT_TRUE(test::sameBits(m, twoSteps, 3, 5, where)) << bins << " bins, " << where;
        }
    }
}

} // namespace
} // namespace sonavirex::engine
