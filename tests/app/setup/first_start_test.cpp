// The first start's defaults: the policy as a table over a machine of given
// speed, and the real engine measured on this machine.

#include "app/live/engine_speed_probe.h"
#include "app/live/first_start_defaults.h"
#include "app/setup/first_start.h"
#include "engine/pool/worker_pool.h"
#include "engine/settings/settings_rules.h"
#include "infra/settings/settings_store.h"

#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

// A machine whose engine cost grows with the grid's points and the overlap.
double modelRatio(const engine::EngineSettings& s, double speed) {
    // Cost is the grid's point count times the overlap divisor, so the ratio falls as either
    // grows: with a 416x234 grid and speed 416*234*2, overlap 4 gives 0.5 and overlap 1 gives 2.0.
    return speed / (double(s.grid.width) * s.grid.height * s.overlapDivisor);
}

TEST(FirstStart, StepsOverlapThenGridDownUntilRealTimeHasRoom) {
    struct Case {
        const char* name;
        double speed; // ratio of a 1x1 grid without overlap
        int overlap;
        array::GridSize expected_grid;
        int expected_overlap;
    };
    // Each speed is set so the model's ratio first has room at the expected settings: for "then
    // the grid", 320*180*1.6 = 92160 over the 416x234 grid's 97344 points gives about 0.95 at
    // overlap 1, and the 320x180 grid gives 1.6.
    const Case cases[] = {
        {"fast machine keeps the defaults", 1e9, 1, {416, 234}, 1},
        {"overlap goes first", 416.0 * 234 * 2, 4, {416, 234}, 1},
        {"then the grid, same shape", 320.0 * 180 * 1.6, 1, {320, 180}, 1},
        {"slowest machine ends at the smallest grid", 1.0, 1, {96, 54}, 1},
    };
    for (const Case& c : cases) {
        engine::EngineSettings start;
        start.grid = {416, 234};
        start.overlapDivisor = c.overlap;
        const FirstStartChoice choice = chooseFirstStartSettings(
            start, [&c](const engine::EngineSettings& s) { return modelRatio(s, c.speed); });
        EXPECT_EQ(choice.settings.grid, c.expected_grid) << c.name;
        EXPECT_EQ(choice.settings.overlapDivisor, c.expected_overlap) << c.name;
        EXPECT_FALSE(choice.report.empty()) << c.name;
        // At speed 1.0 even the 96x54 grid yields only 1/5184, so the slowest case ends at the
        // smallest grid without reaching the wanted ratio and is left out of this check.
        if (c.speed > 1.0) {
            EXPECT_GE(choice.ratio, kWantedRealTimeRatio) << c.name;
        }
    }
}

TEST(FirstStart, ThisMachineMeasuredWithTheRealEngine) {
    engine::WorkerPool& pool = engine::enginePool();
    // The test creates the shared pool only when none exists yet, and owns records that, so the
    // shutdown at the end never tears down a pool some other code had already made.
    const bool owns =
        !pool.exists() &&
        pool.create(engine::workerThreadCount(0, int(std::thread::hardware_concurrency())));
    const array::ArrayLayout& layout = *array::defaultLayoutForMicCount(64);
    const engine::EngineSettings start;
    const FirstStartChoice choice =
        chooseFirstStartSettings(start, [&](const engine::EngineSettings& s) {
            // When no pool exists, for example because create failed, the measurement runs with no
            // pool.
            return measureRealTimeRatio(s, layout, pool.exists() ? &pool : nullptr);
        });
    // The measured ratio depends on this machine, so the report is printed and recorded as a test
    // property; the assertions check only that a ratio was found and a report written.
    std::printf("%s\n", choice.report.c_str());
    RecordProperty("first_start", choice.report);
    EXPECT_GT(choice.ratio, 0.0);
    EXPECT_NE(choice.report.find("First start"), std::string::npos);
    if (owns) {
        pool.shutdown();
    }
}

TEST(FirstStart, AFreshSettingsFileChoosesTheDefaultsOnceAndSaysSo) {
    SettingsValues settings;
    // An empty document reads as a settings file that does not exist yet, which is what sets
    // first_start.
    loadSettings(IniDocument{}, settings); // no file yet
    ASSERT_TRUE(settings.first_start);
    const array::ArrayLayout& layout = *array::defaultLayoutForMicCount(64);
    const std::string report = applyFirstStartDefaults(settings, layout);
    EXPECT_NE(report.find("First start"), std::string::npos) << report;
    EXPECT_NE(report.find("real-time ratio"), std::string::npos) << report;
    bool listed = false;
    // The chosen grid must be one of the sizes that gridSizes lists.
    for (const array::GridSize& grid : array::gridSizes()) {
        listed =
            listed || (grid.width == settings.grid_size_x && grid.height == settings.grid_size_y);
    }
    EXPECT_TRUE(listed) << settings.grid_size_x << "x" << settings.grid_size_y;
    // A later start keeps what the user has.
    settings.first_start = false;
    settings.grid_size_x = 640;
    settings.grid_size_y = 360;
    EXPECT_EQ(applyFirstStartDefaults(settings, layout), "");
    EXPECT_EQ(settings.grid_size_x, 640);
}

} // namespace
} // namespace sonavirex::app
