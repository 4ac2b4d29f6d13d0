/*
 * Holds the eraser's hole records behind one mutex. reset and clear restore the start records,
 * place and remove edit them, and snapshot copies them out whole. Every edit ends with recount,
 * which publishes the active count through an atomic so activeCount takes no lock. Clicks become
 * grid points through nearestPoint, using the grid stored by reset.
 */
#include "engine/eraser/black_hole_list.h"

#include <algorithm>
#include <cmath>

namespace sonavirex::engine {
namespace {

// Pick radius: 0.02 m for a small hole, about 0.028 m and 0.035 m for the
// others, whatever the base distance.
constexpr float kPickArea_m2 = 0.0004f;

// Record 0 keeps point 0 but size 0, so recount and the eraser skip it. Every other record gets
// the -1 defaults, which end the placed list.
BlackHole startRecord(int index) {
    BlackHole hole;
    if (index == 0) {
        hole.point = 0;
        hole.size = 0;
    }
    return hole;
}

} // namespace

void BlackHoleList::reset(const BlackHoleGrid& grid) {
    std::lock_guard lock(mutex_);
    grid_ = grid;
    for (int i = 0; i < kBlackHoleRecords; ++i) {
        records_[size_t(i)] = startRecord(i);
    }
    recount();
}

void BlackHoleList::clear() {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < kBlackHoleRecords; ++i) {
        records_[size_t(i)] = startRecord(i);
    }
    recount();
}

int32_t BlackHoleList::nearestPoint(const BlackHoleGrid& grid, float x, float y) {
    // x = W maps to column 0 and x = -W to column X, which is clamped to X - 1; y = -Hh maps to
    // row 0. E.g. X = 10 and x = 0 give floor(5.5) = 5.
    const double column = std::floor(grid.width * (1.0 - double(x) / grid.halfWidth_m) / 2.0 + 0.5);
    const double row = std::floor(grid.height * (1.0 + double(y) / grid.halfHeight_m) / 2.0 + 0.5);
    // Clamped as doubles first: a far click (or a NaN) must not overflow the int.
    const auto clampTo = [](double value, int last) {
        // A NaN fails the comparison and lands on 0.
        return value >= 0.0 ? static_cast<int32_t>(std::min(value, double(last))) : 0;
    };
    return clampTo(row, grid.height - 1) * grid.width + clampTo(column, grid.width - 1);
}

int BlackHoleList::place(float x, float y, bool cursor, BlackHoleSize size) {
    std::lock_guard lock(mutex_);
    // The negated comparisons also reject NaN extents.
    if (grid_.width <= 0 || grid_.height <= 0 || !(grid_.halfWidth_m > 0.0f) ||
        !(grid_.halfHeight_m > 0.0f)) {
        return 0;
    }
    BlackHole hole;
    hole.point = nearestPoint(grid_, x, y);
    hole.size = static_cast<int32_t>(size);
    hole.x = x;
    hole.y = y;
    hole.icon = iconForSize(size);
    if (cursor) {
        records_[0] = hole;
    } else {
        // Takes the first record with a negative point, e.g. holes in 1..3 give free = 4.
        int free = 1;
        while (free <= kPlacedBlackHoles && records_[size_t(free)].point >= 0) {
            ++free;
        }
        if (free > kPlacedBlackHoles) {
            return 0;
        }
        records_[size_t(free)] = hole;
        // Writes a terminator after the new hole; with free = 64 this is record 65, the last one.
        records_[size_t(free + 1)] = startRecord(free + 1);
    }
    recount();
    return activeCount();
}

int BlackHoleList::findLocked(float x, float y) const {
    for (int i = 1; i <= kPlacedBlackHoles && records_[size_t(i)].point >= 0; ++i) {
        const BlackHole& hole = records_[size_t(i)];
        const float dx = hole.x - x;
        const float dy = hole.y - y;
        // Squared pick radius (icon + 1)·0.0004 m² gives radii of 0.02, about 0.028 and about
        // 0.035 m.
        if (dx * dx + dy * dy <= float(hole.icon + 1) * kPickArea_m2) {
            return i;
        }
    }
    return -1;
}

int BlackHoleList::find(float x, float y) const {
    std::lock_guard lock(mutex_);
    return findLocked(x, y);
}

bool BlackHoleList::remove(float x, float y) {
    std::lock_guard lock(mutex_);
    const int index = findLocked(x, y);
    if (index < 0) {
        return false;
    }
    // Shifting keeps the list packed, and the terminator moves up with the rest.
    for (int i = index; i < kBlackHoleRecords - 1; ++i) {
        records_[size_t(i)] = records_[size_t(i + 1)];
    }
    records_[kBlackHoleRecords - 1] = startRecord(kBlackHoleRecords - 1);
    recount();
    return true;
}

void BlackHoleList::removeCursor() {
    std::lock_guard lock(mutex_);
    records_[0] = startRecord(0);
    recount();
}

BlackHoleRecords BlackHoleList::snapshot() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void BlackHoleList::recount() {
    // The cursor hole counts only with size > 0, which startRecord never sets.
    int count = records_[0].size > 0 && records_[0].point >= 0 ? 1 : 0;
    for (int i = 1; i <= kPlacedBlackHoles && records_[size_t(i)].point >= 0; ++i) {
        ++count;
    }
    active_.store(count, std::memory_order_release);
}

} // namespace sonavirex::engine
