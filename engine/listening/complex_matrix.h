#pragma once

// A matrix whose elements are complex vectors over the K frequency bins,
// stored split (real and imaginary arrays, each element's vector 64-byte
// aligned). Rows are separate blocks so that the separation stage can add
// and drop sources without moving the other rows; the column count may vary
// up to the capacity given at setup.
//
// Rows are allocated by reserveRows() (at install, or when a source is
// added on the user-interface thread), never by the per-frame operations.

#include "platform/aligned_memory.h"

#include <vector>

namespace sonavirex::engine {

class ComplexMatrix {
public:
    // Capacity for maxRows rows of maxColumns elements of bins values; no
    // row is allocated yet. Size 0 x 0.
    void setup(int maxRows, int maxColumns, int bins);
    // Allocates row blocks up to rows (at most maxRows); false when memory
    // runs out (the rows made so far stay).
    bool reserveRows(int rows);
    void release();

    // rows <= reservedRows(), columns <= maxColumns. Contents stay.
    void setSize(int rows, int columns);
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    int bins() const { return bins_; }
    int stride() const { return stride_; } // floats between elements of a row
    int reservedRows() const { return static_cast<int>(re_.size()); }
    int maxRows() const { return max_rows_; }
    int maxColumns() const { return max_columns_; }

    float* re(int row, int column) { return re_[size_t(row)].data() + size_t(column) * stride_; }
    float* im(int row, int column) { return im_[size_t(row)].data() + size_t(column) * stride_; }
    const float* re(int row, int column) const {
        return re_[size_t(row)].data() + size_t(column) * stride_;
    }
    const float* im(int row, int column) const {
        return im_[size_t(row)].data() + size_t(column) * stride_;
    }

    void zero(); // every element of the current size
    void zeroRow(int row);
    // Row index moves to the end of the reserved rows; later rows move up
    // by one. The size is unchanged.
    void dropRow(int row);
    size_t bytes() const;

private:
    int max_rows_ = 0;
    int max_columns_ = 0;
    int bins_ = 0;
    int stride_ = 0;
    int rows_ = 0;
    int columns_ = 0;
    std::vector<platform::AlignedArray<float>> re_; // one block per reserved row
    std::vector<platform::AlignedArray<float>> im_;
};

} // namespace sonavirex::engine
