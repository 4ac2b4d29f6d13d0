#pragma once

// What the tests of the separation's matrix work share: the kernel sets this
// processor runs, a bit-for-bit comparison of two complex matrices that says
// where they part, and the process-wide kernel choices put back when a test
// ends, however it ends.

#include "engine/listening/complex_matrix_ops.h"
#include "engine/simd/asm_module.h"

#include <cstring>
#include <string>
#include <vector>

namespace sonavirex::engine::test {

inline std::vector<Asm_x64::SimdLevel> runnableSimdLevels() {
    std::vector<Asm_x64::SimdLevel> all{Asm_x64::SimdLevel::Sse};
    if (Asm_x64::cpuHasAvx2()) {
        all.push_back(Asm_x64::SimdLevel::Avx2);
    }
    if (Asm_x64::cpuHasAvx512()) {
        all.push_back(Asm_x64::SimdLevel::Avx512);
    }
    return all;
}

// The first rows x columns elements of a and b hold the same bits in every
// bin; where not, `where` names the first element and bin that differ.
inline bool sameBits(const ComplexMatrix& a, const ComplexMatrix& b, int rows, int columns,
                     std::string& where) {
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            for (int k = 0; k < a.bins(); ++k) {
                if (std::memcmp(a.re(r, c) + k, b.re(r, c) + k, sizeof(float)) != 0 ||
                    std::memcmp(a.im(r, c) + k, b.im(r, c) + k, sizeof(float)) != 0) {
                    where = "element " + std::to_string(r) + ", " + std::to_string(c) + ", bin " +
                            std::to_string(k);
                    return false;
                }
            }
        }
    }
    return true;
}

// The kernel set and the product form in force when made, forced back when
// gone, so a failed test leaves no forced choice to the tests after it.
class KeptKernelChoice {
public:
    KeptKernelChoice() = default;
    KeptKernelChoice(const KeptKernelChoice&) = delete;
    KeptKernelChoice& operator=(const KeptKernelChoice&) = delete;
    ~KeptKernelChoice() {
        setMatrixProductForm(form_);
        Asm_x64::forceSimdLevel(level_);
    }

private:
    Asm_x64::SimdLevel level_ = Asm_x64::simdLevel();
    MatrixProductForm form_ = matrixProductForm();
};

} // namespace sonavirex::engine::test
