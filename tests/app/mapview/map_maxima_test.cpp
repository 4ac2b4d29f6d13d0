// The maxima virtual microphones are placed on: every local maximum once
// (a plateau too), none on a flat map, strongest first, at most as asked.

#include "app/mapview/map_maxima.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

// One table row. `count` is the largest number of maxima asked for, and `expected` lists them in
// the order they should be returned.
struct Case {
    const char* name;
    int width;
    int height;
    std::vector<float> values;
    size_t count;
    std::vector<MapMaximum> expected;
};

TEST(MapMaxima, StrongestFirstOncePerPeak) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // clang-format off
    const Case cases[] = {
        {"flat: nothing stands out", 3, 2, {1, 1, 1, 1, 1, 1}, 8, {}},
        {"two peaks, the stronger first", 5, 3,
         {0, 0, 0, 0, 0,
          0, 2, 0, 5, 0,
          0, 0, 0, 0, 0}, 8, {{3, 1, 5}, {1, 1, 2}}},
        {"at most as asked", 5, 3,
         {0, 0, 0, 0, 0,
          0, 2, 0, 5, 0,
          0, 0, 0, 0, 0}, 1, {{3, 1, 5}}},
        {"corners and edges count", 3, 3,
         {4, 1, 3,
          1, 0, 1,
          1, 2, 1}, 8, {{0, 0, 4}, {2, 0, 3}, {1, 2, 2}}},
        {"a plateau gives its first point", 4, 3,
         {0, 0, 0, 0,
          0, 7, 7, 0,
          0, 7, 7, 0}, 8, {{1, 1, 7}}},
        {"a ridge rising to the right gives its end", 4, 1, {1, 2, 3, 4}, 8, {{3, 0, 4}}},
        {"equal peaks in row order", 5, 1, {3, 0, 3, 0, 3}, 8, {{0, 0, 3}, {2, 0, 3}, {4, 0, 3}}},
        {"a value that is not a number: no peak there or beside it", 3, 1,
         {nan, 1, 0}, 8, {}},
        {"one point", 1, 1, {5}, 8, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Values are read row-major, `width` to a row. In the second case, the 5 at index 8 is
        // column 3, row 1.
        const std::vector<MapMaximum> found =
            strongestMapMaxima(c.values.data(), c.width, c.height, c.count);
        // The sizes are checked first, so the loop below never indexes past `expected`.
        ASSERT_EQ(found.size(), c.expected.size());
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].column, c.expected[i].column) << i;
            EXPECT_EQ(found[i].row, c.expected[i].row) << i;
            // An exact compare is enough, because each value comes straight from the input.
            EXPECT_EQ(found[i].value, c.expected[i].value) << i;
        }
    }
    // A null map gives no maxima, whatever sizes are passed.
    EXPECT_TRUE(strongestMapMaxima(nullptr, 4, 4, 8).empty());
    const float one = 1.0f;
    // A width of zero gives no maxima, even with a valid pointer.
    EXPECT_TRUE(strongestMapMaxima(&one, 0, 1, 8).empty());
}

} // namespace
} // namespace sonavirex::app
