#pragma once

// The tables both map tests build for a grid shape: the grid, the array's
// geometry, the delay table with its lookups (the table walk, the reference)
// and the same delays kept as ranges only (for the direct and row-change
// maps).

#include "array/layouts/array_layouts.h"
#include "engine/beamformer/map_sum_job.h"
#include "engine/geometry/delay_table.h"
#include "engine/geometry/lookup_tables.h"

#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::engine::map_test {

struct Shape {
    int mics;
    int width;
    int height;
    float distance_m;
    int hiRes;
    float fieldScale; // of the default field of view: a narrower field is a denser grid
};

struct Tables {
    explicit Tables(const Shape& s) {
        EXPECT_TRUE(
            grid.build(s.width, s.height, s.distance_m, 0.8f * s.fieldScale, 0.45f * s.fieldScale));
        EXPECT_TRUE(geometry.build(array::defaultLayoutForMicCount(s.mics)->positions()));
        EXPECT_TRUE(table.delaysInit(grid, geometry, 343.0f, 48000, s.hiRes, nullptr));
        EXPECT_TRUE(lookups.buildCpu(table, nullptr));
        EXPECT_TRUE(rangeOnly.delaysInit(grid, geometry, 343.0f, 48000, s.hiRes, nullptr,
                                         DelayStorage::RangeOnly));
    }
    size_t ccfSize() const { return size_t(table.pairCount()) * size_t(table.lagWindow()); }

    // The reference: the unrolled table walk.
    std::vector<float> tableMap(const std::vector<float>& ccf) const {
        std::vector<float> map(size_t(grid.pointCount()));
        const Asm_x64::MapSumBlock block{lookups.base(),    map.data(),        0,
                                         grid.pointCount(), table.pairCount(), lookups.deltas(),
                                         ccf.data()};
        runMapSum(block, nullptr);
        return map;
    }

    SteeringGrid grid;
    MicArrayGeometry geometry;
    DelayTable table;
    LookupTables lookups;
    DelayTable rangeOnly;
};

} // namespace sonavirex::engine::map_test
