/*
 * Runs the engine's validators over a loaded SettingsValues in place. The same frame rules run
 * once over the offline fields and once over the realtime fields, then the HiRes factor, grid,
 * weighting and thread count are settled.
 */
#include "app/engine_settings_rules.h"

#include "engine/settings/settings_rules.h"

namespace sonavirex::app {
namespace {

// References into one SettingsValues, so applyFrameRules writes its results straight back into the
// offline or realtime fields it was built from.
struct FrameFields {
    int& sampleRate;
    int& frameSize;
    int& overlapDivisor;
    double& distance_m;
};

void applyFrameRules(const FrameFields& fields, bool family64) {
    fields.sampleRate = engine::validateSampleRate(fields.sampleRate, family64);
    fields.frameSize = engine::validateFrameSize(fields.frameSize);
    fields.overlapDivisor = engine::validateOverlapDivisor(fields.overlapDivisor);
    fields.distance_m = engine::snapBaseDistance(static_cast<float>(fields.distance_m));
}

} // namespace

void applyEngineRules(SettingsValues& s, bool family64) {
    applyFrameRules({s.offline_sample_rate, s.offline_frame_size, s.offline_overlap_divisor,
                     s.offline_distance_m},
                    family64);
    applyFrameRules({s.realtime_sample_rate, s.realtime_frame_size, s.realtime_overlap_divisor,
                     s.realtime_distance_m},
                    family64);
    // Must follow the offline frame rules, because the HiRes factor is checked against the already
    // validated offline frame size rather than the value as loaded.
    s.offline_hires_mode = engine::validateHiResFactor(s.offline_hires_mode, s.offline_frame_size);
    const array::GridSize grid = engine::validateGrid(s.grid_size_x, s.grid_size_y);
    s.grid_size_x = grid.width;
    s.grid_size_y = grid.height;
    s.beamforming_weighting = static_cast<int>(engine::validateWeighting(s.beamforming_weighting));
    s.max_threads = engine::validateMaxThreads(s.max_threads);
}

} // namespace sonavirex::app
