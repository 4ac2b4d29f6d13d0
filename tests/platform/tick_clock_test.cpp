/*
 * Checks that ticksFromCounter turns a counter reading at a given frequency into ticks exactly as
 * 128-bit arithmetic would. This includes counts whose product with kTicksPerSecond exceeds 64
 * bits. It also checks that a zero frequency gives zero and that steady ticks never decrease.
 */
#include "platform/tick_clock.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace sonavirex::platform {
namespace {

struct CounterCase {
    uint64_t count;
    uint64_t frequency;
};

// The exact value, computed in 128 bits.
int64_t reference(const CounterCase& c) {
    // Multiplies in unsigned 128 bits so that count times kTicksPerSecond cannot overflow, then
    // divides, truncating toward zero.
    return static_cast<int64_t>(static_cast<unsigned __int128>(c.count) * kTicksPerSecond /
                                c.frequency);
}

class TicksFromCounter : public testing::TestWithParam<CounterCase> {};

TEST_P(TicksFromCounter, MatchesExactArithmetic) {
    EXPECT_EQ(ticksFromCounter(GetParam().count, GetParam().frequency), reference(GetParam()));
}

constexpr uint64_t kDay = 86'400;
INSTANTIATE_TEST_SUITE_P(
    Counters, TicksFromCounter,
    testing::Values(CounterCase{0, 10'000'000}, CounterCase{1, 3}, CounterCase{12345, 10'000'000},
                    CounterCase{3'000'000'000ull * kDay, 3'000'000'000ull},       // a day at 3 GHz
                    CounterCase{3'000'000'000ull * kDay * 400, 3'000'000'000ull}, // 400 days
                    CounterCase{UINT64_MAX, 1'000'000'000ull},
                    CounterCase{UINT64_MAX - 1, 2'399'987'654ull}),
    [](const testing::TestParamInfo<CounterCase>& info) {
        // Builds the test name from the values, for example Count0At10000000, since generated
        // names may hold only letters, digits and underscores.
        return "Count" + std::to_string(info.param.count) + "At" +
               std::to_string(info.param.frequency);
    });

TEST(TicksFromCounter, OneDayAt3GHzIsWhereTheNaiveFormulaWouldOverflow) {
    const uint64_t count = 3'000'000'000ull * kDay;
    // Confirms the case matters: the plain 64-bit product would overflow here, so an exact result
    // shows that the conversion avoids that overflow.
    ASSERT_GT(static_cast<unsigned __int128>(count) * kTicksPerSecond,
              static_cast<unsigned __int128>(UINT64_MAX));
    // A day of counts at the counter's own frequency must be exactly kDay seconds of ticks.
    EXPECT_EQ(ticksFromCounter(count, 3'000'000'000ull), int64_t(kDay) * kTicksPerSecond);
}

TEST(TicksFromCounter, ZeroFrequencyGivesZero) {
    EXPECT_EQ(ticksFromCounter(99, 0), 0);
}

TEST(SteadyTicks, NeverGoesBackwards) {
    int64_t previous = steadyTicks();
    for (int i = 0; i < 1000; ++i) {
        // The first comparison is against steadyTicks and the rest are against the tick source, so
        // the two must read the same clock.
        const int64_t now = steadyTickSource().nowTicks();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

} // namespace
} // namespace sonavirex::platform
