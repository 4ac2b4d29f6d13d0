#include "infra/sysinfo/worker_count.h"

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

TEST(WorkerCount, AutomaticCountForOneToSeventyProcessors) {
    // n < 4: all; 4..7: three quarters rounded half away from zero wins;
    // from 8 on: n - 2; never more than 64.
    const int expected[71] = {
        0,  1,  2,  3,  3,  4,  5,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
        16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33,
        34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51,
        52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 64, 64, 64, 64,
    };
    for (int n = 1; n <= 70; ++n) {
        EXPECT_EQ(automaticWorkerCount(n), expected[n]) << n << " processors";
    }
}

TEST(WorkerCount, SettingZeroOrLessIsAutomaticAndLargeValuesStopAt64) {
    EXPECT_EQ(effectiveWorkerCount(0, 8), 6);
    EXPECT_EQ(effectiveWorkerCount(-5, 2), 2);
    EXPECT_EQ(effectiveWorkerCount(100, 8), 64);
    EXPECT_EQ(effectiveWorkerCount(3, 16), 3);
    EXPECT_EQ(automaticWorkerCount(0), 1); // a failed count still gives one worker
}

} // namespace
} // namespace sonavirex
