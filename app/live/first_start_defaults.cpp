/*
 * Chooses the engine grid and overlap on a first start by timing candidate settings on this
 * machine. It then writes the chosen values into the settings and logs the report.
 */
#include "app/live/first_start_defaults.h"

#include "app/live/engine_speed_probe.h"
#include "app/live/live_settings.h"
#include "app/setup/first_start.h"
#include "engine/pool/worker_pool.h"
#include "engine/settings/settings_rules.h"
#include "infra/log/diagnostic_log.h"

#include <thread>

namespace sonavirex::app {

std::string applyFirstStartDefaults(SettingsValues& settings, const array::ArrayLayout& layout) {
    if (!settings.first_start) {
        return {};
    }
    const engine::EngineSettings start = realTimeEngineSettings(settings, layout);
    engine::WorkerPool& pool = engine::enginePool();
    // Measured with the pool the session will use; made here when none runs yet.
    const bool made_pool =
        !pool.exists() && pool.create(engine::workerThreadCount(
                              start.maxThreads, int(std::thread::hardware_concurrency())));
    // If pool.create failed, made_pool is false and the lambda passes null, so each measurement
    // runs on the calling thread.
    const FirstStartChoice choice =
        chooseFirstStartSettings(start, [&](const engine::EngineSettings& s) {
            return measureRealTimeRatio(s, layout, pool.exists() ? &pool : nullptr);
        });
    // Only a pool made here is shut down; a pool the session already runs is left alone.
    if (made_pool) {
        pool.shutdown();
    }
    settings.grid_size_x = choice.settings.grid.width;
    settings.grid_size_y = choice.settings.grid.height;
    settings.realtime_overlap_divisor = choice.settings.overlapDivisor;
    settings.offline_overlap_divisor = choice.settings.overlapDivisor;
    log("%s\n", choice.report.c_str());
    return choice.report;
}

} // namespace sonavirex::app
