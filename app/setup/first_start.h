#pragma once

// The first start's engine defaults: the machine must keep real time with
// room to spare. One map is measured with the defaults; while the measured
// real-time ratio (frame time / processing time) stays below kWantedRatio,
// the overlap steps down to none, then the grid steps down to the next
// smaller size of the same shape, and the map is measured again.

#include "engine/settings/engine_settings.h"

#include <functional>
#include <string>

namespace sonavirex::app {

inline constexpr double kWantedRealTimeRatio = 1.5;

struct FirstStartChoice {
    engine::EngineSettings settings;
    double ratio = 0.0; // measured with the chosen settings (0: not measurable)
    int steps = 0;      // settings stepped down
    std::string report; // what was chosen and why, one line
};

// measure: the real-time ratio of one map with these settings (<= 0: failed).
FirstStartChoice
chooseFirstStartSettings(const engine::EngineSettings& start,
                         const std::function<double(const engine::EngineSettings&)>& measure);

} // namespace sonavirex::app
