/*
 * Manages the row blocks of a ComplexMatrix: setup fixes the capacity, reserveRows allocates
 * blocks one row at a time, and setSize picks how much of them the other operations touch.
 */
#include "engine/listening/complex_matrix.h"

#include <algorithm>
#include <cstring>

namespace sonavirex::engine {

void ComplexMatrix::setup(int maxRows, int maxColumns, int bins) {
    release();
    max_rows_ = std::max(maxRows, 0);
    max_columns_ = std::max(maxColumns, 0);
    bins_ = std::max(bins, 0);
    // Each element's vector is padded to a multiple of 16 floats: 4097 bins give a stride of 4112.
    stride_ = (bins_ + 15) & ~15;
    re_.reserve(size_t(max_rows_));
    // With maxRows reserved, push_back in reserveRows never reallocates the outer vectors.
    im_.reserve(size_t(max_rows_));
}

bool ComplexMatrix::reserveRows(int rows) {
    rows = std::min(rows, max_rows_);
    const size_t block = size_t(max_columns_) * size_t(stride_);
    // re and im blocks are pushed together, so both lists hold the same number of rows.
    while (reservedRows() < rows) {
        platform::AlignedArray<float> re;
        platform::AlignedArray<float> im;
        if (!re.allocate(block) || !im.allocate(block)) {
            return false;
        }
        re_.push_back(std::move(re));
        im_.push_back(std::move(im));
    }
    return true;
}

void ComplexMatrix::release() {
    re_.clear();
    im_.clear();
    re_.shrink_to_fit();
    im_.shrink_to_fit();
    rows_ = columns_ = 0;
}

void ComplexMatrix::setSize(int rows, int columns) {
    rows_ = std::clamp(rows, 0, reservedRows());
    columns_ = std::clamp(columns, 0, max_columns_);
}

void ComplexMatrix::zero() {
    for (int r = 0; r < rows_; ++r) {
        zeroRow(r);
    }
}

void ComplexMatrix::zeroRow(int row) {
    // Clears stride floats per element, padding included, for the current columns.
    const size_t count = size_t(columns_) * size_t(stride_);
    std::memset(re_[size_t(row)].data(), 0, count * sizeof(float));
    std::memset(im_[size_t(row)].data(), 0, count * sizeof(float));
}

void ComplexMatrix::dropRow(int row) {
    // Only the block handles rotate: the dropped row's memory moves to the end for reuse, and no
    // element data is copied.
    std::rotate(re_.begin() + row, re_.begin() + row + 1, re_.end());
    std::rotate(im_.begin() + row, im_.begin() + row + 1, im_.end());
}

size_t ComplexMatrix::bytes() const {
    return size_t(reservedRows()) * 2 * size_t(max_columns_) * size_t(stride_) * sizeof(float);
}

} // namespace sonavirex::engine
