// Erasing lags in ccf: 1, 3 or 5 lags per pair around the hole's delay, never
// outside a pair's run, and nothing for holes outside the grid.

#include "array/layouts/array_layouts.h"
#include "engine/eraser/acoustics_eraser.h"
#include "engine/geometry/delay_table.h"

#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::engine {
namespace {

class AcousticsEraser : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(geometry_.build(array::defaultLayoutForMicCount(16)->positions()));
        ASSERT_TRUE(grid_.build(64, 36, 1.0f, 0.8f, 0.45f));
        ASSERT_TRUE(delays_.delaysInit(grid_, geometry_, 343.0f, 48000, 1, nullptr));
        list_.reset(BlackHoleGrid{64, 36, 0.8f, 0.45f});
    }

    // ccf of ones with a guard run of ones before and after it.
    std::vector<float> erase() {
        const size_t s = size_t(delays_.lagWindow());
        const size_t total = size_t(delays_.pairCount()) * s;
        std::vector<float> buffer(total + 2 * s, 1.0f);
        eraseBlackHoles(list_.snapshot(), delays_, buffer.data() + s);
        for (size_t i = 0; i < s; ++i) {
            EXPECT_EQ(buffer[i], 1.0f) << "written before ccf";
            EXPECT_EQ(buffer[s + total + i], 1.0f) << "written after ccf";
        }
        return std::vector<float>(buffer.begin() + long(s), buffer.begin() + long(s + total));
    }

    // Per pair, the zeroed lags must be exactly [d - w, d + w] within the run.
    void expectCleared(const std::vector<float>& ccf, int point, int halfWidth) {
        const int32_t s = delays_.lagWindow();
        for (int n = 0; n < delays_.pairCount(); ++n) {
            const int32_t d = delays_.delay(point, n) - delays_.minDelay();
            for (int32_t k = 0; k < s; ++k) {
                const bool cleared = k >= d - halfWidth && k <= d + halfWidth;
                ASSERT_EQ(ccf[size_t(n) * size_t(s) + size_t(k)], cleared ? 0.0f : 1.0f)
                    << "pair " << n << " lag index " << k << " delay index " << d;
            }
        }
    }

    MicArrayGeometry geometry_;
    SteeringGrid grid_;
    DelayTable delays_;
    BlackHoleList list_;
};

TEST_F(AcousticsEraser, SizesClearOneThreeOrFiveLagsAroundEachPairsDelay) {
    const struct {
        BlackHoleSize size;
        int halfWidth;
    } cases[] = {{BlackHoleSize::Small, 0}, {BlackHoleSize::Medium, 1}, {BlackHoleSize::Large, 2}};
    for (const auto& c : cases) {
        list_.clear();
        list_.place(0.1f, 0.05f, false, c.size);
        expectCleared(erase(), list_.snapshot()[1].point, c.halfWidth);
    }
}

TEST_F(AcousticsEraser, CornerHoleTouchesOnlyLagsInsideTheRun) {
    // At the corners some pairs sit at the ends of the delay range.
    for (float corner : {1.0f, -1.0f}) {
        list_.clear();
        list_.place(0.8f * corner, -0.45f * corner, true, BlackHoleSize::Large);
        const int point = list_.snapshot()[0].point;
        expectCleared(erase(), point, 2);
    }
    bool atAnEnd = false;
    for (int n = 0; n < delays_.pairCount(); ++n) {
        atAnEnd = atAnEnd || delays_.delay(0, n) == delays_.minDelay() ||
                  delays_.delay(0, n) == delays_.maxDelay();
    }
    EXPECT_TRUE(atAnEnd) << "the corner should reach the delay range's ends";
}

TEST_F(AcousticsEraser, HoleOutsideTheCurrentGridIsSkipped) {
    BlackHoleRecords records = list_.snapshot();
    records[1] = BlackHole{64 * 36, 3, 0.0f, 0.0f, 2}; // one past the last point
    records[2] = BlackHole{-1, -1, 0.0f, 0.0f, 0};
    std::vector<float> ccf(size_t(delays_.pairCount()) * size_t(delays_.lagWindow()), 1.0f);
    EXPECT_EQ(eraseBlackHoles(records, delays_, ccf.data()), 2);
    for (float v : ccf) {
        ASSERT_EQ(v, 1.0f);
    }
}

} // namespace
} // namespace sonavirex::engine
